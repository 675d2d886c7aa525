/*
 * Writes record 0x184: one byte part behind a u16 length.
 */
#include "login/tlv/PloginTlv_0x184.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x184::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, tlv::bytes16(m_sMS2));
}

}  // namespace login
