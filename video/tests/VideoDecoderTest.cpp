#include "video/VideoDecoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peers/Wait.h"
#include "platform/ManualLoop.h"
#include "platform/ThreadLoop.h"

namespace video {
namespace {

using platform::Millis;

struct DecodeCall {
    std::uint32_t seq;
    Millis at;
    bool discard;
};

// Gives every frame a 1×1 picture and takes as long, on the loop's clock, as the test says.
struct FakeCodec : FrameCodec {
    std::vector<DecodeCall>* calls;
    platform::ManualClock* clock;
    Millis decodeTime;
    PictureBound bound{0, 0};
    bool admits(std::uint32_t width, std::uint32_t height) const override {
        return bound.admits(width, height);
    }
    std::shared_ptr<VideoImage> decodeFrame(const VideoFrame& frame, PicturePool* pool) override {
        calls->push_back({frame.seq, clock != nullptr ? clock->now() : Millis{0}, pool == nullptr});
        if (clock != nullptr) {
            clock->advance(decodeTime);
        }
        auto picture = pool != nullptr ? pool->acquire(1, 1) : nullptr;
        if (picture) {
            picture->seq = frame.seq;
            picture->timestamp = frame.timestamp;
            picture->type = frame.type;
        }
        return picture;
    }
};

struct RecordingDisplay : VideoDisplayDelegate {
    std::vector<std::string> events;
    std::optional<std::uint32_t> syncTimestamp;
    std::optional<std::uint32_t> getSyncTimestamp() override { return syncTimestamp; }
    std::optional<Size> getDisplaySize() override { return Size{640, 480}; }
    void onPrepared(VideoDecoder&) override { events.push_back("prepared"); }
    void onFlush() override { events.push_back("flush"); }
    void onCompleted(int code) override { events.push_back("completed " + std::to_string(code)); }
};

// An 89-byte metadata block: interval 1/15 s, 320×240.
std::vector<std::uint8_t> metadata(std::uint32_t width = 320, std::uint32_t height = 240) {
    std::vector<std::uint8_t> block(89, 0);
    const std::uint64_t interval = 666666;
    for (int i = 0; i < 8; ++i) {
        block[40 + i] = static_cast<std::uint8_t>(interval >> (8 * i));
    }
    for (int i = 0; i < 4; ++i) {
        block[52 + i] = static_cast<std::uint8_t>(width >> (8 * i));
        block[56 + i] = static_cast<std::uint8_t>(height >> (8 * i));
    }
    return block;
}

VideoFramePtr codedFrame(std::uint32_t seq, std::int32_t type = 1) {
    const std::uint8_t byte = 0x65;
    auto f = std::make_shared<VideoFrame>(std::span<const std::uint8_t>(&byte, 1));
    f->seq = seq;
    f->type = type;
    f->timestamp = seq * 66;
    return f;
}

struct DecoderRig {
    std::shared_ptr<platform::ManualLoop> loop = std::make_shared<platform::ManualLoop>();
    RecordingDisplay display;
    std::vector<DecodeCall> calls;
    int opened = 0;
    bool codecOpens = true;
    Millis decodeTime{0};
    PictureBound bound{0, 0};
    std::unique_ptr<VideoDecoder> decoder;

    explicit DecoderRig(std::size_t pictures = VideoDecoder::kPicturePool) {
        decoder = std::make_unique<VideoDecoder>(
            &display, loop,
            [this](const StreamMetadata&) -> std::unique_ptr<FrameCodec> {
                ++opened;
                if (!codecOpens) {
                    return nullptr;
                }
                auto codec = std::make_unique<FakeCodec>();
                codec->calls = &calls;
                codec->clock = &loop->manualClock();
                codec->decodeTime = decodeTime;
                codec->bound = bound;
                return codec;
            },
            loop->manualClock(), pictures);
    }
    // Started with a codec open and the start-up discard off, unless told otherwise.
    void startWithCodec(bool discard = false) {
        ASSERT_TRUE(decoder->start());
        decoder->enableDiscard(discard);
        loop->runUntilIdle();
        const auto meta = metadata();
        ASSERT_TRUE(decoder->onMetaPrepared(meta));
        loop->runUntilIdle();
    }
    void queue(VideoFramePtr f) { ASSERT_TRUE(decoder->encodedQueue().offer(std::move(f))); }
    std::vector<std::uint32_t> decodedSeqs() const {
        std::vector<std::uint32_t> out;
        for (const auto& call : calls) {
            out.push_back(call.seq);
        }
        return out;
    }
    std::vector<std::uint32_t> shownSeqs() {
        std::vector<std::uint32_t> out;
        while (auto picture = decoder->nextFrame()) {
            out.push_back(picture->seq);
        }
        return out;
    }
    void runFor(Millis total) {
        for (Millis t{0}; t < total; t += Millis{1}) {
            loop->advance(Millis{1});
        }
    }
};

TEST(VideoDecoder, TheNextStepComesAfterThePaceLessTheDecodeAndMargin) {
    struct Row {
        const char* name;
        std::int32_t status;
        Millis decode;
        Millis expectedGap;  // from one decode's start to the next
    };
    const Row rows[] = {
        {"status 3, 5 ms decode", 3, Millis{5}, Millis{10}},
        {"status 3, 20 ms decode: at once", 3, Millis{20}, Millis{20}},
        {"status 2", 2, Millis{5}, Millis{5 + 25}},
        {"status 1", 1, Millis{5}, Millis{5 + 85}},
        {"status 0: the stream's interval", 0, Millis{5}, Millis{5 + 67 - 5 - 10}},
        {"status 5: flat 30 ms", 5, Millis{5}, Millis{5 + 30}},
        {"status 5 with a slow decode", 5, Millis{40}, Millis{40 + 30}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DecoderRig rig;
        rig.decodeTime = row.decode;
        rig.startWithCodec();
        rig.decoder->setAcc_status(row.status);
        rig.queue(codedFrame(0, 2));
        rig.queue(codedFrame(1));
        rig.runFor(Millis{200});
        ASSERT_EQ(rig.calls.size(), 2u);
        EXPECT_EQ(rig.calls[1].at - rig.calls[0].at, row.expectedGap);
    }
}

// The decoder sleeps while it has nothing to decode and takes a frame as it comes, never sooner
// after the last decode than the pace allows. Through the reorder window a frame that finds the
// queues dry waits for the next one, as it always has, and the two leave together.
TEST(VideoDecoder, ARestingDecoderDecodesAFrameAsItComesNoSoonerThanThePace) {
    struct Row {
        const char* name;
        bool throughWindow;
        Millis comesAfter;    // from the start of the last decode
        Millis decodedAfter;  // likewise
    };
    // Status 0 with a 5-ms decode: the next decode may begin 67 - 10 ms after the last one did.
    const Row rows[] = {
        {"queued after the pace", false, Millis{100}, Millis{100}},
        {"queued before the pace", false, Millis{20}, Millis{57}},
        {"through the window, the next frame 67 ms later", true, Millis{100}, Millis{167}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DecoderRig rig;
        rig.decodeTime = Millis{5};
        rig.startWithCodec();
        const std::uint32_t first = row.throughWindow ? 30 : 1;
        for (std::uint32_t seq = 0; seq < first; ++seq) {
            // Thirty frames fill the window, which releases them together.
            if (row.throughWindow) {
                rig.decoder->onFrameExtracted(codedFrame(seq, seq == 0 ? 2 : 1));
            } else {
                rig.queue(codedFrame(seq, 2));
            }
        }
        // The display keeps up, so that the queues run dry after the last frame.
        for (int ms = 0; ms < 3000 && rig.calls.size() < first; ++ms) {
            rig.runFor(Millis{1});
            (void)rig.shownSeqs();
        }
        ASSERT_EQ(rig.calls.size(), first);
        const Millis last = rig.calls.back().at;
        rig.runFor(last + row.comesAfter - rig.loop->manualClock().now());
        if (row.throughWindow) {
            rig.decoder->onFrameExtracted(codedFrame(first));
            rig.runFor(Millis{67});
            rig.decoder->onFrameExtracted(codedFrame(first + 1));
        } else {
            rig.queue(codedFrame(first));
        }
        rig.runFor(Millis{200});
        ASSERT_GT(rig.calls.size(), first);
        EXPECT_EQ(rig.calls[first].at - last, row.decodedAfter);
    }
}

TEST(VideoDecoder, TheFirstFiftyFramesAfterAStartAreDecodedButNotShown) {
    DecoderRig rig;
    rig.startWithCodec(/*discard=*/true);
    for (std::uint32_t seq = 0; seq < 60; ++seq) {
        rig.queue(codedFrame(seq, seq == 0 ? 2 : 1));
    }
    rig.runFor(Millis{2000});
    ASSERT_EQ(rig.calls.size(), 60u);
    for (std::uint32_t i = 0; i < 60; ++i) {
        EXPECT_EQ(rig.calls[i].discard, i < 50) << i;
    }
    const auto shown = rig.shownSeqs();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 50u);
    EXPECT_EQ(shown.size(), 10u);
}

TEST(VideoDecoder, WithASyncTimeStampFramesMoreThanASecondBehindItAreNotShown) {
    DecoderRig rig;
    rig.display.syncTimestamp = 3000;
    rig.startWithCodec(/*discard=*/true);
    // Time stamps 0, 66, ... 1980 lie more than a second behind 3000; 2046 does not.
    for (std::uint32_t seq = 0; seq < 40; ++seq) {
        rig.queue(codedFrame(seq, seq == 0 ? 2 : 1));
    }
    rig.runFor(Millis{3000});
    const auto shown = rig.shownSeqs();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 31u);
    EXPECT_EQ(shown.size(), 9u);
}

// A display that does not keep up holds every pooled picture: the frames decoded meanwhile are
// counted as dropped, not given new memory, and showing resumes once the display lets go.
TEST(VideoDecoder, FramesFindingEveryPooledPictureHeldAreDroppedAndCounted) {
    DecoderRig rig(3);
    rig.startWithCodec();
    rig.decoder->setAcc_status(3);
    for (std::uint32_t seq = 0; seq < 6; ++seq) {
        rig.queue(codedFrame(seq, seq == 0 ? 2 : 1));
    }
    rig.runFor(Millis{500});
    EXPECT_EQ(rig.calls.size(), 6u);
    EXPECT_EQ(rig.decoder->getBufferedFrameCount(), 3u);
    auto c = rig.decoder->counters();
    EXPECT_EQ(c.pictures, 3u);
    EXPECT_EQ(c.poolDropped, 3u);
    EXPECT_EQ(c.noPicture, 0u);

    EXPECT_EQ(rig.shownSeqs(), (std::vector<std::uint32_t>{0, 1, 2}));
    for (std::uint32_t seq = 6; seq < 8; ++seq) {
        rig.queue(codedFrame(seq));
    }
    rig.runFor(Millis{500});
    EXPECT_EQ(rig.shownSeqs(), (std::vector<std::uint32_t>{6, 7}));
    c = rig.decoder->counters();
    EXPECT_EQ(c.pictures, 5u);
    EXPECT_EQ(c.poolDropped, 3u);
}

TEST(VideoDecoder, OpeningACodecMakesThePoolAtTheAnnouncedSizeWithinTheCodecsBound) {
    struct Row {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::size_t madeAtOpening;
    };
    for (const Row& row :
         {Row{"within the bound", 320, 240, 4}, Row{"more than the bytes made ahead", 1920, 1080, 2},
          Row{"more pixels than the bound", 2048, 1080, 0}, Row{"a side beyond the bound", 4100, 240, 0}}) {
        DecoderRig rig(4);
        rig.bound = PictureBound{};
        ASSERT_TRUE(rig.decoder->start());
        rig.decoder->enableDiscard(false);
        rig.loop->runUntilIdle();
        ASSERT_TRUE(rig.decoder->onMetaPrepared(metadata(row.width, row.height)));
        rig.loop->runUntilIdle();
        EXPECT_EQ(rig.decoder->counters().made, row.madeAtOpening) << row.name;

        // A play that falls behind and catches up again makes no picture beyond the pool.
        rig.decoder->setAcc_status(3);
        for (std::uint32_t seq = 0; seq < 12; ++seq) {
            rig.queue(codedFrame(seq, seq == 0 ? 2 : 1));
            rig.runFor(Millis{30});
            if (seq % 4 == 3) {
                (void)rig.shownSeqs();
            }
        }
        const auto c = rig.decoder->counters();
        EXPECT_EQ(c.pictures, 12u) << row.name;
        EXPECT_EQ(c.made, 4u) << row.name;
    }
}

TEST(VideoDecoder, AfterAGapFramesAreSkippedUpToTheNextKeyFrame) {
    struct Row {
        const char* name;
        bool check;
        std::vector<std::pair<std::uint32_t, std::int32_t>> frames;
        std::vector<std::uint32_t> decoded;
    };
    const Row rows[] = {
        {"gap then three non-key frames",
         true,
         {{0, 2}, {1, 1}, {2, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 2}, {9, 1}},
         {0, 1, 2, 8, 9}},
        {"check off", false, {{0, 2}, {1, 1}, {5, 1}, {6, 1}}, {0, 1, 5, 6}},
        {"first frame after start not numbered 0", true, {{10, 1}, {11, 1}, {12, 2}, {13, 1}}, {12, 13}},
        {"gap ending at a key frame", true, {{0, 2}, {1, 1}, {4, 2}, {5, 1}}, {0, 1, 4, 5}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DecoderRig rig;
        rig.startWithCodec();
        rig.decoder->setEnable_ignores_check(row.check);
        for (const auto& [seq, type] : row.frames) {
            rig.queue(codedFrame(seq, type));
        }
        rig.runFor(Millis{2000});
        EXPECT_EQ(rig.decodedSeqs(), row.decoded);
    }
}

TEST(VideoDecoder, AFillRequestStandingThreeStepsAsksTheDisplayToFlush) {
    DecoderRig rig;
    rig.startWithCodec();
    // Thirty frames fill the window and leave in one batch; 31 then waits behind the missing 30.
    for (std::uint32_t seq = 0; seq < 30; ++seq) {
        rig.decoder->onFrameExtracted(codedFrame(seq, seq == 0 ? 2 : 1));
    }
    rig.decoder->onFrameExtracted(codedFrame(31));
    EXPECT_EQ(rig.decoder->getFrameCount(), 31u);
    rig.runFor(Millis{30 * 67});
    (void)rig.shownSeqs();
    EXPECT_TRUE(rig.display.events == std::vector<std::string>{"prepared"});

    // Starved: the display taking the pictures wakes the decoder, which sets the fill request; once
    // it has stood three steps (30 ms each) the display is asked to flush, and again every fourth
    // step while it stands. The flush that comes back through the download cannot release 31
    // ahead of 30.
    std::vector<int> flushSteps;
    for (int step = 1; step <= 12; ++step) {
        const auto before = rig.display.events.size();
        rig.runFor(Millis{30});
        if (rig.display.events.size() != before) {
            EXPECT_EQ(rig.display.events.back(), "flush");
            flushSteps.push_back(step);
            rig.decoder->onFlush();
        }
    }
    ASSERT_EQ(flushSteps.size(), 3u);
    EXPECT_EQ(flushSteps[1] - flushSteps[0], 4);
    EXPECT_EQ(flushSteps[2] - flushSteps[1], 4);
    EXPECT_TRUE(rig.decoder->encodedQueue().count() == 0);
}

TEST(VideoDecoder, NewMetadataClosesAndReopensTheCodecEmptyingTheQueues) {
    DecoderRig rig;
    rig.startWithCodec();
    rig.decoder->setExitCode(7);
    for (std::uint32_t seq = 0; seq < 30; ++seq) {
        rig.decoder->onFrameExtracted(codedFrame(seq, seq == 0 ? 2 : 1));
    }
    rig.runFor(Millis{200});
    ASSERT_GT(rig.decoder->getBufferedFrameCount(), 0u);
    ASSERT_GT(rig.decoder->encodedQueue().count(), 0u);

    const auto meta = metadata(640, 360);
    ASSERT_TRUE(rig.decoder->onMetaPrepared(meta));
    EXPECT_EQ(rig.opened, 2);
    EXPECT_EQ(rig.display.events, (std::vector<std::string>{"prepared", "completed 7", "prepared"}));
    EXPECT_EQ(rig.decoder->getFrameCount(), 0u);
    EXPECT_EQ(rig.decoder->video_size().width, 640);
    EXPECT_EQ(rig.decoder->output_size().height, 360);

    // The window waits for a key frame again.
    rig.decoder->onFrameExtracted(codedFrame(30));
    EXPECT_EQ(rig.decoder->getFrameCount(), 0u);
    rig.decoder->onFrameExtracted(codedFrame(31, 2));
    EXPECT_EQ(rig.decoder->getFrameCount(), 1u);
}

TEST(VideoDecoder, ACodecThatDoesNotOpenTakesNoFrames) {
    DecoderRig rig;
    rig.codecOpens = false;
    rig.startWithCodec();
    EXPECT_FALSE(rig.decoder->hasCodec());
    EXPECT_TRUE(rig.display.events.empty());
    rig.decoder->onFrameExtracted(codedFrame(0, 2));
    EXPECT_EQ(rig.decoder->getFrameCount(), 0u);
    // The display size stays the output size until a codec opens.
    EXPECT_EQ(rig.decoder->output_size().width, 640);
}

TEST(VideoDecoder, StartTwiceIsRefusedAndStopClosesWithTheExitCode) {
    DecoderRig rig;
    rig.startWithCodec();
    EXPECT_FALSE(rig.decoder->start());
    rig.decoder->setExitCode(-5);
    rig.queue(codedFrame(0, 2));
    rig.decoder->stop();
    EXPECT_EQ(rig.display.events, (std::vector<std::string>{"prepared", "completed -5"}));
    EXPECT_EQ(rig.decoder->getFrameCount(), 0u);
    // Nothing is scheduled any more, and metadata after the stop opens nothing.
    rig.runFor(Millis{500});
    EXPECT_TRUE(rig.calls.empty());
    const auto meta = metadata();
    (void)rig.decoder->onMetaPrepared(meta);
    EXPECT_EQ(rig.opened, 1);
    // A new start decodes again.
    rig.startWithCodec();
    rig.queue(codedFrame(0, 2));
    rig.runFor(Millis{100});
    EXPECT_EQ(rig.decodedSeqs(), std::vector<std::uint32_t>{0});
}

// Each decode takes longer than the fast pace leaves it, so every step starts the next at once.
// What comes to the decoder's loop meanwhile (a stop's close, the codec opening the download waits
// for) runs after the step under way, not once every queued frame is decoded. The second decode
// holds its thread until the test has posted.
TEST(VideoDecoder, BehindItsPaceItLetsWorkPostedToItsLoopInAfterTheStepUnderWay) {
    struct HeldCodec : FrameCodec {
        platform::ManualClock* clock = nullptr;
        std::atomic<int>* decoded = nullptr;
        std::promise<void>* secondBegan = nullptr;
        std::shared_future<void> posted;
        std::shared_ptr<VideoImage> decodeFrame(const VideoFrame& frame, PicturePool* pool) override {
            if (++*decoded == 2) {
                secondBegan->set_value();
                (void)posted.wait_for(peers::kEventDeadline);
            }
            clock->advance(Millis{20});
            auto picture = pool != nullptr ? pool->acquire(1, 1) : nullptr;
            if (picture) {
                picture->seq = frame.seq;
            }
            return picture;
        }
    };
    RecordingDisplay display;
    platform::ManualClock clock;
    std::atomic<int> decoded{0};
    std::promise<void> secondBegan;
    std::promise<void> posted;
    auto loop = VideoDecoder::makeDecodeLoop();
    VideoDecoder decoder(
        &display, loop,
        [&](const StreamMetadata&) -> std::unique_ptr<FrameCodec> {
            auto codec = std::make_unique<HeldCodec>();
            codec->clock = &clock;
            codec->decoded = &decoded;
            codec->secondBegan = &secondBegan;
            codec->posted = posted.get_future().share();
            return codec;
        },
        clock);
    ASSERT_TRUE(decoder.start());
    decoder.enableDiscard(false);
    decoder.setAcc_status(3);
    const auto meta = metadata();
    ASSERT_TRUE(decoder.onMetaPrepared(meta));
    constexpr std::uint32_t kFrames = 40;
    for (std::uint32_t seq = 0; seq < kFrames; ++seq) {
        ASSERT_TRUE(decoder.encodedQueue().offer(codedFrame(seq, seq == 0 ? 2 : 1)));
    }
    ASSERT_EQ(secondBegan.get_future().wait_for(peers::kEventDeadline), std::future_status::ready);
    std::atomic<int> decodedWhenPostedRan{-1};
    loop->post([&] { decodedWhenPostedRan = decoded.load(); });
    posted.set_value();
    ASSERT_TRUE(loop->postAndWait([] {}));
    EXPECT_EQ(decodedWhenPostedRan.load(), 2);
    decoder.stop();
}

// The decoder waits in a push on a full picture queue that nobody drains, while the download
// waits for it to open a new codec: the stop must end both.
TEST(VideoDecoder, StopEndsAPushBlockedOnAFullPictureQueueAndAWaitingMetadata) {
    RecordingDisplay display;
    std::vector<DecodeCall> calls;
    VideoDecoder decoder(&display, VideoDecoder::makeDecodeLoop(),
                         [&](const StreamMetadata&) -> std::unique_ptr<FrameCodec> {
                             auto codec = std::make_unique<FakeCodec>();
                             codec->calls = &calls;
                             codec->clock = nullptr;
                             return codec;
                         });
    ASSERT_TRUE(decoder.start());
    decoder.enableDiscard(false);
    decoder.setAcc_status(3);
    const auto meta = metadata();
    ASSERT_TRUE(decoder.onMetaPrepared(meta));
    for (std::uint32_t seq = 0; seq < 60; ++seq) {
        ASSERT_TRUE(decoder.encodedQueue().offer(codedFrame(seq, seq == 0 ? 2 : 1)));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (decoder.getBufferedFrameCount() < VideoDecoder::kPictureCapacity &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(decoder.getBufferedFrameCount(), VideoDecoder::kPictureCapacity);

    std::thread download([&] { (void)decoder.onMetaPrepared(meta); });
    decoder.stop();
    download.join();
    EXPECT_EQ(decoder.getFrameCount(), 0u);
}

}  // namespace
}  // namespace video
