#pragma once
// The error object of the login transports: a domain, a negative code of the library's own or the
// platform failure's kind, and a description that reaches the network record.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Net.h"

namespace login {

inline constexpr const char* kPfloginErrorDomain = "com.orvanta.pfloginsdk";
inline constexpr const char* kPlatformNetErrorDomain = "platform.net";

// The transport's own failures.
inline constexpr std::int32_t kErrHttpTimeout = -288;
inline constexpr std::int32_t kErrHttpStatus = -310;
inline constexpr std::int32_t kErrHttpNoRead = -375;
inline constexpr std::int32_t kErrHttpShortReply = -390;
inline constexpr std::int32_t kErrSvfNoRead = -479;
inline constexpr std::int32_t kErrSvfShortReply = -495;

struct TransportError {
    std::string domain;
    std::int32_t code = 0;
    std::string description;
    // Set when the platform's socket or HTTP client failed: callers classify by it.
    std::optional<platform::NetError> netError;

    [[nodiscard]] static TransportError own(std::int32_t code, std::string description);
    [[nodiscard]] static TransportError fromNet(platform::NetError error);
};

}  // namespace login
