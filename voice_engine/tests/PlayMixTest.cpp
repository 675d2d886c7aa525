/*
 * Checks the byte ring on its own and then the play mixer that keeps such a ring for each of four
 * channels. The mixer tests choose a channel, push decoded frames through Process, which stores
 * them in that channel's ring and may convert them or change the mixer's format, and call MixEnd
 * to send the summed whole frames to the rig's sink. Channel, format, conversion count and held
 * buffer persist between calls, so table tests reset the mixer before each case. Ring fills are in
 * bytes, and a 20 ms frame is 640 bytes at 16 kHz mono and 3840 at 48 kHz stereo.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "AudioProcess/libAudioDsp/RingBuf.h"
#include "GraphNodeRig.h"
#include "framework/PlayMix.h"

namespace {

using audioutil::CRingBuf;
using graphrig::ConstantFrame;
using graphrig::Notice;
using graphrig::SamplesOf;

// ---- CRingBuf ----

// One transfer on a ring: a push or a pop of n bytes and what it must return.
struct RingOp {
    bool push;
    std::int32_t n;
    // The byte count actually moved, which may be less than n, or -1 for a refused transfer.
    int result;
};

// A push or pop moves as much as it can and returns that count. With capacity 100, pushing 80 and
// popping 60 leaves 20 bytes at offset 60; a push of 50 then puts 20 bytes at the end and 30 at
// the start, for a fill of 70. Requests that are negative or larger than the whole ring return -1
// and move nothing.
TEST(RingBuf, TransfersStoreWhatFitsAndTakeWhatThereIs) {
    struct Case {
        const char* name;
        std::int32_t capacity;
        std::vector<RingOp> ops;
        // A ring created with capacity 0 reports -1 here rather than 0, which sets it apart from
        // an empty ring.
        std::int32_t fill;
    };
    const Case cases[] = {
        {"a push into an empty ring stores everything", 160, {{true, 100, 100}}, 100},
        {"a push of 100 bytes with 60 free stores 60", 160, {{true, 100, 100}, {true, 100, 60}}, 160},
        {"a pop of 200 bytes from 50 held returns 50", 19200, {{true, 50, 50}, {false, 200, 50}}, 0},
        {"a push past the end wraps to the start",
         100,
         {{true, 80, 80}, {false, 60, 60}, {true, 50, 50}},
         70},
        {"a pop across the end returns every byte",
         100,
         {{true, 80, 80}, {false, 60, 60}, {true, 50, 50}, {false, 70, 70}},
         0},
        {"a wrapped full ring takes nothing more",
         100,
         {{true, 80, 80}, {false, 60, 60}, {true, 80, 80}, {true, 1, 0}},
         100},
        {"an emptied ring at its end starts again at 0",
         100,
         {{true, 100, 100}, {false, 100, 100}, {true, 30, 30}, {false, 30, 30}},
         0},
        {"a transfer above the capacity is refused", 100, {{true, 101, -1}, {false, 101, -1}}, 0},
        {"a negative count is refused", 100, {{true, -1, -1}, {false, -1, -1}}, 0},
        {"a ring without room is not valid", 0, {{true, 1, -1}, {false, 1, -1}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRingBuf ring(c.capacity);
        // Bytes count up across pushes; pops must see the same sequence in order.
        std::uint8_t nextIn = 0;
        std::uint8_t nextOut = 0;
        for (const RingOp& op : c.ops) {
            // A negative count would make a huge vector size, so it is raised to 0 for the storage
            // while the ring still gets the original value.
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(op.n, 0)));
            if (op.push) {
                for (std::uint8_t& b : bytes) {
                    b = nextIn++;
                }
                const int stored = ring.Push(bytes.data(), op.n);
                ASSERT_EQ(stored, op.result);
                // Bytes that did not fit are lost: the count restarts after what was stored.
                nextIn = static_cast<std::uint8_t>(nextIn - op.n + std::max(stored, 0));
            } else {
                ASSERT_EQ(ring.Pop(bytes.data(), op.n), op.result);
                // A refused pop has the result -1, so the loop compares nothing.
                for (int i = 0; i < op.result; ++i) {
                    ASSERT_EQ(bytes[static_cast<std::size_t>(i)], nextOut++) << "byte " << i;
                }
            }
        }
        EXPECT_EQ(ring.GetFill(), c.fill);
    }
}

TEST(RingBuf, ResetEmptiesAndZeroes) {
    CRingBuf ring(64);
    const std::vector<std::uint8_t> bytes(48, 0xAB);
    ASSERT_EQ(ring.Push(bytes.data(), 48), 48);
    // Leaves 8 bytes at offset 40, so the next push of 48 fills the 16 bytes up to the end and
    // puts 32 at the start. The reset is thus tried on a wrapped ring.
    ASSERT_EQ(ring.Pop(std::vector<std::uint8_t>(40).data(), 40), 40);
    ASSERT_EQ(ring.Push(bytes.data(), 48), 48);  // wrapped
    ring.Reset();
    EXPECT_EQ(ring.GetFill(), 0);
    // A push of 0 bytes is valid even with a null pointer and returns 0, not -1.
    ASSERT_EQ(ring.Push(nullptr, 0), 0);
    std::vector<std::uint8_t> out(64, 0xFF);
    // 64 is the full capacity, so the request is allowed, and the result 0 shows that the ring is
    // empty.
    EXPECT_EQ(ring.Pop(out.data(), 64), 0);
}

// ---- CPlayMix ----

// A frame pushed into one channel: format, length and the value of every sample.
struct Push {
    int channel;
    std::int32_t rate;
    std::int32_t channels;
    // Length in bytes, not samples: 640 bytes are 320 mono samples, because a sample has 16 bits.
    int bytes;
    std::int16_t sample;
};

class PlayMixTest : public testing::Test {
protected:
    int PushFrame(const Push& p) {
        // Process stores into the channel chosen last, so the choice has to come first. It stays
        // in force after the call, which later checks in the tests rely on.
        mixer().SetCurChannel(p.channel);
        return mixer().Process(ConstantFrame(p.rate, p.channels, p.bytes, p.sample).Get());
    }
    // The assertion leaves only this helper when it fails; the calling test goes on but is already
    // marked as failed.
    void PushAll(const std::vector<Push>& pushes) {
        for (const Push& p : pushes) {
            ASSERT_EQ(PushFrame(p), 0);
        }
    }
    std::array<std::int32_t, 4> Fills() {
        return {mixer().GetRingFill(0), mixer().GetRingFill(1), mixer().GetRingFill(2),
                mixer().GetRingFill(3)};
    }
    CPlayMix& mixer() { return rig.node; }

    graphrig::NodeRig<CPlayMix> rig;
};

// MixEnd sends as many frames as the channel with the fewest whole frames can give, counting only
// channels that hold data. Fills of 1280, 640 and 320 bytes hold 2, 1 and 0 frames, so nothing is
// mixed; 1920 and 640 hold 3 and 1, so one frame goes out and 1280 bytes stay.
TEST_F(PlayMixTest, MixesTheWholeFramesThatEveryChannelHolds) {
    // Opposite signs keep the mixing helper's sum plain, so each output holds one known value.
    struct Case {
        const char* name;
        std::vector<Push> pushes;
        std::vector<std::int16_t> outputs;  // the value of every sample of each mixed frame
        std::int32_t frameBytes;
        std::array<std::int32_t, 4> fills;
    };
    const Case cases[] = {
        {"two channels of one 16k frame each give one sum",
         {{0, 16000, 1, 640, 1000}, {1, 16000, 1, 640, -300}},
         {700},
         640,
         {0, 0, 0, 0}},
        {"fills of 1280, 640 and 320 bytes mix nothing",
         {{0, 16000, 1, 1280, 1}, {1, 16000, 1, 640, 1}, {2, 16000, 1, 320, 1}},
         {},
         640,
         {1280, 640, 320, 0}},
        {"a lone channel plays all its whole frames",
         {{2, 16000, 1, 1600, 500}},
         {500, 500},
         640,
         {0, 0, 320, 0}},
        {"the channel that holds more keeps the rest",
         {{0, 16000, 1, 1920, 100}, {3, 16000, 1, 640, -200}},
         {-100},
         640,
         {1280, 0, 0, 0}},
        {"48k stereo frames mix at their own frame size",
         {{0, 48000, 2, 3840, 1000}, {1, 48000, 2, 3840, -1}},
         {999},
         3840,
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset clears the mixer but not the sink's record, which is why the sink is cleared
        // on its own.
        mixer().Reset();
        rig.sink.seen.clear();
        PushAll(c.pushes);
        mixer().MixEnd();
        ASSERT_EQ(rig.sink.seen.size(), c.outputs.size());
        for (std::size_t i = 0; i < c.outputs.size(); ++i) {
            const codecnode::Seen& out = rig.sink.seen[i];
            EXPECT_EQ(out.bytes.size(), static_cast<std::size_t>(c.frameBytes));
            // Dividing by 2 turns bytes into samples. The whole frame is compared, so one wrong
            // sample anywhere fails the case.
            EXPECT_EQ(SamplesOf(out.bytes), std::vector<std::int16_t>(out.bytes.size() / 2, c.outputs[i]));
            EXPECT_EQ(out.flags, DBF_TSO);
            EXPECT_EQ(out.rate, mixer().GetSampleRate());
            EXPECT_EQ(out.channels, mixer().GetChannels());
        }
        EXPECT_EQ(Fills(), c.fills);
    }
}

// A pushed frame either changes the mixer's format, which empties all rings, or is converted to it
// and counted as a mismatch. A 640-byte frame at 16 kHz mono has 320 samples; brought to 48 kHz
// stereo that is 960 samples for each of 2 channels at 2 bytes, or 3840 bytes.
TEST_F(PlayMixTest, FollowsTheFormatOfTheDecodedStreams) {
    struct Case {
        const char* name;
        std::vector<Push> pushes;
        std::int32_t rate;
        std::int32_t channels;
        std::int32_t frameBytes;
        // Nothing calls MixEnd in this test, so the fills show what each push stored, after
        // conversion if there was one.
        std::array<std::int32_t, 4> fills;
        // Adopting a format leaves this at 0. The 12 kHz frame counts as 1 although its 480 bytes
        // are stored unconverted.
        int mismatches;
    };
    const Case cases[] = {
        {"a 48k stereo frame is adopted and empties the rings",
         {{0, 16000, 1, 640, 9}, {1, 48000, 2, 3840, 9}},
         48000,
         2,
         3840,
         {0, 3840, 0, 0},
         0},
        {"a 16k frame under a 48k stereo mixer is converted up",
         {{1, 48000, 2, 3840, 9}, {0, 16000, 1, 640, 9}},
         48000,
         2,
         3840,
         {3840, 3840, 0, 0},
         1},
        {"an 8k frame under the 16k mixer is converted up",
         {{0, 8000, 1, 320, 9}},
         16000,
         1,
         640,
         {640, 0, 0, 0},
         1},
        {"a 16k stereo frame under the 16k mono mixer loses a channel",
         {{0, 16000, 2, 1280, 9}},
         16000,
         1,
         640,
         {640, 0, 0, 0},
         1},
        {"a 32k frame is adopted", {{0, 32000, 1, 1280, 9}}, 32000, 1, 1280, {1280, 0, 0, 0}, 0},
        {"the same rate with another channel count is adopted",
         {{0, 48000, 2, 3840, 9}, {1, 48000, 1, 1920, 9}},
         48000,
         1,
         1920,
         {0, 1920, 0, 0},
         0},
        {"a 12 kHz frame cannot be converted and is kept as it came",
         {{0, 48000, 2, 3840, 9}, {1, 12000, 1, 480, 9}},
         48000,
         2,
         3840,
         {3840, 480, 0, 0},
         1},
        {"a 192k stereo frame would overflow the mixing scratch and is converted down",
         {{0, 192000, 2, 15360, 9}},
         16000,
         1,
         640,
         {640, 0, 0, 0},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mixer().Reset();
        PushAll(c.pushes);
        EXPECT_EQ(mixer().GetSampleRate(), c.rate);
        EXPECT_EQ(mixer().GetChannels(), c.channels);
        EXPECT_EQ(mixer().GetFrameSize(), c.frameBytes);
        EXPECT_EQ(Fills(), c.fills);
        EXPECT_EQ(mixer().GetMismatchCount(), c.mismatches);
        // The input rate is the rate the frame arrived with, so it can differ from the mixer's
        // rate after a conversion.
        EXPECT_EQ(mixer().GetInputRate(c.pushes.back().channel), c.pushes.back().rate);
    }
}

// The limit is more than 40 conversions without a matching frame between them: 40 keep 48 kHz, and
// the 41st brings the mixer back to 16 kHz mono with the count at 0. In the third case 60 frames
// are converted in all, but the matching frame in the middle restarts the count, so it ends at 30.
TEST_F(PlayMixTest, FallsBackToBaseFormatWhenConversionsDominate) {
    struct Case {
        const char* name;
        int convertedBefore;
        bool matchingFrameBetween;
        int convertedAfter;
        std::int32_t rate;
        int mismatches;
    };
    const Case cases[] = {
        {"41 converted frames in a row fall back to 16 kHz mono", 41, false, 0, 16000, 0},
        {"40 converted frames keep the format", 40, false, 0, 48000, 40},
        {"a frame in the mixer's format restarts the count", 30, true, 30, 48000, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mixer().Reset();
        // Moves the mixer to 48 kHz stereo, so that each 16 kHz frame after it needs converting.
        ASSERT_EQ(PushFrame({0, 48000, 2, 3840, 5}), 0);
        mixer().MixEnd();
        auto converted = [&](int count) {
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(PushFrame({1, 16000, 1, 640, 5}), 0);
                // Mixing after each push plays the converted frame out, so the rings do not grow
                // with the number of frames.
                mixer().MixEnd();
            }
        };
        converted(c.convertedBefore);
        if (c.matchingFrameBetween) {
            ASSERT_EQ(PushFrame({0, 48000, 2, 3840, 5}), 0);
            mixer().MixEnd();
        }
        converted(c.convertedAfter);
        EXPECT_EQ(mixer().GetSampleRate(), c.rate);
        EXPECT_EQ(mixer().GetMismatchCount(), c.mismatches);
        if (c.rate == CPlayMix::kBaseRate) {
            EXPECT_EQ(mixer().GetChannels(), 1);
            EXPECT_EQ(mixer().GetFrameSize(), 640);
            EXPECT_EQ(Fills(), (std::array<std::int32_t, 4>{0, 0, 0, 0}));
        }
    }
}

// The mixer keeps the first decoded buffer of a round and writes the mix into it, instead of
// taking a new one. The local references keep the buffers alive, so comparing addresses cannot
// match a new buffer that reuses old memory.
TEST_F(PlayMixTest, CarriesTheMixInTheFirstDecodedBuffer) {
    const CRefPtr<CDatBuf> first = ConstantFrame(16000, 1, 640, 10);
    const CRefPtr<CDatBuf> second = ConstantFrame(16000, 1, 640, -20);
    mixer().SetCurChannel(0);
    ASSERT_EQ(mixer().Process(first.Get()), 0);
    mixer().SetCurChannel(1);
    ASSERT_EQ(mixer().Process(second.Get()), 0);
    // The second push must not replace the buffer already held.
    EXPECT_EQ(mixer().GetHeldBuffer(), first.Get());

    mixer().MixEnd();
    ASSERT_EQ(rig.sink.seen.size(), 1U);
    EXPECT_EQ(rig.sink.seen[0].buffer, first.Get());
    EXPECT_EQ(SamplesOf(rig.sink.seen[0].bytes), std::vector<std::int16_t>(320, -10));
    // Once the mix is sent the mixer gives the buffer up, so the next round takes its first
    // decoded buffer again.
    EXPECT_EQ(mixer().GetHeldBuffer(), nullptr);

    // Two frames in one round: the held buffer carries the first, the mixer's own pool the second.
    const CRefPtr<CDatBuf> third = ConstantFrame(16000, 1, 1280, 7);
    mixer().SetCurChannel(0);
    ASSERT_EQ(mixer().Process(third.Get()), 0);
    mixer().MixEnd();
    ASSERT_EQ(rig.sink.seen.size(), 3U);
    EXPECT_EQ(rig.sink.seen[1].buffer, third.Get());
    EXPECT_NE(rig.sink.seen[2].buffer, third.Get());
    EXPECT_EQ(SamplesOf(rig.sink.seen[2].bytes), std::vector<std::int16_t>(320, 7));
}

TEST_F(PlayMixTest, MissingFramesFillSilenceOnlyForPlayingChannels) {
    // kFresh is a channel just reset, kPlayed one whose only frame has been mixed out, and
    // kHolding one whose frame is still in the ring. The first two both have an empty ring; what
    // separates them is that the mixer remembers the channel has played.
    enum class Before { kFresh, kPlayed, kHolding };
    struct Case {
        const char* name;
        Before before;
        bool nullBuffer;
        std::uint32_t flags;
        bool withData;
        // A missing buffer gives -1 even when it makes the mixer add a silent frame, so the result
        // alone does not tell whether the ring grew.
        int result;
        // 640 means one frame of silence was added, except in the kHolding case, where it is the
        // frame already there; adding silence on top would make it 1280.
        std::int32_t fill;
    };
    // The flags have an order: DBF_NOTNEED wins over DBF_PREFETCH, so a notice with both adds
    // nothing even on a playing channel. DBF_NODATA fills only where the channel has played, while
    // prefetch and silence fill a fresh channel too.
    const Case cases[] = {
        {"a missing frame of a silent channel adds nothing", Before::kFresh, true, 0, false, -1, 0},
        {"a missing frame of a playing channel adds a silent frame", Before::kPlayed, true, 0, false, -1,
         640},
        {"a prefetch notice fills", Before::kFresh, false, DBF_PREFETCH, false, 0, 640},
        {"the renderer's silence flag fills", Before::kFresh, false, DBF_SILENCE, false, 0, 640},
        {"an empty notice of a silent channel adds nothing", Before::kFresh, false, DBF_NODATA, false, 0, 0},
        {"an empty notice of a playing channel fills", Before::kPlayed, false, DBF_NODATA, false, 0, 640},
        {"a not-needed notice never fills", Before::kPlayed, false, DBF_NOTNEED | DBF_PREFETCH, false, 0, 0},
        {"a channel that still holds a frame gets no silence", Before::kHolding, false, DBF_PREFETCH, false,
         0, 640},
        {"an end of stream with bytes stores nothing", Before::kFresh, false, DBF_EOS, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mixer().Reset();
        if (c.before != Before::kFresh) {
            ASSERT_EQ(PushFrame({2, 16000, 1, 640, 3}), 0);
        }
        if (c.before == Before::kPlayed) {
            mixer().MixEnd();
        }
        // The channel is chosen again here because a kFresh case has pushed nothing that would
        // have selected it.
        mixer().SetCurChannel(2);
        CRefPtr<CDatBuf> buffer;
        if (!c.nullBuffer) {
            buffer = c.withData ? ConstantFrame(16000, 1, 640, 3) : Notice(c.flags);
            // A frame with data is built without the case's flags, so they are set here; this is
            // what turns the 640-byte frame into an end of stream.
            buffer->SetFlags(c.flags);
        }
        EXPECT_EQ(mixer().Process(buffer.Get()), c.result);
        EXPECT_EQ(mixer().GetRingFill(2), c.fill);
    }
}

// 320 bytes are half a 16 kHz frame, so the mixer asks for more; the second half makes 640 and it
// stops asking. The answer is for the current channel only, so moving to the empty channel 0 makes
// it true again.
TEST_F(PlayMixTest, AsksForDataWhileTheCurrentChannelHoldsLessThanAFrame) {
    ASSERT_EQ(PushFrame({1, 16000, 1, 320, 1}), 0);
    EXPECT_TRUE(mixer().IsNeedFillData());
    ASSERT_EQ(PushFrame({1, 16000, 1, 320, 1}), 0);
    EXPECT_FALSE(mixer().IsNeedFillData());
    mixer().SetCurChannel(0);
    EXPECT_TRUE(mixer().IsNeedFillData());

    // The threadsafe style runs the death test in a freshly started copy of the program instead of
    // a plain fork, which is the choice for programs that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    mixer().SetCurChannel(-1);
    // An invalid channel ends the process here, while Process with the same channel returns -1.
    // The crash happens in a child process, so the test itself goes on.
    EXPECT_DEATH((void)mixer().IsNeedFillData(), "");
    EXPECT_EQ(mixer().Process(ConstantFrame(16000, 1, 640, 1).Get()), -1);
}

TEST_F(PlayMixTest, ConvertsEachChannelWithItsOwnFilterState) {
    // The same 16-kHz talker under a 48-kHz mixer, once alone and once beside a silent talker on
    // another channel: a converter shared between channels would carry one talker's filter state
    // into the other's frames.
    auto run = [](bool withSilentTalker) {
        graphrig::NodeRig<CPlayMix> local;
        // One silent 48 kHz stereo frame on a channel that neither talker uses moves the mixer to
        // that format. Its own output is then cleared from the sink, so that only the talkers'
        // frames are compared.
        local.node.SetCurChannel(3);
        EXPECT_EQ(local.node.Process(ConstantFrame(48000, 2, 3840, 0).Get()), 0);
        local.node.MixEnd();
        local.sink.seen.clear();
        // With the silent talker each round converts two frames, 30 in all. That stays within the
        // 40 conversions after which the mixer would fall back to 16 kHz and change the output
        // format.
        for (int frame = 0; frame < 15; ++frame) {
            std::vector<std::int16_t> sine(320);
            for (std::size_t i = 0; i < sine.size(); ++i) {
                // Time runs on across frames, so the sine has no jump at a frame border and the
                // converter's filter sees one continuous signal.
                const double t = static_cast<double>(frame * 320 + static_cast<int>(i)) / 16000.0;
                sine[i] = static_cast<std::int16_t>(12000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * t));
            }
            local.node.SetCurChannel(0);
            // The lambda returns a vector, so the checks use EXPECT; ASSERT needs a function that
            // returns void.
            EXPECT_EQ(local.node.Process(graphrig::PcmFrame(16000, 1, sine).Get()), 0);
            if (withSilentTalker) {
                local.node.SetCurChannel(1);
                EXPECT_EQ(local.node.Process(ConstantFrame(16000, 1, 640, 0).Get()), 0);
            }
            local.node.MixEnd();
        }
        std::vector<std::int16_t> out;
        for (const codecnode::Seen& seen : local.sink.seen) {
            const std::vector<std::int16_t> samples = SamplesOf(seen.bytes);
            out.insert(out.end(), samples.begin(), samples.end());
        }
        return out;
    };
    const std::vector<std::int16_t> alone = run(false);
    // Each 320-sample input frame becomes 960 samples for each of 2 channels, 1920 in all. The
    // size is checked first so that two empty results cannot pass as equal.
    ASSERT_EQ(alone.size(), 15U * 1920U);
    // The silent talker adds only zeros to the sum, so the two runs must agree sample for sample.
    EXPECT_EQ(run(true), alone);
}

TEST_F(PlayMixTest, ResetReturnsToTheBaseFormatAndKeepsAnEmptiedCarrier) {
    ASSERT_EQ(PushFrame({0, 48000, 2, 3840, 4}), 0);
    // This frame is converted, so the mismatch count is above 0 before the reset and the later
    // check for 0 means something.
    ASSERT_EQ(PushFrame({1, 16000, 1, 640, 4}), 0);
    mixer().Reset();
    EXPECT_EQ(mixer().GetSampleRate(), 16000);
    EXPECT_EQ(mixer().GetChannels(), 1);
    EXPECT_EQ(mixer().GetFrameSize(), 640);
    EXPECT_EQ(mixer().GetMismatchCount(), 0);
    EXPECT_EQ(Fills(), (std::array<std::int32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(mixer().GetInputRate(0), 0);
    // The reset happens before any MixEnd, so the buffer from the first push is still held. It is
    // kept but emptied, unlike after a mix, when nothing is held.
    ASSERT_NE(mixer().GetHeldBuffer(), nullptr);
    EXPECT_EQ(mixer().GetHeldBuffer()->GetLen(), 0);
    // A reset channel is silent again: an empty notice adds nothing.
    mixer().SetCurChannel(0);
    ASSERT_EQ(mixer().Process(Notice(DBF_NODATA).Get()), 0);
    EXPECT_EQ(mixer().GetRingFill(0), 0);
}

TEST_F(PlayMixTest, PassesEachRecordOnToTheRendererOnce) {
    // The render thread hands each record to all four jitter chains, so the mixer sees it four
    // times; the renderer must act on it once, and on the next record again.
    const CRefPtr<CDatBuf> record = codecnode::MakeRecord(ENG_EVT_SET_VOLUME, "AudRndIOS", 100);
    for (int chain = 0; chain < 4; ++chain) {
        EXPECT_EQ(mixer().DoCmd(record.Get()), 0);
    }
    EXPECT_EQ(rig.sink.commands, 1);
    // EndCommand closes the round. The very same record is then passed on once more, so it is the
    // round and not the record's identity that decides what counts as a repeat.
    mixer().EndCommand();
    for (int chain = 0; chain < 4; ++chain) {
        EXPECT_EQ(mixer().DoCmd(record.Get()), 0);
    }
    EXPECT_EQ(rig.sink.commands, 2);
    // A buffer that is not a record gets -1, unlike a repeated record, which gets 0 although it is
    // not passed on either.
    EXPECT_EQ(mixer().DoCmd(ConstantFrame(16000, 1, 640, 0).Get()), -1);
    EXPECT_EQ(rig.sink.commands, 2);
}

}  // namespace
