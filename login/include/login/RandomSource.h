#pragma once
// Where the login library takes its random material (frame keys, the A1 key, cipher padding).
// Injected so that tests can pin cipher output; the default reads the kernel's secure source.
// There is deliberately no fallback to a pseudo-random generator: a failure is reported.

#include <cstdint>
#include <span>

namespace login {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills every byte, or returns false.
    [[nodiscard]] virtual bool fill(std::span<std::uint8_t> out) = 0;
};

// The kernel's secure source (getrandom), drawn 4 KiB at a time into a pool per thread, so that a
// small frame costs no system call of its own. Bytes handed out are wiped from the pool; a child
// process never reuses its parent's pool. Usable from any thread.
class SecureRandomSource final : public RandomSource {
public:
    [[nodiscard]] bool fill(std::span<std::uint8_t> out) override;
};

// The process-wide secure source, for callers that are given none.
RandomSource& secureRandomSource();

}  // namespace login
