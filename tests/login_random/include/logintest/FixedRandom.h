#pragma once
// A random source for tests: counts up from a start byte, or fails on demand.

#include <cstddef>
#include <cstdint>
#include <span>

#include "login/RandomSource.h"

namespace login::testing {

class CountingRandom final : public RandomSource {
public:
    explicit CountingRandom(std::uint8_t first = 0xA0) : m_next(first) {}

    bool failing = false;
    // Fails only the requests of this many bytes (a key, say), when set.
    std::size_t failingSize = 0;

    bool fill(std::span<std::uint8_t> out) override {
        if (failing || (failingSize != 0 && out.size() == failingSize)) {
            return false;
        }
        for (auto& b : out) {
            b = m_next++;
        }
        return true;
    }

private:
    std::uint8_t m_next;
};

}  // namespace login::testing
