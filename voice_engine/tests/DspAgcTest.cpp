// The legacy gain-control bindings and the gain-control stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "AudioProcess/libAgc/CAgc.h"
#include "AudioProcess/libAgc/CAgcEx.h"
#include "AudioProcess/libAgc/CAnlgAgc.h"
#include "AudioProcess/libAgc/LegacyAgc.h"
#include "AudioProcess/libAudioDsp/AudioDsp.h"
#include "DspTestSupport.h"

namespace {

using audiodsp::DspPtr;

TEST(DspLegacyAgc, DeclarationsMatchTheLibrary) {
    // The handle releases the library instance when the test ends, also when an ASSERT leaves
    // early.
    audiodsp::LegacyAgcHandle agc(WebRtcAgc_Create());
    ASSERT_NE(agc, nullptr);
    ASSERT_EQ(WebRtcAgc_Init(agc.get(), 0, 255, audiodsp::kAgcModeAdaptiveDigital, 8000), 0);
    WebRtcAgcConfig config{};
    ASSERT_EQ(WebRtcAgc_get_config(agc.get(), &config), 0);
    // The library's defaults read back field by field show the struct layout is the library's.
    EXPECT_EQ(config.targetLevelDbfs, 3);
    EXPECT_EQ(config.compressionGaindB, 9);
    EXPECT_EQ(config.limiterEnable, 1);
    // Values other than the defaults, so that reading them back shows the set call reached the
    // instance and not just that the defaults survived.
    config.targetLevelDbfs = 4;
    config.compressionGaindB = 40;
    ASSERT_EQ(WebRtcAgc_set_config(agc.get(), config), 0);
    WebRtcAgcConfig back{};
    ASSERT_EQ(WebRtcAgc_get_config(agc.get(), &back), 0);
    EXPECT_EQ(back.targetLevelDbfs, 4);
    EXPECT_EQ(back.compressionGaindB, 40);
    // The target runs from 0 to 31, so 32 is the first value refused.
    config.targetLevelDbfs = 32;
    EXPECT_EQ(WebRtcAgc_set_config(agc.get(), config), -1);

    std::vector<std::int16_t> block(160, 100);
    std::int16_t* const channel[1] = {block.data()};
    // Starting values that a working call must replace: the level has to become 0 or more and the
    // saturation flag 0.
    std::int32_t level = -1;
    std::uint8_t saturated = 9;
    // At 8000 Hz the library takes 10 ms per call and refuses 20 ms.
    EXPECT_EQ(WebRtcAgc_Process(agc.get(), channel, 1, 160, channel, 0, &level, 0, &saturated), -1);
    EXPECT_EQ(WebRtcAgc_Process(agc.get(), channel, 1, 80, channel, 0, &level, 0, &saturated), 0);
    EXPECT_EQ(saturated, 0);
    EXPECT_GE(level, 0);
    // The far-end input follows the same 10 ms rule: at 8000 Hz that is 80 samples, so 160 are
    // refused.
    EXPECT_EQ(WebRtcAgc_AddFarend(agc.get(), block.data(), 160), -1);
    EXPECT_EQ(WebRtcAgc_AddFarend(agc.get(), block.data(), 80), 0);

    // The microphone input is tried on a second handle set up for the analog mode, so the state of
    // the digital one plays no part.
    audiodsp::LegacyAgcHandle analog(WebRtcAgc_Create());
    ASSERT_EQ(WebRtcAgc_Init(analog.get(), 0, 255, audiodsp::kAgcModeAdaptiveAnalog, 8000), 0);
    EXPECT_EQ(WebRtcAgc_AddMic(analog.get(), channel, 1, 160), -1);
    EXPECT_EQ(WebRtcAgc_AddMic(analog.get(), channel, 1, 80), 0);
}

// Runs 20-ms frames of the signal through a stage in place; returns the processed audio.
std::vector<std::int16_t> runFrames(audiodsp::IDsp& stage, std::vector<std::int16_t> audio, int rate,
                                    int channels) {
    // A fiftieth of a second per channel: 960 samples at 48000 Hz, 882 at 44100. The loop advances
    // by frame times channels because the audio is interleaved, and a remainder shorter than one
    // frame is returned unprocessed.
    const int frame = rate / 50;
    for (std::size_t at = 0; at + static_cast<std::size_t>(frame * channels) <= audio.size();
         at += static_cast<std::size_t>(frame * channels)) {
        EXPECT_EQ(stage.Process(audio.data() + at, rate, channels, frame), 0);
    }
    return audio;
}

TEST(DspAgc, FrameFormatsServedAndRefused) {
    struct Row {
        const char* name;
        int rate;
        int channels;
        int samples;
        int result;
    };
    // `samples` is per channel and has to be exactly 20 ms. The 22.05k row does hold 20 ms (441),
    // so it is the rate that is refused there, while the 480 samples at 48k are refused for their
    // length.
    const Row rows[] = {
        {"48k stereo", 48000, 2, 960, 0},      {"44.1k mono", 44100, 1, 882, 0},
        {"44.1k stereo", 44100, 2, 882, 0},    {"32k mono", 32000, 1, 640, 0},
        {"16k stereo", 16000, 2, 320, 0},      {"8k mono", 8000, 1, 160, 0},
        {"22.05k", 22050, 1, 441, -1},         {"10 ms at 48k", 48000, 1, 480, -1},
        {"three channels", 48000, 3, 960, -1}, {"no samples", 8000, 1, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        audiodsp::CAgc agc;
        // The lower bound of 1 gives the row with no samples a real buffer, so the stage gets a
        // valid pointer together with a count of 0.
        std::vector<std::int16_t> in =
            dsptest::Speechlike(row.rate, std::max(row.samples, 1), 3000.0, std::max(row.channels, 1));
        std::vector<std::int16_t> out(in.size(), 0x2222);
        // In and out parameter: room in the output before the call, samples made after it. It
        // counts per channel, so the 48k stereo row passes 960 for a buffer of 1920. Refused calls
        // must leave it as it was.
        int count = row.samples;
        EXPECT_EQ(agc.Process(in.data(), row.rate, row.channels, row.samples, out.data(), &count),
                  row.result);
        EXPECT_EQ(count, row.samples);
        // The stage is new for each row, so it becomes active only if this one call was served.
        EXPECT_EQ(agc.IsActive(), row.result == 0);
    }
    audiodsp::CAgc agc;
    std::vector<std::int16_t> frame(960, 0);
    // One less than the 960 samples the frame would produce.
    int small = 959;
    EXPECT_EQ(agc.Process(frame.data(), 48000, 1, 960, frame.data(), &small), -1);
    EXPECT_EQ(agc.Process(frame.data(), 48000, 1, 960, frame.data(), nullptr), -1);
    EXPECT_EQ(agc.Process(frame.data(), 48000, frame.data(), 16000, 960, 1, &small), -1);
}

TEST(DspAgc, LiftsQuietSpeechTowardTheTarget) {
    struct Row {
        const char* name;
        int rate;
        int channels;
    };
    for (const Row& row :
         {Row{"48k stereo", 48000, 2}, Row{"16k mono", 16000, 1}, Row{"44.1k mono", 44100, 1}}) {
        SCOPED_TRACE(row.name);
        auto agc = audiodsp::CreateDsp<audiodsp::IAgc>(audiodsp::kDspAgc);
        ASSERT_NE(agc, nullptr);
        const int frames = row.rate * 10;  // the digital gain climbs over seconds
        const auto in = dsptest::Speechlike(row.rate, frames, 600.0, row.channels);
        const auto out = runFrames(*agc, in, row.rate, row.channels);
        // Only the last of the ten seconds is measured, after the gain has had time to climb. For
        // 48k stereo that starts at sample (480000 - 48000) * 2 = 864000.
        const std::size_t lastSecond = static_cast<std::size_t>((frames - row.rate) * row.channels);
        const double before = dsptest::Rms(in.data() + lastSecond, row.rate * row.channels);
        const double after = dsptest::Rms(out.data() + lastSecond, row.rate * row.channels);
        // A factor of 6 in level is about 15.6 dB of gain.
        EXPECT_GT(after, 6.0 * before) << before << " -> " << after;
        if (row.channels == 2) {
            // Starting one sample later measures the right channel instead of the left. The exact
            // comparison holds because the stage puts the same signal on both.
            EXPECT_EQ(dsptest::Rms(out.data() + lastSecond, row.rate * 2, 2),
                      dsptest::Rms(out.data() + lastSecond + 1, row.rate * 2, 2));
        }
    }
}

TEST(DspAgc, ReturnsOnlyTheLowBand) {
    // A 6-kHz tone lies above the 4-kHz band that the gain control works in.
    audiodsp::CAgc agc;
    const auto in = dsptest::Sine(48000, 6000.0, 8000.0, 48000 / 2);
    const auto out = runFrames(agc, in, 48000, 1);
    // The first 100 ms are skipped so the filters' start-up does not count. The input has an RMS
    // of 8000 / sqrt(2), about 5657, so less than about 283 may remain.
    EXPECT_LT(dsptest::Rms(out.data() + 4800, 4800), 0.05 * dsptest::Rms(in));
}

TEST(DspAgc, TargetLevelIsClamped) {
    auto agc = audiodsp::CreateDsp<audiodsp::IAgc>(audiodsp::kDspAgc);
    EXPECT_EQ(agc->GetTargetLevel(), audiodsp::CAgc::kDefaultTarget);
    struct Row {
        int set;
        int stored;
    };
    // The range is 0 to 31: 40 is stored as 31, -3 as 0, and 12 is kept.
    for (const Row& row : {Row{40, 31}, Row{-3, 0}, Row{12, 12}}) {
        agc->SetTargetLevel(row.set);
        EXPECT_EQ(agc->GetTargetLevel(), row.stored) << row.set;
    }
}

TEST(DspAgc, DisabledStageLeavesTheFrame) {
    audiodsp::CAgc agc;
    agc.SetEnabled(false);
    auto frame = dsptest::Speechlike(48000, 960, 3000.0, 2);
    const auto copy = frame;
    // A disabled stage reports success without touching the audio, so a caller can't tell from the
    // return value that no gain was applied.
    EXPECT_EQ(agc.Process(frame.data(), 48000, 2, 960), 0);
    EXPECT_EQ(frame, copy);
    EXPECT_FALSE(agc.IsActive());
}

TEST(DspAgcEx, TenMsBlocksComeBackTwentyMsLate) {
    // 48-kHz stereo in 10-ms blocks: the output is CAgc's output on whole frames, 3840 bytes later.
    constexpr int kRate = 48000;
    constexpr int kFrames = 50;  // one second
    const auto in = dsptest::Speechlike(kRate, kFrames * 960, 2000.0, 2);
    // A fresh stage fed the same signal from the start. The gain depends on what came before, so
    // the outputs match only if both stages see the same history.
    audiodsp::CAgc reference;
    const auto expected = runFrames(reference, in, kRate, 2);

    auto agcEx = audiodsp::CreateDsp<audiodsp::IAgc>(audiodsp::kDspAgcEx);
    ASSERT_NE(agcEx, nullptr);
    std::vector<std::int16_t> out = in;
    // The step of 960 samples is 480 stereo frames, 10 ms, which makes 100 calls for the second of
    // audio.
    for (std::size_t at = 0; at < out.size(); at += 960) {
        ASSERT_EQ(agcEx->Process(out.data() + at, kRate, 2, 480), 0);
    }
    // 1920 samples are 960 stereo frames, one whole 20 ms frame. The last frame of `expected` is
    // therefore never compared: it would come out with the next calls.
    const std::size_t lag = 3840 / 2;  // samples
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + lag, [](std::int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(out.begin() + lag, out.end(), expected.begin()));
}

TEST(DspAgcEx, OddBlocksAndTheCopyingForm) {
    // 7-sample blocks at 8 kHz mono still add up to whole frames; the copy form needs room.
    audiodsp::CAgcEx agcEx;
    const auto in = dsptest::Speechlike(8000, 8000, 2000.0);
    std::vector<std::int16_t> out(in.size());
    std::size_t at = 0;
    // A frame of 160 samples is 22 blocks of 7 and 6 samples more, so frame edges fall inside
    // blocks. 1142 blocks use 7994 of the 8000 samples.
    for (; at + 7 <= in.size(); at += 7) {
        int count = 7;
        ASSERT_EQ(agcEx.Process(in.data() + at, 8000, 1, 7, out.data() + at, &count), 0);
        EXPECT_EQ(count, 7);
    }
    // Measures the second half up to the last full block, 3994 samples, leaving out the initial
    // silence of the delay.
    EXPECT_GT(dsptest::Rms(out.data() + 4000, static_cast<int>(at) - 4000), 100.0);
    int small = 6;
    EXPECT_EQ(agcEx.Process(in.data(), 8000, 1, 7, out.data(), &small), -1);
    std::vector<std::int16_t> block(441, 0);
    EXPECT_EQ(agcEx.Process(block.data(), 22050, 1, 441), -1);
}

TEST(DspAnlgAgc, MicLevelsAreClampedAndCarried) {
    auto agc = audiodsp::CreateDsp<audiodsp::IAnlgAgc>(audiodsp::kDspAnlgAgc);
    ASSERT_NE(agc, nullptr);
    // The level reported before any frame has been processed.
    EXPECT_EQ(agc->GetMicOutLevel(), 127);
    struct Row {
        int set;
        int stored;
    };
    // Microphone levels run from 0 to 255, and values outside are moved to the nearer end.
    for (const Row& row : {Row{300, 255}, Row{-5, 0}, Row{128, 128}}) {
        agc->SetMicInLevel(row.set);
        EXPECT_EQ(agc->GetMicInLevel(), row.stored) << row.set;
    }
    // Quiet speech at a middle level: the gain control asks for a higher microphone level.
    const int frame = 960;
    const auto in = dsptest::Speechlike(48000, 48000 * 4, 300.0, 2);
    std::vector<std::int16_t> audio = in;
    // The level the stage asks for is handed back as the input level of the next frame, as a
    // capture loop would do with a real microphone. The 200 frames of the four seconds let it
    // climb from 128.
    int level = 128;
    for (std::size_t at = 0; at < audio.size(); at += 2 * frame) {
        agc->SetMicInLevel(level);
        ASSERT_EQ(agc->Process(audio.data() + at, 48000, 2, frame), 0);
        level = agc->GetMicOutLevel();
    }
    EXPECT_GT(level, 128);
    EXPECT_FALSE(agc->IsSaturated());
}

TEST(DspAnlgAgc, FarEndAndCaptureComeBackAsTheirLowBand) {
    audiodsp::CAnlgAgc agc;
    agc.SetEchoState(true);
    // A 1-kHz tone survives the 8-kHz round trip; a 6-kHz tone does not.
    for (const double hz : {1000.0, 6000.0}) {
        SCOPED_TRACE(hz);
        auto farEnd = dsptest::Sine(48000, hz, 8000.0, 960 * 10, 2);
        auto capture = farEnd;
        for (std::size_t at = 0; at < farEnd.size(); at += 1920) {
            // Within each 20 ms step the far-end frame goes in before the capture frame.
            ASSERT_EQ(agc.PreprocessFarend(farEnd.data() + at, 48000, 2, 960), 0);
            ASSERT_EQ(agc.ProcessCapture(capture.data() + at, 48000, 2, 960), 0);
        }
        // Measures the second half of the 19200 samples. The stage is shared by both tones, so
        // this also skips what the 1-kHz pass left in the filters. An unchanged tone has an RMS of
        // about 5657, inside the 4000 to 6500 window below.
        const double farRms = dsptest::Rms(farEnd.data() + 9600, 9600);
        const double captureRms = dsptest::Rms(capture.data() + 9600, 9600);
        if (hz < 4000.0) {
            EXPECT_GT(farRms, 4000.0);
            EXPECT_GT(captureRms, 4000.0);  // no gain applied: level kept
            EXPECT_LT(captureRms, 6500.0);
        } else {
            EXPECT_LT(farRms, 400.0);
            EXPECT_LT(captureRms, 400.0);
        }
    }
    std::vector<std::int16_t> wrong(441, 0);
    EXPECT_EQ(agc.PreprocessFarend(wrong.data(), 22050, 1, 441), -1);
    EXPECT_EQ(agc.ProcessRender(2, wrong.data(), 160), -1);
    // Once the stage is disabled, the call refused above for its rate answers 0: the enabled check
    // comes before the format check.
    agc.SetEnabled(false);
    EXPECT_EQ(agc.PreprocessFarend(wrong.data(), 22050, 1, 441), 0);
}

}  // namespace
