// The stage factory, the shared PCM helpers and the fade stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "AudioProcess/libAudioDsp/AudioDsp.h"
#include "AudioProcess/libAudioDsp/AudioUtil.h"
#include "AudioProcess/libAudioDsp/CFadeInout.h"

namespace {

using audiodsp::AudioDsp_CreateInst;
using audiodsp::CreateDsp;
using audiodsp::DspPtr;
using audiodsp::IDsp;

// Types 3, 4, 9, 16 and -1 return -1 like any ordinary failure. Only a type above the range ends
// the process, which the death test below covers.
TEST(DspFactory, EachTypeGivesItsStageOrNothing) {
    struct Row {
        const char* name;
        int type;
        bool made;
    };
    const Row rows[] = {
        {"vqe", 0, true},       {"low resampler", 1, true}, {"resampler ex", 2, true},
        {"unused 3", 3, false}, {"unused 4", 4, false},     {"fade", 5, true},
        {"agc", 6, true},       {"agc ex", 7, true},        {"analog agc", 8, true},
        {"unused 9", 9, false}, {"unused 16", 16, false},   {"negative", -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The pointer starts as a non-null dummy, so the null check passes only if the factory
        // overwrites it on failure too. It is never dereferenced unless the call replaced it with
        // a real stage.
        IDsp* stage = reinterpret_cast<IDsp*>(0x1);
        EXPECT_EQ(AudioDsp_CreateInst(row.type, &stage), row.made ? 0 : -1);
        EXPECT_EQ(stage != nullptr, row.made);
        if (stage != nullptr) {
            EXPECT_TRUE(stage->GetEnabled());
            EXPECT_FALSE(stage->IsActive());
            EXPECT_EQ(stage->GetExtra(), 0);
            stage->Destroy();
        }
    }
    // Type 5 is valid in the table, so the -1 here can only come from the missing output pointer.
    EXPECT_EQ(AudioDsp_CreateInst(5, nullptr), -1);
}

TEST(DspFactory, InterfacesMatchTheirTypes) {
    EXPECT_NE(CreateDsp<audiodsp::IVqe>(audiodsp::kDspVqe), nullptr);
    EXPECT_NE(CreateDsp<audiodsp::IResample>(audiodsp::kDspLowResample), nullptr);
    EXPECT_NE(CreateDsp<audiodsp::IResampleEx>(audiodsp::kDspResampleEx), nullptr);
    EXPECT_NE(CreateDsp<audiodsp::IFadeInout>(audiodsp::kDspFadeInout), nullptr);
    EXPECT_NE(CreateDsp<audiodsp::IAgc>(audiodsp::kDspAgc), nullptr);
    EXPECT_NE(CreateDsp<audiodsp::IAgc>(audiodsp::kDspAgcEx), nullptr);
    EXPECT_NE(CreateDsp<audiodsp::IAnlgAgc>(audiodsp::kDspAnlgAgc), nullptr);
    // A stage that exists but does not offer the requested interface gives null, not a pointer of
    // the wrong type, so callers must test the result even for a type that can be made.
    EXPECT_EQ(CreateDsp<audiodsp::IAnlgAgc>(audiodsp::kDspAgc), nullptr);  // plain gain control
}

// The suite name ends in DeathTest so that googletest runs it ahead of the ordinary suites; the
// dying call runs in a child process.
TEST(DspFactoryDeathTest, TypeAboveTheRangeStops) {
    IDsp* stage = nullptr;
    EXPECT_DEATH((void)AudioDsp_CreateInst(17, &stage), "");
}

audioutil::IAudioUtil& util() {
    return *audioutil::GetAudioUtil();
}

// Equal signs follow a + b - a * b / 32767, with the last sign turned for negatives: 20000 and
// 20000 give 40000 - 12207.4 = 27792.6, stored as 27792. Two full-scale inputs thus end at the
// edge of the range without a hard clip. Opposite signs are simply added, since their sum cannot
// leave the 16-bit range.
TEST(DspAudioUtil, MixSamplesKeepsSignAndRange) {
    struct Row {
        const char* name;
        std::int16_t dst;
        std::int16_t src;
        std::int16_t mixed;
    };
    const Row rows[] = {
        {"both positive use the knee", 20000, 20000, 27792},
        {"both negative use the knee", -20000, -20000, -27792},
        {"full scale positive", 32767, 32767, 32767},
        {"full scale negative", -32768, -32768, -32767},
        {"zero and positive", 0, 1234, 1234},
        {"opposite signs cancel", 20000, -20000, 0},
        {"opposite signs add plainly", -32768, 32767, -1},
        {"small opposite", 300, -100, 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::int16_t dst = row.dst;
        const std::int16_t src = row.src;
        // The length is in bytes, so 2 means one sample.
        ASSERT_EQ(util().MixSamples(&dst, &src, 2), 0);
        EXPECT_EQ(dst, row.mixed);
    }
}

TEST(DspAudioUtil, MixSamplesRefusesBadArguments) {
    std::int16_t a[2] = {100, 200};
    const std::int16_t b[2] = {1, 2};
    EXPECT_EQ(util().MixSamples(nullptr, b, 4), -1);
    EXPECT_EQ(util().MixSamples(a, nullptr, 4), -1);
    // Three bytes are not a whole number of 16-bit samples, so the call is refused rather than
    // rounded down.
    EXPECT_EQ(util().MixSamples(a, b, 3), -1);
    EXPECT_EQ(util().MixSamples(a, a, 4), 0);  // mixing a buffer into itself changes nothing
    EXPECT_EQ(a[0], 100);
    // A zero length counts as success and leaves the destination as it was, unlike a null pointer
    // or an odd length.
    EXPECT_EQ(util().MixSamples(a, b, 0), 0);
    EXPECT_EQ(a[0], 100);
}

// Averaging to mono cuts toward zero: (3 - 4) / 2 gives 0, where a right shift would give -1, and
// (100 + 201) / 2 gives 150. The wider layouts are not mixed down: their first two channels are
// kept and the others dropped, so frame {5, 6, 7, 8} becomes {5, 6}.
TEST(DspAudioUtil, ConvertChannelsTable) {
    struct Row {
        const char* name;
        int from;
        int to;
        std::vector<std::int16_t> in;
        std::vector<std::int16_t> out;
    };
    const std::vector<Row> rows = {
        {"mono to stereo", 1, 2, {5, -7}, {5, 5, -7, -7}},
        {"stereo to mono truncates", 2, 1, {3, -4, 100, 201}, {0, 150}},
        {"quad keeps the first pair", 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 5, 6}},
        {"six keeps the first pair", 6, 2, {1, 2, 3, 4, 5, 6}, {1, 2}},
        {"eight keeps the first pair", 8, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2}},
        {"partial frame is not converted", 2, 1, {9}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::int16_t> out(16, 0x5555);
        // This goes in as the capacity of out in bytes and comes back as the bytes written. It
        // must be set again for each row, or the previous result would serve as the capacity.
        int bytes = static_cast<int>(out.size() * 2);
        ASSERT_EQ(util().convertChannels(row.in.data(), row.from, static_cast<int>(row.in.size() * 2),
                                         out.data(), &bytes, row.to),
                  0);
        // For the partial frame the call succeeds with 0 bytes: one sample cannot fill a stereo
        // frame, so nothing is produced and no error is raised.
        ASSERT_EQ(bytes, static_cast<int>(row.out.size() * 2));
        EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + bytes / 2), row.out);
    }
    std::int16_t sample = 1;
    int bytes = 2;
    EXPECT_EQ(util().convertChannels(&sample, 2, 2, &sample, &bytes, 2), 0);  // equal counts
    EXPECT_EQ(util().convertChannels(nullptr, 1, 2, &sample, &bytes, 2), -1);
    EXPECT_EQ(util().convertChannels(&sample, 1, 2, &sample, nullptr, 2), -1);
}

// Null pointers return -1, but a too small output buffer or an unsupported channel pair ends the
// process. Callers have to size the output before the call, because there is no error code to
// recover from.
TEST(DspAudioUtilDeathTest, ConvertChannelsStopsOnProgrammingErrors) {
    std::int16_t in[8] = {};
    std::int16_t out[8] = {};
    int small = 4;
    EXPECT_DEATH((void)util().convertChannels(in, 1, 4, out, &small, 2), "");  // needs 8 bytes
    // Two 3-channel frames would need only 4 bytes as mono, so 16 bytes rule out the capacity
    // check as the cause of the stop.
    int room = 16;
    EXPECT_DEATH((void)util().convertChannels(in, 3, 12, out, &room, 1), "");  // unsupported pair
    int tiny = 2;
    EXPECT_DEATH((void)util().convertChannels(in, 8, 16, out, &tiny, 2), "");  // 8->2 needs 4 bytes
}

// Levels have a floor of 20 * log10(1 / 32767), about -90.309 dB, which keeps the logarithm of
// zero finite. The input 1/40000 would be about -92.04 dB and is raised to the same floor.
TEST(DspAudioUtil, DecibelsAndTimes) {
    EXPECT_FLOAT_EQ(util().LinearToDb(0.0f), -90.30873f);
    EXPECT_FLOAT_EQ(util().LinearToDb(1.0f / 40000.0f), -90.30873f);
    EXPECT_NEAR(util().LinearToDb(0.5f), -6.0206f, 1e-4);
    EXPECT_NEAR(util().DbToLinear(-6.0f), 0.501187f, 1e-5);
    EXPECT_FLOAT_EQ(util().DbToLinear(0.0f), 1.0f);
    struct Row {
        int rate;
        int ms;
        int samples;
    };
    // Fractions of a sample are dropped: 11025 Hz for 20 ms is 220.5 and gives 220.
    for (const Row& row : {Row{48000, 20, 960}, Row{44100, 20, 882}, Row{44100, 10, 441}, Row{11025, 20, 220},
                           Row{8000, 30, 240}}) {
        EXPECT_EQ(util().MsToSamples(row.rate, row.ms), row.samples) << row.rate << " Hz " << row.ms << " ms";
    }
    EXPECT_FLOAT_EQ(util().SamplesToMs(882, 44100), 20.0f);
    EXPECT_FLOAT_EQ(util().SamplesToMs(80, 16000), 5.0f);
}

TEST(DspAudioUtil, ScaleVolumeRoundsAndSaturates) {
    std::vector<std::int16_t> data = {1000, -1000, 32767, 3};
    util().ScaleVolume(data.data(), 8, 32767);  // about one half
    // The values fit adding one half and then cutting toward zero, which is why the signs differ:
    // 1000 scales to 499.99 and becomes 500, while -1000 becomes -499.99 + 0.5 = -499.49 and so
    // -499. The 3 scales to just under 1.5 and stays at 1.
    EXPECT_EQ(data, (std::vector<std::int16_t>{500, -499, 16383, 1}));
    std::vector<std::int16_t> loud = {30000, -30000};
    // A volume of 65535 is about unity, so this asks for three times the level; 90000 and -90000
    // are clamped to the 16-bit limits instead of wrapping.
    util().ScaleVolume(loud.data(), 4, 3 * 65535);
    EXPECT_EQ(loud, (std::vector<std::int16_t>{32767, -32768}));
    std::vector<std::int16_t> odd = {1000};
    // One byte holds no whole sample, so even volume 0 must not silence it.
    util().ScaleVolume(odd.data(), 1, 0);
    EXPECT_EQ(odd[0], 1000);
}

TEST(DspAudioUtil, StereoHelpers) {
    std::vector<std::int16_t> stereo = {3, 5, -3, -5, 32767, 32767};
    std::vector<std::int16_t> left(3), right(3);
    util().Deinterleave(stereo.data(), left.data(), right.data(), 3);
    EXPECT_EQ(left, (std::vector<std::int16_t>{3, -3, 32767}));
    EXPECT_EQ(right, (std::vector<std::int16_t>{5, -5, 32767}));
    std::vector<std::int16_t> joined(6);
    // Interleave takes the right channel first, whereas Deinterleave takes left first. Swapping
    // these two arguments would exchange the channels without any error.
    util().Interleave(right.data(), left.data(), joined.data(), 3);
    EXPECT_EQ(joined, stereo);

    // Each sample is halved before the sum, which keeps the sum within 16 bits at the cost of the
    // low bits: 32767 and 32767 give 16383 + 16383 = 32766. Negative halves are cut toward zero,
    // so -3 and -5 give -1 - 2 = -3.
    std::vector<std::int16_t> dual = stereo;
    ASSERT_EQ(util().StereoToDualMono(dual.data(), 12), 0);
    EXPECT_EQ(dual, (std::vector<std::int16_t>{3, 3, -3, -3, 32766, 32766}));  // 1 + 2, not (3 + 5) / 2
    std::vector<std::int16_t> mono = stereo;
    ASSERT_EQ(util().StereoToMono(mono.data(), 12), 0);
    // The mono result is packed at the front of the same buffer, so only the first three of the
    // six samples count afterwards.
    EXPECT_EQ(std::vector<std::int16_t>(mono.begin(), mono.begin() + 3),
              (std::vector<std::int16_t>{3, -3, 32766}));

    // Six bytes are one and a half stereo frames. The two functions report errors differently:
    // StereoToDualMono returns -1, StereoToMono returns -11, also for a zero length.
    EXPECT_EQ(util().StereoToDualMono(dual.data(), 6), -1);
    EXPECT_EQ(util().StereoToDualMono(nullptr, 4), -1);
    EXPECT_EQ(util().StereoToMono(mono.data(), 0), -11);
    EXPECT_EQ(util().StereoToMono(nullptr, 4), -11);
}

// Sets both time and type, since Process stops the program when either is unset. The setters
// ignore values out of range without an error, so a bad argument here shows up only at the first
// Process call.
DspPtr<audiodsp::CFadeInout> makeFade(int ms, int type) {
    DspPtr<audiodsp::CFadeInout> fade(new audiodsp::CFadeInout());
    fade->SetFadeTime(ms);
    fade->SetFadeType(type);
    return fade;
}

TEST(DspFade, CurvesFollowTheRaisedCosine) {
    // 10 ms at 8000 Hz: 80 frames, curve (1 -/+ cos(i pi / 79)) / 2.
    for (const int type : {audiodsp::CFadeInout::kFadeIn, audiodsp::CFadeInout::kFadeOut}) {
        SCOPED_TRACE(type);
        auto fade = makeFade(10, type);
        std::vector<std::int16_t> data(80, 20000);
        ASSERT_EQ(fade->Process(data.data(), 8000, 1, 80), 0);
        for (int i = 0; i < 80; ++i) {
            // Dividing by 79, not 80, puts both ends of the curve on real frames: at i = 0 the
            // cosine is 1 and at i = 79 it is -1, so the last frame of a fade-in has gain 1 and
            // that of a fade-out gain 0.
            const double x = std::cos(i * 3.14159265 / 79.0);
            const double gain = type == audiodsp::CFadeInout::kFadeIn ? (1.0 - x) / 2.0 : (1.0 + x) / 2.0;
            EXPECT_NEAR(data[static_cast<std::size_t>(i)], 20000.0 * gain, 1.01) << i;
        }
        EXPECT_EQ(data.front(), type == audiodsp::CFadeInout::kFadeIn ? 0 : 20000);
        EXPECT_EQ(data.back(), type == audiodsp::CFadeInout::kFadeIn ? 20000 : 0);
        EXPECT_FALSE(fade->IsActive());
    }
}

TEST(DspFade, TwoSecondFadeInAt48kStereo) {
    auto fade = makeFade(2000, audiodsp::CFadeInout::kFadeIn);
    std::vector<std::int16_t> frame(960 * 2);
    // 2000 ms at 48000 Hz are 96000 frames, exactly 100 buffers of 960. The position must carry
    // over from call to call, and the buffer is refilled every time because the fade overwrites
    // it.
    for (int buffer = 0; buffer < 100; ++buffer) {
        std::fill(frame.begin(), frame.end(), std::int16_t{10000});
        ASSERT_EQ(fade->Process(frame.data(), 48000, 2, 960), 0);
        if (buffer == 0) {
            EXPECT_EQ(frame[0], 0);
            EXPECT_EQ(frame[1], 0);
            EXPECT_TRUE(fade->IsActive());
        }
    }
    EXPECT_EQ(frame[960 * 2 - 1], 10000);  // frame 96000 is multiplied by 1
    EXPECT_EQ(frame[960 * 2 - 2], 10000);
    EXPECT_FALSE(fade->IsActive());
    std::fill(frame.begin(), frame.end(), std::int16_t{7});
    ASSERT_EQ(fade->Process(frame.data(), 48000, 2, 960), 0);
    EXPECT_EQ(frame[0], 7);  // after the end audio passes unchanged
}

TEST(DspFade, OnlyTheFramesLeftInTheFadeAreScaled) {
    // 1000 ms at 1000 Hz gives a 1000-frame fade-out; after 900 frames 100 remain.
    auto fade = makeFade(1000, audiodsp::CFadeInout::kFadeOut);
    std::vector<std::int16_t> first(900 * 2, 1000);
    ASSERT_EQ(fade->Process(first.data(), 1000, 2, 900), 0);
    std::vector<std::int16_t> in(960 * 2, 1000);
    // The -1 fill exposes any sample that the copying form fails to write.
    std::vector<std::int16_t> out(960 * 2, -1);
    // For the fade, lengths and this capacity count frames, not samples: 960 stands for 1920
    // stereo samples.
    int count = 960;
    ASSERT_EQ(fade->Process(in.data(), 1000, 2, 960, out.data(), &count), 0);
    EXPECT_EQ(count, 960);
    EXPECT_LT(out[0], 1000);
    EXPECT_EQ(out[199], 0);  // frame 99 is the last of the fade
    // Once a fade-out has run its length, audio passes at full level again instead of staying
    // silent.
    EXPECT_EQ(out[200], 1000);
    EXPECT_EQ(out[1919], 1000);  // the copying form still delivers the frames after the fade
}

TEST(DspFade, RestartsOnFlushAndFormatChange) {
    auto fade = makeFade(10, audiodsp::CFadeInout::kFadeIn);
    std::vector<std::int16_t> data(80, 5000);
    ASSERT_EQ(fade->Process(data.data(), 8000, 1, 80), 0);
    // The first sample tells the state: 0 means a fade-in has just started, 5000 means it is over.
    // The calls below depend on their order, as each run of 80 frames uses up a whole 10 ms fade
    // at 8000 Hz.
    const auto run = [&](int rate) {
        std::fill(data.begin(), data.end(), std::int16_t{5000});
        EXPECT_EQ(fade->Process(data.data(), rate, 1, 80), 0);
        return data[0];
    };
    EXPECT_EQ(run(8000), 5000);  // finished
    fade->Flush();
    EXPECT_EQ(run(8000), 0);
    EXPECT_EQ(run(8000), 5000);
    EXPECT_EQ(run(16000), 0);  // new rate rebuilds the curves
}

TEST(DspFade, SettersRefuseOutOfRangeValues) {
    audiodsp::CFadeInout fade;
    // A negative time is taken by its magnitude, while 0 and magnitudes above 2000 are ignored and
    // the earlier value stays.
    fade.SetFadeTime(-300);
    EXPECT_EQ(fade.GetFadeTime(), 300);
    for (const int bad : {0, 2001, -2001}) {
        fade.SetFadeTime(bad);
        EXPECT_EQ(fade.GetFadeTime(), 300);
    }
    fade.SetFadeType(1);
    fade.SetFadeType(0);
    fade.SetFadeType(2);
    EXPECT_EQ(fade.GetFadeType(), 1);
}

TEST(DspFade, DisabledAndUnservedInputsAreLeftAlone) {
    auto fade = makeFade(10, audiodsp::CFadeInout::kFadeIn);
    // Room for three channels, so the 3-channel call below has 80 full frames. A running fade-in
    // would turn the first sample into 0, so 5000 shows that nothing was touched.
    std::vector<std::int16_t> data(80 * 3, 5000);
    fade->SetEnabled(false);
    ASSERT_EQ(fade->Process(data.data(), 8000, 1, 80), 0);
    EXPECT_EQ(data[0], 5000);
    fade->SetEnabled(true);
    ASSERT_EQ(fade->Process(data.data(), 8000, 3, 80), 0);  // three channels: nothing written
    EXPECT_EQ(data[0], 5000);
    EXPECT_EQ(fade->Process(nullptr, 8000, 1, 0, nullptr, nullptr), 0);
}

// The whole output of a fade, in place and through a separate buffer, fixed by the values it gave
// before its loops were specialised: 40-ms frames of a full-scale sawtooth stepping 977 a sample
// run through a 1-s fade plus two frames past it, hashed with FNV-1a over the little-endian samples.
std::uint32_t fadeOutputHash(int rate, int channels, int type, bool inPlace) {
    auto fade = makeFade(1000, type);
    // One frame is 40 ms, so 25 frames cover the one-second fade and the last two of the 27 check
    // the pass-through after it.
    const int frames = rate / 25;
    std::vector<std::int16_t> in(static_cast<std::size_t>(frames * channels));
    std::vector<std::int16_t> out(in.size());
    std::uint32_t hash = 2166136261u;
    int t = 0;
    for (int frame = 0; frame < 27; ++frame) {
        for (std::int16_t& sample : in) {
            // t runs on across frames and channels. The longest row reaches 103679 * 977 =
            // 101294383, which still fits an int.
            sample = static_cast<std::int16_t>((t++ * 977) % 65536 - 32768);
        }
        int count = frames;
        if (inPlace) {
            EXPECT_EQ(fade->Process(in.data(), rate, channels, frames), 0);
            out = in;
        } else {
            EXPECT_EQ(fade->Process(in.data(), rate, channels, frames, out.data(), &count), 0);
        }
        for (const std::int16_t sample : out) {
            // Taking the low byte first from the unsigned value gives the same hash on a host of
            // either byte order.
            const auto bits = static_cast<std::uint16_t>(sample);
            for (const std::uint8_t byte :
                 {static_cast<std::uint8_t>(bits & 0xff), static_cast<std::uint8_t>(bits >> 8)}) {
                hash = (hash ^ byte) * 16777619u;
            }
        }
    }
    return hash;
}

TEST(DspFade, OutputKnownAnswers) {
    struct Row {
        const char* name;
        int rate;
        int channels;
        int type;
        std::uint32_t hash;
    };
    const Row rows[] = {
        {"fade-in 48k stereo", 48000, 2, audiodsp::CFadeInout::kFadeIn, 3602792025u},
        {"fade-out 48k stereo", 48000, 2, audiodsp::CFadeInout::kFadeOut, 1941754842u},
        {"fade-in 16k mono", 16000, 1, audiodsp::CFadeInout::kFadeIn, 1169198809u},
        {"fade-out 44.1k mono", 44100, 1, audiodsp::CFadeInout::kFadeOut, 2665453005u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both forms must match the same constant, so they have to agree sample for sample. A
        // mismatch says only that some output changed; the curve test above helps to find where.
        EXPECT_EQ(fadeOutputHash(row.rate, row.channels, row.type, true), row.hash);
        EXPECT_EQ(fadeOutputHash(row.rate, row.channels, row.type, false), row.hash);
    }
}

TEST(DspFadeDeathTest, ProcessingWithoutTypeOrTimeStops) {
    audiodsp::CFadeInout noType;
    noType.SetFadeTime(10);
    std::int16_t sample = 0;
    EXPECT_DEATH((void)noType.Process(&sample, 8000, 1, 1), "");
    audiodsp::CFadeInout noTime;
    noTime.SetFadeType(1);
    EXPECT_DEATH((void)noTime.Process(&sample, 8000, 1, 1), "");
    // Type and time are set here, which leaves the zero sample rate as the cause of the stop.
    auto fade = makeFade(10, 1);
    EXPECT_DEATH((void)fade->Process(&sample, 0, 1, 1), "");
}

}  // namespace
