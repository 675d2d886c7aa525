#pragma once
// Record 0x113: Account: uin and name. Reply record; never sent.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x113 final : public PloginTlvRecord<PloginTlv_0x113> {
public:
    PloginTlv_0x113() : PloginTlvRecord(0x113) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint32_t, dwUin, DwUin)
    PLOGIN_TLV_FIELD(std::uint16_t, wNameTag, WNameTag)
    PLOGIN_TLV_FIELD(std::string, sName, SName)
};

}  // namespace login
