/*
 * Writes record 0x147: an integer, then two u16-counted texts, each cut to kMaxTextBytes.
 */
#include "login/tlv/PloginTlv_0x147.h"

#include <algorithm>

#include "tlv/TlvFields.h"

namespace login {

// Gives the length after the cut, not the stored one; encodeValue takes this many bytes, so count
// and text agree.
std::uint16_t PloginTlv_0x147::wAppVerLen() const {
    return static_cast<std::uint16_t>(std::min(m_sAppVer.size(), kMaxTextBytes));
}

std::uint16_t PloginTlv_0x147::wAppSigLen() const {
    return static_cast<std::uint16_t>(std::min(m_sAppSig.size(), kMaxTextBytes));
}

int PloginTlv_0x147::encodeValue(std::vector<std::uint8_t>& value) const {
    put_u32(value, m_dwAppVerID);
    const bool ok = tlv::writeCounted16(value, asBytes(m_sAppVer).first(wAppVerLen())) &&
                    tlv::writeCounted16(value, asBytes(m_sAppSig).first(wAppSigLen()));
    return ok ? 0 : -1;
}

}  // namespace login
