/*
 * Plays the answering side of the transfer roles for tests. A table picks a handler by role
 * number, an adapter turns that handler's answer into a login transfer plan, and a scripted peer
 * answers the phone, code and account commands. In that peer a payload goes through handle, which
 * checks the packet head, has answerFor decode the body and build a reply, records what was seen,
 * and then chooses between a scripted override, an error code and that reply. The script and the
 * record share one mutex, held for the whole of handle, so a test can change or read them between
 * requests.
 */
#include <cstring>
#include <span>

#include "RoleWire.h"
#include "login/Md5.h"
#include "login/PloginBytes.h"
#include "login/TeaCipher.h"
#include "peers/TransferRoles.h"

namespace peers {

using Bytes = std::vector<std::uint8_t>;
using role::Reader;
using role::Writer;

// A second call for the same role replaces the first handler; a call already running in answer
// goes on with its own copy.
void TransferRoleTable::setHandler(std::uint32_t role, TransferRoleHandler handler) {
    std::lock_guard lock(m_mutex);
    m_handlers[role] = std::move(handler);
}

TransferAnswer TransferRoleTable::answer(const TransferRequest& request) const {
    // The handler is copied out under the lock and run after its release, so it may itself call
    // setHandler on this table, and a slow one does not hold up other roles.
    TransferRoleHandler handler;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_handlers.find(request.role);
        if (it == m_handlers.end()) {
            // A role nobody registered gets code 16, the same code handle gives for a packet it
            // cannot parse.
            return TransferAnswer::ofCode(16);
        }
        handler = it->second;
    }
    return handler(request);
}

LoginTransferPeer::RoleHandler asTransferRole(TransferRoleHandler handler) {
    return [handler = std::move(handler)](const LoginTransferPeer::Request& in) {
        TransferRequest request;
        request.uin = in.headUin;
        request.appid = in.appid;
        request.role = in.role;
        request.keyMode = in.keyMode;
        request.ecdhBackSig = in.ecdhBackSig;
        request.payload = in.data;
        const TransferAnswer answer = handler(request);
        LoginTransferPeer::Plan plan;
        // Follows whether the request carried an ST signature; the refusal case below puts it back
        // to 0 either way.
        plan.subCmd = in.stSig.empty() ? 0 : 1;
        switch (answer.kind) {
            case TransferAnswer::Kind::Data:
                plan.data = answer.data;
                break;
            case TransferAnswer::Kind::EcdhRefused: {
                plan.code = 180;
                plan.subCmd = 0;
                // The refusal carries its signature behind a two-byte 1, the two-byte 0x172 and a
                // two-byte length. A three-byte signature gives 00 01 01 72 00 03 and then its
                // bytes, nine in all.
                Writer list;
                list.number(1, 2);
                list.number(0x172, 2);
                list.counted(answer.ecdhBackSig, 2);
                plan.data = list.out;
                break;
            }
            case TransferAnswer::Kind::Code:
                plan.code = answer.code;
                break;
            case TransferAnswer::Kind::Silence:
                plan.fault = LoginTransferPeer::Fault::NoReply;
                break;
            case TransferAnswer::Kind::Garbled:
                plan.fault = LoginTransferPeer::Fault::WrongKey;
                break;
        }
        return plan;
    };
}

namespace {

Bytes md5Of(const std::string& text) {
    const auto d = login::md5_digest(login::asBytes(text));
    return Bytes(d->begin(), d->end());
}

// The span takes 16 bytes from key without looking at its size, so the key must hold that many; an
// MD5 digest does. An empty result is how callers learn that the key does not fit.
std::optional<Bytes> decipher(const Bytes& cipher, const Bytes& key) {
    return login::tea_decrypt(cipher, std::span<const std::uint8_t, 16>(key.data(), 16));
}

Bytes encipher(const Bytes& plain, const Bytes& key) {
    return *login::tea_encrypt(plain, std::span<const std::uint8_t, 16>(key.data(), 16),
                               login::secureRandomSource());
}

// A whole reply: head with a four-byte extension, reply code, what follows it, end byte.
Bytes replyPacket(std::uint16_t cmd, std::uint8_t code, const Bytes& afterCode) {
    Writer w;
    w.number(0x02, 1);
    // The length covers the whole packet, the marker bytes and the length field itself included:
    // 14 fixed bytes plus what follows the code. The reply to 0x7, with four bytes after the code,
    // therefore says 18.
    w.number(1 + 2 + 2 + 2 + 1 + 4 + 1 + afterCode.size() + 1, 2);
    w.number(1, 2);
    w.number(cmd, 2);
    w.number(4, 1);
    w.number(0, 4);
    w.number(code, 1);
    w.raw(afterCode);
    w.number(0x03, 1);
    return w.out;
}

// Block length, block, token, notice.
Bytes standardBody(const Bytes& block, const Bytes& token, const std::string& notice) {
    Writer w;
    // Two bytes that tell only whether a block follows: 1 for any non-empty block, 0 for none.
    w.number(block.empty() ? 0 : 1, 2);
    w.raw(block);
    w.counted(token, 1);
    w.text(notice, 2);
    return w.out;
}

}  // namespace

RegisterRolePeer::RegisterRolePeer(Script script) : m_script(std::move(script)) {}

TransferRoleHandler RegisterRolePeer::handler() {
    // The closure keeps a bare this, so the peer must outlive the handler and its copies.
    return [this](const TransferRequest& request) { return handle(request); };
}

std::vector<RegisterRolePeer::Seen> RegisterRolePeer::seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

// Counts from the next request handled. Commands 0x3 and 0x6 derive a key from this text; an empty
// optional stands for a message that has not arrived.
void RegisterRolePeer::setArrivedUplink(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_script.arrivedUplink = std::move(text);
}

TransferAnswer RegisterRolePeer::handle(const TransferRequest& request) {
    std::lock_guard lock(m_mutex);
    Seen seen;
    seen.keyMode = request.keyMode;
    seen.ecdhBack = request.ecdhBackSig.has_value();
    const Bytes& data = request.payload;
    // Taken before the record grows, so it is the request's zero-based place: the first request is
    // matched with overrides[0].
    const std::size_t index = m_seen.size();
    Reader r{data};
    const auto start = r.number(1);
    const auto length = r.number(2);
    seen.ver = static_cast<std::uint16_t>(r.number(2));
    seen.cmd = static_cast<std::uint16_t>(r.number(2));
    // Steps over the head's extension by its own length byte, which leaves r.pos at the start of
    // the body.
    r.take(r.number(1));
    Bytes answer;
    // r.bad is tested first, so back() is not reached for an empty payload. The length must equal
    // the full payload size, markers included, as in replyPacket.
    if (r.bad || start != 0x02 || length != data.size() || data.back() != 0x03) {
        seen.problem = "bad packet head";
    } else {
        const Bytes body(data.begin() + static_cast<std::ptrdiff_t>(r.pos), data.end() - 1);
        answer = answerFor(seen.cmd, seen.ver, body, seen);
    }
    // Recorded before the answer is chosen, so malformed and overridden requests are seen too and
    // later overrides keep their places.
    m_seen.push_back(seen);
    if (index < m_script.overrides.size() && m_script.overrides[index]) {
        return *m_script.overrides[index];
    }
    // A problem noted while parsing wins over whatever answerFor returned, but not over an
    // override.
    if (!seen.problem.empty()) {
        return TransferAnswer::ofCode(16);
    }
    return TransferAnswer::ofData(std::move(answer));
}

Bytes RegisterRolePeer::answerFor(std::uint16_t cmd, std::uint16_t ver, const Bytes& body, Seen& seen) {
    const Script& s = m_script;
    Reader r{body};
    // The code selects the block's layout, and a code without a case sends an empty block. The
    // token comes from the script, not from the request.
    const auto phoneReply = [&](std::uint16_t replyCmd, std::uint8_t code) {
        Writer block;
        switch (code) {
            case 0:
                block.number(0, 2);
                block.number(1, 4);
                block.text("sent", 1);
                break;
            case 1:
                block.text("PIC", 2);
                block.text("SIG", 2);
                break;
            case 2:
                block.text(s.upSmsNo, 1);
                block.text("REG95", 1);
                break;
            case 3:
                block.text(s.jumpUrl, 2);
                break;
            case 5:
                block.number(60, 2);
                block.number(600, 2);
                break;
            default:
                break;
        }
        return replyPacket(replyCmd, code, standardBody(block.out, s.token, "n"));
    };

    switch (cmd) {
        case 0x7: {
            seen.queryType = static_cast<std::uint8_t>(r.number(1));
            seen.queryStr = r.text8();
            r.number(4);
            Writer w;
            w.text("n7", 2);
            return replyPacket(cmd, s.checkCode, w.out);
        }
        case 0x1:
        case 0xa: {
            seen.phoneNo = r.text8();
            r.number(1);
            r.text8();
            seen.appName = r.text8();
            r.text8();
            // Read only to move on by eleven bytes; the value does not fit 64 bits and is dropped.
            r.number(3 + 4 + 4);
            r.text8();
            r.text8();
            if (cmd == 0xa) {
                const auto count = r.number(1);
                // The r.bad test ends the loop at the first short read, whatever count claims.
                // That last round still stores an empty value under tag 0, and a repeated tag
                // keeps its latest value.
                for (std::uint64_t i = 0; i < count && !r.bad; ++i) {
                    const auto tag = static_cast<std::uint8_t>(r.number(1));
                    seen.tlvs[tag] = r.counted(1);
                }
            }
            // The fields must use up the body exactly; leftover bytes are as much a problem as
            // missing ones.
            if (r.bad || r.pos != body.size()) {
                seen.problem = "phone body";
            }
            return phoneReply(cmd, s.phoneCode);
        }
        case 0x2:
            r.number(1);
            seen.token = r.counted(1);
            r.text8();
            r.counted(2);
            return phoneReply(cmd, 0);
        case 0x4:
            seen.token = r.counted(1);
            return phoneReply(cmd, s.resendCode);
        case 0x3: {
            seen.token = r.counted(1);
            bool arrived = false;
            // Version 0 sends the phone number in clear, and any scripted text counts as arrived.
            // Other versions must prove they know the text: its MD5 is the key, and the deciphered
            // block must begin with the same token as the one outside.
            if (ver == 0) {
                seen.phoneNo = r.text8();
                arrived = s.arrivedUplink.has_value();
            } else {
                const Bytes cipher = r.counted(1);
                if (s.arrivedUplink) {
                    const auto plain = decipher(cipher, md5Of(*s.arrivedUplink));
                    if (plain && Reader{*plain}.counted(1) == seen.token) {
                        seen.keyText = *s.arrivedUplink;
                        arrived = true;
                    }
                }
            }
            // A scripted code wins even over a message that has arrived; without one the reply is
            // 0 or 4.
            const std::uint8_t code = s.upSmsCode.value_or(arrived ? 0 : 4);
            Writer block;
            if (code == 4) {
                block.number(10, 2);
                block.number(300, 2);
            } else if (code == 0) {
                block.number(0, 2);
                block.number(1, 4);
                block.text("arrived", 1);
            }
            return replyPacket(cmd, code, standardBody(block.out, s.token, "n3"));
        }
        case 0x5: {
            seen.token = r.counted(1);
            const Bytes cipher = r.counted(1);
            // The code itself is not in the packet as such: it is accepted when its MD5 deciphers
            // the block and the token inside equals the one outside.
            const auto plain = decipher(cipher, md5Of(s.smsCode));
            const bool ok = plain && Reader{*plain}.counted(1) == seen.token;
            if (ok) {
                seen.keyText = s.smsCode;
            }
            Writer w;
            w.counted(s.token, 1);
            w.text(ok ? "" : "wrong code", 2);
            return replyPacket(cmd, ok ? 0 : 118, w.out);
        }
        case 0x6: {
            seen.token = r.counted(1);
            const Bytes cipher = r.counted(1);
            std::vector<std::pair<std::optional<std::string>, Bytes>> keys;
            // Without a token only the built-in key is tried, its sixteen characters used directly
            // as key bytes. With one, the SMS code comes first and then the arrived text, if any.
            if (seen.token.empty()) {
                const std::string builtIn = "9c4e1a7f3b6d2e8c";
                keys.push_back({std::nullopt, Bytes(builtIn.begin(), builtIn.end())});
            } else {
                keys.push_back({s.smsCode, md5Of(s.smsCode)});
                if (s.arrivedUplink) {
                    keys.push_back({*s.arrivedUplink, md5Of(*s.arrivedUplink)});
                }
            }
            // The first key that deciphers wins, and the reply block is enciphered with that same
            // key.
            for (const auto& [text, key] : keys) {
                const auto plain = decipher(cipher, key);
                if (!plain) {
                    continue;
                }
                seen.keyText = text;
                seen.builtInKey = !text;
                Reader p{*plain};
                p.counted(1);
                seen.password = p.text8();
                p.number(1);
                const auto count = p.number(1);
                for (std::uint64_t i = 0; i < count && !p.bad; ++i) {
                    const auto tag = static_cast<std::uint8_t>(p.number(1));
                    seen.tlvs[tag] = p.counted(1);
                }
                Writer inner;
                inner.counted({0x11}, 1);
                inner.number(s.newUin, 8);
                inner.counted(s.freeSig, 2);
                const bool smsVerify = seen.tlvs.count(9) != 0;
                // Number of tagged entries that follow: 4 and 7, plus 12 with its eight-byte value
                // when the request carried tag 9.
                inner.number(smsVerify ? 3 : 2, 1);
                inner.number(4, 1);
                inner.text(s.emailUrl, 1);
                inner.number(7, 1);
                inner.counted(s.validSig, 1);
                if (smsVerify) {
                    inner.number(12, 1);
                    inner.number(8, 1);
                    inner.number(s.smsVerifyMUin, 8);
                }
                Writer w;
                // The length has one byte, so the enciphered block must stay within 255 bytes; a
                // size of 264 would be written as 8.
                w.counted(encipher(inner.out, key), 1);
                w.counted(s.token, 1);
                w.text("", 2);
                return replyPacket(cmd, 0, w.out);
            }
            seen.problem = "get-account block does not decipher";
            Writer w;
            w.number(0, 1);
            w.counted(s.token, 1);
            w.text("bad key", 2);
            return replyPacket(cmd, 1, w.out);
        }
        default:
            seen.problem = "unknown command";
            return {};
    }
}

}  // namespace peers
