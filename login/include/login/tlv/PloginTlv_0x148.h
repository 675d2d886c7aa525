#pragma once
// Record 0x148: The application that asks for a quick login. Request record; received ones are skipped.

#include <cstdint>
#include <string>

#include "login/PloginTlv.h"

namespace login {

class PloginTlv_0x148 final : public PloginTlvRecord<PloginTlv_0x148> {
public:
    PloginTlv_0x148() : PloginTlvRecord(0x148) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::string, sAppName, SAppName)
    PLOGIN_TLV_FIELD(std::uint32_t, dwSSOVer, DwSSOVer)
    PLOGIN_TLV_FIELD(std::uint32_t, dwAppId, DwAppId)
    PLOGIN_TLV_FIELD(std::uint32_t, dwSubAppId, DwSubAppId)
    PLOGIN_TLV_FIELD(std::string, sAppVer, SAppVer)
    PLOGIN_TLV_FIELD(std::string, sAppSig, SAppSig)
};

}  // namespace login
