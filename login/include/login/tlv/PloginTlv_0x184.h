#pragma once
// Record 0x184: SMS-verify digest (16 bytes). Request record; received ones are skipped.

#include <cstdint>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x184 final : public PloginTlvRecord<PloginTlv_0x184> {
public:
    PloginTlv_0x184() : PloginTlvRecord(0x184) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, sMS2, SMS2)
};

}  // namespace login
