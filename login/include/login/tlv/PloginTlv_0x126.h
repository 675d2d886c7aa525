#pragma once
// Record 0x126: SMS-verify random data. Reply record; never sent.

#include <cstdint>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x126 final : public PloginTlvRecord<PloginTlv_0x126> {
public:
    PloginTlv_0x126() : PloginTlvRecord(0x126) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint16_t, wVer, WVer)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, randData, RandData)
};

}  // namespace login
