#pragma once
// Record 0x124: Operating system and network. Request record; received ones are skipped.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x124 final : public PloginTlvRecord<PloginTlv_0x124> {
public:
    PloginTlv_0x124() : PloginTlvRecord(0x124) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::string, sOs, SOs)
    PLOGIN_TLV_FIELD(std::string, sOsVer, SOsVer)
    PLOGIN_TLV_FIELD(std::uint16_t, wNetInfo, WNetInfo)
    PLOGIN_TLV_FIELD(std::string, sNetDetail, SNetDetail)
    PLOGIN_TLV_FIELD(std::string, sAddr, SAddr)
};

}  // namespace login
