/*
 * Writes record 0x177: two integers, then the build version as u16-counted bytes.
 */
#include "login/tlv/PloginTlv_0x177.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x177::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, m_cTlvVer, m_dwBuildTime, tlv::bytes16(m_sBuildVer));
}

}  // namespace login
