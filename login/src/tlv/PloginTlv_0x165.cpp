/*
 * Reads record 0x165 into a map from key to wording. The value starts with a u32 entry count, and
 * each entry is a u8-counted key and a u32-counted text. A count of zero stores one default entry,
 * worded by the wording source when there is one.
 */
#include "login/tlv/PloginTlv_0x165.h"

#include <algorithm>

#include "tlv/TlvFields.h"

namespace login {
namespace {

constexpr std::string_view kDefaultKey = "pic_reason";
constexpr std::string_view kDefaultWording = "kWordingNeedPic";

// Gives the bytes before the first zero, or all of them when there is none.
std::span<const std::uint8_t> upToZero(std::span<const std::uint8_t> bytes) {
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes.first(static_cast<std::size_t>(zero - bytes.begin()));
}

}  // namespace

std::unique_ptr<PloginTlv> PloginTlv_0x165::copy() const {
    // The copy gets the wording source and the tag, but none of the decoded wordings.
    auto record = std::make_unique<PloginTlv_0x165>(m_wording);
    record->setWTlvT(wTlvT());
    return record;
}

int PloginTlv_0x165::decodeValue(ReadCursor& value) {
    std::uint32_t count = 0;
    if (tlv::readFields(value, count) != 0) {
        return -1;
    }
    if (count == 0) {
        m_picWordings[std::string(kDefaultKey)] =
            m_wording != nullptr ? m_wording->wording(kDefaultWording) : std::string(kDefaultWording);
        return 0;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t keyLength = 0;
        std::uint32_t textLength = 0;
        std::span<const std::uint8_t> key;
        std::span<const std::uint8_t> text;
        if (tlv::readFields(value, keyLength) != 0) {
            return -1;
        }
        // Checked before the bytes are taken, so an oversized length gets its own code rather than
        // the -1 of a short value.
        if (keyLength > kMaxEntryBytes) {
            return kKeyTooLong;
        }
        if (!value.take(keyLength, key) || tlv::readFields(value, textLength) != 0) {
            return -1;
        }
        if (textLength > kMaxEntryBytes) {
            return kTextTooLong;
        }
        if (!value.take(textLength, text)) {
            return -1;
        }
        key = upToZero(key);
        text = upToZero(text);
        // An entry with bad UTF-8 is skipped and the rest still load; a repeated key keeps its
        // last text.
        if (tlv::isValidUtf8(key) && tlv::isValidUtf8(text)) {
            m_picWordings[std::string(key.begin(), key.end())] = std::string(text.begin(), text.end());
        }
    }
    return 0;
}

}  // namespace login
