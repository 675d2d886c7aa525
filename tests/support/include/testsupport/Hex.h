// Hex text of wire bytes, as known-answer rows write them: "08 91 4E".
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Two hex digits per byte; spaces are ignored, so rows may group bytes as printed. A malformed
// literal is a fault in the test.
inline std::vector<std::uint8_t> fromHex(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        throw std::invalid_argument("bad hex digit in test literal");
    };
    std::vector<std::uint8_t> bytes;
    int high = -1;
    for (char c : text) {
        if (c == ' ') {
            continue;
        }
        if (high < 0) {
            high = digit(c);
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit(c)));
            high = -1;
        }
    }
    if (high >= 0) {
        throw std::invalid_argument("odd number of hex digits in test literal");
    }
    return bytes;
}

// Upper-case digits, one space between bytes, so that failures print like the rows.
inline std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

inline std::string toHex(std::string_view bytes) {
    return toHex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The same text with runs of spaces squeezed, so that literals may be wrapped freely.
inline std::string normalisedHex(std::string_view text) {
    return toHex(fromHex(text));
}

}  // namespace testsupport
