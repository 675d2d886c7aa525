// Hex, base64 and random-text helpers.
#include "login/PloginText.h"

#include <gtest/gtest.h>

#include "logintest/FixedRandom.h"
#include "support/Hex.h"

namespace login {
namespace {

using testing::bytesOf;
using testing::fromHex;

// Offset and count are in bytes. The sample holds 18 bytes, so offset 17 with count 10 gives the
// one byte left, and offset 40 gives empty text.
TEST(HexText, StringAndDump) {
    const auto bytes = fromHex("000102030405060708090A0B0C0D0E0F10AB");
    EXPECT_EQ(hex_string(bytes, 16, 2), "10AB");
    EXPECT_EQ(hex_string(bytes, 17, 10), "AB") << "bytes past the data are not read";
    EXPECT_EQ(hex_string(bytes, 40, 1), "");
    // 3000 bytes would need 6000 digits. The cut leaves 4094, which is 2047 whole bytes, so a byte
    // is never split into a single digit.
    EXPECT_EQ(hex_string(std::vector<std::uint8_t>(3000, 0xFF), 0, 3000).size(), 4094u)
        << "cut to whole bytes of the 4096-byte field";
    // A short last row ends with its blank and has no line break.
    EXPECT_EQ(hex_dump(bytes),
              "0000: 00 01 02 03 - 04 05 06 07 | 08 09 0A 0B - 0C 0D 0E 0F\n"
              "0010: 10 AB ");
    // A full row takes 60 characters with its line break, so 5000 bytes would need more than
    // 18000. The cut at 10239 falls inside row 171.
    EXPECT_EQ(hex_dump(std::vector<std::uint8_t>(5000)).size(), 10239u);
}

// Reaching the maximum ends the conversion with success, while an odd length or a foreign digit
// gives no value at all.
TEST(HexText, ToBytes) {
    const struct {
        const char* name;
        const char* text;
        std::size_t max;
        std::optional<std::vector<std::uint8_t>> bytes;
    } rows[] = {
        {"mixed_case", "0aFf10", 16, fromHex("0AFF10")},
        {"stops_at_count", "0102030405", 2, fromHex("0102")},
        {"odd_length", "012", 16, std::nullopt},
        {"not_hex", "0g", 16, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(hex_to_bytes(row.text, row.max), row.bytes) << row.name;
    }
}

// FB FF splits into the six-bit groups 62, 63 and 60, which covers both non-alphanumeric
// characters of the alphabet.
TEST(Base64, EncodePadding) {
    const struct {
        const char* input;
        const char* text;
    } rows[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"\xFB\xFF", "+/8="}};
    for (const auto& row : rows) {
        EXPECT_EQ(base64_encode(bytesOf(row.input)), row.text) << row.input;
    }
}

// In this form '*' is 62, '-' is 63 and '_' is padding. "*-**" is therefore 62, 63, 62, 62, which
// packs to FB FF BE. A single character before padding carries only six bits, not a whole byte, so
// the entire text is refused, including its valid first group.
TEST(Base64, DecodeUrlForm) {
    const struct {
        const char* name;
        std::string text;
        std::optional<std::vector<std::uint8_t>> bytes;
    } rows[] = {
        {"plain_group", "YWJj", bytesOf("abc")},
        {"star_and_dash_are_62_and_63", "*-**", fromHex("FBFFBE")},
        {"blank_reads_as_star", " -**", fromHex("FBFFBE")},
        {"two_characters_then_padding", "YQ__", bytesOf("a")},
        {"three_characters_then_padding", "YWI_", bytesOf("ab")},
        {"one_character_then_padding", "YWJjY___", std::nullopt},
        {"foreign_characters_skipped", "YW.Jj", bytesOf("abc")},
        {"zero_byte_ends_text", std::string("YWJj\0YWJj", 9), bytesOf("abc")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(base64_decode_url(row.text), row.bytes) << row.name;
    }
}

TEST(RandomText, AlphabetsAndFailure) {
    // The source counts upward from its start value, and byte 63 wraps round to position 0, which
    // is 'A'.
    testing::CountingRandom random(60);
    // Bytes 60, 61, 62, 63: positions 60, 61, 62 (gives "1") and 0.
    EXPECT_EQ(random_alnum_string(random, 4), "901A");
    testing::CountingRandom digits(0x00);
    const auto text = random_digit_string(digits, 32);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->find_first_not_of("0123456789"), std::string::npos);

    // A failed source gives no value from any of the three helpers, never a shorter or partly
    // filled result.
    testing::CountingRandom failing;
    failing.failing = true;
    EXPECT_FALSE(random_key_bytes(failing, 16).has_value());
    EXPECT_FALSE(random_alnum_string(failing, 4).has_value());
    EXPECT_FALSE(random_digit_string(failing, 4).has_value());
}

}  // namespace
}  // namespace login
