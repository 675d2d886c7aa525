#pragma once
// Text to bytes and back in the encodings the wire formats name. Text in our code is always UTF-8
// in a std::string; an encoding here only decides the bytes on the wire or in a file. Nothing
// throws: a text that cannot be written in an encoding, or bytes that are not valid in it, give no
// result.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class TextEncoding {
    Utf8,
    Ascii,
    Gb18030,
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
// Zero bytes are characters like any other.
[[nodiscard]] bool isValidUtf8(std::span<const std::uint8_t> bytes);
[[nodiscard]] bool isValidUtf8(std::string_view text);

// The bytes of the text in the encoding; none when the text is not valid UTF-8 or holds a
// character the encoding lacks.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encodeText(std::string_view text,
                                                                  TextEncoding encoding);

// The same, cut to the longest run of whole characters from the front whose bytes fit in
// maxBytes, so that a length field of limited width never splits a character.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encodeTextPrefix(std::string_view text,
                                                                        TextEncoding encoding,
                                                                        std::size_t maxBytes);

// The text the bytes hold in the encoding; none when they are not valid there.
[[nodiscard]] std::optional<std::string> decodeText(std::span<const std::uint8_t> bytes,
                                                    TextEncoding encoding);

// Length of the longest prefix of a valid UTF-8 text that ends on a character boundary and is at
// most maxBytes long.
[[nodiscard]] std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes);

}  // namespace platform
