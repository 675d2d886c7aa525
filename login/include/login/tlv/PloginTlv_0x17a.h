#pragma once
// Record 0x17a: SMS application id of a code refresh. Request record; received ones are skipped.

#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x17a final : public PloginTlvRecord<PloginTlv_0x17a> {
public:
    PloginTlv_0x17a() : PloginTlvRecord(0x17a) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint32_t, dwSmsAppId, DwSmsAppId)
};

}  // namespace login
