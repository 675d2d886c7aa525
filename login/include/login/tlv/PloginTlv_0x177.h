#pragma once
// Record 0x177: Library build information (prepared, never sent). Request record; received ones are skipped.

#include <cstdint>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x177 final : public PloginTlvRecord<PloginTlv_0x177> {
public:
    PloginTlv_0x177() : PloginTlvRecord(0x177) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint8_t, cTlvVer, CTlvVer)
    PLOGIN_TLV_FIELD(std::uint32_t, dwBuildTime, DwBuildTime)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, sBuildVer, SBuildVer)
};

}  // namespace login
