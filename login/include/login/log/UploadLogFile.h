#pragma once
// Log and report packages for the login service's log endpoint: a doubly enciphered package (outer
// random key; inner key the ST signature's session key or, without one, the package key of the
// settings) posted over HTTP. A 2xx status is success; redirects are not followed, so a 302 fails.
//
// makeLogPkg is pure apart from the random source; uploadLogPkg may be called from any thread and
// delivers its outcome on the loop named at construction.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "login/MemSig.h"
#include "login/RandomSource.h"
#include "platform/Http.h"
#include "platform/Loop.h"

namespace login {

inline constexpr const char* kLogUploadPath = "/cgi-bin/plogin_proxy_log";
inline constexpr std::uint8_t kLogPkgTypeReport = 0;
inline constexpr std::uint8_t kLogPkgTypeDailyLog = 1;
inline constexpr std::size_t kLogPkgInnerHeadSize = 33;

struct LogUploadSettings {
    // The log server as "http://host[:port]"; empty: nothing is sent and every upload fails.
    std::string serverUrl;
    // The inner key of packages without an ST signature; none: such packages are not made.
    std::optional<std::array<std::uint8_t, 16>> packageKey;
    // The whole request's time limit.
    platform::Millis timeout{60000};
};

class UploadLogFile {
public:
    // http and deliverOn outlive the tool.
    UploadLogFile(platform::HttpClient& http, platform::Loop& deliverOn, LogUploadSettings settings,
                  RandomSource& random = secureRandomSource());

    // The package of data; nothing when neither a 16-byte ST key nor a package key is there, or
    // the cipher fails. creationTime: seconds since 1970 (its low 32 bits are sent).
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> makeLogPkg(std::uint8_t type,
                                                                      std::span<const std::uint8_t> data,
                                                                      std::uint32_t uin, std::uint32_t appid,
                                                                      const MemSig* st,
                                                                      std::int64_t creationTime) const;

    // Posts the package; exactly one of the two callbacks (either may be empty) follows on the
    // delivery loop. Never blocks.
    void uploadLogPkg(std::vector<std::uint8_t> package, std::function<void()> onSuccess,
                      std::function<void()> onFailure);

    [[nodiscard]] const LogUploadSettings& settings() const { return m_settings; }

private:
    platform::HttpClient& m_http;
    platform::Loop& m_deliverOn;
    LogUploadSettings m_settings;
    RandomSource& m_random;
};

}  // namespace login
