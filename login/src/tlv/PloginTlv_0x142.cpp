/*
 * Writes record 0x142: an integer, then a text behind a u16 length.
 */
#include "login/tlv/PloginTlv_0x142.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x142::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, m_wIDVer, tlv::text16(m_sIdentifier));
}

}  // namespace login
