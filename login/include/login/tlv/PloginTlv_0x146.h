#pragma once
// Record 0x146: Error with title and message for the user. Reply record; never sent.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x146 final : public PloginTlvRecord<PloginTlv_0x146> {
public:
    PloginTlv_0x146() : PloginTlvRecord(0x146) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint16_t, wErrorVer, WErrorVer)
    PLOGIN_TLV_FIELD(std::uint16_t, wErrorCode, WErrorCode)
    PLOGIN_TLV_FIELD(std::string, sErrorTitle, SErrorTitle)
    PLOGIN_TLV_FIELD(std::string, sErrorMsg, SErrorMsg)
    PLOGIN_TLV_FIELD(std::uint16_t, wErrorInfoType, WErrorInfoType)
    PLOGIN_TLV_FIELD(std::string, sErrorInfo, SErrorInfo)
};

}  // namespace login
