#pragma once
// The server's computational challenge: the smallest x from S on with G^x mod N = Y, searched over
// at most kChallengeCandidates values. Pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace login {

inline constexpr std::uint32_t kChallengeCandidates = 10001;
// The largest modulus searched: every candidate costs one modular exponentiation on the run queue,
// so a server-chosen huge N would hold the queue for as long as the server likes.
inline constexpr int kChallengeMaxModulusBits = 2048;

struct ChallengeAnswer {
    // Big-endian, no leading zero bytes (empty for zero).
    std::vector<std::uint8_t> x;
    // Whether G^x mod N = Y; without a match the last candidate, S + 10000, is answered.
    bool matched = false;
};

// G, N, Y and S as big-endian unsigned numbers. Nothing when the arithmetic fails (N zero, or N
// wider than kChallengeMaxModulusBits).
[[nodiscard]] std::optional<ChallengeAnswer> solveChallenge(std::span<const std::uint8_t> g,
                                                            std::span<const std::uint8_t> n,
                                                            std::span<const std::uint8_t> y,
                                                            std::span<const std::uint8_t> s);

}  // namespace login
