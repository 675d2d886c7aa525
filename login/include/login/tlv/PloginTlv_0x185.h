#pragma once
// Record 0x185: Flag block of an SMS-verify password login. Request record; received ones are skipped.

#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x185 final : public PloginTlvRecord<PloginTlv_0x185> {
public:
    PloginTlv_0x185() : PloginTlvRecord(0x185) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint8_t, cVer, CVer)
    PLOGIN_TLV_FIELD(std::uint8_t, cFlag, CFlag)
};

}  // namespace login
