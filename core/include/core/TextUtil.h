#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextMeasurer.h"

namespace core {

// Text helpers the models, the room session and the screens share.
namespace TextUtil {

// The height of the text in the system font of that size, wrapped at word boundaries within the
// width.
[[nodiscard]] double heightForString(
    std::string_view text, double fontSize, double width,
    const platform::TextMeasurer& measurer = platform::installedTextMeasurer());
// 1 for no text; else the wrapped height divided by the height of one line, rounded up.
[[nodiscard]] std::int32_t linesForString(
    std::string_view text, double fontSize, double width,
    const platform::TextMeasurer& measurer = platform::installedTextMeasurer());

// The text after a trip through GB 18030: nothing when a character cannot be written in it.
[[nodiscard]] std::optional<std::string> utf8_to_gb2312(std::string_view text);
// The text that GB 18030 bytes hold; nothing when they are not valid GB 18030.
[[nodiscard]] std::optional<std::string> gb2312_to_utf8(std::span<const std::uint8_t> bytes);
// The same for bytes that end at their first zero byte (or at the end of the block).
[[nodiscard]] std::optional<std::string> utf8WithGB2312String(std::span<const std::uint8_t> bytes);

// The UTF-8 text that a received string field holds up to its first zero byte (the whole field
// when it holds none); nothing when those bytes are not valid UTF-8.
[[nodiscard]] std::optional<std::string> utf8UpToZero(std::string_view bytes);
// The same over the whole field, zero bytes included.
[[nodiscard]] std::optional<std::string> utf8Whole(std::string_view bytes);

// An IPv4 address as it lies in memory in network order (first byte first) to dotted decimal, and
// back. str2Ip gives 4294967295 for a text that is not an address.
[[nodiscard]] std::string ip2Str(std::uint32_t address);
[[nodiscard]] std::uint32_t str2Ip(std::string_view text);

}  // namespace TextUtil

// Two lower-case hexadecimal digits per byte.
[[nodiscard]] std::string hexadecimalString(std::span<const std::uint8_t> bytes);
// One byte per pair of characters from the start; a last unpaired character is ignored. A pair
// is read as the number its leading hexadecimal digits make, 0 when it starts with none.
[[nodiscard]] std::vector<std::uint8_t> hexToBytes(std::string_view text);

}  // namespace core
