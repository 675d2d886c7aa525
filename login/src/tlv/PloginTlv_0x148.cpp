/*
 * Writes record 0x148: a counted name, three integers, then two more counted texts; a text over
 * 65535 bytes fails it.
 */
#include "login/tlv/PloginTlv_0x148.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x148::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, tlv::text16(m_sAppName), m_dwSSOVer, m_dwAppId, m_dwSubAppId,
                            tlv::text16(m_sAppVer), tlv::text16(m_sAppSig));
}

}  // namespace login
