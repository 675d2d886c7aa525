#pragma once
// Record 0x129: SMS timing and phone. Reply record; never sent.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x129 final : public PloginTlvRecord<PloginTlv_0x129> {
public:
    PloginTlv_0x129() : PloginTlvRecord(0x129) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint32_t, dwTimeout, DwTimeout)
    PLOGIN_TLV_FIELD(std::uint32_t, dwHoldTime, DwHoldTime)
    PLOGIN_TLV_FIELD(std::string, phoneNo, PhoneNo)
};

}  // namespace login
