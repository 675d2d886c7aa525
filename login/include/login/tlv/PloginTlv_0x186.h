#pragma once
// Record 0x186: Password flag. Reply record; never sent.

#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x186 final : public PloginTlvRecord<PloginTlv_0x186> {
public:
    PloginTlv_0x186() : PloginTlvRecord(0x186) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint8_t, cVer, CVer)
    PLOGIN_TLV_FIELD(std::uint8_t, cFlag, CFlag)
};

}  // namespace login
