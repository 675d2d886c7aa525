/*
 * Writes record 0x107 as four bare integers in the listed order; nothing is counted.
 */
#include "login/tlv/PloginTlv_0x107.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x107::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, m_wPicType, m_cCapType, m_wPicSize, m_cPicRetType);
}

}  // namespace login
