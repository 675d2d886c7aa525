#pragma once
// Record 0x105: Picture to show and its signature. Reply record; never sent.

#include <cstdint>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x105 final : public PloginTlvRecord<PloginTlv_0x105> {
public:
    PloginTlv_0x105() : PloginTlvRecord(0x105) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, acSig, AcSig)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, acPicData, AcPicData)
};

}  // namespace login
