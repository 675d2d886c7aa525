/*
 * Frames tag-length-value records: encode and decode handle the u16 header fields and leave the
 * value to encodeValue and decodeValue, whose versions here refuse to encode and accept a value
 * unread. encode writes the tag, but decode starts at the length, so its caller must have consumed
 * the tag already.
 */
#include "login/PloginTlv.h"

#include <cstdio>
#include <limits>

#include "login/log/PloginLog.h"

namespace login {

std::string tlvTagString(std::uint16_t tag) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(tag));
    return text;
}

std::unique_ptr<PloginTlv> PloginTlv::copy() const {
    return std::make_unique<PloginTlv>(m_wTlvT);
}

int PloginTlv::encode(std::vector<std::uint8_t>& out) const {
    std::vector<std::uint8_t> value;
    if (encodeValue(value) != 0 || value.size() > std::numeric_limits<std::uint16_t>::max()) {
        return -1;
    }
    put_u16(out, m_wTlvT);
    put_u16(out, static_cast<std::uint16_t>(value.size()));
    put_bytes(out, value);
    return 0;
}

int PloginTlv::decode(ReadCursor& list) {
    ReadCursor probe = list;
    std::uint16_t length = 0;
    std::span<const std::uint8_t> bytes;
    if (buf_read_u16(probe, length) != 0) {
        return -1;
    }
    // Stored before the value is known to be complete, so that decodeFailureText can name the
    // length that did not fit.
    m_wTlvL = length;
    if (!probe.take(length, bytes)) {
        PLOGIN_LOG(0, "length error,piLen=%zu,wTlvL=%u", probe.remaining(), static_cast<unsigned>(length));
        return -1;
    }
    // The list moves past the record before its value is parsed, so a failing decodeValue still
    // leaves it at the next record, while a record cut short leaves it unmoved.
    list = probe;
    ReadCursor value(bytes);
    return decodeValue(value);
}

std::string PloginTlv::decodeFailureText(std::size_t listLeft) const {
    char text[96];
    std::snprintf(text, sizeof text, "tlv: 0x%x decode fail, wTlvL=%u, piLen=%zu",
                  static_cast<unsigned>(m_wTlvT), static_cast<unsigned>(m_wTlvL), listLeft);
    return text;
}

int PloginTlv::encodeValue(std::vector<std::uint8_t>&) const {
    return -1;
}

int PloginTlv::decodeValue(ReadCursor&) {
    return 0;
}

}  // namespace login
