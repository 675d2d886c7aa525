// Bounded cursor helpers: what they read and write, and that a short buffer leaves the cursor
// where it was.
#include "login/PloginBytes.h"

#include <gtest/gtest.h>

#include <array>

#include "support/Hex.h"

namespace login {
namespace {

using testing::fromHex;

// The 15 input bytes are exactly 1 + 2 + 4 + 8, so the four reads in a row must end with nothing
// remaining. No byte value repeats, so a swapped order or a wrong offset changes at least one
// result.
TEST(CursorRead, ReadsBigEndianAndRefusesShortInput) {
    const auto bytes = fromHex("01 0203 04050607 08090A0B0C0D0E0F");
    ReadCursor cur(bytes);
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    ASSERT_EQ(buf_read_u8(cur, u8), 0);
    ASSERT_EQ(buf_read_u16(cur, u16), 0);
    ASSERT_EQ(buf_read_u32(cur, u32), 0);
    ASSERT_EQ(buf_read_u64(cur, u64), 0);
    EXPECT_EQ(u8, 0x01);
    EXPECT_EQ(u16, 0x0203);
    EXPECT_EQ(u32, 0x04050607u);
    EXPECT_EQ(u64, 0x08090A0B0C0D0E0Full);
    EXPECT_EQ(cur.remaining(), 0u);

    // Each row offers one byte less than its read needs. The eight-byte read refuses with -2 where
    // the narrower ones give -1, so a caller has to test for non-zero rather than for one code.
    const struct {
        const char* name;
        std::size_t available;
        int (*read)(ReadCursor&);
        int failure;
    } rows[] = {
        {"u8_of_0", 0,
         [](ReadCursor& c) {
             std::uint8_t v;
             return buf_read_u8(c, v);
         },
         -1},
        {"u16_of_1", 1,
         [](ReadCursor& c) {
             std::uint16_t v;
             return buf_read_u16(c, v);
         },
         -1},
        {"u32_of_3", 3,
         [](ReadCursor& c) {
             std::uint32_t v;
             return buf_read_u32(c, v);
         },
         -1},
        {"u64_of_7", 7,
         [](ReadCursor& c) {
             std::uint64_t v;
             return buf_read_u64(c, v);
         },
         -2},
    };
    for (const auto& row : rows) {
        // The span limits the view while the bytes behind it still exist, so the refusal must come
        // from the span's length alone.
        ReadCursor shortCur{std::span(bytes).first(row.available)};
        EXPECT_EQ(row.read(shortCur), row.failure) << row.name;
        EXPECT_EQ(shortCur.consumed(), 0u) << row.name;
    }
}

TEST(CursorRead, StringIsCutToTheBufferAndSkippedWhole) {
    // The text follows a two-byte big-endian length. In the first row 000A is 10 and a capacity of
    // 4 keeps three characters and the terminator, "012", while the cursor moves 2 + 10 = 12 and
    // stops before FF.
    const struct {
        const char* name;
        std::vector<std::uint8_t> input;
        std::size_t capacity;
        int result;
        std::string text;
        std::size_t consumed;
    } rows[] = {
        {"longer_than_buffer", fromHex("000A 30313233343536373839 FF"), 4, 0, "012", 12},
        {"fits", fromHex("0003 616263"), 8, 0, "abc", 5},
        {"empty", fromHex("0000"), 1, 0, "", 2},
        {"length_unreadable", fromHex("00"), 8, -1, "", 0},
        {"body_short_keeps_length_consumed", fromHex("0005 6162"), 8, -2, "", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ReadCursor cur(row.input);
        std::array<char, 16> text{};
        // The two failures leave the cursor in different places: -1 means the length could not be
        // read and nothing was consumed, -2 means the length was taken but the body was short.
        // After -2 a second read from the same cursor would start in the body.
        EXPECT_EQ(buf_read_string(cur, std::span(text).first(row.capacity)), row.result);
        EXPECT_EQ(cur.consumed(), row.consumed);
        if (row.result == 0) {
            EXPECT_EQ(std::string(text.data()), row.text);
        }
    }
}

TEST(CursorWrite, WritesBigEndianAndRefusesWithoutRoom) {
    // 19 is 1 + 2 + 4 + 8 + 4, so the last write ends exactly at the end of the buffer and must
    // still succeed.
    std::array<std::uint8_t, 19> buffer{};
    WriteCursor cur(buffer);
    ASSERT_EQ(buf_write_u8(cur, 0x01), 0);
    ASSERT_EQ(buf_write_u16(cur, 0x0203), 0);
    ASSERT_EQ(buf_write_u32(cur, 0x04050607), 0);
    ASSERT_EQ(buf_write_u64(cur, 0x08090A0B0C0D0E0Full), 0);
    ASSERT_EQ(buf_write_bytes(cur, fromHex("AABBCCDD")), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.end()),
              fromHex("01 0203 04050607 08090A0B0C0D0E0F AABBCCDD"));

    // The codes mirror the reads: -1 for one, two and four bytes, -2 for eight bytes and for a run
    // of bytes.
    const struct {
        const char* name;
        std::size_t room;
        int (*write)(WriteCursor&);
        int failure;
    } rows[] = {
        {"u8_into_0", 0, [](WriteCursor& c) { return buf_write_u8(c, 1); }, -1},
        {"u16_into_1", 1, [](WriteCursor& c) { return buf_write_u16(c, 1); }, -1},
        {"u32_into_3", 3, [](WriteCursor& c) { return buf_write_u32(c, 1); }, -1},
        {"u64_into_7", 7, [](WriteCursor& c) { return buf_write_u64(c, 1); }, -2},
        {"bytes_5_into_4", 4, [](WriteCursor& c) { return buf_write_bytes(c, std::vector<std::uint8_t>(5)); },
         -2},
    };
    for (const auto& row : rows) {
        // Eight bytes cover the largest room in the table, 7, as first() needs a count within the
        // array.
        std::array<std::uint8_t, 8> small{};
        WriteCursor shortCur{std::span(small).first(row.room)};
        EXPECT_EQ(row.write(shortCur), row.failure) << row.name;
        EXPECT_EQ(shortCur.written(), 0u) << row.name;
    }
}

TEST(ByteSwap, ReversesByteOrder) {
    // These are checked while compiling, so the swap functions must stay constexpr and the test
    // body has nothing to run.
    static_assert(swap16(0x1234) == 0x3412);
    static_assert(swap32(0x12345678u) == 0x78563412u);
    static_assert(tea_swap32(0x12345678u) == 0x78563412u);
    static_assert(swap64(0x0102030405060708ull) == 0x0807060504030201ull);
}

}  // namespace
}  // namespace login
