/*
 * Checks the byte streams and the number, block and text helpers built on them. The two large
 * tests are tables: each row holds a function working on the abstract stream, and the loop runs it
 * on a plain array stream and on the ByteStream receive buffer, so both must give the same result.
 * Results are turned into text, so one row type serves numbers, blocks and strings alike. The
 * later tests follow single objects through a sequence of calls, where each expectation depends on
 * the position, mark or capacity left by the calls before it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/ByteStreams.h"
#include "core/StreamUtil.h"
#include "testsupport/Hex.h"

using namespace core;
using platform::TextEncoding;
using testsupport::fromHex;
using testsupport::toHex;

namespace {

// A read over given bytes, and what it must answer and leave behind.
struct ReadRow {
    // Shown by SCOPED_TRACE when a row fails, since the expectations themselves sit in a shared
    // loop.
    const char* name;
    const char* input;
    std::function<std::string(InputStream&)> read;
    std::string expected;
    // Bytes still unread afterwards, which shows how much the read consumed. The input 00 41 read
    // as a length-prefixed block leaves 1: the zero length is taken, the 41 is not.
    std::int64_t left;
};

// Keeps a missing block apart from a present but empty one, which would come out as an empty text.
std::string hexOr(const std::optional<Bytes>& block) {
    return block ? toHex(*block) : "none";
}
// The quotes keep an empty string apart from a missing one, and a string spelling none apart from
// both.
std::string textOr(const std::optional<std::string>& text) {
    return text ? "\"" + *text + "\"" : "none";
}

// The rows fix what a short stream does. Numbers are built from the bytes that came, so 01 02 read
// as four big-endian bytes is 258, while an empty stream gives -1 from readShort and readInt32.
// Blocks keep their announced length and are padded with zeros: length 5 followed by 41 42 gives
// 41 42 00 00 00. Text ends before that padding and reads AB. Text that does not decode is missing
// from the result, but its bytes are consumed all the same.
TEST(StreamUtil, ReadsAsTheRowsSay) {
    const ReadRow rows[] = {
        {"number_little_endian", "01 02 03 04",
         [](InputStream& s) { return std::to_string(StreamUtil::readNumber(s, 4, kLittleEndian)); },
         "67305985", 0},
        {"number_big_endian", "01 02 03 04",
         [](InputStream& s) { return std::to_string(StreamUtil::readNumber(s, 4, kBigEndian)); }, "16909060",
         0},
        {"number_short_stream_gives_what_came", "01 02",
         [](InputStream& s) { return std::to_string(StreamUtil::readNumber(s, 4, kBigEndian)); }, "258", 0},
        {"short_at_end", "",
         [](InputStream& s) { return std::to_string(StreamUtil::readShort(s, kBigEndian)); }, "-1", 0},
        {"short_one_byte_left", "FE",
         [](InputStream& s) { return std::to_string(StreamUtil::readShort(s, kBigEndian)); }, "254", 0},
        {"int32_full_range", "FF FF FF FF",
         [](InputStream& s) { return std::to_string(StreamUtil::readInt32(s, kBigEndian)); }, "4294967295",
         0},
        {"int32_at_end", "",
         [](InputStream& s) { return std::to_string(StreamUtil::readInt32(s, kLittleEndian)); }, "-1", 0},
        {"clen_data_zero_filled", "05 41 42",
         [](InputStream& s) { return hexOr(StreamUtil::readCLenData(s)); }, "41 42 00 00 00", 0},
        {"cstring_from_what_came", "05 41 42",
         [](InputStream& s) { return textOr(StreamUtil::readCString(s, TextEncoding::Utf8)); }, "\"AB\"", 0},
        {"clen_zero_length", "00 41", [](InputStream& s) { return hexOr(StreamUtil::readCLenData(s)); },
         "none", 1},
        {"cstring_zero_length", "00 41",
         [](InputStream& s) { return textOr(StreamUtil::readCString(s, TextEncoding::Utf8)); }, "none", 1},
        {"cstring_at_end", "",
         [](InputStream& s) { return textOr(StreamUtil::readCString(s, TextEncoding::Utf8)); }, "none", 0},
        {"cstring_invalid_utf8_consumed", "02 C0 80 41",
         [](InputStream& s) { return textOr(StreamUtil::readCString(s, TextEncoding::Utf8)); }, "none", 1},
        {"cstring_ascii_refuses_high_byte", "01 E9",
         [](InputStream& s) { return textOr(StreamUtil::readCString(s, TextEncoding::Ascii)); }, "none", 0},
        {"wlen_data_little_endian", "02 00 0A 0B 0C",
         [](InputStream& s) { return hexOr(StreamUtil::readWLenData(s, kLittleEndian)); }, "0A 0B", 1},
        {"wlen_data_one_length_byte", "02",
         [](InputStream& s) { return hexOr(StreamUtil::readWLenData(s, kBigEndian)); }, "00 00", 0},
        {"wstring_big_endian", "00 03 E4 B8 AD",
         [](InputStream& s) { return textOr(StreamUtil::readWString(s, kBigEndian, TextEncoding::Utf8)); },
         "\"\xe4\xb8\xad\"", 0},
        {"wstring_gb18030", "02 00 D6 D0",
         [](InputStream& s) {
             // The length field counts encoded bytes, not characters: the two bytes D6 D0 are one
             // character, handed back as three bytes of UTF-8.
             return textOr(StreamUtil::readWString(s, kLittleEndian, TextEncoding::Gb18030));
         },
         "\"\xe4\xb8\xad\"", 0},
        {"left_data", "01 02 03", [](InputStream& s) { return hexOr(StreamUtil::readLeftData(s)); },
         "01 02 03", 0},
        {"left_data_empty", "", [](InputStream& s) { return hexOr(StreamUtil::readLeftData(s)); }, "none", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes input = fromHex(row.input);
        ByteArrayInputStream array(input);
        EXPECT_EQ(row.read(array), row.expected);
        EXPECT_EQ(array.available(), row.left);
        // The receive buffer reads the same way.
        ByteStream stream;
        // Filling the buffer moves only its write position, so the read below starts at the first
        // byte of the row.
        stream.writeData(input);
        EXPECT_EQ(row.read(stream), row.expected);
        EXPECT_EQ(stream.available(), row.left);
    }
}

struct WriteRow {
    const char* name;
    // Called twice per row, once for each kind of stream, so it must not change what it captures.
    std::function<void(OutputStream&)> write;
    std::string expected;
};

// Absent, empty and unencodable texts all still write their length field, as zero, so a reader of
// the format stays in step. Numbers are cut to the requested width from the low end: 0xAABBCCDD in
// two little-endian bytes gives DD CC. A block write is limited to what the block holds after the
// offset, so offset 3 with count 10 on five bytes writes two.
TEST(StreamUtil, WritesAsTheRowsSay) {
    const Bytes five = fromHex("0A 0B 0C 0D 0E");
    const std::string long300(300, 'x');
    const std::string cut = std::string(254, 'x') + "\xe4\xb8\xad";  // 257 bytes, the last character whole
    const WriteRow rows[] = {
        {"number_big_endian",
         [](OutputStream& s) { StreamUtil::writeNumber(s, 0x0102030405, 5, kBigEndian); }, "01 02 03 04 05"},
        {"number_little_endian_low_bytes_only",
         [](OutputStream& s) { StreamUtil::writeNumber(s, 0xAABBCCDD, 2, kLittleEndian); }, "DD CC"},
        {"int64", [](OutputStream& s) { StreamUtil::writeInt64(s, 1, kBigEndian); },
         "00 00 00 00 00 00 00 01"},
        {"cstring_absent", [](OutputStream& s) { StreamUtil::writeCString(s, {}, TextEncoding::Utf8); },
         "00"},
        {"wstring_absent",
         [](OutputStream& s) { StreamUtil::writeWString(s, {}, kBigEndian, TextEncoding::Utf8); }, "00 00"},
        {"cstring_ascii_cannot_encode",
         [](OutputStream& s) { StreamUtil::writeCString(s, "\xe4\xb8\xad", TextEncoding::Ascii); }, "00"},
        {"wstring_little_endian",
         [](OutputStream& s) { StreamUtil::writeWString(s, "AB", kLittleEndian, TextEncoding::Utf8); },
         "02 00 41 42"},
        {"cstring_gb18030",
         [](OutputStream& s) { StreamUtil::writeCString(s, "\xe4\xb8\xad", TextEncoding::Gb18030); },
         "02 D6 D0"},
        {"clen_data_empty", [](OutputStream& s) { StreamUtil::writeCLenData(s, {}); }, "00"},
        {"wlen_data", [&](OutputStream& s) { StreamUtil::writeWLenData(s, five, kBigEndian); },
         "00 05 0A 0B 0C 0D 0E"},
        {"block_offset_past_end_of_block", [&](OutputStream& s) { s.write(five, 3, 10); }, "0D 0E"},
        {"block_offset_beyond_block", [&](OutputStream& s) { s.write(five, 7, 1); }, ""},
        {"byte_low_bits", [](OutputStream& s) { s.write(0x1FF); }, "FF"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ByteArrayOutputStream array;
        row.write(array);
        EXPECT_EQ(toHex(array.toByteArray()), row.expected);
        ByteStream stream;
        row.write(stream);
        // An empty ByteStream answers no array at all, unlike the array stream above. Without
        // value_or the row that writes nothing would have no value to print.
        EXPECT_EQ(toHex(stream.toByteArray().value_or(Bytes{})), row.expected);
    }

    // A block or text longer than its length field is cut to what the field holds, never wrapped.
    ByteArrayOutputStream out;
    StreamUtil::writeCLenData(out, Bytes(300, 7));
    // One length byte plus 255 data bytes. A wrapped length would have been 300 - 256 = 44.
    EXPECT_EQ(out.size(), 256);
    EXPECT_EQ(out.toByteArray()[0], 0xFF);
    // Each check reads the length at index 0, so the output of the one before has to be cleared
    // first.
    out.reset();
    StreamUtil::writeCString(out, long300, TextEncoding::Utf8);
    EXPECT_EQ(out.toByteArray()[0], 0xFF);
    out.reset();
    StreamUtil::writeCString(out, cut, TextEncoding::Utf8);  // the Chinese character would straddle 255
    // 254 letters fit, and the three-byte character would need bytes 255 to 257. It is dropped
    // whole, so the length is 254 and the total with the length byte is 255.
    EXPECT_EQ(out.toByteArray()[0], 254);
    EXPECT_EQ(out.size(), 255);
    out.reset();
    StreamUtil::writeWLenData(out, Bytes(70000, 1), kBigEndian);
    // Two length bytes and the largest block they can announce. 70000 wrapped to 16 bits would
    // give 4464.
    EXPECT_EQ(out.size(), 2 + 65535);
}

TEST(StreamUtil, MisuseThrowsIllegalArgumentWithItsReason) {
    ByteArrayOutputStream out;
    ByteArrayInputStream in(Bytes{});
    const std::string comma = "\xEF\xBC\x8C";  // the full-width comma of the reason texts
    // Only IllegalArgument is turned into text. Any other exception leaves the lambda and fails
    // the test, so the type is checked along with the wording.
    auto reasonOf = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const IllegalArgument& e) {
            return e.what();
        }
        return "no exception";
    };
    // Nine bytes are more than a 64-bit number holds. The length is refused even though the stream
    // is empty, so it is the argument and not the missing data that counts.
    EXPECT_EQ(reasonOf([&] { (void)StreamUtil::readNumber(in, 9, kBigEndian); }),
              "length[0" + comma + " 8] 9 is invalid. ");
    EXPECT_EQ(reasonOf([&] { StreamUtil::writeNumber(out, 1, 0, kBigEndian); }),
              "length[0" + comma + " 8] 0 is invalid. ");
    EXPECT_EQ(reasonOf([&] { (void)StreamUtil::parseNumberFromBytes({}, 4, kBigEndian); }),
              "data is nil or count[0" + comma + " 8] 4 is invalid. ");
    // A count larger than the data is accepted as long as there is some data: the two bytes give
    // 0x0102 = 258, or 0x0201 = 513 the other way round.
    EXPECT_EQ(StreamUtil::parseNumberFromBytes(fromHex("01 02"), 4, kBigEndian), 258);
    EXPECT_EQ(StreamUtil::parseNumberFromBytes(fromHex("01 02"), 4, kLittleEndian), 513);
    // A width larger than the number needs is filled with zeros at the high end, which comes last
    // in little-endian order.
    EXPECT_EQ(toHex(StreamUtil::numberToBytes(0x0102, 3, kLittleEndian)), "02 01 00");
}

TEST(ByteStreams, CursorOperations) {
    // readData at the end answers -1 even for 0 bytes; skip answers what it skipped.
    const Bytes three = fromHex("01 02 03");
    ByteArrayInputStream in(three);
    std::uint8_t scratch[4];
    // Zero bytes asked for before the end answer 0. The same call after the skip answers -1, so
    // the end of the stream is tested before the count.
    EXPECT_EQ(in.readData(scratch, 0), 0);
    EXPECT_EQ(in.skip(5), 3);
    EXPECT_EQ(in.readData(scratch, 0), -1);
    EXPECT_EQ(in.read(), -1);
    in.reset();  // back to the mark, 0 at creation
    EXPECT_EQ(in.read(), 0x01);
    // The mark now stands at position 1, behind the byte just read, and the reset further down
    // returns there.
    in.mark();
    EXPECT_EQ(in.skip(0), 0);
    Bytes block{0xEE};
    // Appends to the block instead of replacing it, so EE stays in front. Ten bytes were asked for
    // and two were left.
    EXPECT_EQ(in.readDataTo(block, 10), 2);
    EXPECT_EQ(toHex(block), "EE 02 03");
    in.reset();
    EXPECT_EQ(in.available(), 2);

    // readDataTo goes in chunks and stops when the stream runs short.
    const Bytes big(3000, 9);
    ByteArrayInputStream bigIn(big);
    Bytes target;
    EXPECT_EQ(bigIn.readDataTo(target, 2500), 2500);
    // The shortfall shows only in the answer, 3000 - 2500 = 500, and the bytes join those already
    // in the target.
    EXPECT_EQ(bigIn.readDataTo(target, 2500), 500);
    EXPECT_EQ(target.size(), 3000u);
}

TEST(ByteStreams, GrowthDoublesWhatTheWriteNeeds) {
    ByteArrayOutputStream out;
    EXPECT_EQ(out.capacity(), 32u);
    out.write(Bytes(20, 1), 0, 20);
    out.write(Bytes(40, 2), 0, 40);
    // The second write needs 20 + 40 = 60 bytes, more than the initial 32, and the new capacity is
    // twice that need. Doubling the old capacity would have given 64.
    EXPECT_EQ(out.capacity(), 120u);
    ByteStream stream;
    stream.write(Bytes(20, 1), 0, 20);
    stream.write(Bytes(40, 2), 0, 40);
    EXPECT_EQ(stream.capacity(), 120);
    // Growth that only multiplied the old capacity would stay at 0 forever. Counting from the need
    // makes this work.
    ByteArrayOutputStream zero(0);
    zero.write(5);
    EXPECT_EQ(toHex(zero.toByteArray()), "05");
}

// Follows one buffer through receiving, reading, compacting and reset. The order matters
// throughout: each position below results from the calls above it.
TEST(ByteStreams, ReceiveBufferCycle) {
    ByteStream stream;
    EXPECT_FALSE(stream.toByteArray().has_value());
    EXPECT_FALSE(ByteArrayOutputStream().toByteArray().size());
    stream.writeData(fromHex("01 02 03 04 05 06 07 08 09 0A"));
    EXPECT_EQ(stream.skip(4), 4);
    EXPECT_EQ(toHex(*stream.toByteArray(2)), "01 02");  // from the start, read bytes included
    // Drops the 4 bytes already read and moves the other 6 to the front, so writing goes on at 6
    // and reading at 0.
    stream.compact();
    EXPECT_EQ(stream.writePos(), 6);
    EXPECT_EQ(stream.readPos(), 0);
    EXPECT_EQ(stream.read(), 0x05);

    stream.mark();
    std::uint8_t scratch[3];
    EXPECT_EQ(stream.readData(scratch, 3), 3);
    // Goes back to the mark and removes it. The mark stood behind 05, so 06 to 0A are unread
    // again, 5 bytes.
    stream.unmark();
    EXPECT_EQ(stream.available(), 5);
    EXPECT_EQ(stream.skip(2), 2);
    stream.unmark();  // no mark left: nothing changes
    EXPECT_EQ(stream.available(), 3);

    const Bytes next = fromHex("08 09");
    // Compares with the unread bytes, now 08 09 0A, not with the start of the buffer. An empty
    // prefix counts as no match.
    EXPECT_TRUE(stream.startWithData(next.data(), 2));
    EXPECT_FALSE(stream.startWithData(next.data(), 0));
    // Copies without moving the read position, so 3 bytes are still available afterwards.
    EXPECT_EQ(stream.preReadData(scratch, 3), 3);
    EXPECT_EQ(stream.available(), 3);

    EXPECT_EQ(stream.skip(10), 3);
    // With nothing left unread, compacting puts both positions back to 0 and the whole capacity is
    // free again.
    stream.compact();
    EXPECT_EQ(stream.writePos(), 0);
    EXPECT_EQ(stream.readPos(), 0);
    const auto capacity = stream.capacity();
    stream.writeData(next);
    stream.reset();
    EXPECT_EQ(stream.available(), 0);
    // Reset discards the data but keeps the memory for the next use.
    EXPECT_EQ(stream.capacity(), capacity);
}

// An empty pattern is never found by these searches, unlike in std::string, where it matches at 0.
// A pattern longer than the data must be turned down before any comparison, and 02 04 fails
// because the bytes have to be adjacent.
TEST(ByteUtil, Searches) {
    const Bytes hay = fromHex("01 02 03 04");
    EXPECT_EQ(ByteUtil::indexOf(hay, fromHex("03 04")), 2);  // ends on the last byte
    EXPECT_EQ(ByteUtil::indexOf(hay, fromHex("01 02 03 04 05")), -1);
    EXPECT_EQ(ByteUtil::indexOf(hay, Bytes{}), -1);
    EXPECT_EQ(ByteUtil::indexOf(hay, fromHex("02 04")), -1);
    EXPECT_TRUE(ByteUtil::startsWith(hay, fromHex("01 02")));
    EXPECT_FALSE(ByteUtil::startsWith(hay, Bytes{}));
    EXPECT_TRUE(ByteUtil::endsWith(hay, fromHex("04")));
    EXPECT_FALSE(ByteUtil::endsWith(hay, fromHex("00 01 02 03 04")));
}

}  // namespace
