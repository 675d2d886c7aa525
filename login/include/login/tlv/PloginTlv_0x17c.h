#pragma once
// Record 0x17c: Typed SMS code. Request record; received ones are skipped.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x17c final : public PloginTlvRecord<PloginTlv_0x17c> {
public:
    PloginTlv_0x17c() : PloginTlvRecord(0x17c) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::string, sSmsCode, SSmsCode)
};

}  // namespace login
