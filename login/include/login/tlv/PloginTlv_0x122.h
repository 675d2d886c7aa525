/*
 * Unpacks a received value into four separate variable-length byte strings, which callers read
 * after decodeValue has run.
 */
#pragma once
// Record 0x122: Computing challenge. Reply record; never sent.

#include <cstdint>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x122 final : public PloginTlvRecord<PloginTlv_0x122> {
public:
    PloginTlv_0x122() : PloginTlvRecord(0x122) {}

protected:
    // Not const, since it stores into the fields; nodiscard makes the compiler warn when a caller
    // drops the result.
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, G, G)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, N, N)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, Y, Y)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, S, S)
};

}  // namespace login
