#pragma once
// Record 0x17b: SMS count and time limit. Reply record; never sent.

#include <cstdint>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x17b final : public PloginTlvRecord<PloginTlv_0x17b> {
public:
    PloginTlv_0x17b() : PloginTlvRecord(0x17b) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint16_t, wAvailMsgCnt, WAvailMsgCnt)
    PLOGIN_TLV_FIELD(std::uint16_t, wTimeLimit, WTimeLimit)
};

}  // namespace login
