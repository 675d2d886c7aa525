#pragma once
// Hex text to bytes for known-answer rows; blanks are ignored so rows can group bytes as printed.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace login::testing {

inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits.push_back(c);
        }
    }
    if (digits.size() % 2 != 0) {
        throw std::invalid_argument("odd hex row");
    }
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// n copies of one hex byte, for long known values.
inline std::string repeatHex(std::string_view byte, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += byte;
    }
    return out;
}

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace login::testing
