/*
 * Pins down the byte layout and the edge behaviour of the big-endian buffer and of the TLV records
 * read from it or from a stream. Input is given as hex text, turned into bytes, read or written,
 * and compared as hex or as numbers. The buffer tests follow its cursor and its fixed capacity,
 * including reads past the loaded data. The TLV test covers parsing, serializing in both length
 * orders, and the getters with and without a value.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/RVXBuffer.h"
#include "core/StreamUtil.h"
#include "testsupport/Hex.h"

using namespace core;
using testsupport::fromHex;
using testsupport::toHex;

namespace {

// "none" keeps an absent block apart from an empty one, which gives an empty string.
std::string blockHex(const std::optional<Bytes>& block) {
    return block ? toHex(*block) : "none";
}
std::string textHex(const std::optional<std::string>& text) {
    return text ? toHex(*text) : "none";
}

// One read on a freshly loaded buffer. The result is turned into text so that readers of different
// types share one table.
struct BufferRow {
    const char* name;
    const char* loaded;
    std::function<std::string(RVXBuffer&)> read;
    std::string expected;
    // Loaded bytes still unread afterwards, which shows how far the cursor moved. For "03 41" the
    // length byte is consumed but the short body is not, so 1 is left.
    std::int32_t remain;
};

TEST(RVXBuffer, ReadsAsTheRowsSay) {
    // Numbers are padded with zeros past the data: "00 07" read as an int is 00 07 00 00, or 7 *
    // 65536 = 458752. A wide string ends at its first zero, yet all its announced bytes are
    // consumed, so nothing remains.
    const BufferRow rows[] = {
        {"wstr_buffer_short_data_zero_filled", "00 05 41",
         [](RVXBuffer& b) { return blockHex(b.getWStrBuffer()); }, "00 00 00 00 00", 1},
        {"int_past_loaded_reads_zeros", "00 07", [](RVXBuffer& b) { return std::to_string(b.getInt()); },
         "458752", 0},
        {"cstring_zero_length_is_empty", "00", [](RVXBuffer& b) { return textHex(b.getCString()); }, "", 0},
        {"cstr_buffer_zero_length_is_none", "00", [](RVXBuffer& b) { return blockHex(b.getCStrBuffer()); },
         "none", 0},
        {"cstring_keeps_inner_zero", "01 00", [](RVXBuffer& b) { return textHex(b.getCString()); }, "00", 0},
        {"cstring_short_data_zeros", "03 41", [](RVXBuffer& b) { return textHex(b.getCString()); },
         "00 00 00", 1},
        {"cstring_invalid_utf8", "02 C0 80", [](RVXBuffer& b) { return textHex(b.getCString()); }, "none", 0},
        {"wstring_stops_at_zero", "00 04 41 00 42 43", [](RVXBuffer& b) { return textHex(b.getWString()); },
         "41", 0},
        {"wstring_zero_length_is_none", "00 00", [](RVXBuffer& b) { return textHex(b.getWString()); }, "none",
         0},
        {"wstring_short_data_empty", "00 09 41", [](RVXBuffer& b) { return textHex(b.getWString()); }, "", 1},
        {"buffer_too_few_left_keeps_cursor", "01 02", [](RVXBuffer& b) { return blockHex(b.getBuffer(3)); },
         "none", 2},
        {"buffer_zero_asked", "01 02", [](RVXBuffer& b) { return blockHex(b.getBuffer(0)); }, "none", 2},
        {"buffer", "01 02 03", [](RVXBuffer& b) { return blockHex(b.getBuffer(2)); }, "01 02", 1},
        {"short_and_char", "12 34 56",
         [](RVXBuffer& b) {
             // Read in its own statement because the operands of + have no fixed evaluation order,
             // and the short must be taken before the char: 0x1234 = 4660, then 0x56 = 86.
             const auto first = b.getShort();
             return std::to_string(first) + "," + std::to_string(b.getChar());
         },
         "4660,86", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto buffer = std::make_unique<RVXBuffer>(fromHex(row.loaded));
        EXPECT_EQ(row.read(*buffer), row.expected);
        // Must follow the read above, since the read is what moves the cursor.
        EXPECT_EQ(buffer->getRemainSize(), row.remain);
    }
}

TEST(RVXBuffer, BuildsBigEndian) {
    auto buffer = std::make_unique<RVXBuffer>();
    buffer->writeShort(0x1234);
    buffer->writeInt(1);
    EXPECT_EQ(toHex(buffer->toData()), "12 34 00 00 00 01");
    EXPECT_EQ(buffer->getLength(), 6);
    // Writing goes on after toData(): these three bytes land behind the first six.
    buffer->writeChar(0xAB);
    buffer->writeBuffer(fromHex("CD EF"));
    EXPECT_EQ(toHex(buffer->getBuffer()), "12 34 00 00 00 01 AB CD EF");
}

TEST(RVXBuffer, NothingPassesTheCapacity) {
    auto buffer = std::make_unique<RVXBuffer>();
    // A load that does not fit is refused and leaves the buffer empty.
    EXPECT_FALSE(buffer->setBuffer(Bytes(RVXBuffer::kCapacity + 1, 1)));
    EXPECT_EQ(buffer->getLength(), 0);
    EXPECT_EQ(buffer->getChar(), 0);

    // Writes that would pass the end store nothing, and say so.
    EXPECT_TRUE(buffer->setBuffer(Bytes(RVXBuffer::kCapacity - 3, 1)));
    // Three bytes are free, so neither this int nor the four-byte block fits, and no part of them
    // is stored.
    buffer->writeInt(0xFFFFFFFF);
    buffer->writeBuffer(Bytes(4, 2));
    EXPECT_EQ(buffer->getLength(), RVXBuffer::kCapacity - 3);
    EXPECT_FALSE(buffer->writesFit());
    // Two bytes and one fill the three free ones exactly, which shows that the refused writes did
    // not move the end.
    buffer->writeShort(0x0203);
    buffer->writeChar(4);
    EXPECT_EQ(buffer->getLength(), RVXBuffer::kCapacity);

    // Number reads that run past the array read zeros and stop at its end.
    EXPECT_TRUE(buffer->setBuffer(Bytes(RVXBuffer::kCapacity, 0xFF)));
    // Puts the cursor two bytes before the end, so the next int gets FF FF from the array and two
    // zeros.
    EXPECT_TRUE(buffer->getBuffer(RVXBuffer::kCapacity - 2).has_value());
    EXPECT_EQ(buffer->getInt(), 0xFFFF0000u);
    EXPECT_EQ(buffer->getInt(), 0u);
    EXPECT_FALSE(buffer->getWStrBuffer().has_value());

    // A second, shorter load reads zeros past itself, not the first load's bytes.
    EXPECT_TRUE(buffer->setBuffer(fromHex("01")));
    // A leftover byte of the first load would give 0x01FF here.
    EXPECT_EQ(buffer->getShort(), 0x0100);
}

TEST(TLV, ReadsWritesAndGetters) {
    auto buffer = std::make_unique<RVXBuffer>(fromHex("0A 00 02 01 02"));
    const TLV tlv = buffer->getTLV();
    EXPECT_EQ(tlv.typeId(), 10);
    EXPECT_EQ(blockHex(tlv.typeValue()), "01 02");
    // The value 01 02 is big-endian: 1 * 256 + 2 = 258. Wider getters give the same number from
    // these two bytes, while byteValue() takes the first one.
    EXPECT_EQ(tlv.shortValue(), 258);
    EXPECT_EQ(tlv.intValue(), 258);
    EXPECT_EQ(tlv.byteValue(), 1);
    EXPECT_TRUE(tlv.boolValue());
    EXPECT_EQ(tlv.int64Value(), 258);

    struct WriteRow {
        const char* name;
        int endian;
        TLV tlv;
        std::string expected;
    };
    // The order affects the two length bytes, not the value. The type goes out as one byte, so
    // 0x1FF becomes FF, and a missing value is written as length 0.
    const WriteRow writes[] = {
        {"little_endian", kLittleEndian, TLV(3, fromHex("41 42")), "03 02 00 41 42"},
        {"big_endian", kBigEndian, TLV(3, fromHex("41 42")), "03 00 02 41 42"},
        {"no_value", kBigEndian, TLV(0x1FF, std::nullopt), "FF 00 00"},
    };
    for (const auto& row : writes) {
        SCOPED_TRACE(row.name);
        ByteArrayOutputStream out;
        row.tlv.writeTo(out, row.endian);
        EXPECT_EQ(toHex(out.toByteArray()), row.expected);
    }

    // From a stream: the endian of the length only; getters stay big-endian.
    const Bytes wire = fromHex("07 04 00 00 00 01 00 09");
    ByteArrayInputStream in(wire);
    // Length 04 00 is 4 in little-endian order; the value 00 00 01 00 is still read big-endian,
    // giving 256.
    const TLV first = TLV::read(in, kLittleEndian);
    EXPECT_EQ(first.typeId(), 7);
    EXPECT_EQ(first.unsignedIntValue(), 256u);
    const TLV atEnd = TLV::read(in, kLittleEndian);  // type 9, length byte missing
    EXPECT_EQ(atEnd.typeId(), 9);
    EXPECT_FALSE(atEnd.typeValue().has_value());
    // With the stream used up, type -1 marks the end, which no type byte can equal.
    const TLV past = TLV::read(in, kLittleEndian);
    EXPECT_EQ(past.typeId(), -1);

    const TLV empty(5, std::nullopt);
    EXPECT_EQ(empty.byteValue(), -1);
    EXPECT_FALSE(empty.boolValue());
    EXPECT_FALSE(empty.stringValue().has_value());
    // Without a value the byte, bool and string getters have a fallback, but the int getter
    // throws.
    EXPECT_THROW((void)empty.intValue(), IllegalArgument);
    EXPECT_EQ(TLV(1, Bytes{'h', 'i'}).stringValue(), "hi");
    // FF is not valid UTF-8, so there is no string at all.
    EXPECT_FALSE(TLV(1, fromHex("FF")).stringValue().has_value());
}

}  // namespace
