// The voice-quality stage over the SpeexDSP preprocessor.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AudioProcess/libAudioDsp/AudioDsp.h"
#include "AudioProcess/libVqe/CVqe.h"
#include "DspTestSupport.h"

namespace {

// The in-place form takes whole 10 ms blocks at the rates accepted here and refuses the rest with
// -2. The copying form also takes some that do not fit, such as 150 samples or 5 ms of stereo, but
// both refuse three channels and the 22.05k block.
TEST(DspVqe, BlockFormatsOfBothForms) {
    struct Row {
        const char* name;
        int rate;
        int channels;
        int samples;  // all channels
        int inPlace;
        int copying;
    };
    const Row rows[] = {
        {"10 ms at 16k mono", 16000, 1, 160, 0, 0},
        {"150 samples", 16000, 1, 150, -2, 0},
        {"20 ms at 48k stereo", 48000, 2, 1920, 0, 0},
        {"10 ms at 8k stereo", 8000, 2, 160, 0, 0},
        {"44.1k", 44100, 1, 441, -2, -2},  // odd count
        {"44.1k even", 44100, 1, 882, -2, 0},
        {"22.05k", 22050, 1, 220, -2, -2},
        {"three channels", 16000, 3, 480, -2, -2},
        {"5 ms stereo frames", 16000, 2, 160, -2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto in = dsptest::Speechlike(row.rate, row.samples / row.channels + 1, 4000.0, row.channels);
        {
            // Each form gets a fresh stage, so nothing left by the in-place call can affect the
            // copying one.
            audiodsp::CVqe vqe;
            auto data = in;
            EXPECT_EQ(vqe.Process(data.data(), row.rate, row.channels, row.samples), row.inPlace);
        }
        audiodsp::CVqe vqe;
        std::vector<std::int16_t> out(static_cast<std::size_t>(row.samples), 0x3333);
        // Here lengths and capacity count samples over all channels, unlike the fade stage, which
        // counts frames.
        int count = row.samples;
        EXPECT_EQ(vqe.Process(in.data(), row.rate, row.channels, row.samples, out.data(), &count),
                  row.copying);
        if (row.copying != 0) {
            EXPECT_EQ(out[0], 0x3333);  // refused blocks leave out untouched
        }
    }
    audiodsp::CVqe vqe;
    std::vector<std::int16_t> data(160, 0);
    int count = 159;
    EXPECT_EQ(vqe.Process(nullptr, 16000, 1, 160), -1);
    EXPECT_EQ(vqe.Process(data.data(), 16000, 1, 160, nullptr, &count), -1);
    EXPECT_EQ(vqe.Process(data.data(), 16000, 1, 160, data.data(), &count), -2);  // capacity below the block
}

TEST(DspVqe, LowersWhiteNoiseAndKeepsChannelsEqual) {
    for (const int option : {0, 1}) {
        SCOPED_TRACE(option);
        auto vqe = audiodsp::CreateDsp<audiodsp::IVqe>(audiodsp::kDspVqe);
        ASSERT_EQ(vqe->SetOption(0, option), 0);
        const int frames = 16000 * 3;
        auto audio = dsptest::WhiteNoise(2 * frames, 2000.0, 5u);
        // Right is minus a third of left, so the mix differs from left in a known way: 3000 and
        // -1000 average to 1000, a third of left. The output must carry that mono mix in both
        // channels.
        for (int i = 0; i < frames; ++i) {
            audio[static_cast<std::size_t>(2 * i + 1)] =
                static_cast<std::int16_t>(-audio[static_cast<std::size_t>(2 * i)] / 3);
        }
        const auto in = audio;
        // 640 samples are 320 stereo frames, or 20 ms at 16 kHz.
        for (std::size_t at = 0; at < audio.size(); at += 640) {
            ASSERT_EQ(vqe->Process(audio.data() + at, 16000, 2, 640), 0);
        }
        // Only the last of three seconds is measured, because the noise suppressor adapts and
        // needs time to learn the noise level.
        const std::size_t lastSecond = static_cast<std::size_t>(2 * (frames - 16000));
        for (std::size_t i = lastSecond; i < audio.size(); i += 2) {
            ASSERT_EQ(audio[i], audio[i + 1]) << i;
        }
        const double mixRms = dsptest::Rms(in.data() + lastSecond, 32000, 2) / 3.0;  // (L + R) / 2 = L / 3
        EXPECT_LT(dsptest::Rms(audio.data() + lastSecond, 32000, 2), 0.5 * mixRms);
    }
}

TEST(DspVqe, StrongerOptionSuppressesMore) {
    double residual[2] = {};
    for (const int option : {0, 1}) {
        audiodsp::CVqe vqe;
        ASSERT_EQ(vqe.SetOption(0, option), 0);
        // The fixed seed gives both options identical noise, so the residuals differ only through
        // the option. A ratio of 0.7 asks for about 3 dB more suppression.
        auto audio = dsptest::WhiteNoise(16000 * 3, 3000.0, 9u);
        for (std::size_t at = 0; at < audio.size(); at += 320) {
            ASSERT_EQ(vqe.Process(audio.data() + at, 16000, 1, 320), 0);
        }
        residual[option] = dsptest::Rms(audio.data() + 32000, 16000);
    }
    EXPECT_LT(residual[1], 0.7 * residual[0]);
}

TEST(DspVqe, QuietBlocksBecomeSilenceAndSpeechIsKept) {
    audiodsp::CVqe vqe;
    // Noise of RMS 8 stays within about 14 steps of zero. Such a block is replaced by exact
    // silence and marked inactive, not merely lowered.
    auto quiet = dsptest::WhiteNoise(160, 8.0, 3u);
    ASSERT_EQ(vqe.Process(quiet.data(), 16000, 1, 160), 0);
    EXPECT_FALSE(vqe.IsActive());
    EXPECT_EQ(dsptest::Rms(quiet), 0.0);
    bool keptSpeech = false;
    for (int block = 0; block < 50; ++block) {
        // The advancing start frame makes the blocks one continuous signal. The 50 blocks last
        // half a second and include a pause between syllables, so one active block above the
        // threshold is enough.
        auto speech = dsptest::Speechlike(16000, 160, 8000.0, 1, block * 160);
        ASSERT_EQ(vqe.Process(speech.data(), 16000, 1, 160), 0);
        keptSpeech = keptSpeech || (vqe.IsActive() && dsptest::Rms(speech) > 500.0);
    }
    EXPECT_TRUE(keptSpeech);
}

TEST(DspVqe, LongerStereoBlockRebuildsInsteadOfOverflowing) {
    audiodsp::CVqe vqe;
    auto small = dsptest::Speechlike(48000, 480, 5000.0, 2);
    ASSERT_EQ(vqe.Process(small.data(), 48000, 2, 960), 0);
    // Rate and channels stay the same and only the length grows, from 960 to 3840 samples. Working
    // memory sized for the first block would be too short, so a change of length alone has to
    // trigger a rebuild.
    auto large = dsptest::Speechlike(48000, 1920, 5000.0, 2);
    ASSERT_EQ(vqe.Process(large.data(), 48000, 2, 3840), 0);
    for (std::size_t i = 0; i < large.size(); i += 2) {
        ASSERT_EQ(large[i], large[i + 1]) << i;
    }
}

TEST(DspVqe, OptionsAndDisabledStage) {
    audiodsp::CVqe vqe;
    EXPECT_EQ(vqe.SetOption(0, 2), -2);
    // GetOption reads 2 although that value was just refused, so it does not prove that an option
    // was accepted; rely on the return code. The next call is refused for its first argument and
    // leaves the reading unchanged.
    EXPECT_EQ(vqe.GetOption(), 2);
    EXPECT_EQ(vqe.SetOption(1, 0), -2);
    EXPECT_EQ(vqe.GetOption(), 2);
    EXPECT_EQ(vqe.SetOption(0, 1), 0);
    vqe.SetEnabled(false);
    // Noise at this level is audibly reduced by an enabled stage, so an exact copy shows that a
    // disabled one skips the processing yet still reports success.
    auto data = dsptest::WhiteNoise(160, 3000.0, 1u);
    const auto copy = data;
    EXPECT_EQ(vqe.Process(data.data(), 16000, 1, 160), 0);
    EXPECT_EQ(data, copy);
}

}  // namespace
