/*
 * Builds an outgoing value from four byte strings and a 32-bit number; G, N and Y have the same
 * names and types as fields of record 0x122.
 */
#pragma once
// Record 0x123: Challenge answer. Request record; received ones are skipped.

#include <cstdint>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x123 final : public PloginTlvRecord<PloginTlv_0x123> {
public:
    PloginTlv_0x123() : PloginTlvRecord(0x123) {}

protected:
    // Const, so it can't fill in the fields: set them before encoding.
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, G, G)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, N, N)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, Y, Y)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, X, X)
    PLOGIN_TLV_FIELD(std::uint32_t, dwCalTime, DwCalTime)
};

}  // namespace login
