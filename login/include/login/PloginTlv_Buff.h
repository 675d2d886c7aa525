#pragma once
// Opaque record: the value as raw bytes (signatures, tickets, tokens, device data).

#include <cstdint>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_Buff : public PloginTlvRecord<PloginTlv_Buff> {
public:
    explicit PloginTlv_Buff(std::uint16_t tag = 0) : PloginTlvRecord(tag) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, acSigBuff, AcSigBuff)
};

}  // namespace login
