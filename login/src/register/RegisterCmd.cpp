/*
 * Frames registration requests and reads the parts their replies share. framePacket puts a
 * command's body between start byte, head and end byte. On the way back decodeReplyStart reads up
 * to the reply code, and decodeStandardReply goes on with a block chosen by that code, then the
 * token and the notice. The readers share one cursor, so they have to run in wire order. They
 * store into members as they go: after a -1 some members may already hold values from the failed
 * reply.
 */
#include "login/register/RegisterCmd.h"

#include <string>

#include "client/ClientLog.h"
#include "register/RegisterWire.h"

namespace login {

namespace {

constexpr std::uint8_t kStartByte = 0x02;
constexpr std::uint8_t kEndByte = 0x03;
// Start byte, 11 head bytes, end byte.
constexpr std::size_t kPacketOverhead = 13;
// Counts the bytes of the put_u32 in encodeRegHead and is part of kPacketOverhead, so a change to
// one needs the others changed too.
constexpr std::uint8_t kExtensionLength = 4;

}  // namespace

// Writes nothing and still reports success, so a 0 from here does not mean that out holds a
// packet.
int RegisterCmd::encode(std::vector<std::uint8_t>& /*out*/) {
    return 0;
}

int RegisterCmd::decode(ReadCursor& /*cur*/) {
    return 0;
}

// The head takes 2 + 2 + 2 + 1 + 4 = 11 bytes. Its length field covers the whole packet: a 10-byte
// body gives 23. The cast cannot wrap once the body size has been checked, as framePacket does.
int RegisterCmd::encodeRegHead(std::vector<std::uint8_t>& out, std::uint16_t bodyLength) const {
    put_u16(out, static_cast<std::uint16_t>(bodyLength + kPacketOverhead));
    put_u16(out, m_wVer);
    put_u16(out, m_wCmd);
    put_u8(out, kExtensionLength);
    put_u32(out, 0);
    return 0;
}

int RegisterCmd::framePacket(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> body) const {
    // Tested before the first byte is written, so out is unchanged on failure. The largest body
    // that passes is 65535 - 13 = 65522 bytes.
    if (body.size() + kPacketOverhead > 0xFFFF) {
        LOGIN_CLIENT_LOG(1, "Register pkg too long, body=" + std::to_string(body.size()));
        return -1;
    }
    put_u8(out, kStartByte);
    (void)encodeRegHead(out, static_cast<std::uint16_t>(body.size()));
    put_bytes(out, body);
    put_u8(out, kEndByte);
    return 0;
}

int RegisterCmd::decodeRegHead(ReadCursor& cur) {
    std::uint16_t length = 0;
    if (buf_read_u16(cur, length) != 0) {
        return -1;
    }
    // The start byte and the two length bytes are already consumed, hence the 3. The cursor
    // therefore has to span exactly one packet, end byte included.
    const std::size_t received = cur.remaining() + 3;
    if (length != received) {
        LOGIN_CLIENT_LOG(1, "Register return pkg len error, recv=" + std::to_string(received) +
                                ", pkghead=" + std::to_string(length));
        return -1;
    }
    std::uint8_t extension = 0;
    // The reply's version and command replace the request's in the same members, which
    // encodeRegHead reads. The extension is skipped by its own length, so a reply need not use the
    // four bytes a request does.
    if (buf_read_u16(cur, m_wVer) != 0 || buf_read_u16(cur, m_wCmd) != 0 ||
        buf_read_u8(cur, extension) != 0 || !cur.skip(extension)) {
        return -1;
    }
    return 0;
}

int RegisterCmd::decodePic(ReadCursor& cur) {
    return reg::readBytes16(cur, m_picData) == 0 && reg::readBytes16(cur, m_picSigData) == 0 ? 0 : -1;
}

int RegisterCmd::decodeToken(ReadCursor& cur) {
    return reg::readBytes8(cur, m_tokenData);
}

int RegisterCmd::decodeUpSms(ReadCursor& cur) {
    return reg::readText8(cur, m_upSmsNo) == 0 && reg::readText8(cur, m_upSmsMsg) == 0 ? 0 : -1;
}

int RegisterCmd::decodeUrl(ReadCursor& cur) {
    return reg::readText16(cur, m_jumpUrl);
}

int RegisterCmd::decodeNoticeInfo(ReadCursor& cur) {
    std::uint16_t length = 0;
    if (buf_read_u16(cur, length) != 0) {
        return -1;
    }
    std::span<const std::uint8_t> bytes;
    if (!cur.take(length, bytes)) {
        LOGIN_CLIENT_LOG(1, "ERROR notice len = " + std::to_string(length) +
                                ", left = " + std::to_string(cur.remaining()));
        return -1;
    }
    // Bytes that are not UTF-8 leave an empty notice and do not fail the reply.
    m_noticeInfo = reg::utf8OrEmpty(bytes);
    return 0;
}

int RegisterCmd::decodeReturnInfo(ReadCursor& cur) {
    return reg::readText8(cur, m_returnInfo);
}

int RegisterCmd::decodeReplyStart(ReadCursor& cur) {
    std::uint8_t start = 0;
    if (buf_read_u8(cur, start) != 0 || decodeRegHead(cur) != 0 || buf_read_u8(cur, m_cReplayCode) != 0) {
        return -1;
    }
    return 0;
}

// The accepted mask names the blocks a command can take; a block outside it fails the whole reply.
// A caller that accepts check or resend times must pass both time targets, since they are written
// without a null test, while verifyRst may be null.
int RegisterCmd::decodeStandardReply(ReadCursor& cur, unsigned accepted, BlockTargets targets) {
    if (decodeReplyStart(cur) != 0) {
        return -1;
    }
    std::uint16_t blockLength = 0;
    if (buf_read_u16(cur, blockLength) != 0) {
        return -1;
    }
    // Zero means no block: the token follows at once, whatever the reply code. Otherwise the code
    // alone selects the block's layout, and the fields read there move the cursor to the token.
    if (blockLength != 0) {
        const auto accepts = [accepted](unsigned block) { return (accepted & block) != 0; };
        // Starts as failure, so a code without a case, a block not accepted and a short read all
        // end in -1.
        int rc = -1;
        switch (m_cReplayCode) {
            case 0:
                if (accepts(kBlockResult)) {
                    std::uint16_t ignored = 0;
                    std::uint32_t verify = 0;
                    if (buf_read_u16(cur, ignored) == 0 && buf_read_u32(cur, verify) == 0) {
                        if (targets.verifyRst != nullptr) {
                            *targets.verifyRst = verify;
                        }
                        rc = decodeReturnInfo(cur);
                    }
                }
                break;
            case 1:
                rc = accepts(kBlockPicture) ? decodePic(cur) : -1;
                break;
            case 2:
                rc = accepts(kBlockUpSms) ? decodeUpSms(cur) : -1;
                break;
            case 3:
                rc = accepts(kBlockUrl) ? decodeUrl(cur) : -1;
                break;
            case 4:
            case 5:
                if (accepts(m_cReplayCode == 4 ? kBlockCheckTimes : kBlockResendTimes)) {
                    std::uint16_t next = 0;
                    std::uint16_t total = 0;
                    if (buf_read_u16(cur, next) == 0 && buf_read_u16(cur, total) == 0) {
                        *targets.nextTime = next;
                        *targets.totalTime = total;
                        rc = 0;
                    }
                }
                break;
            case 255:
                if (accepts(kBlockSkipped)) {
                    std::uint16_t skipped = 0;
                    // This block carries a second length of its own, and that one says how many
                    // bytes to pass over.
                    rc = buf_read_u16(cur, skipped) == 0 && cur.skip(skipped) ? 0 : -1;
                }
                break;
            default:
                break;
        }
        if (rc != 0) {
            return -1;
        }
    }
    return decodeToken(cur) == 0 && decodeNoticeInfo(cur) == 0 ? 0 : -1;
}

}  // namespace login
