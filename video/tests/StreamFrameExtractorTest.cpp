/*
 * Checks how a byte stream arriving in chunks of any size is cut into metadata and video frames,
 * and how the metadata block is read. Chunks go to onReceiveData, which keeps an unfinished frame
 * in a buffer of fixed size until later bytes complete it, then calls the delegate in stream
 * order. Its result tells the cases apart: 0 for carry on, -2 for a payload still incomplete, -1
 * for a chunk that was dropped and -3 for a format error. The Recorder turns delegate calls into
 * strings, so one comparison covers both content and order. Timers run on a ManualLoop, so time
 * passes only when a test advances it.
 */
#include "video/StreamFrameExtractor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "VideoFixtures.h"
#include "platform/ManualLoop.h"
#include "testsupport/LogCapture.h"
#include "video/StreamMetadata.h"

namespace video {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the lowest byte first, whatever the byte order of the machine running the test.
void putU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// The defaults describe a well-formed video frame: kind 2 reaches the delegate as video and kind 1
// as metadata, while kind 3 is skipped. The tests change only the fields they are about.
struct Header {
    std::uint32_t length = 0;
    std::uint16_t headerLength = 26;
    std::uint8_t kind = 2;
    std::uint8_t type = 1;
    std::uint32_t timestamp = 0;
    std::uint32_t seq = 0;
    std::uint32_t repeated = 0;
};

// A frame laid out byte by byte as the server sends it, independent of the parser.
Bytes frameBytes(const Header& h, std::size_t payloadSize) {
    // The fields come to 4 + 2 + 2 + 1 + 1 + 4 + 4 + 4 + 4 = 26 bytes, the value headerLength has
    // to carry. The declared length is written as given and need not match payloadSize, which lets
    // a test announce far more than it sends.
    Bytes out;
    putU32(out, h.length);
    out.push_back(static_cast<std::uint8_t>(h.headerLength));
    out.push_back(static_cast<std::uint8_t>(h.headerLength >> 8));
    out.push_back(0);
    out.push_back(0);
    out.push_back(h.kind);
    out.push_back(h.type);
    putU32(out, h.timestamp);
    putU32(out, h.seq);
    putU32(out, 0);
    putU32(out, h.repeated);
    for (std::size_t i = 0; i < payloadSize; ++i) {
        // The payload counts up from 0xA0 and wraps after 0xFF, so a shifted or overwritten byte
        // shows in a comparison.
        out.push_back(static_cast<std::uint8_t>(0xA0 + i));
    }
    return out;
}

// Sets both length fields to the same value, because a video frame in which they differ is not
// delivered.
Bytes video(std::uint32_t seq, std::uint32_t length, std::uint8_t type = 1) {
    return frameBytes({.length = length, .type = type, .timestamp = seq * 66, .seq = seq, .repeated = length},
                      length);
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Here and in from(), n must not exceed b.size(); first(b, n) + from(b, n) gives b again.
Bytes first(const Bytes& b, std::size_t n) {
    return {b.begin(), b.begin() + static_cast<long>(n)};
}
Bytes from(const Bytes& b, std::size_t n) {
    return {b.begin() + static_cast<long>(n), b.end()};
}

struct Recorder : FrameExtractorDelegate {
    std::vector<std::string> events;
    std::vector<VideoFramePtr> frames;
    int stats = 0;
    bool onMetaPrepared(std::span<const std::uint8_t> meta) override {
        events.push_back("meta " + std::to_string(meta.size()));
        return true;
    }
    void onFrameExtracted(VideoFramePtr frame) override {
        events.push_back("video " + std::to_string(frame->seq));
        frames.push_back(std::move(frame));
    }
    // Counted apart from events, so timer ticks don't disturb the comparisons of frame order.
    void onStat() override { ++stats; }
    void onFlush() override { events.push_back("flush"); }
};

struct ExtractorRig {
    // Declared before the extractor, which uses it, and so destroyed after it.
    platform::ManualLoop loop;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::unique_ptr<StreamFrameExtractor> extractor;
    ExtractorRig() : extractor(std::make_unique<StreamFrameExtractor>(loop)) {
        extractor->setDelegate(recorder);
    }
};

// One result is expected for each chunk, while events and unparsedAfter describe the state after
// the last one.
struct ChunkRow {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<int> results;
    std::vector<std::string> events;
    std::size_t unparsedAfter;
};

TEST(StreamFrameExtractor, CutsChunksIntoFrames) {
    const Bytes f1 = video(1, 4);
    const Bytes f2 = video(2, 3, 2);
    const Bytes empty = video(7, 0);
    // f1 is 30 bytes long, f2 is 29 and empty is just a header. A header is read only once more
    // than 26 bytes are there, so empty waits with result 0 until one further byte arrives, and
    // that byte then stays unparsed. Cut inside a header, the result is 0; cut inside a payload,
    // it is -2. The metadata row has 0 as its repeated length and still passes, so that comparison
    // applies to video. After a format error the faulty frame stays in the buffer: 26 + 2 = 28
    // bytes in the row with header length 27.
    const ChunkRow rows[] = {
        {"ends at a frame boundary", {f1 + f2}, {0}, {"video 1", "video 2"}, 0},
        {"ends inside a header waits", {f1 + first(f2, 20)}, {0}, {"video 1"}, 20},
        {"ends inside a payload keeps the bytes", {first(f1, 28)}, {-2}, {}, 28},
        {"frame split over three chunks",
         {first(f1, 10), first(from(f1, 10), 18), from(f1, 28)},
         {0, -2, 0},
         {"video 1"},
         0},
        {"exactly 26 bytes are not parsed yet", {empty, first(f1, 1)}, {0, 0}, {"video 7"}, 1},
        {"kind 3 is skipped with its payload",
         {frameBytes({.length = 5, .kind = 3, .seq = 9, .repeated = 5}, 5) + f1},
         {0},
         {"video 1"},
         0},
        {"differing repeated length is passed over",
         {frameBytes({.length = 4, .seq = 5, .repeated = 3}, 4) + f2},
         {0},
         {"video 2"},
         0},
        {"metadata then video keep stream order",
         {frameBytes({.length = 89, .kind = 1, .repeated = 0}, 89) + f1},
         {0},
         {"meta 89", "video 1"},
         0},
        {"an empty chunk returns at once", {Bytes{}}, {0}, {}, 0},
        {"header length 27 is no stream of ours",
         {f1 + frameBytes({.length = 2, .headerLength = 27, .repeated = 2}, 2)},
         {-3},
         {"video 1"},
         28},
        // 0xFFFFFFF0 + 26 wraps in 32 bits and would pass the length check.
        {"length near 2^32 is a format error",
         {frameBytes({.length = 0xFFFFFFF0, .repeated = 0xFFFFFFF0}, 10)},
         {-3},
         {},
         36},
        {"a frame larger than the buffer is a format error",
         {frameBytes({.length = 512000 - 25, .repeated = 512000 - 25}, 10)},
         {-3},
         {},
         36},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row, since leftover bytes and recorded events would carry over.
        ExtractorRig rig;
        std::vector<int> results;
        for (const auto& chunk : row.chunks) {
            results.push_back(rig.extractor->onReceiveData(chunk));
        }
        EXPECT_EQ(results, row.results);
        EXPECT_EQ(rig.recorder->events, row.events);
        EXPECT_EQ(rig.extractor->unparsedBytes(), row.unparsedAfter);
    }
}

TEST(StreamFrameExtractor, VideoFrameCarriesHeaderFieldsAndOwnPayload) {
    ExtractorRig rig;
    Bytes chunk =
        frameBytes({.length = 3, .type = 2, .timestamp = 0x01020304, .seq = 0xA1B2C3D4, .repeated = 3}, 3);
    ASSERT_EQ(rig.extractor->onReceiveData(chunk), 0);
    // Overwriting the chunk after the call shows that the frame holds its own copy of the payload.
    chunk.assign(chunk.size(), 0);
    ASSERT_EQ(rig.recorder->frames.size(), 1u);
    const VideoFrame& f = *rig.recorder->frames[0];
    EXPECT_EQ(f.type, 2);
    // Four different bytes in each number make a wrong byte order visible, and the top bit set in
    // seq shows that it stays unsigned.
    EXPECT_EQ(f.timestamp, 0x01020304u);
    EXPECT_EQ(f.seq, 0xA1B2C3D4u);
    EXPECT_EQ(Bytes(f.content().begin(), f.content().end()), (Bytes{0xA0, 0xA1, 0xA2}));
}

TEST(StreamFrameExtractor, BufferEdgeMovesOrDrops) {
    constexpr std::size_t kSize = StreamFrameExtractor::kBufferSize;
    // A skipped frame of 100000 bytes moves the position to 100000 while a frame after it is
    // incomplete; once every byte is parsed the position returns to the start.
    const Bytes skipped = frameBytes({.length = 100000 - 26, .kind = 3}, 100000 - 26);
    const Bytes big = video(1, 420000);

    ExtractorRig rig;
    ASSERT_EQ(rig.extractor->onReceiveData(skipped), 0);
    EXPECT_EQ(rig.extractor->position(), 0u);
    // 100000 skipped bytes plus the first 412000 of big make 512000, the whole buffer. The frame
    // needs 420026, so it can't be finished without moving.
    Bytes upToTheEnd = skipped;
    upToTheEnd.insert(upToTheEnd.end(), big.begin(),
                      big.begin() + static_cast<std::ptrdiff_t>(kSize - 100000));
    // Reaching exactly the end of the buffer appends in place.
    EXPECT_EQ(rig.extractor->onReceiveData(upToTheEnd), -2);
    EXPECT_EQ(rig.extractor->position(), 100000u);
    // One byte more moves the unparsed bytes to the front.
    EXPECT_EQ(rig.extractor->onReceiveData(Bytes{big[kSize - 100000]}), -2);
    EXPECT_EQ(rig.extractor->position(), 0u);
    EXPECT_EQ(rig.extractor->unparsedBytes(), kSize - 100000 + 1);
    EXPECT_EQ(rig.extractor->onReceiveData(from(big, kSize - 100000 + 1)), 0);
    EXPECT_EQ(rig.recorder->events, (std::vector<std::string>{"video 1"}));

    // At position 0 a chunk that does not fit is dropped unparsed.
    ExtractorRig full;
    // Header and payload together fill the buffer to the last byte, the largest frame it can take.
    const Bytes largest = video(2, kSize - 26);
    EXPECT_EQ(full.extractor->onReceiveData(first(largest, kSize - 1)), -2);
    // One byte is free and two arrive. None of the chunk is kept, so the true last byte still
    // completes the frame afterwards.
    EXPECT_EQ(full.extractor->onReceiveData(Bytes{1, 2}), -1);
    EXPECT_EQ(full.extractor->unparsedBytes(), kSize - 1);
    EXPECT_EQ(full.extractor->onReceiveData(Bytes{largest.back()}), 0);
    EXPECT_EQ(full.recorder->events, (std::vector<std::string>{"video 2"}));
}

// A frame that can never fit the buffer ends the stream (the download takes it again), and that
// is said once per frame and counted: pictures go missing for it.
TEST(StreamFrameExtractor, AFrameLargerThanTheBufferIsRefusedWithALineAndCounted) {
    // The 26 header bytes share the buffer with the payload, which leaves 512000 - 26 = 511974.
    constexpr std::uint32_t kLargest = StreamFrameExtractor::kBufferSize - 26;
    struct Row {
        const char* name;
        Bytes chunk;
        int result;
        std::uint64_t oversized;
        std::string line;  // empty: none
    };
    // Ten payload bytes are enough for the refusal, as the declared length alone decides it. A
    // wrong header length gives the same -3 but is neither counted nor logged as oversized, so the
    // counter tells the two apart. The largest size allowed simply waits for more bytes.
    const Row rows[] = {
        {"one byte beyond the buffer", frameBytes({.length = kLargest + 1, .repeated = kLargest + 1}, 10), -3,
         1, "stream frame of 511975 bytes refused: a frame holds at most 511974; the stream is taken again"},
        {"a length near 2^32", frameBytes({.length = 0xFFFFFFF0, .repeated = 0xFFFFFFF0}, 10), -3, 1,
         "stream frame of 4294967280 bytes refused: a frame holds at most 511974; the stream is taken again"},
        {"the largest frame that fits", first(video(1, kLargest), 100), -2, 0, ""},
        {"a header length of 27 is another fault",
         frameBytes({.length = 2, .headerLength = 27, .repeated = 2}, 2), -3, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture lines;
        ExtractorRig rig;
        EXPECT_EQ(rig.extractor->onReceiveData(row.chunk), row.result);
        EXPECT_EQ(rig.extractor->oversizedFrames(), row.oversized);
        const auto said = lines.matching("video", "stream frame of");
        // An assertion that ends the test on failure, because said[0] below needs the line to
        // exist.
        ASSERT_EQ(said.size(), row.line.empty() ? 0u : 1u);
        if (!row.line.empty()) {
            EXPECT_EQ(said[0].message, row.line);
            EXPECT_EQ(said[0].level, platform::LogLevel::warn);
        }
    }
}

TEST(StreamFrameExtractor, StatisticsTimerRunsBetweenPreparedAndCompleted) {
    ExtractorRig rig;
    EXPECT_TRUE(rig.extractor->onPrepared(200));
    // The period is 5000 ms: one millisecond short brings no call, and the next millisecond brings
    // the first.
    rig.loop.advance(platform::Millis{4999});
    EXPECT_EQ(rig.recorder->stats, 0);
    rig.loop.advance(platform::Millis{1});
    EXPECT_EQ(rig.recorder->stats, 1);
    rig.loop.advance(platform::Millis{5000});
    EXPECT_EQ(rig.recorder->stats, 2);

    // 30 of 36 bytes leave a frame unfinished when the connection ends.
    ASSERT_EQ(rig.extractor->onReceiveData(first(video(1, 10), 30)), -2);
    // Completion reports the statistics one last time, drops the unfinished bytes and stops the
    // timer, so the following 20 seconds add nothing.
    rig.extractor->onCompleted(-3);
    EXPECT_EQ(rig.recorder->stats, 3);
    EXPECT_EQ(rig.extractor->unparsedBytes(), 0u);
    EXPECT_FALSE(rig.extractor->statTimerRunning());
    rig.loop.advance(platform::Millis{20000});
    EXPECT_EQ(rig.recorder->stats, 3);

    // The next connection starts at a frame boundary.
    EXPECT_EQ(rig.extractor->onReceiveData(video(2, 1)), 0);
    rig.extractor->onFlush();
    EXPECT_EQ(rig.recorder->events, (std::vector<std::string>{"video 2", "flush"}));
}

TEST(StreamFrameExtractor, WithoutDelegateNoTimerAndFramesPassQuietly) {
    platform::ManualLoop loop;
    StreamFrameExtractor extractor(loop);
    EXPECT_TRUE(extractor.onPrepared(200));
    EXPECT_FALSE(extractor.statTimerRunning());
    // The metadata is kept in the extractor itself, so it can be read even when no delegate was
    // there to receive it.
    EXPECT_EQ(extractor.onReceiveData(frameBytes({.length = 89, .kind = 1}, 89) + video(1, 2)), 0);
    ASSERT_TRUE(extractor.metaData().has_value());
    EXPECT_EQ(extractor.metaData()->size(), 89u);
}

Bytes metaBlock(std::size_t size, std::int64_t avg, std::uint32_t w, std::uint32_t h, std::uint8_t type) {
    // Filled at the full 89 bytes and cut afterwards, so the writes below stay in range for a
    // short block too.
    Bytes b(89, 0);
    for (int i = 0; i < 8; ++i) {
        // The conversion to unsigned comes before the shift, so a negative value is written as its
        // two's complement bytes.
        b[40 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(avg) >> (8 * i));
    }
    for (int i = 0; i < 4; ++i) {
        b[52 + i] = static_cast<std::uint8_t>(w >> (8 * i));
        b[56 + i] = static_cast<std::uint8_t>(h >> (8 * i));
    }
    b[88] = type;
    b.resize(size);
    return b;
}

TEST(StreamMetadata, ReadsFieldsWithDefaults) {
    struct Row {
        const char* name;
        Bytes block;
        double interval;
        std::uint32_t width, height;
        int videoType;
    };
    // The interval counts units of 100 ns: 666666 / 10^7 = 0.0666666 s. Each field falls back by
    // itself when it is cut off or unusable, except that width and height stand or fall together:
    // at 58 bytes the width is complete, but the height, at 56 to 59, is not, so both keep
    // 320x240. Type byte 0xFF gives 1, 0xFE gives 2 and others 0.
    const Row rows[] = {
        {"full block", metaBlock(89, 666666, 640, 360, 0xFF), 0.0666666, 640, 360, 1},
        {"type 0xFE", metaBlock(89, 400000, 320, 240, 0xFE), 0.04, 320, 240, 2},
        {"other type byte", metaBlock(89, 400000, 320, 240, 7), 0.04, 320, 240, 0},
        {"interval 0 keeps the default", metaBlock(89, 0, 640, 480, 0), 0.067, 640, 480, 0},
        {"negative interval keeps the default", metaBlock(89, -5, 640, 480, 0), 0.067, 640, 480, 0},
        {"zero height keeps 320x240", metaBlock(89, 666666, 640, 0, 0), 0.0666666, 320, 240, 0},
        {"no type byte", metaBlock(88, 666666, 640, 480, 0xFF), 0.0666666, 640, 480, 0},
        {"cut inside the height", metaBlock(58, 666666, 640, 480, 0), 0.0666666, 320, 240, 0},
        {"cut inside the interval", metaBlock(44, 666666, 640, 480, 0), 0.067, 320, 240, 0},
        {"empty", Bytes{}, 0.067, 320, 240, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto meta = StreamMetadata::parse(row.block);
        EXPECT_DOUBLE_EQ(meta.frameInterval, row.interval);
        EXPECT_EQ(meta.width, row.width);
        EXPECT_EQ(meta.height, row.height);
        EXPECT_EQ(meta.videoType, row.videoType);
    }
}

TEST(StreamFrameExtractor, CutsTheRecordedStreamInAnyChunking) {
    const Bytes stream = fixtures::read("testsrc2_320x240.stream");
    ASSERT_FALSE(stream.empty());
    // A fixed seed repeats the same cuts on each run, so a failure can be reproduced.
    std::mt19937 random(38);
    ExtractorRig rig;
    for (std::size_t at = 0; at < stream.size();) {
        // Pieces of 1 to 9000 bytes, the last one limited to what remains.
        const std::size_t n = std::min<std::size_t>(1 + random() % 9000, stream.size() - at);
        const int result = rig.extractor->onReceiveData(std::span(stream).subspan(at, n));
        // Either result is fine at a random cut; -1 or -3 would mean lost bytes or a misread
        // frame.
        ASSERT_TRUE(result == 0 || result == -2) << result;
        at += n;
    }
    EXPECT_EQ(rig.extractor->unparsedBytes(), 0u);
    ASSERT_EQ(rig.recorder->frames.size(), 120u);
    for (std::uint32_t i = 0; i < 120; ++i) {
        const VideoFrame& f = *rig.recorder->frames[i];
        EXPECT_EQ(f.seq, i);
        // Whole milliseconds at 15 frames a second, rounded down: frame 1 at 66, frame 2 at 133.
        EXPECT_EQ(f.timestamp, i * 1000 / 15);
        // Frames 0, 30, 60 and 90 are key frames.
        EXPECT_EQ(f.type, i % 30 == 0 ? 2 : 1) << i;
    }
    ASSERT_TRUE(rig.extractor->metaData().has_value());
    const auto meta = StreamMetadata::parse(*rig.extractor->metaData());
    EXPECT_EQ(meta.width, 320u);
    EXPECT_EQ(meta.height, 240u);
    EXPECT_DOUBLE_EQ(meta.frameInterval, 666666 / 1e7);
}

}  // namespace
}  // namespace video
