/*
 * Small text helpers that work on bytes: measuring UTF-8 text in UTF-16 units, comparing strings
 * with embedded numbers, reading a leading integer and cutting text to a number of lines. They
 * hold no state and accept empty input.
 */
#include "stats/StatsText.h"

#include <cctype>
#include <limits>

namespace stats {

// A four-byte sequence counts as 2 units, because UTF-16 needs a surrogate pair for it; other
// valid sequences count as 1. A malformed or cut-off sequence counts its first byte as 1 unit and
// resumes at the next byte.
std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 1;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        }
        bool whole = length == 1 || (lead < 0xF5 && i + length <= utf8.size());
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        }
        if (!whole) {
            length = 1;
        }
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Digit runs compare by value and other characters by byte, so "1.10" comes after "1.9" and "1.02"
// equals "1.2". Runs of any length work, since they are never converted to integers.
int compareNumeric(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            while (i < a.size() && a[i] == '0') {
                ++i;
            }
            while (j < b.size() && b[j] == '0') {
                ++j;
            }
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) {
                ++endA;
            }
            while (endB < b.size() && isDigit(b[endB])) {
                ++endB;
            }
            // Without leading zeros the longer run is the larger number.
            if (endA - i != endB - j) {
                return endA - i < endB - j ? -1 : 1;
            }
            if (const int order = a.substr(i, endA - i).compare(b.substr(j, endB - j)); order != 0) {
                return order < 0 ? -1 : 1;
            }
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // With an equal start, the text that has something left is the greater: "1.2" comes before
    // "1.2.0".
    if (i < a.size()) {
        return 1;
    }
    return j < b.size() ? -1 : 0;
}

// Skips leading space, takes an optional sign and stops at the first non-digit: "-12abc" gives
// -12, and text without digits gives 0. Values out of range stick at the nearest limit.
std::int64_t leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    std::uint64_t value = 0;
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(kMax) + 1 : kMax;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tested before multiplying, so the value cannot overflow.
        if (value > (limit - digit) / 10) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    if (negative) {
        // The lowest value is returned directly because its magnitude does not fit in a signed
        // 64-bit integer.
        return value == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(value);
    }
    return static_cast<std::int64_t>(value);
}

// Text with fewer line breaks than count comes back whole. For "a\nb\nc" and 2, at ends at 4 and
// the first 3 characters are kept, "a\nb".
std::string firstLines(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t line = 0; line < count; ++line) {
        const auto end = text.find('\n', at);
        if (end == std::string_view::npos) {
            return std::string(text);
        }
        at = end + 1;
    }
    // Cut before the line break that ends the last kept line.
    return std::string(text.substr(0, at == 0 ? 0 : at - 1));
}

}  // namespace stats
