#pragma once
// Record 0x180: Country code and phone number. Request record; received ones are skipped.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x180 final : public PloginTlvRecord<PloginTlv_0x180> {
public:
    PloginTlv_0x180() : PloginTlvRecord(0x180) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::string, sCountryCode, SCountryCode)
    PLOGIN_TLV_FIELD(std::string, sPhone, SPhone)
};

}  // namespace login
