/*
 * Writes record 0x141 from values that fillFromPlatform takes from the platform object beforehand.
 */
#include "login/tlv/PloginTlv_0x141.h"

#include "tlv/TlvFields.h"

namespace login {

void PloginTlv_0x141::fillFromPlatform(const PfloginPlatformInfo& platform, std::uint16_t hostType) {
    const auto carrier = platform.crtCarrierName();
    m_wDataVer = 0;
    // A missing or empty carrier name becomes a fixed word, so the text is never empty after a
    // fill.
    m_sOperator = carrier && !carrier->empty() ? *carrier : "Unknown";
    m_wNetType = hostType;
}

int PloginTlv_0x141::encodeValue(std::vector<std::uint8_t>& value) const {
    return tlv::writeFields(value, m_wDataVer, tlv::text16(m_sOperator), m_wNetType, tlv::Reserved16{});
}

}  // namespace login
