/*
 * Writes record 0x8: three bare integers, the locale standing between the two time zone fields.
 */
#include "login/tlv/PloginTlv_0x8.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x8::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, m_wTimeZoneVer, m_dwLocaleID, m_wTimeZoneOffsetMin);
}

}  // namespace login
