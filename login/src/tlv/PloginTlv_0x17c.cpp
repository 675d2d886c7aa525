/*
 * Writes record 0x17c: one text behind a u16 length.
 */
#include "login/tlv/PloginTlv_0x17c.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x17c::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, tlv::text16(m_sSmsCode));
}

}  // namespace login
