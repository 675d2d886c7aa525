/*
 * Writes record 0x18 as seven bare integers; no bytes follow the last one, m_wResvLen.
 */
#include "login/tlv/PloginTlv_0x18.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x18::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, m_wPingVer, m_dwSSOVer, m_dwAppID, m_dwAppClientVer, m_dwUin,
                            m_wRedirectCount, m_wResvLen);
}

}  // namespace login
