/*
 * Turns a plain reply body into a sub-command, a reply code and one flat list of staged TLV
 * records. The fixed fields are read first, then a recursive list reader walks the records and
 * appends them to a shared vector, so the contents of a container land in the position the
 * container held. A failed read, decode or decryption abandons the whole reply, so the caller gets
 * a full result or nothing.
 */
#include "login/protocol/PloginReply.h"

#include "login/PloginBytes.h"
#include "login/PloginTlv_Buff.h"
#include "login/TeaCipher.h"
#include "login/log/PloginLog.h"

namespace login {

namespace {

constexpr std::uint16_t kTagSmsVerifyMainUin = 0x183;
constexpr std::uint16_t kTagEcdhContainer = 0x161;
constexpr std::uint16_t kTagSigContainer = 0x119;

// Null means the factory built some other record type for the tag; callers treat that as a decode
// failure.
const std::vector<std::uint8_t>* opaqueValue(const PloginTlv& record) {
    const auto* buff = dynamic_cast<const PloginTlv_Buff*>(&record);
    return buff != nullptr ? &buff->acSigBuff() : nullptr;
}

// One TLV list (u16 count, records). Containers are opened only in the reply's own list.
bool decodeList(ReadCursor& cursor, std::uint16_t container, std::span<const std::uint8_t> a1Key,
                const PloginTlvFactory& factory, std::vector<StagedTlv>& out) {
    std::uint16_t count = 0;
    if (buf_read_u16(cursor, count) != 0) {
        return false;
    }
    // A count of zero skips the loop and succeeds with nothing added.
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t tag = 0;
        if (buf_read_u16(cursor, tag) != 0) {
            return false;
        }
        auto record = factory.initTlvWithTag(tag);
        if (record->decode(cursor) != 0) {
            // The rest of the reply may hold signatures: its length is logged, never its bytes.
            PLOGIN_LOG(2, "%s", record->decodeFailureText(cursor.remaining()).c_str());
            return false;
        }
        // Inside a container this test is false, so a 0x161 or 0x119 found there is staged like
        // other records and recursion stops at one nested level.
        if (container == 0 && (tag == kTagEcdhContainer || tag == kTagSigContainer)) {
            const auto* value = opaqueValue(*record);
            if (value == nullptr) {
                return false;
            }
            std::optional<std::vector<std::uint8_t>> inner;
            if (tag == kTagSigContainer) {
                // A key of any other length leaves inner empty and so fails exactly like a failed
                // decryption.
                if (a1Key.size() == 16) {
                    inner = tea_decrypt(*value, TeaKeyView(a1Key.data(), 16), kTeaCipherArea);
                }
                if (!inner) {
                    PLOGIN_LOG(2, "0x119 Decrypt error");
                    return false;
                }
            } else {
                inner = *value;
            }
            ReadCursor innerCursor(*inner);
            if (!decodeList(innerCursor, tag, a1Key, factory, out)) {
                PLOGIN_LOG(2, "0x%x tlv decode fail. %zu bytes", static_cast<unsigned>(tag), inner->size());
                return false;
            }
            // The container itself is not staged, only its contents.
            continue;
        }
        // A 7-byte value, for example, rejects the entire reply, so a staged 0x183 record holds at
        // least 8 bytes.
        if (tag == kTagSmsVerifyMainUin) {
            const auto* value = opaqueValue(*record);
            if (value == nullptr || value->size() < 8) {
                return false;
            }
        }
        // The origin is stored with the record: 0 for the reply's own list, otherwise the
        // enclosing tag, such as 0x119.
        out.push_back({std::move(record), container});
    }
    return true;
}

}  // namespace

std::optional<DecodedReply> decodeReplyBody(std::span<const std::uint8_t> plain,
                                            std::span<const std::uint8_t> a1Key,
                                            const PloginTlvFactory& factory) {
    ReadCursor cursor(plain);
    DecodedReply reply;
    if (buf_read_u16(cursor, reply.subCmd) != 0 || buf_read_u8(cursor, reply.cReplyCode) != 0) {
        return std::nullopt;
    }
    // Records staged before a failure are dropped along with the local reply.
    if (!decodeList(cursor, 0, a1Key, factory, reply.records)) {
        return std::nullopt;
    }
    return reply;
}

}  // namespace login
