#pragma once
// Record 0x116: signatures asked for other applications, with up to 10 of their ids. Request
// record; received ones are skipped.

#include <array>
#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x116 final : public PloginTlvRecord<PloginTlv_0x116> {
public:
    static constexpr std::size_t kMaxAppids = 10;

    PloginTlv_0x116() : PloginTlvRecord(0x116) {}

    std::uint8_t cAppidNum() const { return m_cAppidNum; }
    // Cut to 10: the list has room for no more.
    void setCAppidNum(std::uint8_t count);
    // Indexes from 10 on are ignored.
    void setAdwAppidList(std::uint32_t appid, std::uint32_t index);
    // 0 for an index from 10 on.
    std::uint32_t adwAppidWithIndex(std::uint32_t index) const;

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint8_t, cVer, CVer)
    PLOGIN_TLV_FIELD(std::uint32_t, dwMiscBitmap, DwMiscBitmap)
    PLOGIN_TLV_FIELD(std::uint32_t, dwGetAppSig, DwGetAppSig)

private:
    std::uint8_t m_cAppidNum = 0;
    std::array<std::uint32_t, kMaxAppids> m_adwAppidList{};
};

}  // namespace login
