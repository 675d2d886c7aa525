// CLowResample and its converters, and CResampleEx.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioProcess/libAudioDsp/AudioDsp.h"
#include "AudioProcess/libResample/CLowResample.h"
#include "AudioProcess/libResample/Family441Converter.h"
#include "AudioProcess/libResampleEx/CResampleEx.h"
#include "DspTestSupport.h"

namespace {

using audiodsp::CLowResample;
using audiodsp::DspPtr;

// The returned pointer owns the stage. Tests take a new one for each row because the converters
// carry filter state from one call to the next.
DspPtr<CLowResample> makeResampler() {
    return DspPtr<CLowResample>(new CLowResample());
}

// Runs one call; returns the output (sized by the reported count) or fails the test.
std::vector<std::int16_t> convert(CLowResample& stage, const std::vector<std::int16_t>& in, int inRate,
                                  int outRate, int channels) {
    // Eight times the input covers the steepest conversion used here, 8k to 48k, which is six
    // times. The odd fill value makes samples the stage did not write stand out, for instance
    // where a test expects zeros.
    std::vector<std::int16_t> out(in.size() * 8 + 16, 0x7777);
    // On entry the room in `out`, on return the samples made, both over all channels. The input
    // length passed below is counted the same way.
    int count = static_cast<int>(out.size());
    const int result =
        stage.Process(in.data(), inRate, out.data(), outRate, static_cast<int>(in.size()), channels, &count);
    // An EXPECT, since ASSERT can't be used in a function that returns a value. A failed call then
    // gives an empty vector, which callers catch by checking the size.
    EXPECT_EQ(result, 0);
    out.resize(result == 0 ? static_cast<std::size_t>(count) : 0U);
    return out;
}

TEST(DspLowResample, ConverterChoiceAndExactCounts) {
    struct Row {
        const char* name;
        int inRate;
        int outRate;
        int channels;
        int count;  // all channels
        int type;
        int outCount;
    };
    // The count is outRate * count / inRate, for example 160 * 44100 / 8000 = 882. Type 7 serves
    // both 16k to 48k and 8k to 24k, so there the ratio of 3 decides and not the rates. Type 14
    // takes the pairs without a converter of their own, equal rates included.
    const Row rows[] = {
        {"16k to 44.1k", 16000, 44100, 1, 320, 2, 882},
        {"8k to 44.1k", 8000, 44100, 1, 160, 3, 882},
        {"44.1k to 8k", 44100, 8000, 1, 441, 4, 80},
        {"44.1k to 16k", 44100, 16000, 1, 441, 5, 160},
        {"44.1k to 48k", 44100, 48000, 1, 441, 8, 480},
        {"48k to 44.1k", 48000, 44100, 1, 960, 9, 882},
        {"11.025k to 48k", 11025, 48000, 1, 441, 12, 1920},
        {"22.05k to 48k", 22050, 48000, 1, 441, 13, 960},
        {"16k to 8k", 16000, 8000, 1, 320, 1, 160},
        {"8k to 16k", 8000, 16000, 1, 160, 0, 320},
        {"48k to 16k stereo", 48000, 16000, 2, 1920, 6, 640},
        {"16k to 48k", 16000, 48000, 1, 320, 7, 960},
        {"8k to 24k", 8000, 24000, 1, 160, 7, 480},
        {"48k to 8k", 48000, 8000, 1, 960, 14, 160},
        {"8k to 48k", 8000, 48000, 1, 160, 14, 960},
        {"32k to 8k", 32000, 8000, 1, 640, 14, 160},
        {"8k to 8k", 8000, 8000, 1, 160, 14, 160},
        {"44.1k to 32k", 44100, 32000, 2, 1764, 14, 1280},
        {"44.1k stereo to 48k", 44100, 48000, 2, 1764, 8, 1920},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto stage = makeResampler();
        // The helper takes frames per channel while `count` covers all channels: 1920 stereo
        // samples are 960 frames.
        const auto in = dsptest::Sine(row.inRate, 440.0, 8000.0, row.count / row.channels, row.channels);
        const auto out = convert(*stage, in, row.inRate, row.outRate, row.channels);
        EXPECT_EQ(stage->GetConverterType(), row.type);
        EXPECT_EQ(static_cast<int>(out.size()), row.outCount);
        EXPECT_TRUE(stage->IsActive());
    }
}

TEST(DspLowResample, ConvertersMatchTheFloatModel) {
    struct Row {
        const char* file;
        int inRate;
        int outRate;
        int block;
    };
    const Row rows[] = {
        {"up2.s16", 8000, 16000, 160},         {"down2.s16", 16000, 8000, 320},
        {"16k_to_44k.s16", 16000, 44100, 320}, {"8k_to_44k.s16", 8000, 44100, 160},
        {"44k_to_8k.s16", 44100, 8000, 441},   {"44k_to_16k.s16", 44100, 16000, 441},
        {"down3.s16", 48000, 16000, 960},      {"up3.s16", 16000, 48000, 320},
        {"44k_to_48k.s16", 44100, 48000, 441}, {"48k_to_44k.s16", 48000, 44100, 960},
        {"11k_to_48k.s16", 11025, 48000, 441}, {"22k_to_48k.s16", 22050, 48000, 441},
    };
    // Three blocks in a row through one stage, so a filter state that is lost or reset between
    // calls shows up as a difference in the second and third block.
    constexpr int kCalls = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const auto expected = dsptest::ReadGolden(row.file);
        // For 16k to 44.1k this is 44100 * 320 / 16000 = 882 samples per call.
        const int outBlock = row.outRate * row.block / row.inRate;
        // Has to stop here on a wrong size, because the loop below indexes `expected` up to kCalls
        // * outBlock.
        ASSERT_EQ(static_cast<int>(expected.size()), kCalls * outBlock) << "golden file missing or short";
        const auto input = dsptest::GoldenInput(kCalls * row.block);
        auto stage = makeResampler();
        int worst = 0;
        for (int call = 0; call < kCalls; ++call) {
            const std::vector<std::int16_t> in(input.begin() + call * row.block,
                                               input.begin() + (call + 1) * row.block);
            const auto out = convert(*stage, in, row.inRate, row.outRate, 1);
            ASSERT_EQ(static_cast<int>(out.size()), outBlock);
            for (int i = 0; i < outBlock; ++i) {
                const int diff = std::abs(out[static_cast<std::size_t>(i)] -
                                          expected[static_cast<std::size_t>(call * outBlock + i)]);
                // Keeps only the largest difference, so a bad converter reports one failure per
                // file instead of one per sample.
                worst = std::max(worst, diff);
            }
        }
        // One step of the 16-bit scale is allowed for float results that land on either side of an
        // integer.
        EXPECT_LE(worst, 1);
    }
}

TEST(DspLowResample, DcGainsFollowTheCoefficients) {
    // IIR set DC gains: the product over sections of (2 + b1) / (1 + a1 + a2).
    const auto dcGain = [](const audiodsp::IirSet::Coefficients& set) {
        double gain = 1.0;
        for (const auto& s : set) {
            // The gain of a second-order section for a constant input: the sum of its numerator
            // coefficients over the sum of its denominator ones. Sections in series multiply.
            gain *= (2.0 + s.b1) / (1.0 + s.a1 + s.a2);
        }
        return gain;
    };
    const double setA = dcGain(audiodsp::IirSetA());
    const double setB = dcGain(audiodsp::IirSetB());
    struct Row {
        const char* name;
        int inRate;
        int outRate;
        int block;
        double gain;
    };
    // The expected gain is written out from the filter coefficients. For type 6 it is 0.5941 /
    // 0.6665, about 0.8914, so a constant 1000 settles near 891. Types 0 and 1 pass a constant
    // unchanged.
    const Row rows[] = {
        {"type 6", 48000, 16000, 960, (0.1538 + 0.2865 + 0.1538) / (1 - 0.7194 + 0.3859)},
        {"type 0", 8000, 16000, 160, 1.0},
        {"type 1", 16000, 8000, 320, 1.0},
        {"type 2", 16000, 44100, 320, setA * 0.0121 / 11},
        {"type 4", 44100, 8000, 441, setA * 0.0022 / 2},
        {"type 5", 44100, 16000, 441, setA * 0.0044 / 4},
        {"type 9", 48000, 44100, 960, setB * 0.0121 / 11},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto stage = makeResampler();
        const std::vector<std::int16_t> in(static_cast<std::size_t>(row.block), 1000);
        std::vector<std::int16_t> out;
        // Repeats the same constant block until the filters have settled; `out` keeps only the
        // last call, which is the one measured.
        for (int call = 0; call < 100; ++call) {
            out = convert(*stage, in, row.inRate, row.outRate, 1);
        }
        // Zero-stuffing leaves a small ripple at the stuffing period, so the level is the mean.
        double mean = 0.0;
        for (const std::int16_t v : out) {
            mean += v;
        }
        mean /= static_cast<double>(out.size());
        // The tolerance of one leaves room for storing each output as a whole number.
        EXPECT_NEAR(mean, 1000.0 * row.gain, 1.0);
    }
    auto type6 = makeResampler();
    const std::vector<std::int16_t> ones(960, 1000);
    std::vector<std::int16_t> out;
    for (int call = 0; call < 20; ++call) {
        out = convert(*type6, ones, 48000, 16000, 1);
    }
    // Here a single sample is enough: 1000 * 0.8914 = 891.4, stored as 891.
    EXPECT_EQ(out.back(), 891);
}

TEST(DspLowResample, FirstDownSampleUsesThePreviousBlock) {
    // Output 0 of type 1 is (A(x[0]) + B(x[-1])) / 2; x[-1] is 0 after construction and the last
    // sample of the previous call afterwards.
    const auto twoSections = [](float k1, float k2, float x) { return k2 * (k1 * x); };
    auto stage = makeResampler();
    std::vector<std::int16_t> in(320, 0);
    // Only the first and last samples are set. The first reaches output 0 of this call through
    // section pair A; the last is at an odd index and belongs to pair B, which uses it for output
    // 0 of the next call.
    in[0] = 16000;
    in[319] = 16000;
    auto out = convert(*stage, in, 16000, 8000, 1);
    // With zero state each section only multiplies: 16000 * 0.1248 * 0.6653 / 2 is about 664.2,
    // stored as 664. Pair B adds nothing, as the sample before the first is 0.
    EXPECT_EQ(out[0], static_cast<std::int16_t>(0.5f * twoSections(0.1248f, 0.6653f, 16000.0f)));
    const std::vector<std::int16_t> silent(320, 0);
    out = convert(*stage, silent, 16000, 8000, 1);
    // The new block is silent, so the output can come only from the carried sample: 16000 * 0.3942
    // * 0.8924 / 2 is about 2814.3, stored as 2814. A stage that dropped the sample would give 0.
    EXPECT_EQ(out[0], static_cast<std::int16_t>(0.5f * twoSections(0.3942f, 0.8924f, 16000.0f)));
}

TEST(DspLowResample, UpSamplingInterleavesTheBranches) {
    auto stage = makeResampler();
    std::vector<std::int16_t> in(160, 0);
    in[0] = 10000;
    const auto out = convert(*stage, in, 8000, 16000, 1);
    ASSERT_EQ(out.size(), 320U);
    // The first output of a branch at rest is the input times both coefficients. For 10000 that is
    // 830 from branch A and 3517 from branch B, without the halving that down-sampling applies.
    const auto branch = [](float k1, float k2) {
        const float t1 = k1 * 10000.0f;
        return static_cast<std::int16_t>(k2 * t1);
    };
    EXPECT_EQ(out[0], branch(0.1248f, 0.6653f));  // even outputs from branch A
    EXPECT_EQ(out[1], branch(0.3942f, 0.8924f));  // odd outputs from branch B
}

TEST(DspLowResample, StereoChannelsKeepTheirOwnState) {
    // Left carries a tone, right silence: the right output must stay silent and the left one must
    // match a mono run of the same tone.
    const int frames = 960;
    const auto tone = dsptest::Sine(48000, 1000.0, 12000.0, 2 * frames);
    std::vector<std::int16_t> stereo(static_cast<std::size_t>(4 * frames), 0);
    // Writes the even indices only, so the right channel keeps its zeros.
    for (int i = 0; i < 2 * frames; ++i) {
        stereo[static_cast<std::size_t>(2 * i)] = tone[static_cast<std::size_t>(i)];
    }
    auto stereoStage = makeResampler();
    auto monoStage = makeResampler();
    // Two calls, so the state that each channel carries across a block boundary is checked as well
    // as the split itself.
    for (int call = 0; call < 2; ++call) {
        const std::vector<std::int16_t> in(stereo.begin() + call * 2 * frames,
                                           stereo.begin() + (call + 1) * 2 * frames);
        const std::vector<std::int16_t> mono(tone.begin() + call * frames,
                                             tone.begin() + (call + 1) * frames);
        const auto out = convert(*stereoStage, in, 48000, 16000, 2);
        const auto expected = convert(*monoStage, mono, 48000, 16000, 1);
        ASSERT_EQ(out.size(), 2 * expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Exact equality: the left channel has to go through the same arithmetic as a mono
            // run, with nothing from the right one mixed in.
            ASSERT_EQ(out[2 * i], expected[i]) << i;
            ASSERT_EQ(out[2 * i + 1], 0) << i;
        }
    }
}

TEST(DspLowResample, RateChangeRebuildsWithFreshState) {
    const auto in = dsptest::Sine(16000, 500.0, 10000.0, 320);
    auto fresh = makeResampler();
    const auto expected = convert(*fresh, in, 16000, 8000, 1);
    auto stage = makeResampler();
    (void)convert(*stage, in, 16000, 48000, 1);
    EXPECT_EQ(stage->GetConverterType(), 7);
    // The stage has just converted the same tone at another ratio. Its output can equal that of
    // the fresh stage only if the change of rates discarded the earlier filter state.
    const auto out = convert(*stage, in, 16000, 8000, 1);
    EXPECT_EQ(stage->GetConverterType(), 1);
    EXPECT_EQ(out, expected);
}

TEST(DspLowResample, LargerLaterBlocksAreConverted) {
    // The stereo split buffers follow the largest block instead of the first one.
    auto stage = makeResampler();
    const auto small = dsptest::Sine(48000, 300.0, 9000.0, 480, 2);
    const auto large = dsptest::Sine(48000, 300.0, 9000.0, 1920, 2);
    // 480 stereo frames are 960 samples and give 882. The next block is four times as large and
    // has to give 3528.
    EXPECT_EQ(convert(*stage, small, 48000, 44100, 2).size(), 882U);
    const auto out = convert(*stage, large, 48000, 44100, 2);
    ASSERT_EQ(out.size(), 3528U);
    // Looks at samples from index 2000 on, past the 882 that the first block made, where buffers
    // kept at the first size would have run out.
    EXPECT_GT(dsptest::Rms(out.data() + 2000, 1000, 2), 5000.0);
}

TEST(DspLowResample, ErrorsAndDisabledStage) {
    auto stage = makeResampler();
    std::vector<std::int16_t> in(320, 100);
    std::vector<std::int16_t> out(960, 0x1234);
    int count = 960;
    EXPECT_EQ(stage->Process(in.data(), 16000, out.data(), 8000, 320, 1, nullptr), -1);
    // More than two channels has its own code, -2, while a missing count gives -1. A channel count
    // of 0 is treated differently again and stops the program.
    EXPECT_EQ(stage->Process(in.data(), 16000, out.data(), 8000, 320, 3, &count), -2);
    // Neither refused call got as far as choosing a converter, so the type still has its initial
    // value.
    EXPECT_EQ(stage->GetConverterType(), -1);
    count = 959;  // 16k -> 48k needs 960
    EXPECT_EQ(stage->Process(in.data(), 16000, out.data(), 48000, 320, 1, &count), -1);
    // The last element lies just beyond the 959 samples the call was told it may write.
    EXPECT_EQ(out[959], 0x1234);
    EXPECT_FALSE(stage->IsActive());
    count = 960;
    EXPECT_EQ(stage->Process(in.data(), 48000, out.data(), 16000, 2, 1, &count), -1);  // type 6 needs 3
    stage->SetEnabled(false);
    count = 960;
    // A disabled stage answers 0 without converting. The marker still in out[0] also shows that
    // the refused calls before it wrote nothing there.
    EXPECT_EQ(stage->Process(in.data(), 16000, out.data(), 8000, 320, 1, &count), 0);
    EXPECT_EQ(out[0], 0x1234);
    EXPECT_EQ(stage->Process(in.data(), 8000, 1, 320), 0);  // the same-rate forms answer 0
}

TEST(DspLowResample, PartialBlocksZeroFillWhatTheLayoutCannotMake) {
    struct Row {
        const char* name;
        int inRate;
        int outRate;
        int count;
        int produced;  // outputs the whole blocks or runs make
    };
    // The call still reports outRate * count / inRate samples. 60 inputs to type 2 report 165, of
    // which 111 are made and 54 are zeros; 300 inputs to type 4 report 54, with 40 made and 14
    // zeros.
    const Row rows[] = {
        {"type 2 with 60 inputs", 16000, 44100, 60, 111},   // one block of 40
        {"type 8 with 100 inputs", 44100, 48000, 100, 80},  // two runs of 441
        {"type 4 with 300 inputs", 44100, 8000, 300, 40},   // one run
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto stage = makeResampler();
        const auto in = dsptest::Sine(row.inRate, 200.0, 20000.0, row.count);
        const auto out = convert(*stage, in, row.inRate, row.outRate, 1);
        ASSERT_EQ(static_cast<int>(out.size()), row.outRate * row.count / row.inRate);
        const int kept = std::min(row.produced, static_cast<int>(out.size()));
        // `convert` fills its buffer with 0x7777 beforehand, so these zeros must have been written
        // by the stage.
        EXPECT_TRUE(std::all_of(out.begin() + kept, out.end(), [](std::int16_t v) { return v == 0; }));
        // Guards against an output that is all zeros, which would pass the check above.
        EXPECT_GT(dsptest::Rms(out.data(), kept), 1000.0);
    }
}

TEST(DspLowResample, SpeexPathFillsEveryFrame) {
    // The gain control needs exactly 160 samples from 960 at 48 kHz on every call; a shortfall would
    // show as zero-filled samples at the end of a call.
    struct Row {
        int inRate;
        int outRate;
    };
    for (const Row& row : {Row{48000, 8000}, Row{8000, 48000}, Row{32000, 8000}}) {
        SCOPED_TRACE(std::to_string(row.inRate) + " -> " + std::to_string(row.outRate));
        auto stage = makeResampler();
        const int block = row.inRate / 50;
        for (int call = 0; call < 50; ++call) {
            // The last argument moves the start of the tone by the samples already sent, so the
            // blocks join into one continuous sine with no jump at the edges.
            const auto in = dsptest::Sine(row.inRate, 700.0, 10000.0, block, 1, call * block);
            const auto out = convert(*stage, in, row.inRate, row.outRate, 1);
            ASSERT_EQ(static_cast<int>(out.size()), row.outRate / 50);
            // The first call is left out because the resampler is still filling its filter
            // history. Afterwards a 700 Hz tone can't give four zeros in a row, so such a run
            // would mean the frame came up short.
            if (call > 0) {
                EXPECT_FALSE(std::all_of(out.end() - 4, out.end(), [](std::int16_t v) { return v == 0; }))
                    << call;
            }
        }
    }
}

TEST(DspLowResample, FullScaleSineClampsInsteadOfWrapping) {
    auto stage = makeResampler();
    // The amplitude is the largest a 16-bit sample can hold, so any overshoot of the filter goes
    // out of range.
    const auto in = dsptest::Sine(44100, 1000.0, 32767.0, 4410);
    const auto out = convert(*stage, in, 44100, 8000, 1);
    ASSERT_EQ(out.size(), 800U);
    // A wrapped sample would jump by more than the tone can move between two outputs.
    for (std::size_t i = 1; i < out.size(); ++i) {
        // At 8000 Hz a full-scale 1 kHz tone moves by at most 2 * 32767 * sin(pi / 8), about
        // 25079, between samples. A wrap jumps by nearly 65536, so 40000 separates the two.
        EXPECT_LT(std::abs(out[i] - out[i - 1]), 40000) << i;
    }
    // Makes sure the output really comes near full scale; a quiet signal would pass the loop
    // without testing the limit.
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 28000);
}

TEST(DspResampleEx, ConvertsPerChannelThroughSpeex) {
    auto stage = audiodsp::CreateDsp<audiodsp::IResampleEx>(audiodsp::kDspResampleEx);
    ASSERT_NE(stage, nullptr);
    struct Row {
        const char* name;
        int inRate;
        int outRate;
        int channels;
        int samples;  // per channel
        int produced;
    };
    const Row rows[] = {
        {"construction rates, stereo", 8000, 16000, 2, 160, 320},
        {"48k to 16k mono", 48000, 16000, 1, 960, 320},
        {"16k to 48k stereo", 16000, 48000, 2, 320, 960},
    };
    // One stage serves all rows, so it also has to follow changes of rate and channel count
    // between calls.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto in = dsptest::Sine(row.inRate, 400.0, 10000.0, row.samples, row.channels);
        std::vector<std::int16_t> out(static_cast<std::size_t>(row.produced * row.channels), 0);
        // Room and result are counted per channel here, unlike CLowResample, which counts all
        // channels together. The buffer itself holds produced * channels samples.
        int count = row.produced;
        ASSERT_EQ(
            stage->Process(in.data(), row.inRate, out.data(), row.outRate, row.samples, row.channels, &count),
            0);
        EXPECT_EQ(count, row.produced);
        if (row.channels == 2) {
            for (int i = 0; i < count; ++i) {
                // Both input channels carry the same tone, so a difference would mean that the
                // channels were mixed up or treated unequally.
                ASSERT_EQ(out[static_cast<std::size_t>(2 * i)], out[static_cast<std::size_t>(2 * i + 1)]);
            }
        }
    }
}

TEST(DspResampleEx, RefusesWhatDoesNotFit) {
    audiodsp::CResampleEx stage;
    const auto in = dsptest::Sine(8000, 400.0, 10000.0, 160, 2);
    std::vector<std::int16_t> out(640, 0x4444);
    int count = 100;  // 320 frames come out
    EXPECT_EQ(stage.Process(in.data(), 8000, out.data(), 16000, 160, 2, &count), -1);
    // The room is checked before anything is written, so a refused call leaves the output as it
    // was.
    EXPECT_EQ(out[0], 0x4444);
    count = 100;
    EXPECT_EQ(stage.Process(in.data(), 8000, out.data(), 16000, 160, 1, &count), -1);
    // 9601 samples per channel would double to 19202 at these rates, far more than the room of
    // 640.
    const std::vector<std::int16_t> huge(2 * 9601, 1);
    count = 640;
    EXPECT_EQ(stage.Process(huge.data(), 8000, out.data(), 16000, 9601, 2, &count), -1);
    std::vector<std::int16_t> data = in;
    // The in-place form names only one rate and is refused here, whereas CLowResample answers 0 to
    // it.
    EXPECT_EQ(stage.Process(data.data(), 8000, 2, 160), -1);
    EXPECT_EQ(stage.ProcessEx(), -1);
    stage.Flush();
    // Nothing in this test calls SetEnabled, so this is the state the stage starts with.
    EXPECT_FALSE(stage.GetEnabled());
}

}  // namespace

namespace {

// Rates or channel counts that no caller should pass end the process instead of returning a code.
// EXPECT_DEATH runs each statement in a child process, so `low` can be used again afterwards, and
// the empty pattern accepts any message.
TEST(DspResampleDeathTest, ProgrammingErrorsStop) {
    std::vector<std::int16_t> in(320, 0);
    std::vector<std::int16_t> out(960, 0);
    int count = 960;
    CLowResample low;
    EXPECT_DEATH((void)low.Process(in.data(), 0, out.data(), 8000, 320, 1, &count), "");
    EXPECT_DEATH((void)low.Process(in.data(), 16000, out.data(), 8000, 320, 0, &count), "");
    audiodsp::CResampleEx ex;
    // Three channels stop CResampleEx, while CLowResample returns -2 for them; code that moves
    // from one to the other has to check the count itself.
    EXPECT_DEATH((void)ex.Process(in.data(), 8000, out.data(), 16000, 100, 3, &count), "");
}

}  // namespace
