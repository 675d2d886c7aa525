/*
 * Checks the byte ring CSafeRingBuf through its return codes, its counters and the bytes it hands
 * back. Write returns the number of bytes taken and Read returns 1 or 0, with the count going to
 * an optional out parameter. The table tests start their rings at a chosen offset through RingAt,
 * so the same checks also cover transfers that wrap. The last test puts one writing and one
 * reading thread on a ring without any lock of its own, so the order it checks rests on the ring
 * alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "libinterface/SafeRingBuf.h"

namespace {

// Consecutive values make a lost, repeated or swapped byte visible: filledBytes(200, 8) is 200 to
// 207. Values past 255 continue at 0.
std::vector<std::uint8_t> filledBytes(std::uint8_t first, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// A ring of 10 bytes whose positions start at `offset`, so that transfers cross the end.
struct RingAt {
    CSafeRingBuf ring;
    // Writing and then dropping `offset` bytes leaves the ring empty with both positions moved. At
    // offset 7 an 8-byte write puts 3 bytes before the end and 5 at the start. The offset may not
    // exceed 10, or the filler write is refused.
    explicit RingAt(std::uint32_t offset) {
        EXPECT_EQ(ring.Create(10), 0);
        const auto filler = filledBytes(0, offset);
        if (offset > 0) {
            EXPECT_EQ(ring.Write(filler.data(), offset), offset);
            EXPECT_EQ(ring.Read(nullptr, offset, nullptr), 1);
        }
    }
};

TEST(SafeRingBuf, TransfersAreAllOrNothing) {
    struct Row {
        const char* name;
        std::uint32_t offset;  // where read and write start
        std::uint32_t held;    // bytes written before the transfer
        std::uint32_t write;   // bytes then offered
        std::uint32_t read;    // bytes then asked for
        std::uint32_t written;
        int readResult;
        std::uint32_t usedAfter;
    };
    // In the second row 4 held bytes plus 7 offered make 11, one over the capacity, so Write
    // returns 0 and the 4 bytes stay.
    const Row rows[] = {
        {"write fits exactly, ring becomes full", 0, 4, 6, 0, 6, 1, 10},
        {"write one byte too many is refused whole", 0, 4, 7, 0, 0, 1, 4},
        {"write across the end", 7, 0, 8, 8, 8, 1, 0},
        {"read more than held is refused whole", 0, 5, 0, 6, 0, 0, 5},
        {"read exactly what is held", 3, 5, 0, 5, 0, 1, 0},
        {"read of 0 bytes succeeds on an empty ring", 0, 0, 0, 0, 0, 1, 0},
        {"full ring refuses one more byte", 9, 10, 1, 0, 0, 1, 10},
    };
    for (const Row& row : rows) {
        RingAt at(row.offset);
        const auto held = filledBytes(100, row.held);
        if (row.held > 0) {
            ASSERT_EQ(at.ring.Write(held.data(), row.held), row.held) << row.name;
        }
        const auto offered = filledBytes(200, row.write);
        if (row.write > 0) {
            EXPECT_EQ(at.ring.Write(offered.data(), row.write), row.written) << row.name;
        }
        // The extra byte keeps out[0] valid when a row reads 0 bytes, and the 0xEE fill shows that
        // a refused read wrote nothing there.
        std::vector<std::uint8_t> out(row.read + 1, 0xEE);
        // A refused read must leave the caller's count untouched, while a successful read of 0
        // bytes must overwrite it with 0.
        std::uint32_t got = 0xABCD;
        EXPECT_EQ(at.ring.Read(out.data(), row.read, &got), row.readResult) << row.name;
        if (row.readResult == 0) {
            EXPECT_EQ(got, 0xABCDu) << row.name;
            EXPECT_EQ(out[0], 0xEE) << row.name;
        } else {
            EXPECT_EQ(got, row.read) << row.name;
            // Held bytes come out first, then the accepted write.
            std::vector<std::uint8_t> expected = held;
            if (row.written > 0) {
                expected.insert(expected.end(), offered.begin(), offered.end());
            }
            // Rows may read less than was stored, so the expectation is cut to the bytes asked
            // for.
            expected.resize(row.read);
            EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + row.read), expected) << row.name;
        }
        EXPECT_EQ(at.ring.GetUsed(), row.usedAfter) << row.name;
        // Used and free add up to the full 10, so no byte of the capacity is held back to tell
        // full from empty.
        EXPECT_EQ(at.ring.GetFree(), 10 - row.usedAfter) << row.name;
    }
}

TEST(SafeRingBuf, RefusedArgumentsChangeNothing) {
    CSafeRingBuf ring;
    EXPECT_EQ(ring.Create(8), 0);
    const auto data = filledBytes(1, 4);
    EXPECT_EQ(ring.Write(nullptr, 4), 0u);
    EXPECT_EQ(ring.Write(data.data(), 0), 0u);
    EXPECT_EQ(ring.GetUsed(), 0u);

    CSafeRingBuf empty;  // capacity 0: holds nothing, refuses everything
    EXPECT_EQ(empty.Write(data.data(), 1), 0u);
    // The refusal comes from the missing byte, not from the null destination, which is a valid way
    // to drop bytes.
    EXPECT_EQ(empty.Read(nullptr, 1, nullptr), 0);
    EXPECT_EQ(empty.GetFree(), 0u);
}

TEST(SafeRingBuf, ReadWithoutBufferDropsBytes) {
    CSafeRingBuf ring;
    EXPECT_EQ(ring.Create(8), 0);
    const auto data = filledBytes(1, 6);
    ASSERT_EQ(ring.Write(data.data(), 6), 6u);
    std::uint32_t got = 0;
    // Dropping 4 of the bytes 1 to 6 still reports the count and leaves 5 and 6 next in line.
    EXPECT_EQ(ring.Read(nullptr, 4, &got), 1);
    EXPECT_EQ(got, 4u);
    std::uint8_t rest[2] = {};
    EXPECT_EQ(ring.Read(rest, 2, nullptr), 1);
    EXPECT_EQ(rest[0], 5);
    EXPECT_EQ(rest[1], 6);
}

TEST(SafeRingBuf, ResizeKeepsHeldBytesInOrder) {
    struct Row {
        const char* name;
        std::uint32_t capacity;
        std::uint32_t sizeAfter;
    };
    // A new capacity must exceed the held bytes: with 6 held, 6 is ignored and 7 is taken.
    const Row rows[] = {
        {"larger ring takes the wrapped bytes", 16, 16},
        {"capacity 0 is ignored", 0, 10},
        {"capacity equal to the held bytes is ignored", 6, 10},
        {"smaller ring that still holds them", 7, 7},
    };
    for (const Row& row : rows) {
        RingAt at(7);  // the six bytes wrap around the end
        const auto data = filledBytes(30, 6);
        ASSERT_EQ(at.ring.Write(data.data(), 6), 6u);
        // Resize returns 0 even when it ignores the request, so the size has to be checked
        // separately.
        EXPECT_EQ(at.ring.Resize(row.capacity), 0) << row.name;
        EXPECT_EQ(at.ring.GetSize(), row.sizeAfter) << row.name;
        EXPECT_EQ(at.ring.GetUsed(), 6u) << row.name;
        std::vector<std::uint8_t> out(6);
        ASSERT_EQ(at.ring.Read(out.data(), 6, nullptr), 1) << row.name;
        EXPECT_EQ(out, data) << row.name;
        // The ring keeps working after the move: a fill to capacity is accepted.
        const auto fill = filledBytes(0, row.sizeAfter);
        EXPECT_EQ(at.ring.Write(fill.data(), row.sizeAfter), row.sizeAfter) << row.name;
    }
}

TEST(SafeRingBuf, ResetEmptiesAFullRing) {
    CSafeRingBuf ring;
    EXPECT_EQ(ring.Create(4), 0);
    const auto data = filledBytes(1, 4);
    ASSERT_EQ(ring.Write(data.data(), 4), 4u);
    ASSERT_EQ(ring.GetFree(), 0u);
    ring.Reset();
    EXPECT_EQ(ring.GetUsed(), 0u);
    EXPECT_EQ(ring.GetFree(), 4u);
}

// A producer and a consumer on two threads see every frame whole and in order.
TEST(SafeRingBuf, FramesCrossThreadsWholeAndInOrder) {
    constexpr std::uint32_t kFrame = 12;
    constexpr int kFrames = 4000;
    CSafeRingBuf ring;
    EXPECT_EQ(ring.Create(kFrame * 5 + 7), 0);  // not a multiple of the frame: frames wrap at every offset
    std::thread producer([&] {
        // The counter moves on only after an accepted write, so a refused frame is built again and
        // offered again.
        for (int n = 0; n < kFrames;) {
            std::uint8_t frame[kFrame];
            for (std::uint32_t i = 0; i < kFrame; ++i) {
                frame[i] = static_cast<std::uint8_t>(n + i);
            }
            if (ring.Write(frame, kFrame) == kFrame) {
                ++n;
            } else {
                std::this_thread::yield();
            }
        }
    });
    int bad = 0;
    for (int n = 0; n < kFrames;) {
        std::uint8_t frame[kFrame];
        if (ring.Read(frame, kFrame, nullptr) == 0) {
            std::this_thread::yield();
            continue;
        }
        for (std::uint32_t i = 0; i < kFrame; ++i) {
            // Mismatches are counted, not asserted, because leaving the test here would destroy a
            // joinable thread and terminate the program.
            bad += frame[i] != static_cast<std::uint8_t>(n + i);
        }
        ++n;
    }
    producer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(ring.GetUsed(), 0u);
}

}  // namespace
