#pragma once
// The records the protocol engine hands to its login process: the error record of a failure and
// the network record of one request.

#include <cstdint>
#include <optional>
#include <string>

namespace login {

// Error record of every login failure. Texts are none until set.
struct PloginErrInfo {
    std::optional<std::string> sErrorUserAccount;
    std::uint16_t wErrorCode = 0;
    std::optional<std::string> sErrorTitle;
    std::optional<std::string> sErrorMsg;
    std::uint16_t wErrorAddType = 0;
    std::optional<std::string> sErrorAdd;
};

// Measurements of one request, cleared at its start. Host texts hold at most 32 bytes, the error
// text at most 63.
struct PloginNetworkInfo {
    static constexpr std::size_t kHostBytes = 32;
    static constexpr std::size_t kErrorBytes = 63;

    std::uint16_t wCmd = 0;
    std::uint16_t wSubCmd = 0;
    std::int16_t wRst = 0;
    std::uint32_t dwUsed = 0;
    std::uint32_t dwCalUsed = 0;
    std::uint16_t wTry = 0;
    std::string acHostName;
    std::string acHostIp;
    std::uint16_t wPort = 0;
    std::uint8_t cConn = 0;
    std::uint8_t cNetType = 0;
    std::uint8_t cNetwork = 0;
    std::string acErrorStr;
    std::uint16_t wSendDataLen = 0;
    std::uint16_t wResvDataLen = 0;
};

// Network results of the report besides reply codes.
inline constexpr std::int16_t kNetResultDisconnected = -2001;
inline constexpr std::int16_t kNetResultBadPackage = -2006;

}  // namespace login
