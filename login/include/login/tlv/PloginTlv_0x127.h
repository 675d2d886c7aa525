#pragma once
// Record 0x127: SMS-verify answer. Request record; received ones are skipped.

#include <cstdint>
#include <string>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x127 final : public PloginTlvRecord<PloginTlv_0x127> {
public:
    PloginTlv_0x127() : PloginTlvRecord(0x127) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint16_t, wVer, WVer)
    PLOGIN_TLV_FIELD(std::string, msgCode, MsgCode)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, randData, RandData)
};

}  // namespace login
