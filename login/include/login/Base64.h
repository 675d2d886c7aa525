#pragma once
// Base64 in the standard alphabet with "=" padding, optionally wrapped into CR LF lines. Decoding is
// lenient: characters outside the alphabet (padding, blanks, line breaks, anything else) are
// skipped, and missing padding is accepted.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace login {

class Base64 {
public:
    // Lines of width characters (lowered to a multiple of 4; below 4 no breaks), each full line
    // followed by CR LF. Nothing for empty input.
    [[nodiscard]] static std::optional<std::string> base64EncodedDataWithWrapWidth(
        std::span<const std::uint8_t> data, std::size_t width);
    [[nodiscard]] static std::optional<std::string> base64EncodedDataToString(
        std::span<const std::uint8_t> data) {
        return base64EncodedDataWithWrapWidth(data, 0);
    }
    // Of the text's UTF-8 bytes.
    [[nodiscard]] static std::optional<std::string> base64EncodedStringWithWrapWidth(std::string_view text,
                                                                                     std::size_t width);
    [[nodiscard]] static std::optional<std::string> base64EncodedString(std::string_view text) {
        return base64EncodedStringWithWrapWidth(text, 0);
    }

    // Nothing when no byte decodes.
    [[nodiscard]] static std::optional<std::vector<std::uint8_t>> dataWithBase64EncodedString(
        std::string_view text);
    [[nodiscard]] static std::optional<std::vector<std::uint8_t>> base64DecodedData(std::string_view text) {
        return dataWithBase64EncodedString(text);
    }
    // The decoded bytes as UTF-8 text; nothing when no byte decodes or the bytes are not UTF-8.
    [[nodiscard]] static std::optional<std::string> stringWithBase64EncodedString(std::string_view text);
    [[nodiscard]] static std::optional<std::string> base64DecodedString(std::string_view text) {
        return stringWithBase64EncodedString(text);
    }
};

}  // namespace login
