/*
 * Writes record 0x116, whose count field tells how many appids follow it.
 */
#include "login/tlv/PloginTlv_0x116.h"

#include <algorithm>

#include "tlv/TlvFields.h"

namespace login {

// A count above kMaxAppids is lowered to it, because encodeValue indexes the list by this count.
void PloginTlv_0x116::setCAppidNum(std::uint8_t count) {
    m_cAppidNum = static_cast<std::uint8_t>(std::min<std::size_t>(count, kMaxAppids));
}

// Storing an entry leaves the count alone; without a matching setCAppidNum the entry is not
// written.
void PloginTlv_0x116::setAdwAppidList(std::uint32_t appid, std::uint32_t index) {
    if (index < kMaxAppids) {
        m_adwAppidList[index] = appid;
    }
}

std::uint32_t PloginTlv_0x116::adwAppidWithIndex(std::uint32_t index) const {
    return index < kMaxAppids ? m_adwAppidList[index] : 0;
}

int PloginTlv_0x116::encodeValue(std::vector<std::uint8_t>& value) const {
    const int result = tlv::writeFields(value, m_cVer, m_dwMiscBitmap, m_dwGetAppSig, m_cAppidNum);
    for (std::size_t i = 0; i < m_cAppidNum; ++i) {
        put_u32(value, m_adwAppidList[i]);
    }
    return result;
}

}  // namespace login
