#pragma once
// Record 0x178: Mobile phone of the account. Reply record; never sent.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x178 final : public PloginTlvRecord<PloginTlv_0x178> {
public:
    PloginTlv_0x178() : PloginTlvRecord(0x178) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::string, sCountryCode, SCountryCode)
    PLOGIN_TLV_FIELD(std::string, sPhoneNo, SPhoneNo)
    PLOGIN_TLV_FIELD(std::uint32_t, dwMbPhoneStatus, DwMbPhoneStatus)
    PLOGIN_TLV_FIELD(std::uint16_t, wAvailMsgCnt, WAvailMsgCnt)
    PLOGIN_TLV_FIELD(std::uint16_t, wTimeLimit, WTimeLimit)
};

}  // namespace login
