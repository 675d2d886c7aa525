#pragma once
// Record 0x125: open id and the key that goes with it (kept in the opaque bytes field). Reply
// record; never sent.

#include <cstdint>
#include <vector>

#include "login/PloginTlv_Buff.h"

namespace login {

class PloginTlv_0x125 final : public PloginTlvRecord<PloginTlv_0x125, PloginTlv_Buff> {
public:
    PloginTlv_0x125() : PloginTlvRecord(0x125) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, openId, OpenId)
};

}  // namespace login
