#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// A source of random bytes. Keys, nonces and identifiers take the secure one; tests hand the code
// a seeded one to get the same bytes every run.
class Random {
public:
    virtual ~Random() = default;
    virtual void fill(std::span<std::uint8_t> out) = 0;
    [[nodiscard]] std::vector<std::uint8_t> bytes(std::size_t count);
    [[nodiscard]] std::uint32_t next32();
    // Uniform in [0, bound); bound must not be 0.
    [[nodiscard]] std::uint32_t below(std::uint32_t bound);
};

// The kernel's cryptographic random source (getrandom). A system that cannot give random bytes
// ends the process rather than hand out predictable keys.
class SecureRandom final : public Random {
public:
    void fill(std::span<std::uint8_t> out) override;
};

// Deterministic bytes from a seed (SplitMix64); for tests only.
class SeededRandom final : public Random {
public:
    explicit SeededRandom(std::uint64_t seed) : m_state(seed) {}
    void fill(std::span<std::uint8_t> out) override;

private:
    std::uint64_t m_state;
};

}  // namespace platform
