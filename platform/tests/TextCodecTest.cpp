/*
 * Checks text encoding and decoding against tables of UTF-8, ASCII and GB 18030 byte sequences.
 * Valid rows are run in both directions, malformed bytes and unencodable text must give a result
 * without a value, and byte-limited prefixes must end on a character boundary. Each table loop
 * names its row through SCOPED_TRACE, so a failure identifies the case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/TextCodec.h"

using platform::TextEncoding;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Expected bytes come from Python's own codecs ("...".encode("gb18030")).
struct CodecRow {
    const char* name;
    TextEncoding encoding;
    std::string text;
    Bytes bytes;
};

// The inner-zero row passes its length, 3, because a std::string built from the literal alone
// would stop at the zero.
const CodecRow kCodecRows[] = {
    {"utf8_ascii", TextEncoding::Utf8, "AB", {0x41, 0x42}},
    {"utf8_chinese", TextEncoding::Utf8, "\xe4\xb8\xad", {0xE4, 0xB8, 0xAD}},
    {"utf8_inner_zero", TextEncoding::Utf8, std::string("a\0b", 3), {0x61, 0x00, 0x62}},
    {"utf8_four_byte", TextEncoding::Utf8, "\xf0\x90\x80\x80", {0xF0, 0x90, 0x80, 0x80}},
    {"utf8_empty", TextEncoding::Utf8, "", {}},
    {"ascii", TextEncoding::Ascii, "Room 7", {0x52, 0x6F, 0x6F, 0x6D, 0x20, 0x37}},
    {"gb18030_two_byte", TextEncoding::Gb18030, "\xe4\xb8\xad\xe6\x96\x87", {0xD6, 0xD0, 0xCE, 0xC4}},
    {"gb18030_euro", TextEncoding::Gb18030, "\xe2\x82\xac", {0xA2, 0xE3}},
    {"gb18030_four_byte", TextEncoding::Gb18030, "\xf0\x90\x80\x80", {0x90, 0x30, 0x81, 0x30}},
    {"gb18030_ascii_passes", TextEncoding::Gb18030, "A", {0x41}},
};

TEST(TextCodec, EncodesAndDecodesKnownBytes) {
    for (const auto& row : kCodecRows) {
        SCOPED_TRACE(row.name);
        // A result without a value never equals a plain one, so the empty row demands an empty
        // encoding, not a refusal.
        EXPECT_EQ(platform::encodeText(row.text, row.encoding), row.bytes);
        EXPECT_EQ(platform::decodeText(row.bytes, row.encoding), row.text);
    }
}

struct InvalidRow {
    const char* name;
    TextEncoding encoding;
    Bytes bytes;
};

// The overlong rows spell 0x00 in two bytes and 0x2F in three; the surrogate row spells U+D800,
// and the above-max row 0x110000, one past the last code point.
const InvalidRow kInvalidBytes[] = {
    {"utf8_overlong_nul", TextEncoding::Utf8, {0xC0, 0x80}},
    {"utf8_overlong_three", TextEncoding::Utf8, {0xE0, 0x80, 0xAF}},
    {"utf8_surrogate", TextEncoding::Utf8, {0xED, 0xA0, 0x80}},
    {"utf8_above_max", TextEncoding::Utf8, {0xF4, 0x90, 0x80, 0x80}},
    {"utf8_truncated", TextEncoding::Utf8, {0x41, 0xE4, 0xB8}},
    {"utf8_lone_continuation", TextEncoding::Utf8, {0x80}},
    {"utf8_f5_lead", TextEncoding::Utf8, {0xF5, 0x80, 0x80, 0x80}},
    {"ascii_high_byte", TextEncoding::Ascii, {0x41, 0x80}},
    {"gb18030_truncated", TextEncoding::Gb18030, {0xD6}},
    {"gb18030_bad_trail", TextEncoding::Gb18030, {0x81, 0x30, 0xFF, 0x30}},
};

TEST(TextCodec, RefusesBytesInvalidInTheirEncoding) {
    for (const auto& row : kInvalidBytes) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(platform::decodeText(row.bytes, row.encoding).has_value());
    }
    EXPECT_FALSE(platform::isValidUtf8(Bytes{0xC0, 0x80}));
    // U+FFFF is a noncharacter but still well-formed UTF-8, so validity must not exclude it.
    EXPECT_TRUE(platform::isValidUtf8(Bytes{0xEF, 0xBF, 0xBF}));
}

TEST(TextCodec, RefusesTextTheEncodingCannotHold) {
    EXPECT_FALSE(platform::encodeText("\xe4\xb8\xad", TextEncoding::Ascii).has_value());
    // Not UTF-8 to begin with: no encoding takes it.
    for (auto encoding : {TextEncoding::Utf8, TextEncoding::Ascii, TextEncoding::Gb18030}) {
        EXPECT_FALSE(platform::encodeText("\xff", encoding).has_value());
    }
}

struct PrefixRow {
    const char* name;
    TextEncoding encoding;
    std::string text;
    // Limits the encoded output, not the UTF-8 input: two characters of two GB 18030 bytes each
    // need 4, so a limit of 3 keeps one.
    std::size_t maxBytes;
    Bytes bytes;
};

TEST(TextCodec, PrefixNeverSplitsACharacter) {
    const std::string zhong = "\xe4\xb8\xad";  // three bytes in UTF-8, two in GB 18030
    const PrefixRow rows[] = {
        {"fits_whole", TextEncoding::Utf8, "AB", 5, {0x41, 0x42}},
        {"cut_before_multibyte", TextEncoding::Utf8, "A" + zhong, 3, {0x41}},
        {"cut_after_multibyte", TextEncoding::Utf8, "A" + zhong + "B", 4, {0x41, 0xE4, 0xB8, 0xAD}},
        {"nothing_fits", TextEncoding::Utf8, zhong, 2, {}},
        {"gb18030_cut", TextEncoding::Gb18030, zhong + zhong, 3, {0xD6, 0xD0}},
        {"ascii_cut", TextEncoding::Ascii, "ABCD", 2, {0x41, 0x42}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::encodeTextPrefix(row.text, row.encoding, row.maxBytes), row.bytes);
    }
    // "A" takes one byte and the next character three, 4 in all, so a limit of 3 falls back to 1.
    EXPECT_EQ(platform::utf8PrefixLength("A" + zhong, 3), 1u);
}

}  // namespace
