#pragma once
// The 16-round TEA cipher in the login library's padded feedback mode. Login frame bodies, local
// files and the proxy, directory and voice channels all use it, so the byte layout must stay exactly
// what the servers expect.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "login/RandomSource.h"

namespace login {

using TeaKeyView = std::span<const std::uint8_t, 16>;

inline constexpr unsigned kTeaRounds = 16;
// Size of the areas the login frame code enciphers into and deciphers into.
inline constexpr std::size_t kTeaCipherArea = 10240;

// One 8-byte block; big-endian words. rounds is a parameter so the cipher can be checked against
// the published 32-round vectors.
void tea_encrypt_block(std::span<const std::uint8_t, 8> in, TeaKeyView key, std::span<std::uint8_t, 8> out,
                       unsigned rounds = kTeaRounds);
void tea_decrypt_block(std::span<const std::uint8_t, 8> in, TeaKeyView key, std::span<std::uint8_t, 8> out,
                       unsigned rounds = kTeaRounds);

// Length of the enciphered form of n plain bytes: n + 10 + pad, a multiple of 8.
constexpr std::size_t tea_encrypted_length(std::size_t n) {
    const std::size_t rest = (n + 10) % 8;
    return n + 10 + (rest == 0 ? 0 : 8 - rest);
}

// Enciphers plain; the padding and salt bytes come from random. Empty result when the random source
// fails or when the enciphered form would exceed capacity.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> tea_encrypt(
    std::span<const std::uint8_t> plain, TeaKeyView key, RandomSource& random,
    std::size_t capacity = std::numeric_limits<std::size_t>::max());

// Deciphers; empty result on a length that is not a multiple of 8 or below 16, a plain length above
// capacity, or a non-zero trailer (which is how a wrong key shows).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> tea_decrypt(
    std::span<const std::uint8_t> cipher, TeaKeyView key,
    std::size_t capacity = std::numeric_limits<std::size_t>::max());

}  // namespace login
