/*
 * Builds byte vectors, 32-bit numbers and bounded numbers on a single operation, fill, implemented
 * once over the kernel's generator and once as a repeatable sequence from a 64-bit state.
 */
#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

std::vector<std::uint8_t> Random::bytes(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    fill(out);
    return out;
}

std::uint32_t Random::next32() {
    std::uint8_t raw[4];
    fill(raw);
    return static_cast<std::uint32_t>(raw[0]) | static_cast<std::uint32_t>(raw[1]) << 8 |
           static_cast<std::uint32_t>(raw[2]) << 16 | static_cast<std::uint32_t>(raw[3]) << 24;
}

// The bound is a divisor, so it must not be 0. For a bound of 10 the limit is 4294967290, and the
// six values from there up are drawn again.
std::uint32_t Random::below(std::uint32_t bound) {
    // Rejects the top values that would make some results likelier than others.
    const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    for (;;) {
        const std::uint32_t value = next32();
        if (value < limit) {
            return value % bound;
        }
    }
}

void SecureRandom::fill(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // There is no way to report failure here, and returning would pass off unfilled bytes
            // as random.
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
}

// Each step yields 8 bytes, low byte first, and leftovers are dropped: two fills of 4 bytes differ
// from one fill of 8.
void SeededRandom::fill(std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); i += 8) {
        m_state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (std::size_t b = 0; b < 8 && i + b < out.size(); ++b) {
            out[i + b] = static_cast<std::uint8_t>(z >> (8 * b));
        }
    }
}

}  // namespace platform
