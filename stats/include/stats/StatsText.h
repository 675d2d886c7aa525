#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace stats {

// Length of a UTF-8 text in UTF-16 code units: a character outside the Basic Multilingual Plane
// counts 2. A byte that starts no valid sequence counts 1, so damaged text is never undercounted.
[[nodiscard]] std::size_t utf16Length(std::string_view utf8);

// Compares two version texts the way people read them: runs of digits as numbers, everything else
// byte by byte ("1.10" is above "1.4.1", "2.0" above "1.4.1"). Answers <0, 0 or >0.
[[nodiscard]] int compareNumeric(std::string_view a, std::string_view b);

// The decimal integer at the start of a text (blanks and a sign allowed, "12.7" gives 12,
// "9.2e18" gives 9); 0 when it starts with none. Saturates at the 64-bit limits.
[[nodiscard]] std::int64_t leadingInteger(std::string_view text);

// The text cut to its first `count` lines (split at "\n").
[[nodiscard]] std::string firstLines(std::string_view text, std::size_t count);

}  // namespace stats
