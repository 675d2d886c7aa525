/*
 * Reads record 0x16c into a map from domain to key. The map is emptied before the base class
 * decodes, so keys of an earlier decode do not linger.
 */
#include "login/tlv/PloginTlv_0x16c.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x16c::decode(ReadCursor& list) {
    m_pskeyDic.clear();
    return PloginTlv::decode(list);
}

int PloginTlv_0x16c::decodeValue(ReadCursor& value) {
    std::uint16_t count = 0;
    if (tlv::readFields(value, count) != 0) {
        return -1;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::span<const std::uint8_t> domain;
        std::vector<std::uint8_t> key;
        std::uint16_t domainLength = 0;
        if (tlv::readFields(value, domainLength) != 0 || !value.take(domainLength, domain) ||
            tlv::readFields(value, tlv::bytes16(key)) != 0) {
            return -1;
        }
        // Tested only after the key is read, so a domain that is not UTF-8 is dropped and the
        // cursor still stands on the next entry.
        if (tlv::isValidUtf8(domain)) {
            m_pskeyDic[std::string(domain.begin(), domain.end())] = std::move(key);
        }
    }
    return 0;
}

}  // namespace login
