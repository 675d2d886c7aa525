#pragma once
// Record 0x8: Locale of the requests. Request record; received ones are skipped.

#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x8 final : public PloginTlvRecord<PloginTlv_0x8> {
public:
    PloginTlv_0x8() : PloginTlvRecord(0x8) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint16_t, wTimeZoneVer, WTimeZoneVer)
    PLOGIN_TLV_FIELD(std::uint32_t, dwLocaleID, DwLocaleID)
    PLOGIN_TLV_FIELD(std::uint16_t, wTimeZoneOffsetMin, WTimeZoneOffsetMin)
};

}  // namespace login
