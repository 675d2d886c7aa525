#pragma once
// Record 0x141: carrier and network type. Request record; received ones are skipped.

#include <cstdint>
#include <string>

#include "login/PfloginPlatformInfo.h"
#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x141 final : public PloginTlvRecord<PloginTlv_0x141> {
public:
    PloginTlv_0x141() : PloginTlvRecord(0x141) {}

    // As request builders fill it just before sending: the carrier name, or "Unknown" when the
    // device gives none or an empty one, and the host type of the server list in use.
    void fillFromPlatform(const PfloginPlatformInfo& platform, std::uint16_t hostType);

protected:
    // wResvLen is always sent as 0.
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint16_t, wDataVer, WDataVer)
    PLOGIN_TLV_FIELD(std::string, sOperator, SOperator)
    PLOGIN_TLV_FIELD(std::uint16_t, wNetType, WNetType)
};

}  // namespace login
