/*
 * Writes record 0x180: the country code, then the phone, each behind a u16 length.
 */
#include "login/tlv/PloginTlv_0x180.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x180::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, tlv::text16(m_sCountryCode), tlv::text16(m_sPhone));
}

}  // namespace login
