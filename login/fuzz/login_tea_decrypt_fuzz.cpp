// Ciphered bodies: deciphering arbitrary bytes under a fixed key, and a round trip of the input
// (with counting padding bytes, so that a failing input replays the same way).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "login/TeaCipher.h"
#include "logintest/FixedRandom.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16) {
        return 0;
    }
    std::array<std::uint8_t, 16> key{};
    std::copy_n(data, key.size(), key.begin());
    const auto body = std::span(data, size).subspan(16);

    (void)login::tea_decrypt(body, key, login::kTeaCipherArea);

    login::testing::CountingRandom random;
    const auto cipher = login::tea_encrypt(body, key, random, login::kTeaCipherArea);
    if (cipher) {
        const auto plain = login::tea_decrypt(*cipher, key, login::kTeaCipherArea);
        if (!plain || !std::equal(plain->begin(), plain->end(), body.begin(), body.end())) {
            __builtin_trap();
        }
    }
    return 0;
}
