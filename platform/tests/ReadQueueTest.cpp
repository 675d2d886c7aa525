/*
 * Feeds a ReadQueue with byte streams cut in different places and checks that reads are served
 * whole and in order. A test pushes reads, appends bytes and calls takeReady, which gives a served
 * read with its bytes and tag, or nothing while the front read has to wait. The helper readFrames
 * acts as a small protocol on top, where the read just served decides which one is pushed next.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "ReadQueue.h"

using platform::detail::ReadQueue;

namespace {

// Frames of a 2-byte length head followed by that many body bytes, read the way the login
// transport reads them: the head exactly, then (from the head's delivery) the body exactly.
std::vector<std::uint8_t> frames(const std::vector<std::vector<std::uint8_t>>& bodies) {
    std::vector<std::uint8_t> out;
    for (const auto& body : bodies) {
        // The high byte goes first: a body of 3 bytes starts with 00 03. A body over 65535 bytes
        // would lose the upper part of its length.
        out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

std::vector<std::vector<std::uint8_t>> readFrames(ReadQueue& queue, const std::vector<std::uint8_t>& stream,
                                                  const std::vector<std::size_t>& cuts) {
    std::vector<std::vector<std::uint8_t>> bodies;
    queue.push({2, 1, platform::Millis{-1}, 0});
    auto serve = [&] {
        // One append can complete several frames, so this goes on until nothing more is ready.
        while (auto served = queue.takeReady()) {
            if (served->tag == 1) {
                const std::size_t length = (std::size_t{served->bytes[0]} << 8) | served->bytes[1];
                // An empty body gets no read of its own: a read of length 0 means whatever is
                // there and would swallow the next head.
                if (length == 0) {
                    bodies.emplace_back();
                    queue.push({2, 1, platform::Millis{-1}, 0});
                } else {
                    queue.push({length, 2, platform::Millis{-1}, 0});
                }
            } else {
                bodies.push_back(served->bytes);
                queue.push({2, 1, platform::Millis{-1}, 0});
            }
        }
    };
    std::size_t at = 0;
    // The cuts are stream positions in rising order, none past the end. Equal ones append an empty
    // piece.
    for (std::size_t cut : cuts) {
        queue.append(std::span(stream).subspan(at, cut - at));
        serve();
        at = cut;
    }
    queue.append(std::span(stream).subspan(at));
    serve();
    return bodies;
}

const std::vector<std::vector<std::uint8_t>> kBodies = {
    {0xAA, 0xBB, 0xCC}, {}, {0x01}, {0x10, 0x20, 0x30, 0x40}};

TEST(ReadQueue, FramesSplitInTwoAtEveryByteArriveWholeAndInOrder) {
    const auto stream = frames(kBodies);
    // The bodies hold 8 bytes and the four heads another 8, so the cut runs from 0 to 16, and at
    // both ends one piece is empty.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        ReadQueue queue;
        EXPECT_EQ(readFrames(queue, stream, {cut}), kBodies) << "cut at " << cut;
        EXPECT_EQ(queue.buffered(), 0u);
    }
}

TEST(ReadQueue, FramesArrivingOneByteAtATimeOrAllGluedTogetherArriveWholeAndInOrder) {
    const auto stream = frames(kBodies);
    std::vector<std::size_t> everyByte(stream.size());
    // Cuts at 0 to 15 give an empty piece first, then single bytes, the last of them appended
    // after the loop in readFrames.
    std::iota(everyByte.begin(), everyByte.end(), 0);
    ReadQueue byteByByte;
    EXPECT_EQ(readFrames(byteByByte, stream, everyByte), kBodies);
    ReadQueue glued;
    EXPECT_EQ(readFrames(glued, stream, {}), kBodies);
}

TEST(ReadQueue, ReadOfWhateverIsThereTakesAllBufferedBytesAndWaitsWhenEmpty) {
    ReadQueue queue;
    queue.push({0, 7, platform::Millis{-1}, 0});
    EXPECT_FALSE(queue.takeReady());
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    queue.append(bytes);
    auto served = queue.takeReady();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->bytes, bytes);
    EXPECT_EQ(served->tag, 7);
}

TEST(ReadQueue, ExactReadWaitsBehindAnEarlierUnservedRead) {
    ReadQueue queue;
    queue.push({4, 1, platform::Millis{-1}, 0});
    queue.push({1, 2, platform::Millis{-1}, 0});
    const std::vector<std::uint8_t> three = {1, 2, 3};
    queue.append(three);
    // Three bytes would satisfy the second read, but it must not overtake the first, which still
    // needs a fourth.
    EXPECT_FALSE(queue.takeReady());
    EXPECT_EQ(queue.front()->tag, 1);
}

}  // namespace
