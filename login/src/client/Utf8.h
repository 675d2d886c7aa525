#pragma once
// UTF-8 helpers of the client side: validity, and counting and cutting by code point, so that no
// cut splits a character.

#include <cstddef>
#include <string>
#include <string_view>

namespace login::client {

[[nodiscard]] bool isValidUtf8(std::string_view text);
// Code points of a text that is valid UTF-8 (each lead byte counts one).
[[nodiscard]] std::size_t codePointCount(std::string_view text);
// The last count code points.
[[nodiscard]] std::string lastCodePoints(std::string_view text, std::size_t count);
// Blanks (ASCII white space, no-break and Unicode spaces) trimmed at both ends.
[[nodiscard]] std::string trimBlanks(std::string_view text);

}  // namespace login::client
