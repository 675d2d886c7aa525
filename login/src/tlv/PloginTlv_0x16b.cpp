/*
 * Writes record 0x16b: a u16 count, then each domain behind its own u16 length.
 */
#include "login/tlv/PloginTlv_0x16b.h"

#include <limits>

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x16b::encodeValue(std::vector<std::uint8_t>& value) const {
    if (m_domainArray.size() > std::numeric_limits<std::uint16_t>::max()) {
        return -1;
    }
    put_u16(value, static_cast<std::uint16_t>(m_domainArray.size()));
    for (const std::string& domain : m_domainArray) {
        // A domain over 65535 bytes fails the record, with the count and earlier domains already
        // appended.
        if (!tlv::writeCounted16(value, asBytes(domain))) {
            return -1;
        }
    }
    return 0;
}

}  // namespace login
