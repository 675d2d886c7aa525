/*
 * Checks decompression and compression against an independent zlib as well as against each other.
 * Fixed streams, whole or damaged by small helpers, go through inflateAny with an output ceiling,
 * and the result must be either the full text or nothing. In the other direction, gzipCompress
 * output is written to a temporary directory for Python to inflate and is then read back by
 * inflateAny, while zlibCompress is compared byte for byte.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/Zlib.h"

using namespace platform;
using storagetest::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// ASSERT_NE returns from this helper alone, which is why it must return void; the calling test
// carries on.
void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // An empty vector may have a null data(), so nothing is written, but fopen has already created
    // the empty file.
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
    }
    std::fclose(out);
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// 108 bytes: "voice rooms voice rooms voice rooms\n" three times. The streams were made by
// python3's zlib (level 9; gzip with window bits 31).
const std::string kPlain = repeated("voice rooms voice rooms voice rooms\n", 3);
const Bytes kZlibStream = {0x78, 0xda, 0x2b, 0xcb, 0xcf, 0x4c, 0x4e, 0x55, 0x28, 0xca, 0xcf, 0xcf, 0x2d, 0x56,
                           0x28, 0xc3, 0xce, 0xe6, 0x2a, 0xa3, 0x92, 0x1a, 0x00, 0xae, 0x94, 0x28, 0x75};
const Bytes kGzipStream = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x2b, 0xcb, 0xcf,
                           0x4c, 0x4e, 0x55, 0x28, 0xca, 0xcf, 0xcf, 0x2d, 0x56, 0x28, 0xc3, 0xce, 0xe6,
                           0x2a, 0xa3, 0x92, 0x1a, 0x00, 0x6d, 0xe4, 0x7a, 0x1d, 0x6c, 0x00, 0x00, 0x00};
const Bytes kEmptyGzip = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03,
                          0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The size must not exceed bytes.size(), or the end iterator runs past the vector.
Bytes cut(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + size);
}
Bytes withTail(Bytes bytes, const Bytes& tail) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}
// Works on its own copy, leaving the shared constants intact. XOR with 0xff changes the byte
// whatever its value was.
Bytes flipped(Bytes bytes, std::size_t at) {
    bytes[at] ^= 0xff;
    return bytes;
}

TEST(InflateAny, ReadsBothHeaderKindsAndRefusesWhatDoesNotEndWell) {
    // Drops the two-byte zlib header and the four-byte checksum at the end.
    const Bytes raw(kZlibStream.begin() + 2, kZlibStream.end() - 4);  // deflate data without a header
    struct Row {
        const char* name;
        Bytes input;
        std::size_t ceiling;
        std::optional<std::string> expected;
    };
    // The ceiling is inclusive: 108 bytes of text pass with a ceiling of 108 and fail with 107,
    // with no partial output. A gzip stream ends in four CRC bytes and four length bytes, so size
    // - 6 hits the third CRC byte, while cutting one byte leaves the length incomplete. The
    // expected empty string differs from nullopt: the first is a successful result of no bytes.
    const Row rows[] = {
        {"zlib stream", kZlibStream, 1 << 20, kPlain},
        {"gzip stream", kGzipStream, 1 << 20, kPlain},
        {"gzip of nothing", kEmptyGzip, 1 << 20, std::string()},
        {"bytes after the end are ignored", withTail(kGzipStream, {1, 2, 3}), 1 << 20, kPlain},
        {"output exactly at the ceiling", kZlibStream, kPlain.size(), kPlain},
        {"one byte over the ceiling", kZlibStream, kPlain.size() - 1, std::nullopt},
        {"ceiling zero, gzip of nothing", kEmptyGzip, 0, std::string()},
        {"zlib stream cut before its checksum", cut(kZlibStream, kZlibStream.size() - 2), 1 << 20,
         std::nullopt},
        {"gzip stream cut in the middle", cut(kGzipStream, 20), 1 << 20, std::nullopt},
        {"gzip stream without its length", cut(kGzipStream, kGzipStream.size() - 1), 1 << 20, std::nullopt},
        {"damaged zlib checksum", flipped(kZlibStream, kZlibStream.size() - 1), 1 << 20, std::nullopt},
        {"damaged gzip crc", flipped(kGzipStream, kGzipStream.size() - 6), 1 << 20, std::nullopt},
        {"deflate data without a header", raw, 1 << 20, std::nullopt},
        {"no bytes", {}, 1 << 20, std::nullopt},
        {"not compressed", bytesOf("plain text"), 1 << 20, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = inflateAny(row.input, row.ceiling);
        // Must stop the test on a mismatch, since the comparison below dereferences row.expected
        // whenever out has a value.
        ASSERT_EQ(out.has_value(), row.expected.has_value());
        if (out) {
            EXPECT_EQ(std::string(out->begin(), out->end()), *row.expected);
        }
    }
}

TEST(InflateAny, AStreamThatExpandsAThousandfoldStopsAtTheCeiling) {
    const Bytes zeros(4 << 20, 0);
    const auto packed = gzipCompress(zeros);
    ASSERT_TRUE(packed.has_value());
    // Proves the input is as extreme as the test needs: 4194304 zeros in under 8192 bytes is more
    // than 512 to one.
    ASSERT_LT(packed->size(), 8u << 10);
    // A quarter of the real output size, so inflation has to give up midway although the stream
    // itself is valid.
    EXPECT_FALSE(inflateAny(*packed, 1 << 20).has_value());
    const auto whole = inflateAny(*packed, 4 << 20);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, zeros);
}

TEST(GzipCompress, GivesGzipStreamsThatPythonInflates) {
    TempDir dir;
    std::string pseudoRandom;
    // A fixed seed gives the same bytes on each run. The unsigned arithmetic wraps by definition,
    // and the top byte is taken because the low bits of such a generator repeat after short
    // periods.
    unsigned state = 12345;
    for (int i = 0; i < 300000; ++i) {
        state = state * 1103515245u + 12345u;
        pseudoRandom.push_back(static_cast<char>(state >> 24));
    }
    const struct {
        const char* name;
        std::string plain;
    } rows[] = {
        {"nothing", ""},
        {"one byte", "x"},
        {"text", kPlain},
        {"incompressible bytes, larger than the first output area", pseudoRandom},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto packed = gzipCompress(bytesOf(row.plain));
        ASSERT_TRUE(packed.has_value());
        // A gzip header takes 10 bytes and the trailer 8, so even empty input gives at least 18;
        // the two index reads below rely on this.
        ASSERT_GE(packed->size(), 18u);
        EXPECT_EQ((*packed)[0], 0x1f);
        EXPECT_EQ((*packed)[1], 0x8b);
        // Both names are reused for each row; opening with "wb" truncates, so nothing of a longer
        // earlier row remains.
        writeBytes(dir.path() / "packed", *packed);
        writeBytes(dir.path() / "plain", bytesOf(row.plain));
        // Window bits of 31 are 15 plus 16, which makes zlib accept a gzip wrapper only. A
        // zlib-wrapped stream would raise an error and print no "True".
        const auto answer =
            storagetest::runPython(dir.path(),
                                   "import sys, zlib\n"
                                   "packed = open(sys.argv[1], 'rb').read()\n"
                                   "plain = open(sys.argv[2], 'rb').read()\n"
                                   "print(zlib.decompress(packed, 31) == plain)\n",
                                   {(dir.path() / "packed").string(), (dir.path() / "plain").string()});
        EXPECT_EQ(answer, "True\n");
        // The ceiling is exactly the plain size, which is 0 for the first row.
        const auto back = inflateAny(*packed, row.plain.size());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(std::string(back->begin(), back->end()), row.plain);
    }
}

// zlib's compress() form at the default level; the bytes are python3's zlib.compress() of the text.
TEST(ZlibTest, CompressGivesTheZlibStreamAtTheDefaultLevel) {
    const Bytes expected = {0x78, 0x9c, 0x2b, 0xcb, 0xcf, 0x4c, 0x4e, 0x55, 0x28, 0xca, 0xcf,
                            0xcf, 0x2d, 0x56, 0x28, 0x43, 0xb0, 0x01, 0x6a, 0xe7, 0x08, 0xed};
    EXPECT_EQ(zlibCompress(bytesOf("voice rooms voice rooms")), expected);
    const auto empty = zlibCompress({});
    ASSERT_TRUE(empty.has_value());
    // With a ceiling of 0 an empty stream still succeeds, giving an empty vector and not nullopt.
    EXPECT_EQ(inflateAny(*empty, 0), Bytes{});
}

}  // namespace
