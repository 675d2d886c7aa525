#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// The account text of a uin, as the per-account folders under Documents are named ("%d": a uin
// above 2147483647 gives a negative number).
[[nodiscard]] std::string accountText(std::uint32_t uin);

// The folder of an account inside a base folder. The account text becomes a folder name, so only
// an optional minus sign followed by decimal digits is accepted; anything else (a path, "..")
// gives nothing.
[[nodiscard]] std::optional<std::filesystem::path> accountFolder(const std::filesystem::path& base,
                                                                 std::string_view account);

}  // namespace core
