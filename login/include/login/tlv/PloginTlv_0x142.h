#pragma once
// Record 0x142: Application identifier. Request record; received ones are skipped.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x142 final : public PloginTlvRecord<PloginTlv_0x142> {
public:
    PloginTlv_0x142() : PloginTlvRecord(0x142) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint16_t, wIDVer, WIDVer)
    PLOGIN_TLV_FIELD(std::string, sIdentifier, SIdentifier)
};

}  // namespace login
