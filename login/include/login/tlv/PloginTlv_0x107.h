#pragma once
// Record 0x107: Picture parameters. Request record; received ones are skipped.

#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x107 final : public PloginTlvRecord<PloginTlv_0x107> {
public:
    PloginTlv_0x107() : PloginTlvRecord(0x107) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint16_t, wPicType, WPicType)
    PLOGIN_TLV_FIELD(std::uint8_t, cCapType, CCapType)
    PLOGIN_TLV_FIELD(std::uint16_t, wPicSize, WPicSize)
    PLOGIN_TLV_FIELD(std::uint8_t, cPicRetType, CPicRetType)
};

}  // namespace login
