#pragma once
// Record 0x11f: Exchange timing. Reply record; never sent.

#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x11f final : public PloginTlvRecord<PloginTlv_0x11f> {
public:
    PloginTlv_0x11f() : PloginTlvRecord(0x11f) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint32_t, dwExchangeTime, DwExchangeTime)
    PLOGIN_TLV_FIELD(std::uint32_t, dwPriority, DwPriority)
};

}  // namespace login
