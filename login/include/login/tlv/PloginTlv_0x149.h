#pragma once
// Record 0x149: Tips shown to the user after a login. Reply record; never sent.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x149 final : public PloginTlvRecord<PloginTlv_0x149> {
public:
    PloginTlv_0x149() : PloginTlvRecord(0x149) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint16_t, wTipsType, WTipsType)
    PLOGIN_TLV_FIELD(std::string, sTipsTitle, STipsTitle)
    PLOGIN_TLV_FIELD(std::string, sTipsContent, STipsContent)
    PLOGIN_TLV_FIELD(std::string, sOtherInfo, SOtherInfo)
};

}  // namespace login
