#pragma once
// UTF-16 for the room's wire texts: chat messages and anchor names travel as UTF-16LE code units
// without a byte-order mark; our texts are UTF-8.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace room::detail {

// Invalid UTF-8 sequences become U+FFFD.
[[nodiscard]] std::u16string utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view units);
// Number of UTF-16 code units the UTF-8 text takes.
[[nodiscard]] std::size_t utf16Length(std::string_view text);

[[nodiscard]] std::vector<std::uint8_t> utf16leBytes(std::string_view text);
// A trailing odd byte is dropped; unpaired surrogates become U+FFFD.
[[nodiscard]] std::string utf16leToUtf8(std::span<const std::uint8_t> bytes);

}  // namespace room::detail
