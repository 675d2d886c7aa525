#pragma once
// Record 0x145: the 16-byte device GUID as the whole value, the same bytes as the opaque record the
// factory makes for the tag. Request record; received ones are skipped.

#include <cstdint>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x145 final : public PloginTlvRecord<PloginTlv_0x145> {
public:
    PloginTlv_0x145() : PloginTlvRecord(0x145) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, guid, Guid)
};

}  // namespace login
