#pragma once
// The phone record of a device-lock SMS step: where the code goes and what the server says about it.

#include <cstdint>
#include <optional>
#include <string>

namespace login {

struct PloginMbPhoneInfo {
    std::string sCountryCode;
    std::string sPhoneNo;
    std::uint32_t dwMbPhoneStatus = 0;
    std::uint16_t wAvailMsgCnt = 0;
    std::uint16_t wTimeLimit = 0;
    std::optional<std::string> sUnionVerifyUrl;
    std::uint16_t wMbGuideType = 0;
    std::optional<std::string> sMbGuideMsg;
    std::uint16_t wMbGuideInfoType = 0;
    std::optional<std::string> sMbGuideInfo;
    std::optional<std::string> sProtectInfo;
};

}  // namespace login
