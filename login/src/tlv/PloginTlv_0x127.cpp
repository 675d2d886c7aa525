/*
 * Writes record 0x127: an integer, a u16-counted text and u16-counted bytes, in that order.
 */
#include "login/tlv/PloginTlv_0x127.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x127::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, m_wVer, tlv::text16(m_msgCode), tlv::bytes16(m_randData));
}

}  // namespace login
