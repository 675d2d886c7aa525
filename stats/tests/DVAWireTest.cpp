/*
 * Pins the bytes that the statistics client exchanges with its server: the RC4 cipher, the request
 * body, the reply body and the gzip helpers. The known RC4 answers also check statsserver::rc4,
 * which the body and reply tests then use as the other end of the wire. Python's zlib inflates the
 * compressed request, so GZip is not judged by GUnzip alone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "stats/DVAWire.h"
#include "statsserver/StatsServer.h"
#include "statstest/StatsRig.h"
#include "testsupport/Hex.h"

using namespace stats;

namespace {

// The braces pick the vector's range constructor, because the iterators cannot convert to bytes. A
// literal's closing zero is not copied.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace

TEST(DVAWireRc4, KnownAnswersAndTwiceGivesThePlainBytes) {
    struct Row {
        const char* name;
        std::string key;
        std::vector<std::uint8_t> plain;
        std::string cipherHex;
    };
    std::string rfcKey;
    for (int i = 1; i <= 32; ++i) {
        rfcKey.push_back(static_cast<char>(i));
    }
    // Enciphering zero bytes gives the keystream itself, which is why the first row can use a
    // published keystream as its cipher text.
    const std::vector<Row> rows = {
        // RFC 6229, 256-bit key 0x01..0x20: the keystream's first 16 bytes.
        {"RFC 6229 key 01..20", rfcKey, std::vector<std::uint8_t>(16, 0),
         "EA A6 BD 25 88 0B F9 3D 3F 5D 1E 4C A2 61 1D 91"},
        {"Key / Plaintext", "Key", bytesOf("Plaintext"), "BB F3 16 E8 D9 40 AF 0A D3"},
        {"Wiki / pedia", "Wiki", bytesOf("pedia"), "10 21 BF 04 20"},
    };
    for (const auto& row : rows) {
        auto data = row.plain;
        // Works in place, so data has to be a copy of the row. RC4 XORs with the keystream, and
        // doing that twice with the same key cancels out; cipher state left over from the first
        // call would give other bytes.
        ASSERT_TRUE(chiperRC4(row.key, data)) << row.name;
        EXPECT_EQ(testsupport::toHex(data), row.cipherHex) << row.name;
        ASSERT_TRUE(chiperRC4(row.key, data));
        EXPECT_EQ(data, row.plain) << row.name << ": a fresh schedule each call";
        EXPECT_EQ(statsserver::rc4(row.key, row.plain), testsupport::fromHex(row.cipherHex)) << row.name;
    }
    std::vector<std::uint8_t> data = {1, 2, 3};
    EXPECT_FALSE(chiperRC4("", data));
    EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(DVAWireBody, CompressesFrom256BytesWithThePlainLengthInFront) {
    statstest::TempDir dir;
    const std::string key = statsserver::kDefaultKey;
    // 255 and 256 sit on either side of the limit, so moving it by one byte fails here.
    for (const std::size_t size : {std::size_t{255}, std::size_t{256}, std::size_t{5000}}) {
        SCOPED_TRACE(size);
        // The brackets and quotes around the text take four bytes: 251 times 'x' makes a plain
        // text of 255.
        const std::string inner(size - 4, 'x');
        const std::string plain = "[\"" + inner + "\"]";
        ASSERT_EQ(plain.size(), size);
        const auto body = buildRequestBody(plain, key);
        ASSERT_TRUE(body.has_value());
        const auto deciphered = statsserver::rc4(key, body->bytes);
        if (size < 256) {
            EXPECT_EQ(body->encoding, "rc4");
            EXPECT_EQ(body->bytes.size(), size);
            EXPECT_EQ(std::string(deciphered.begin(), deciphered.end()), plain);
            continue;
        }
        EXPECT_EQ(body->encoding, "rc4,gzip");
        // Guards the steps past the four length bytes below, which would otherwise run beyond the
        // end of a short body.
        ASSERT_GT(deciphered.size(), 4u);
        // The length is big-endian and counts the plain text, not the compressed bytes: 5000 is
        // 0x1388, so 0, 0, 0x13, 0x88. The upper two bytes are zero for sizes below 65536.
        EXPECT_EQ((std::vector<std::uint8_t>(deciphered.begin(), deciphered.begin() + 4)),
                  (std::vector<std::uint8_t>{0, 0, static_cast<std::uint8_t>(size >> 8),
                                             static_cast<std::uint8_t>(size & 0xFF)}));
        const auto rest = dir.path() / "rest.gz";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Python opens it. The 31 in the script makes zlib insist on a gzip
        // header and trailer.
        std::ofstream(rest, std::ios::binary)
            .write(reinterpret_cast<const char*>(deciphered.data() + 4),
                   static_cast<std::streamsize>(deciphered.size() - 4));
        const auto inflated =
            statstest::runPython(dir.path(),
                                 "import sys, zlib\nsys.stdout.write(zlib.decompress(open(sys.argv[1], "
                                 "'rb').read(), 31).decode())\n",
                                 {rest.string()});
        ASSERT_TRUE(inflated.has_value());
        EXPECT_EQ(*inflated, plain);
    }
}

TEST(DVAWireReply, IsDecipheredWhenItsEncodingMentionsRc4InAnyCase) {
    const std::string key = statsserver::kDefaultKey;
    const auto plain = bytesOf(R"({"cfg":{}})");
    const auto ciphered = statsserver::rc4(key, plain);
    struct Row {
        const char* name;
        std::vector<std::uint8_t> body;
        std::optional<std::string> encoding;
    };
    // The second row names gzip but its body is only enciphered, and the plain bytes are still
    // expected: the word gzip alone must not make the reader fail.
    const std::vector<Row> rows = {
        {"upper case", ciphered, "RC4"},
        {"lower case with gzip named", ciphered, "rc4,gzip"},
        {"no header", plain, std::nullopt},
        {"another encoding", plain, "identity"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(readReplyBody(row.body, row.encoding, key), plain) << row.name;
    }
}

TEST(DVAWireGzip, EmptyInputFailsAndWhatItMakesInflatesAgain) {
    std::vector<std::uint8_t> out;
    EXPECT_EQ(GZip({}, out), -1);
    const auto data = bytesOf(std::string(1000, 'a'));
    ASSERT_EQ(GZip(data, out), 0);
    std::vector<std::uint8_t> back;
    ASSERT_EQ(GUnzip(out, back), 0);
    EXPECT_EQ(back, data);
    // The data inflates to 1000 bytes, so a ceiling of 999 is the largest that must be refused.
    EXPECT_EQ(GUnzip(out, back, 999), -1) << "past the ceiling";
    EXPECT_EQ(GUnzip(bytesOf("not a stream"), back), -1);
}
