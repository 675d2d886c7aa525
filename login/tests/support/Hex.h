#pragma once
// Bytes for known-answer rows: the hex helpers that every library's tests share, and two more.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/Hex.h"

namespace login::testing {

using testsupport::fromHex;
using testsupport::toHex;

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
