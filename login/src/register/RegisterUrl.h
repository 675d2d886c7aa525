#pragma once
// The texts registration takes from its host: an e-mail address to check, and the activation URL
// the host application was opened with.

#include <optional>
#include <string>
#include <string_view>

namespace login::reg {

// The whole text matches [A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4}.
[[nodiscard]] bool matchesEmailPattern(std::string_view text);

struct ActivationUrl {
    bool hostMatches = false;  // the host is exactly "reg_end"
    // From the query parts "uin=" and "email=", percent-decoded; a later part wins.
    std::optional<std::string> uin;
    std::optional<std::string> email;
};

[[nodiscard]] ActivationUrl parseActivationUrl(std::string_view url);

// Percent-decoding to UTF-8; none for a broken escape or bytes that are not UTF-8.
[[nodiscard]] std::optional<std::string> percentDecode(std::string_view text);

}  // namespace login::reg
