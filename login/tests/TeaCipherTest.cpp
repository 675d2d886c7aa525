// Known answers for the TEA block function and the padded feedback mode. The 32-round rows are the
// published vectors; the 16-round and feedback rows come from tests/data/make_tea_vectors.py, a
// separate implementation written from the cipher's description (output in tea_vectors.txt).
#include "login/TeaCipher.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "logintest/FixedRandom.h"
#include "support/Hex.h"

namespace login {
namespace {

using testing::CountingRandom;
using testing::fromHex;

// Copies the bytes into a zeroed array. The text must hold no more than 32 hex digits, since the
// copy isn't limited to the array's size; fewer would leave zeros at the end.
std::array<std::uint8_t, 16> key16(std::string_view text) {
    std::array<std::uint8_t, 16> key{};
    const auto bytes = fromHex(text);
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// Gives 0, 1, 2 and so on, wrapping after 255, so a byte moved to the wrong place changes the
// result.
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

constexpr std::string_view kTeaKeyHex = "00112233445566778899AABBCCDDEEFF";

struct BlockRow {
    const char* name;
    unsigned rounds;
    const char* key;
    const char* plain;
    const char* cipher;
};

TEST(TeaBlock, KnownAnswersBothWays) {
    const BlockRow rows[] = {
        {"published_32_zero_key_zero_block", 32, "00000000000000000000000000000000", "0000000000000000",
         "41EA3A0A94BAA940"},
        {"published_32_zero_key_counting_block", 32, "00000000000000000000000000000000", "0102030405060708",
         "6A2F9CF3FCCF3C55"},
        {"published_32_key_zero_block", 32, "0123456712345678234567893456789A", "0000000000000000",
         "34E943B0900F5DCB"},
        {"rounds_16_zero_key_zero_block", 16, "00000000000000000000000000000000", "0000000000000000",
         "A889F798182D8083"},
        {"rounds_16_key_block", 16, "00112233445566778899AABBCCDDEEFF", "0123456789ABCDEF",
         "7CF6C0032C4AF316"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto key = key16(row.key);
        const auto plain = fromHex(row.plain);
        std::array<std::uint8_t, 8> out{};
        // The block functions take exactly 8 bytes, and the fixed-size span requires the row's
        // plain text to be that long. The round count is passed to both directions and has to
        // match for the block to come back.
        tea_encrypt_block(std::span<const std::uint8_t, 8>(plain.data(), 8), key, out, row.rounds);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), fromHex(row.cipher));
        std::array<std::uint8_t, 8> back{};
        tea_decrypt_block(out, key, back, row.rounds);
        EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.end()), plain);
    }
}

struct FeedbackRow {
    const char* name;
    std::size_t plainLength;
    const char* cipher;
};

TEST(TeaFeedback, EnciphersToKnownBytesAndBack) {
    // The pad brings length + 10 up to a multiple of 8: 0 gives 10 + 6 = 16, 6 gives 16 with no
    // pad, 7 gives 17 + 7 = 24, and 96 gives 106 + 6 = 112. The long row is one hex string in
    // several adjacent literals, some of which break in the middle of a byte.
    const FeedbackRow rows[] = {
        {"empty_body_pad_6", 0, "21C884F4ECA8830F81B0348C94C13F21"},
        {"six_bytes_pad_0", 6, "97D65AC50EFF095FE5485D2895458799"},
        {"seven_bytes_pad_7", 7, "D20DA0F6221294DA713F5EEBD97ABC02311C6120D8A03F1F"},
        {"a1_block_96_bytes", 96,
         "21C884F4ECA8830F391D874704AB22AA87F776B676123DC035CA65B22FE1F0EBC043896DD7134BA15CAE07382ED4340B483"
         "B"
         "34C49749D6813AB45D771E4FBC31A48A85CF1B3E0B7B691667F37BF6F050B934E894B634D622958CEB423C59A8159FFB8F8"
         "2"
         "96E546A92AA7CB052C0ECE33"},
    };
    const auto key = key16(kTeaKeyHex);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new source for each row, because the random bytes are part of the output. With a
        // shared one, each expected cipher would depend on the rows before it.
        CountingRandom random;
        const auto plain = counting(row.plainLength);
        const auto cipher = tea_encrypt(plain, key, random);
        ASSERT_TRUE(cipher.has_value());
        EXPECT_EQ(*cipher, fromHex(row.cipher));
        EXPECT_EQ(cipher->size(), tea_encrypted_length(row.plainLength));
        EXPECT_EQ(tea_decrypt(*cipher, key), plain);
    }
}

TEST(TeaFeedback, OutputLengths) {
    // 0 and 6 share the smallest output, two blocks, and 7 is the first length to need a third.
    // 10230 is the longest body whose cipher fits in 10240 bytes.
    const std::pair<std::size_t, std::size_t> rows[] = {{0, 16}, {6, 16}, {7, 24}, {96, 112}, {10230, 10240}};
    for (const auto& [n, expected] : rows) {
        EXPECT_EQ(tea_encrypted_length(n), expected) << n;
    }
}

TEST(TeaFeedback, SameDataTwiceGivesDifferentCipherThatBothDecipher) {
    const auto key = key16(kTeaKeyHex);
    const auto plain = counting(20);
    // The two sources start at different values, so the random bytes differ and the cipher with
    // them. Deciphering takes no random source, so both must give the same plain text.
    CountingRandom first(0x00);
    CountingRandom second(0x55);
    const auto a = tea_encrypt(plain, key, first);
    const auto b = tea_encrypt(plain, key, second);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(tea_decrypt(*a, key), plain);
    EXPECT_EQ(tea_decrypt(*b, key), plain);
}

TEST(TeaFeedback, Refusals) {
    const auto key = key16(kTeaKeyHex);
    const auto plain = counting(20);  // 20 plain bytes encipher to 32
    CountingRandom random;
    const auto cipher = *tea_encrypt(plain, key, random);
    auto wrongKey = key;
    wrongKey[0] ^= 1;
    auto flipped = cipher;
    flipped.back() ^= 0x01;  // lands in the zero trailer

    struct Row {
        const char* name;
        std::vector<std::uint8_t> input;
        std::array<std::uint8_t, 16> key;
        std::size_t capacity;
    };
    // 15 and 20 aren't multiples of 8. 8 is one, but lies below the 16-byte minimum. The cipher
    // holds 20 plain bytes, so a capacity of 19 is one too few, and the check after the loop shows
    // that exactly 20 is enough.
    const Row rows[] = {
        {"fifteen_bytes", std::vector<std::uint8_t>(cipher.begin(), cipher.begin() + 15), key, 10240},
        {"twenty_bytes", std::vector<std::uint8_t>(cipher.begin(), cipher.begin() + 20), key, 10240},
        {"eight_bytes", std::vector<std::uint8_t>(cipher.begin(), cipher.begin() + 8), key, 10240},
        {"capacity_one_below_plain", cipher, key, 19},
        {"wrong_key", cipher, wrongKey, 10240},
        {"trailer_not_zero", flipped, key, 10240},
    };
    for (const auto& row : rows) {
        EXPECT_FALSE(tea_decrypt(row.input, row.key, row.capacity).has_value()) << row.name;
    }
    EXPECT_EQ(tea_decrypt(cipher, key, 20), plain) << "capacity equal to plain length";
}

TEST(TeaFeedback, EncipherRefusals) {
    const auto key = key16(kTeaKeyHex);
    CountingRandom random;
    // A body over the 10240-byte cipher area is refused rather than written past it.
    EXPECT_TRUE(tea_encrypt(std::vector<std::uint8_t>(10230), key, random, kTeaCipherArea).has_value());
    // 10230 + 10 fills the area of 10240 exactly. One byte more makes 10241, which rounds up to
    // 10248 and is refused.
    EXPECT_FALSE(tea_encrypt(std::vector<std::uint8_t>(10231), key, random, kTeaCipherArea).has_value());
    // No pseudo-random fallback: a failing source fails the encipherment.
    random.failing = true;
    // The same source worked for the call with 10230 bytes, so only the failing flag can cause
    // this refusal. The caller gets no value, never a cipher made with predictable bytes.
    EXPECT_FALSE(tea_encrypt(counting(8), key, random).has_value());
}

}  // namespace
}  // namespace login
