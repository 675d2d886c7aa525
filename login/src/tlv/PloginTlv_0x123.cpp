/*
 * Writes record 0x123: four u16-counted byte parts, one integer and a closing zero u16.
 */
#include "login/tlv/PloginTlv_0x123.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x123::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, tlv::bytes16(m_G), tlv::bytes16(m_N), tlv::bytes16(m_Y), tlv::bytes16(m_X),
                            m_dwCalTime, tlv::Reserved16{});
}

}  // namespace login
