/*
 * Checks how video playback is kept in step with the voice, from comparing two timestamps up to
 * the periodic tick. SyncAudioVideo reads the picture time from its target, asks the voice for the
 * audio time, then sets the target's pace, passes it the signed difference and may call the voice
 * again. VideoSpeedAnalysis estimates the time between frames and shortens it while the audio
 * leads. The fakes hold the inputs and record the calls, so each decision can be read off without
 * real sound or pictures.
 */
#include "video/SyncAudioVideo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ManualLoop.h"

namespace video::synctest {
namespace {

using platform::Millis;

TEST(SyncAudioVideoUtil, ComparesAcrossTheWrapOfTheClock) {
    struct Row {
        const char* name;
        std::uint32_t a, b;
        bool same, early, future, invalid, show;
    };
    // The words in the names describe a relative to b. Up to 100 ms behind counts as the same time
    // and up to 2000 behind may still be shown, while 1 to 100 ahead matches no test at all. More
    // than 180000 ahead is invalid and still counts as future. Differences survive the 32-bit
    // wrap: 0xFFFFFFF6 is 10 below 2^32, so 40 is 50 ms later.
    const Row rows[] = {
        {"equal", 5000, 5000, true, false, false, false, true},
        {"100 behind", 4900, 5000, true, false, false, false, true},
        {"101 behind", 4899, 5000, false, true, false, false, true},
        {"2000 behind", 3000, 5000, false, true, false, false, true},
        {"2001 behind", 2999, 5000, false, true, false, false, false},
        {"1 ahead", 5001, 5000, false, false, false, false, false},
        {"100 ahead", 5100, 5000, false, false, false, false, false},
        {"101 ahead", 5101, 5000, false, false, true, false, false},
        {"180000 ahead", 185000, 5000, false, false, true, false, false},
        {"180001 ahead", 185001, 5000, false, false, true, true, false},
        {"just past the wrap, 50 behind", 0xFFFFFFF6u, 40, true, false, false, false, true},
        {"past the wrap, 150 ahead", 100, 0xFFFFFFF6u, false, false, true, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(SyncAudioVideoUtil::IsInSameTime(r.a, r.b), r.same);
        EXPECT_EQ(SyncAudioVideoUtil::IsInEarlyTime(r.a, r.b), r.early);
        EXPECT_EQ(SyncAudioVideoUtil::IsInFutureTime(r.a, r.b), r.future);
        EXPECT_EQ(SyncAudioVideoUtil::IsInvalidTime(r.a, r.b), r.invalid);
        EXPECT_EQ(SyncAudioVideoUtil::IsInShowTime(r.a, r.b), r.show);
    }
}

TEST(VideoSpeedAnalysis, SamplesFollowTheIntervalPerFrame) {
    {
        SCOPED_TRACE("10 and 11 at 1000 and 1040");
        VideoSpeedAnalysis est;
        est.addSampleInterval(67, 10);
        EXPECT_FLOAT_EQ(est.speed(), 0.067F);
        est.addSampleInterval(1040 - 1000, 11);
        // Halfway between the estimate and the new interval: (0.067 + 0.04) / 2 = 0.0535.
        EXPECT_FLOAT_EQ(est.speed(), 0.0535F);
        EXPECT_EQ(est.lastSeq(), 11);
    }
    {
        SCOPED_TRACE("10 to 13 in 120 ms");
        VideoSpeedAnalysis est;
        est.addSampleInterval(67, 10);
        // The time is shared among the frames it spans, 120 ms / 3 = 40 ms, so missing numbers
        // don't pass for slow playback.
        est.addSampleInterval(120, 13);
        EXPECT_FLOAT_EQ(est.speed(), (0.067F + 0.04F) / 2);
        EXPECT_EQ(est.lastSeq(), 13);
    }
    struct Reset {
        const char* name;
        std::int32_t seq;
    };
    // A number that does not advance, or jumps by 100 or more, discards the estimate and sets the
    // last number to 0. Here 111 - 11 is exactly 100.
    for (const auto& r : {Reset{"same number", 11}, Reset{"backwards", 5}, Reset{"100 ahead", 111},
                          Reset{"far ahead", 100000}}) {
        SCOPED_TRACE(r.name);
        VideoSpeedAnalysis est;
        est.addSampleInterval(67, 10);
        est.addSampleInterval(20, 11);
        // Makes sure the estimate has moved away from 0.067, or the return to it would prove
        // nothing.
        ASSERT_NE(est.speed(), 0.067F);
        est.addSampleInterval(40, r.seq);
        EXPECT_FLOAT_EQ(est.speed(), 0.067F);
        EXPECT_EQ(est.lastSeq(), 0);
    }
    {
        SCOPED_TRACE("99 ahead is a gap");
        VideoSpeedAnalysis est;
        est.addSampleInterval(67, 1);
        // 3960 ms over 99 frames is again 40 ms each; one more frame in the jump would reset.
        est.addSampleInterval(99 * 40, 100);
        EXPECT_FLOAT_EQ(est.speed(), (0.067F + 0.04F) / 2);
    }
}

TEST(VideoSpeedAnalysis, EqualOrBackwardTimeStampsLeaveTheEstimateAndTheIntervalStaysBounded) {
    VideoSpeedAnalysis est;
    est.addSampleInterval(67, 1);
    for (std::int32_t seq = 2; seq < 40; ++seq) {
        // Unusable intervals still advance the last number, which ends at 39, so the next sample
        // counts as one frame.
        est.addSampleInterval(seq % 2 == 0 ? 0 : -40, seq);
    }
    EXPECT_FLOAT_EQ(est.speed(), 0.067F);
    EXPECT_EQ(est.lastSeq(), 39);

    // Intervals of a millisecond bring the estimate near zero; the display still waits 10 ms.
    for (std::int32_t seq = 40; seq < 80; ++seq) {
        est.addSampleInterval(1, seq);
    }
    ASSERT_LT(est.speed(), 0.01F);
    for (const std::int32_t lead : {0, 50, 150, 5000, -5000}) {
        SCOPED_TRACE(lead);
        const float answer = est.getCurrentSpeed(0, 0, lead);
        EXPECT_GE(answer, VideoSpeedAnalysis::kMinSpeed);
        EXPECT_LE(answer, VideoSpeedAnalysis::kMaxSpeed);
    }

    VideoSpeedAnalysis slow;
    slow.addSampleInterval(67, 1);
    // The estimate rises to about 30 s, and the limit is applied to the answer.
    slow.addSampleInterval(60000, 2);
    EXPECT_FLOAT_EQ(slow.getCurrentSpeed(0, 0, 0), VideoSpeedAnalysis::kMaxSpeed);
}

TEST(VideoSpeedAnalysis, TheAudioLeadShortensTheInterval) {
    struct Step {
        std::int32_t held;
        std::int32_t lead;
        float answer;
        bool ultra;
    };
    const float s = 0.067F;
    // At 0.067 s the catch-up limit is 30000 / 57 = 526.3 ms.
    const std::vector<Step> steps = {
        {0, 0, s, false},
        {0, 99, s, false},
        {0, -3000, s, false},
        {0, 100, s - 0.01F, false},
        {0, 526, s - 0.01F, false},
        {0, 527, 0.02F, true},
        {0, 300, 0.02F, true},  // catch-up holds
        {0, 0, s, true},        // no difference: the estimate, catch-up untouched
        {0, 100, 0.02F, true},
        {0, 99, s, false},  // below 100: catch-up ends
        {0, 300, s - 0.01F, false},
        {41, -500, 0.02F, true},  // 41 held: catch-up whatever the difference
        {41, 0, 0.02F, true},
        {40, 200, 0.02F, true},
        {40, 50, s, false},
    };
    VideoSpeedAnalysis est;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(est.getCurrentSpeed(7, steps[i].held, steps[i].lead), steps[i].answer);
        EXPECT_EQ(est.isUltraAcc(), steps[i].ultra);
    }
}

struct FakeVoice : VoiceSync {
    std::uint32_t audio = 0;
    std::vector<std::string> calls;
    std::uint32_t syncInvoke(std::uint32_t uin, std::uint32_t v) override {
        // Logged in the same list as the other calls, so the tests can check that asking for the
        // audio time comes first.
        calls.push_back("sync " + std::to_string(uin) + " " + std::to_string(v));
        return audio;
    }
    void notifyAudioPlay(std::uint32_t uin, std::uint32_t v) override {
        calls.push_back("notify " + std::to_string(uin) + " " + std::to_string(v));
    }
    void setClearAudioData(std::uint32_t uin, std::int32_t ms) override {
        calls.push_back("clear " + std::to_string(uin) + " " + std::to_string(ms));
    }
};

struct FakeTarget : SyncTarget {
    FakeVoice* voice = nullptr;
    std::uint32_t video = 0;
    std::int32_t held = 0;
    // Optional, because pace 0 is a real answer and has to differ from a pace that was never set.
    std::optional<std::int32_t> status;
    std::optional<std::int32_t> speedDiff;
    std::uint32_t getUin() const override { return 777; }
    bool getCurrentFrameTime(std::uint32_t& ts) override {
        ts = video;
        return true;
    }
    std::int32_t getFrameCount() override { return held; }
    void setActTime(std::int32_t s) override { status = s; }
    void analysisSpeed(std::int32_t diff) override { speedDiff = diff; }
    VoiceSync* voiceSync() override { return voice; }
};

TEST(SyncAudioVideo, EachTickSteersPaceVoiceAndInterval) {
    struct Row {
        const char* name;
        std::uint32_t a, v;
        std::int32_t held;
        std::optional<std::int32_t> status;
        std::vector<std::string> voiceAfterSync;
        bool intervalSet;
    };
    const std::uint32_t v = 500000;
    // With either time at 0 no difference is passed on. Video behind by 101 to 180000 gives pace 3
    // without a notify. Video ahead by 150 gives pace 0, and the voice is told to clear those 150
    // ms only when more than 20 frames are held. From 1 to 100 ahead nothing is done beyond
    // passing on the difference, even with 50 frames held.
    const std::vector<Row> rows = {
        {"no audio", 0, v, 0, 1, {"notify 777 500000"}, false},
        {"no picture", 1234, 0, 0, 1, {"notify 777 0"}, false},
        {"audio far ahead", v + 180001, v, 0, std::nullopt, {"notify 777 500000"}, true},
        {"audio 180000 ahead is behind", v + 180000, v, 0, 3, {}, true},
        {"video far ahead", v - 180001, v, 0, 1, {"notify 777 500000"}, true},
        {"video 150 behind", v + 150, v, 0, 3, {}, true},
        {"video 101 behind", v + 101, v, 0, 3, {}, true},
        {"video 150 ahead, 25 held", v - 150, v, 25, 0, {"clear 777 150"}, true},
        {"video 150 ahead, 21 held", v - 150, v, 21, 0, {"clear 777 150"}, true},
        {"video 150 ahead, 20 held", v - 150, v, 20, 0, {}, true},
        {"video 100 behind", v + 100, v, 0, 0, {"notify 777 500000"}, true},
        {"same time", v, v, 0, 0, {"notify 777 500000"}, true},
        {"video 1 ahead", v - 1, v, 50, std::nullopt, {}, true},
        {"video 100 ahead", v - 100, v, 50, std::nullopt, {}, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FakeVoice voice;
        voice.audio = r.a;
        FakeTarget target;
        target.voice = &voice;
        target.video = r.v;
        target.held = r.held;
        SyncAudioVideo sync(target);
        sync.tick();
        ASSERT_FALSE(voice.calls.empty());
        EXPECT_EQ(voice.calls.front(), "sync 777 " + std::to_string(r.v));
        EXPECT_EQ(std::vector<std::string>(voice.calls.begin() + 1, voice.calls.end()), r.voiceAfterSync);
        EXPECT_EQ(target.status, r.status);
        if (r.intervalSet) {
            // The unsigned difference wraps when the video leads, and the conversion makes it
            // negative: v - 150 gives -150. Positive means the audio leads.
            EXPECT_EQ(target.speedDiff, static_cast<std::int32_t>(r.a - r.v));
            EXPECT_EQ(sync.audioTimestamp(), r.a);
        } else {
            EXPECT_FALSE(target.speedDiff.has_value());
        }
    }
}

TEST(SyncAudioVideo, WithoutAVoiceSessionThePaceIsSlow) {
    FakeTarget target;
    target.video = 4000;
    SyncAudioVideo sync(target);
    sync.tick();
    EXPECT_EQ(target.status, kPaceSlow);
    // Without a voice there is no audio time to compare with, so no difference reaches the target.
    EXPECT_FALSE(target.speedDiff.has_value());
}

TEST(SyncAudioVideo, TicksEveryQuarterSecondOnItsLoopUntilStopped) {
    platform::ManualLoop loop;
    FakeVoice voice;
    FakeTarget target;
    target.voice = &voice;
    SyncAudioVideo sync(target);
    sync.startSync(loop);
    loop.advance(Millis{249});
    EXPECT_TRUE(voice.calls.empty());
    loop.advance(Millis{1});
    // Both times are 0 in the fakes, so each tick makes exactly two calls.
    EXPECT_EQ(voice.calls.size(), 2u);  // sync and notify
    sync.startSync(loop);               // starts over, one timer
    loop.advance(Millis{500});
    // Two ticks in 500 ms add four calls to the first two. A second timer left running would have
    // made it ten.
    EXPECT_EQ(voice.calls.size(), 6u);
    sync.stopSync();
    EXPECT_FALSE(sync.isRunning());
    loop.advance(Millis{1000});
    EXPECT_EQ(voice.calls.size(), 6u);
}

}  // namespace
}  // namespace video::synctest
