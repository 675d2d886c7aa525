/*
 * Writes request frames and reads reply frames of the login protocol. buildRequestFrame puts the
 * client head, the key fields and the encrypted body between a start and an end mark.
 * readReplyHead and decipherReplyBody take a reply in two steps, since the length in the head
 * tells how much is still to be read. The client and server heads are separate fields of
 * PloginPkgHead, so decoding a reply leaves the request fields unchanged.
 */
#include "login/protocol/PloginPkgHead.h"

#include "login/TeaCipher.h"

namespace login {

PloginPkgHead PloginPkgHead::initWithVer(std::uint16_t version, std::uint32_t pubNo,
                                         std::uint32_t clientType) {
    PloginPkgHead head;
    head.m_client.wVersion = version;
    head.m_client.dwPubNo = pubNo;
    head.m_client.dwClientType = clientType;
    head.m_client.cExtVer = 3;
    head.m_client.cCmdVer = 0;
    return head;
}

PloginPkgHead PloginPkgHead::initWithVerWithEcdh(std::uint16_t version, std::uint32_t pubNo,
                                                 std::uint32_t clientType) {
    PloginPkgHead head = initWithVer(version, pubNo, clientType);
    head.m_client.cCmdVer = 7;
    return head;
}

// Version, uin, sequence number and command stay; just these two fields go back to zero.
bool PloginPkgHead::resetHead() {
    m_client.cRetryTimes = 0;
    m_client.dwInstanceID = 0;
    return true;
}

// The field order is the wire layout: 25 bytes, which the fixed 51 in buildRequestFrame counts in.
int PloginPkgHead::encode(std::vector<std::uint8_t>& out) const {
    put_u16(out, m_client.wVersion);
    put_u16(out, m_client.wCommand);
    put_u16(out, m_client.wSeq_num);
    put_u32(out, m_client.dwUin);
    put_u8(out, m_client.cExtVer);
    put_u8(out, m_client.cCmdVer);
    put_u8(out, m_client.cRetryTimes);
    put_u32(out, m_client.dwClientType);
    put_u32(out, m_client.dwPubNo);
    put_u32(out, m_client.dwInstanceID);
    return 0;
}

int PloginPkgHead::decode(ReadCursor& cursor) {
    stServerPkgHead head;
    if (buf_read_u16(cursor, head.wVersion) != 0 || buf_read_u16(cursor, head.wCommand) != 0 ||
        buf_read_u16(cursor, head.wSeq_num) != 0 || buf_read_u32(cursor, head.dwUin) != 0 ||
        buf_read_u16(cursor, head.wFlag) != 0 || buf_read_u8(cursor, head.cRetryTimes) != 0) {
        return -1;
    }
    // m_server changes only when all 13 bytes could be read.
    m_server = head;
    return 0;
}

std::vector<std::uint8_t> buildRequestFrame(const PloginPkgHead& head, std::uint8_t keyMode,
                                            std::span<const std::uint8_t, 16> frameKey,
                                            std::span<const std::uint8_t> publicKey,
                                            std::span<const std::uint8_t> cipherBody) {
    // 51 is the fixed part: start mark 1, length 2, head 25, key fields 22, end mark 1. With a
    // 25-byte public key and a 100-byte cipher the total is 176. The length field has 16 bits, so
    // a larger frame yields an empty vector, which geneECDHReqPkg takes as failure.
    const std::size_t total = 51 + publicKey.size() + cipherBody.size();
    if (total > 0xFFFF || publicKey.size() > 0xFFFF) {
        return {};
    }
    std::vector<std::uint8_t> frame;
    frame.reserve(total);
    put_u8(frame, kFrameStart);
    put_u16(frame, static_cast<std::uint16_t>(total));
    head.encode(frame);
    put_u8(frame, 0x01);
    put_u8(frame, keyMode);
    put_bytes(frame, frameKey);
    put_u8(frame, 0x01);
    put_u8(frame, 0x02);
    put_u16(frame, static_cast<std::uint16_t>(publicKey.size()));
    put_bytes(frame, publicKey);
    put_bytes(frame, cipherBody);
    put_u8(frame, kFrameEnd);
    return frame;
}

std::optional<std::uint16_t> readReplyHead(std::span<const std::uint8_t> bytes, PloginPkgHead& head) {
    ReadCursor cursor(bytes);
    std::uint8_t start = 0;
    std::uint16_t length = 0;
    if (buf_read_u8(cursor, start) != 0 || start != kFrameStart || buf_read_u16(cursor, length) != 0 ||
        head.decode(cursor) != 0 || length < kMinReplyFrame) {
        return std::nullopt;
    }
    return length;
}

std::optional<std::vector<std::uint8_t>> decipherReplyBody(std::span<const std::uint8_t> rest,
                                                           std::span<const std::uint8_t> shareKey,
                                                           std::span<const std::uint8_t> frameKey,
                                                           int* keyUsed) {
    // At least one cipher byte must precede the end mark.
    if (rest.size() < 2 || rest.back() != kFrameEnd) {
        return std::nullopt;
    }
    const auto cipher = rest.first(rest.size() - 1);
    // The share key is tried first, then the frame key; a key that is not 16 bytes long is
    // skipped. keyUsed stays untouched when neither works.
    if (shareKey.size() == 16) {
        if (auto plain = tea_decrypt(cipher, TeaKeyView(shareKey.data(), 16), kTeaCipherArea)) {
            if (keyUsed != nullptr) {
                *keyUsed = 1;
            }
            return plain;
        }
    }
    if (frameKey.size() == 16) {
        if (auto plain = tea_decrypt(cipher, TeaKeyView(frameKey.data(), 16), kTeaCipherArea)) {
            if (keyUsed != nullptr) {
                *keyUsed = 2;
            }
            return plain;
        }
    }
    return std::nullopt;
}

}  // namespace login
