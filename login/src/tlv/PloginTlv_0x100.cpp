/*
 * Writes record 0x100 as six bare integers with no lengths between them, so their order alone
 * fixes the layout.
 */
#include "login/tlv/PloginTlv_0x100.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x100::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, m_wDBBufVer, m_dwSSOVer, m_dwAppID, m_dwSubAppID, m_dwAppClientVer,
                            m_dwGetSig);
}

}  // namespace login
