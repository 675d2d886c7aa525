/*
 * Feeds hand-made frames to a ReorderWindow and checks what it holds, what it passes on and when.
 * Frames enter through onFrameExtracted, wait by sequence number and move to the JitterBuffer when
 * the room is used up, when a frame lies too far ahead or when a fill is asked for; the tests then
 * poll that queue. Receiving has to be on, the codec reported open and a key frame delivered
 * before the tests expect anything to be held. The rig's constructor does the first two, and
 * start() supplies the key frame.
 */
#include "video/ReorderWindow.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace video {
namespace {

// Type 2 is a key frame, type 1 is not. No payload is set, since these tests look only at sequence
// numbers and counts.
VideoFramePtr frame(std::uint32_t seq, int type = 1) {
    auto f = std::make_shared<VideoFrame>();
    f->seq = seq;
    f->type = type;
    return f;
}

struct ReorderRig {
    JitterBuffer<VideoFrame> encoded{200, 40};
    std::vector<int> percents;
    // Declared after encoded and percents because it is built from the one and its callback writes
    // to the other. The callback captures this, so a rig has to stay where it was built.
    ReorderWindow window{encoded, [this](int p) { percents.push_back(p); }};

    ReorderRig() {
        window.setShouldReceive(true);
        window.onCodecOpened();
    }
    void put(std::initializer_list<std::uint32_t> seqs) {
        for (auto s : seqs) {
            window.onFrameExtracted(frame(s));
        }
    }
    // Places the window at a key frame.
    void start(std::uint32_t seq) { window.onFrameExtracted(frame(seq, 2)); }
    // Polls until the queue gives null, so each call empties it and the next one reports only what
    // was released since.
    std::vector<std::uint32_t> released() {
        std::vector<std::uint32_t> out;
        while (auto f = encoded.poll()) {
            out.push_back(f->seq);
        }
        return out;
    }
};

using Seqs = std::vector<std::uint32_t>;

TEST(ReorderWindow, DropsUntilCodecOpenAndKeyFrame) {
    JitterBuffer<VideoFrame> encoded(200, 40);
    ReorderWindow window(encoded);
    window.onCodecOpened();
    window.onFrameExtracted(frame(1, 2));  // no codec open yet
    window.setShouldReceive(true);
    window.onFrameExtracted(frame(2, 1));  // not a key frame
    EXPECT_EQ(window.heldCount(), 0);
    EXPECT_TRUE(window.needKeyFrame());
    window.onFrameExtracted(frame(3, 2));
    window.onFrameExtracted(frame(4, 1));
    EXPECT_EQ(window.heldCount(), 2);
    // The start is the key frame's own number: frames 1 and 2 left no trace, and 4 sits one place
    // after 3.
    EXPECT_EQ(window.start(), 3u);
    EXPECT_FALSE(window.needKeyFrame());
}

TEST(ReorderWindow, LateArrivalsLeaveInOrder) {
    ReorderRig rig;
    rig.start(10);
    rig.put({11, 13, 12});
    EXPECT_EQ(rig.window.heldCount(), 4);
    EXPECT_TRUE(rig.released().empty());
    rig.window.fillJitter();
    EXPECT_EQ(rig.released(), (Seqs{10, 11, 12, 13}));
    // The start moves one past the last released frame, 13 + 1 = 14.
    EXPECT_EQ(rig.window.start(), 14u);
    EXPECT_EQ(rig.window.heldCount(), 0);

    rig.put({13});  // below the start now
    EXPECT_EQ(rig.window.heldCount(), 0);
    EXPECT_EQ(rig.window.lostCount(), 1u);
}

TEST(ReorderWindow, FullRoomReleasesAllAndAGapThatNeverFillsIsSkipped) {
    ReorderRig rig;
    rig.start(0);
    Seqs expected{0};
    // Key frame 0 is the first of the 30, so the loop ends at 29.
    for (std::uint32_t s = 1; s < 30; ++s) {
        rig.put({s});
        expected.push_back(s);
    }
    // 30 frames taken: the room is used up and everything held goes out at once.
    EXPECT_EQ(rig.released(), expected);
    EXPECT_EQ(rig.window.start(), 30u);

    // 30 never comes: the window grows up to 100 waiting for it, and a frame beyond that gives
    // it up and releases everything held in order.
    expected.clear();
    for (std::uint32_t s = 31; s < 130; ++s) {
        rig.put({s});
        expected.push_back(s);
    }
    // Frames 31 to 129 lie 1 to 99 past the start of 30, so 99 are held and the place of 30 stays
    // empty. Frame 130 would be at offset 100, the first one outside the window.
    EXPECT_EQ(rig.encoded.count(), 0u);
    EXPECT_EQ(rig.window.size(), 100);
    rig.put({130});
    EXPECT_EQ(rig.released(), expected);
    EXPECT_EQ(rig.window.start(), 130u);
    EXPECT_EQ(rig.window.heldCount(), 1);
    EXPECT_EQ(rig.window.lostCount(), 1u);
}

TEST(ReorderWindow, GrowsForFramesFarAhead) {
    struct Row {
        const char* name;
        std::uint32_t ahead;
        bool inserted;
        std::int32_t sizeAfter;
    };
    // Offsets count from the start, 101, and the window begins with 30 places and grows by tens.
    // Offset 59 fits after three steps (40, 50, 60). Offset 60 would need a fourth: the size does
    // reach 70, but the frame is not inserted.
    const Row rows[] = {
        {"35 ahead grows to 40", 35, true, 40},
        {"59 ahead grows to 60", 59, true, 60},
        {"60 ahead is dropped at 70", 60, false, 70},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ReorderRig rig;
        rig.start(100);
        rig.window.fillJitter();  // releases 100; nothing held, start 101
        ASSERT_EQ(rig.released(), Seqs{100});
        rig.put({101 + row.ahead});
        EXPECT_EQ(rig.window.heldCount(), row.inserted ? 1 : 0);
        EXPECT_EQ(rig.window.size(), row.sizeAfter);
        EXPECT_EQ(rig.window.start(), 101u);
    }
}

TEST(ReorderWindow, FullSizeWindowMovesToTheFrame) {
    ReorderRig rig;
    rig.start(0);
    rig.window.fillJitter();
    ASSERT_EQ(rig.released(), Seqs{0});
    rig.put({1 + 65});  // dropped: the window grows to 70 meanwhile
    ASSERT_EQ(rig.window.heldCount(), 0);
    // From 70, three steps lead to 100, which covers offset 95, so this frame is inserted where
    // the one before was not.
    rig.put({1 + 95});  // grows on to 100 and goes in
    ASSERT_EQ(rig.window.size(), 100);
    ASSERT_EQ(rig.window.heldCount(), 1);
    // Held frames at full size: released from the lowest, then the frame goes in.
    rig.put({1000});
    EXPECT_EQ(rig.released(), Seqs{96});
    EXPECT_EQ(rig.window.heldCount(), 1);
    // The window moves just far enough for 1000 to take its last place: 901 + 99 = 1000.
    EXPECT_EQ(rig.window.start(), 1000u - 99);
}

TEST(ReorderWindow, BufferingPercentagesUntilReady) {
    ReorderRig rig;
    rig.start(0);
    for (std::uint32_t s = 1; s < 35; ++s) {
        // Checked before frame s goes in, when s frames (0 to s - 1) have been taken; the
        // thirtieth makes the window ready.
        EXPECT_EQ(rig.window.ready(), s >= 30) << s;
        rig.put({s});
    }
    ASSERT_GE(rig.percents.size(), 4u);
    // Each report is the share of 30 frames, rounded down: 1 of 30 is 3, 2 is 6, 3 is 10, 4 is 13.
    EXPECT_EQ((std::vector<int>(rig.percents.begin(), rig.percents.begin() + 4)),
              (std::vector<int>{3, 6, 10, 13}));
    EXPECT_EQ(rig.percents.back(), 100);
    // Strictly rising values ending in 100 also show that the frames after the thirtieth bring no
    // second 100.
    for (std::size_t i = 1; i < rig.percents.size(); ++i) {
        EXPECT_LT(rig.percents[i - 1], rig.percents[i]);
    }
}

TEST(ReorderWindow, FillRequestReleasesTheRunAndShrinksAfterALongOne) {
    ReorderRig rig;
    rig.start(0);
    rig.window.fillJitter();
    rig.put({1 + 35});  // size 40
    ASSERT_EQ(rig.window.size(), 40);
    rig.released();
    for (std::uint32_t s = 1; s < 20; ++s) {
        rig.put({s});
    }
    // 1..19 in order, then a gap up to 36.
    rig.window.requestFill();
    // The request is carried out by the next frame, which itself belongs to the run: 1 to 20
    // leave, and 36 stays behind the gap at 21.
    rig.put({20});
    EXPECT_FALSE(rig.window.fillRequested());
    EXPECT_EQ(rig.released().size(), 20u);
    EXPECT_EQ(rig.window.start(), 21u);
    EXPECT_EQ(rig.window.heldCount(), 1);

    // A run of 11 or more in a grown window shrinks it by 10.
    for (std::uint32_t s = 21; s < 36; ++s) {
        rig.put({s});
    }
    rig.window.fillJitter();
    // Frames 21 to 35 close the gap to the held 36, so the run is 15 + 1 = 16 long.
    EXPECT_EQ(rig.released().size(), 16u);
    EXPECT_EQ(rig.window.size(), 30);
}

TEST(ReorderWindow, RepeatedSequenceNumberIsHeldOnce) {
    ReorderRig rig;
    rig.start(0);
    rig.put({1, 1, 2});
    EXPECT_EQ(rig.window.heldCount(), 3);
    rig.window.fillJitter();
    EXPECT_EQ(rig.released(), (Seqs{0, 1, 2}));
    EXPECT_EQ(rig.window.heldCount(), 0);
}

TEST(ReorderWindow, FullEncodedQueueLosesTheFrame) {
    // Room for two frames, and ready at two, so the third frame released has nowhere to go. The
    // window does not keep it for a later try.
    JitterBuffer<VideoFrame> encoded(2, 2);
    ReorderWindow window(encoded);
    window.setShouldReceive(true);
    window.onCodecOpened();
    for (std::uint32_t s = 0; s < 3; ++s) {
        window.onFrameExtracted(frame(s, s == 0 ? 2 : 1));
    }
    window.fillJitter();
    EXPECT_EQ(encoded.count(), 2u);
    EXPECT_TRUE(encoded.isReady());
    EXPECT_EQ(encoded.poll()->seq, 0u);
    EXPECT_EQ(encoded.poll()->seq, 1u);
    EXPECT_EQ(window.heldCount(), 0);
}

TEST(ReorderWindow, ResetAfterCodecCloseStartsOver) {
    ReorderRig rig;
    rig.start(50);
    rig.put({51, 53});
    rig.window.reset();
    EXPECT_EQ(rig.window.heldCount(), 0);
    // Only the codec is reported open again; receiving stays on across the reset. The new key
    // frame may carry a lower number than before, 5 after 50.
    rig.window.onCodecOpened();
    rig.put({60});  // awaits a key frame again
    rig.start(5);
    rig.put({6});
    rig.window.fillJitter();
    EXPECT_EQ(rig.released(), (Seqs{5, 6}));
}

}  // namespace
}  // namespace video
