#pragma once
// A random source for tests: counts up from a start byte, or fails on demand.

#include <cstdint>
#include <span>

#include "login/RandomSource.h"

namespace login::testing {

class CountingRandom final : public RandomSource {
public:
    explicit CountingRandom(std::uint8_t first = 0xA0) : m_next(first) {}

    bool failing = false;

    bool fill(std::span<std::uint8_t> out) override {
        if (failing) {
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
