/*
 * Writes record 0x128: eight bare integers, whose order is their only marking, then a counted
 * text, counted bytes and a zero u16.
 */
#include "login/tlv/PloginTlv_0x128.h"

#include "tlv/TlvFields.h"

namespace login {

int PloginTlv_0x128::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, m_wVer, m_cNewInstall, m_cReadGuid, m_cGuidChg, m_cGUIDSrc,
                            m_cReadFailFlag, m_cDevChgFlag, m_cResvFlag, tlv::text16(m_deviceType),
                            tlv::bytes16(m_guid), tlv::Reserved16{});
}

}  // namespace login
