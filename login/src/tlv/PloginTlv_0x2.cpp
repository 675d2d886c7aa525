/*
 * Writes record 0x2: an integer, a u16-counted text, then u16-counted bytes.
 */
#include "login/tlv/PloginTlv_0x2.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x2::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, m_wPicSigVer, tlv::text16(m_sCode), tlv::bytes16(m_acEncryptKey));
}

}  // namespace login
