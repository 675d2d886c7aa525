#pragma once
// Record 0x182: SMS sending state. Reply record; never sent.

#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x182 final : public PloginTlvRecord<PloginTlv_0x182> {
public:
    PloginTlv_0x182() : PloginTlvRecord(0x182) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint8_t, cVer, CVer)
    PLOGIN_TLV_FIELD(std::uint16_t, wMsgCnt, WMsgCnt)
    PLOGIN_TLV_FIELD(std::uint16_t, wTimeOut, WTimeOut)
};

}  // namespace login
