/*
 * Turns a uin into its account text, and joins such a text to a base path once it proves to be a
 * plain decimal number.
 */
#include "core/AccountFolder.h"

namespace core {

std::string accountText(std::uint32_t uin) {
    return std::to_string(static_cast<std::int32_t>(uin));
}

std::optional<std::filesystem::path> accountFolder(const std::filesystem::path& base,
                                                   std::string_view account) {
    // One leading minus is allowed because accountText writes large uins as negatives: 4294967295
    // becomes "-1".
    const std::string_view digits = !account.empty() && account.front() == '-' ? account.substr(1) : account;
    if (digits.empty() || digits.size() > 20) {
        return std::nullopt;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    return base / std::string(account);
}

}  // namespace core
