#pragma once
// Record 0x166: Face image type. Request record; received ones are skipped.

#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x166 final : public PloginTlvRecord<PloginTlv_0x166> {
public:
    PloginTlv_0x166() : PloginTlvRecord(0x166) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint8_t, cImgType, CImgType)
};

}  // namespace login
