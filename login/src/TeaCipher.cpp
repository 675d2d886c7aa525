#include "login/TeaCipher.h"

#include <algorithm>

namespace login {
namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr std::size_t kSaltBytes = 2;
constexpr std::size_t kTrailerBytes = 7;

std::uint32_t load32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void store32(std::uint32_t v, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

struct KeyWords {
    std::uint32_t k0, k1, k2, k3;
    explicit KeyWords(TeaKeyView key)
        : k0(load32(key.data())),
          k1(load32(key.data() + 4)),
          k2(load32(key.data() + 8)),
          k3(load32(key.data() + 12)) {}
};

// A block as its two big-endian words: the feedback chain stays in registers instead of going
// through byte arrays for every xor.
struct Block {
    std::uint32_t y = 0;
    std::uint32_t z = 0;
};

Block loadBlock(const std::uint8_t* p) {
    return {load32(p), load32(p + 4)};
}

void storeBlock(const Block& b, std::uint8_t* p) {
    store32(b.y, p);
    store32(b.z, p + 4);
}

Block xorBlocks(const Block& a, const Block& b) {
    return {a.y ^ b.y, a.z ^ b.z};
}

Block encipher(Block b, const KeyWords& k, unsigned rounds = kTeaRounds) {
    std::uint32_t sum = 0;
    // Unrolled, the round sums become constants: each block's rounds depend on the one before, so
    // the feedback chain runs at the latency of this loop.
#pragma GCC unroll 16
    for (unsigned i = 0; i < rounds; ++i) {
        sum += kDelta;
        b.y += ((b.z << 4) + k.k0) ^ (b.z + sum) ^ ((b.z >> 5) + k.k1);
        b.z += ((b.y << 4) + k.k2) ^ (b.y + sum) ^ ((b.y >> 5) + k.k3);
    }
    return b;
}

Block decipher(Block b, const KeyWords& k, unsigned rounds = kTeaRounds) {
    std::uint32_t sum = kDelta * rounds;
#pragma GCC unroll 16
    for (unsigned i = 0; i < rounds; ++i) {
        b.z -= ((b.y << 4) + k.k2) ^ (b.y + sum) ^ ((b.y >> 5) + k.k3);
        b.y -= ((b.z << 4) + k.k0) ^ (b.z + sum) ^ ((b.z >> 5) + k.k1);
        sum -= kDelta;
    }
    return b;
}

}  // namespace

void tea_encrypt_block(std::span<const std::uint8_t, 8> in, TeaKeyView key, std::span<std::uint8_t, 8> out,
                       unsigned rounds) {
    storeBlock(encipher(loadBlock(in.data()), KeyWords(key), rounds), out.data());
}

void tea_decrypt_block(std::span<const std::uint8_t, 8> in, TeaKeyView key, std::span<std::uint8_t, 8> out,
                       unsigned rounds) {
    storeBlock(decipher(loadBlock(in.data()), KeyWords(key), rounds), out.data());
}

std::optional<std::vector<std::uint8_t>> tea_encrypt(std::span<const std::uint8_t> plain, TeaKeyView key,
                                                     RandomSource& random, std::size_t capacity) {
    const std::size_t total = tea_encrypted_length(plain.size());
    if (total > capacity) {
        return std::nullopt;
    }
    const std::size_t pad = total - plain.size() - 10;

    // Plain stream: (r & 0xF8) | pad, pad random bytes, 2 salt bytes, the data, 7 zero bytes.
    std::vector<std::uint8_t> stream(total, 0);
    if (!random.fill(std::span(stream).first(1 + pad + kSaltBytes))) {
        return std::nullopt;
    }
    stream[0] = static_cast<std::uint8_t>((stream[0] & 0xF8) | pad);
    std::copy(plain.begin(), plain.end(), stream.begin() + static_cast<std::ptrdiff_t>(1 + pad + kSaltBytes));

    const KeyWords k(key);
    Block prevCipher{};
    Block prevMixed{};
    for (std::size_t off = 0; off < total; off += 8) {
        const Block mixed = xorBlocks(loadBlock(stream.data() + off), prevCipher);
        const Block out = xorBlocks(encipher(mixed, k), prevMixed);
        storeBlock(out, stream.data() + off);
        prevMixed = mixed;
        prevCipher = out;
    }
    return stream;
}

std::optional<std::vector<std::uint8_t>> tea_decrypt(std::span<const std::uint8_t> cipher, TeaKeyView key,
                                                     std::size_t capacity) {
    const std::size_t m = cipher.size();
    if (m % 8 != 0 || m < 16) {
        return std::nullopt;
    }
    const KeyWords k(key);
    // Walk the blocks once: mixed_i = D(C_i ^ mixed_{i-1}); plain_i = mixed_i ^ C_{i-1}.
    std::vector<std::uint8_t> stream(m);
    Block prevCipher{};
    Block prevMixed{};
    for (std::size_t off = 0; off < m; off += 8) {
        const Block c = loadBlock(cipher.data() + off);
        const Block mixed = decipher(xorBlocks(c, prevMixed), k);
        storeBlock(xorBlocks(mixed, prevCipher), stream.data() + off);
        prevMixed = mixed;
        prevCipher = c;
        if (off == 0) {
            const std::size_t pad = stream[0] & 7u;
            if (m < pad + 10 || m - pad - 10 > capacity) {
                return std::nullopt;
            }
        }
    }
    const std::size_t pad = stream[0] & 7u;
    const std::size_t n = m - pad - 10;
    const auto trailer = stream.end() - static_cast<std::ptrdiff_t>(kTrailerBytes);
    if (std::any_of(trailer, stream.end(), [](std::uint8_t b) { return b != 0; })) {
        return std::nullopt;
    }
    // The data moves to the front of the same buffer: one allocation per frame, not two.
    const auto first = stream.begin() + static_cast<std::ptrdiff_t>(1 + pad + kSaltBytes);
    stream.erase(stream.begin(), first);
    stream.resize(n);
    return stream;
}

}  // namespace login
