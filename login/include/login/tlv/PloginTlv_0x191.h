#pragma once
// Record 0x191: Web-verification capability. Request record; received ones are skipped.

#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x191 final : public PloginTlvRecord<PloginTlv_0x191> {
public:
    PloginTlv_0x191() : PloginTlvRecord(0x191) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint8_t, cCanWebVerify, CCanWebVerify)
};

}  // namespace login
