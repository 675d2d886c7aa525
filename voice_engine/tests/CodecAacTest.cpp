/*
 * Tests the AAC encoder and decoder wrappers with FFmpeg behind them and, in one test, with the
 * ffprobe tool. PCM enters the encoder in 20-ms calls, gathers until an access unit of kUnit bytes
 * is full and leaves as one ADTS frame; the decoder takes such a frame and returns kUnit bytes of
 * 48-kHz stereo. Lengths are in/out arguments, capacity in and produced size out, so they are set
 * anew before a call. Factories passed to the constructors let a test refuse to build the platform
 * codec or count the builds.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "audiocodec/libaacplus/EaacplusDec.h"
#include "audiocodec/libaacplus/EaacplusEnc.h"
#include "audiocodec/libaacplus/FfmpegAac.h"

namespace {

using audiocodec::CEaacplusDecIOS;
using audiocodec::CEaacplusEnc;
using audiocodec::IAacCoreEncoder;
using audiocodec::IAacFrameDecoder;
using codectest::SampleBytes;

using Frame = std::vector<std::uint8_t>;
// 8192 bytes, or 2048 stereo pairs of 16-bit samples at 48 kHz, which a 24-kHz mono core sees as
// the 1024 samples of one AAC frame.
constexpr int kUnit = audiocodec::kAacAccessUnitBytes;

// Splits an ADTS stream into its frames by the 13-bit frame length of each header.
std::vector<Frame> SplitAdts(const std::vector<std::uint8_t>& stream) {
    std::vector<Frame> frames;
    for (std::size_t at = 0; at + 7 <= stream.size();) {
        // The length covers header and payload and is spread over three bytes as 2, 8 and 3 bits.
        // With zero low bits in byte 3, 25 in byte 4 and 0xBF in byte 5 it is 25 * 8 + 5 = 205.
        const std::size_t length = (static_cast<std::size_t>(stream[at + 3] & 3) << 11) |
                                   (static_cast<std::size_t>(stream[at + 4]) << 3) | (stream[at + 5] >> 5);
        // A length below the 7 header bytes would stall or misalign the walk, since at moves on by
        // it; one past the end is a cut-off last frame. Both end the split with the frames found
        // so far.
        if (length < 7 || at + length > stream.size()) {
            break;
        }
        frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return frames;
}

// Feeds 20-ms calls of interleaved stereo PCM and returns the ADTS frames that came out.
std::vector<Frame> EncodeAll(CEaacplusEnc& encoder, std::span<const std::int16_t> pcm, int rate) {
    std::vector<Frame> frames;
    // Counts interleaved samples, not bytes: 48000 / 50 * 2 = 1920, which is 3840 bytes per call.
    // PCM left over after the last full 20 ms is not encoded.
    const std::size_t call = static_cast<std::size_t>(rate / 50 * 2);
    for (std::size_t at = 0; at + call <= pcm.size(); at += call) {
        std::array<std::uint8_t, 8192> out{};
        int outLength = static_cast<int>(out.size());
        EXPECT_TRUE(encoder.Encode(SampleBytes(pcm.subspan(at, call)).data(), static_cast<int>(call * 2),
                                   out.data(), &outLength));
        if (outLength > 0) {
            frames.emplace_back(out.begin(), out.begin() + outLength);
        }
    }
    return frames;
}

// The default platform decoder, counting how often the wrapper builds one.
struct CountingDecoderFactory {
    // Pointers, because the object is handed to the wrapper as a temporary: whatever copy the
    // wrapper keeps still raises the test's counter and sees the flag change after construction. A
    // refused build is not counted.
    int* built;
    bool* available;
    std::unique_ptr<IAacFrameDecoder> operator()(int rate, int channels) const {
        if (!*available) {
            return nullptr;
        }
        ++*built;
        return audiocodec::MakeFfmpegAacFrameDecoder(rate, channels);
    }
};

TEST(CodecAacEncoder, GathersTwentyMsCallsIntoAccessUnitsWithAdtsHeaders) {
    CEaacplusEnc encoder;
    ASSERT_TRUE(encoder.Init(48000, 32000, 2, 16));
    EXPECT_EQ(encoder.GetFrameSize(), kUnit);
    const std::vector<std::int16_t> tone = codectest::Tone(48000, 2, 1000.0, -12.0, 960 * 6);
    const std::span<const std::int16_t> call(tone.data(), 1920);
    // Remainders carry over: the third call brings 7680 + 3840 = 11520, a unit takes 8192 and 3328
    // stay; two calls later 11008 - 8192 leaves 2816.
    struct Expect {
        bool frame;
        int gathered;
    };
    // 3840 bytes per call against 8192 per unit.
    const Expect expected[] = {{false, 3840}, {false, 7680}, {true, 3328}, {false, 7168}, {true, 2816}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        std::array<std::uint8_t, 8192> out{};
        int outLength = static_cast<int>(out.size());
        ASSERT_TRUE(encoder.Encode(SampleBytes(call).data(), 3840, out.data(), &outLength));
        EXPECT_EQ(encoder.GetDataSize(), expected[i].gathered);
        if (!expected[i].frame) {
            EXPECT_EQ(outLength, 0);
            continue;
        }
        ASSERT_GT(outLength, 7);
        const int l = outLength;
        // 0x58 holds the LC profile and frequency index 6, and 0x40 stands for one channel. The
        // length l is packed in 2, 8 and 3 bits, the reverse of SplitAdts; the cast of l << 5 to a
        // byte drops the bits already stored in the bytes before.
        const std::array<std::uint8_t, 7> header = {0xFF,
                                                    0xF1,
                                                    0x58,
                                                    static_cast<std::uint8_t>(0x40 | (l >> 11)),
                                                    static_cast<std::uint8_t>(l >> 3),
                                                    static_cast<std::uint8_t>((l << 5) | 0x1F),
                                                    0xFC};
        EXPECT_EQ(std::memcmp(out.data(), header.data(), header.size()), 0);
    }
    // 20 ms by the integer duration test is 3840 to 4031 bytes.
    std::array<std::uint8_t, 8192> out{};
    int outLength = static_cast<int>(out.size());
    // 48-kHz stereo takes 192 bytes per ms, so 4031 / 192 truncates to 20 and passes, whereas 4032
    // would give 21. The odd byte is gathered too: 2816 + 4031 = 6847 stays below a unit, so Flush
    // is what empties the buffer.
    ASSERT_TRUE(encoder.Encode(SampleBytes(tone).data(), 4031, out.data(), &outLength));
    EXPECT_EQ(encoder.GetDataSize(), 2816 + 4031);
    encoder.Flush();
    EXPECT_EQ(encoder.GetDataSize(), 0);
}

TEST(CodecAacEncoder, CoreRateSetsTheFrequencyIndexOfTheHeader) {
    struct Case {
        const char* name;
        int inputRate;
        std::uint8_t byte2;
    };
    // The byte is 0x40 plus the index shifted left by 2: 6 gives 0x58, 7 gives 0x5C and 8 gives
    // 0x60. The core runs at half the input rate.
    const Case cases[] = {
        {"48 kHz input, 24 kHz core, index 6", 48000, 0x58},
        {"44.1 kHz input, 22.05 kHz core, index 7", 44100, 0x5C},
        {"32 kHz input, 16 kHz core, index 8", 32000, 0x60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEaacplusEnc encoder;
        ASSERT_TRUE(encoder.Init(c.inputRate, 32000, 2, 16));
        const std::vector<Frame> frames =
            EncodeAll(encoder, codectest::Tone(c.inputRate, 2, 500.0, -12.0, c.inputRate), c.inputRate);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0][2], c.byte2);
    }
    struct IndexCase {
        int coreRate;
        int index;
    };
    // The first table rate the core reaches within 1000 Hz; below 7000 Hz nothing matches.
    const IndexCase indexes[] = {{96000, 0}, {24000, 6}, {23000, 6}, {22999, 7},
                                 {8000, 11}, {7000, 11}, {6999, 12}};
    // Indexes grow as rates fall, so 23000 still counts as 24000 with index 6, while 22999 goes on
    // to 22050 with index 7. The value 12 is the answer when nothing matches.
    for (const IndexCase& c : indexes) {
        EXPECT_EQ(audiocodec::AdtsFrequencyIndex(c.coreRate), c.index) << c.coreRate;
    }
}

TEST(CodecAacEncoder, InitFailuresLeaveAWrapperThatCanStillInitialise) {
    struct Case {
        const char* name;
        int inputRate;
        bool platformAvailable;
    };
    const Case cases[] = {
        {"no core rate for 16 kHz input", 16000, true},
        {"the platform encoder cannot be opened", 48000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool available = c.platformAvailable;
        // The lambda holds available by reference, so setting it to true further down changes the
        // outcome of the second Init on the same wrapper. In the first row the factory is willing
        // and the input rate makes Init fail.
        CEaacplusEnc encoder(
            [&available](const audiocodec::AacCoreConfig& config) -> std::unique_ptr<IAacCoreEncoder> {
                return available ? audiocodec::MakeFfmpegAacCoreEncoder(config) : nullptr;
            });
        EXPECT_FALSE(encoder.Init(c.inputRate, 32000, 2, 16));
        EXPECT_FALSE(encoder.IsInitialised());
        available = true;
        EXPECT_TRUE(encoder.Init(48000, 32000, 2, 16));
        // 4800 stereo pairs are five 20-ms calls or 19200 bytes, which hold two whole units of
        // 8192.
        EXPECT_EQ(EncodeAll(encoder, codectest::Tone(48000, 2, 500.0, -12.0, 4800), 48000).size(), 2u);
    }
}

TEST(CodecAacEncoder, StreamIsAcceptedByAnIndependentProbe) {
    CEaacplusEnc encoder;
    ASSERT_TRUE(encoder.Init(48000, 32000, 2, 16));
    const std::vector<Frame> frames =
        EncodeAll(encoder, codectest::Tone(48000, 2, 1000.0, -12.0, 48000), 48000);
    const std::string path = testing::TempDir() + "codec_aac_probe.aac";
    {
        // The enclosing block closes the file, and so flushes it, before ffprobe opens it by name.
        std::ofstream file(path, std::ios::binary);
        for (const Frame& frame : frames) {
            file.write(reinterpret_cast<const char*>(frame.data()),
                       static_cast<std::streamsize>(frame.size()));
        }
    }
    // Needs ffprobe on the search path. Its error text is merged into the output, so a complaint
    // about the stream breaks the exact comparison below; the packet count must equal the number
    // of frames written.
    const std::string command =
        "ffprobe -v error -count_packets -show_entries "
        "stream=codec_name,profile,sample_rate,channels,nb_read_packets "
        "-of default=noprint_wrappers=1 '" +
        path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 256> chunk{};
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) {
        output += chunk.data();
    }
    EXPECT_EQ(pclose(pipe), 0) << output;
    std::remove(path.c_str());
    EXPECT_EQ(output, "codec_name=aac\nprofile=LC\nsample_rate=24000\nchannels=1\nnb_read_packets=" +
                          std::to_string(frames.size()) + "\n");
}

TEST(CodecAacDecoder, RoundTripKeepsToneFrequencyAndLevelInBothChannels) {
    CEaacplusEnc encoder;
    CEaacplusDecIOS decoder;
    ASSERT_TRUE(encoder.Init(48000, 32000, 2, 16));
    ASSERT_TRUE(decoder.Init(48000, 32000, 2, 16));
    const std::vector<std::int16_t> tone = codectest::Tone(48000, 2, 1000.0, -12.0, 48000 * 2);
    std::vector<std::int16_t> decoded;
    for (const Frame& frame : EncodeAll(encoder, tone, 48000)) {
        std::array<std::uint8_t, kUnit> pcm{};
        int length = static_cast<int>(pcm.size());
        ASSERT_TRUE(decoder.Decode(frame.data(), static_cast<int>(frame.size()), pcm.data(), &length));
        ASSERT_EQ(length, kUnit);
        const std::vector<std::int16_t> unit = codectest::Samples(pcm);
        decoded.insert(decoded.end(), unit.begin(), unit.end());
    }
    ASSERT_GT(decoded.size(), 48000u * 2);
    // Skips 24000 interleaved samples, 250 ms, to measure after the codec has started up. The
    // number is even, so the left channel stays first. The size check above keeps subspan within
    // its bounds.
    const std::span<const std::int16_t> settled = std::span(decoded).subspan(48000 / 2);
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        const std::vector<std::int16_t> samples = codectest::Channel(settled, 2, channel);
        EXPECT_NEAR(codectest::ToneFrequency(samples, 48000), 1000.0, 10.0);
        // Both channels are held against channel 0 of the input, because the stream is mono and
        // has to sound the same on both sides.
        EXPECT_NEAR(codectest::RmsDb(samples), codectest::RmsDb(codectest::Channel(tone, 2, 0)), 2.0);
    }
}

TEST(CodecAacDecoder, CountsShortOutputsAndRebuildsBeforeTheFifthCall) {
    struct Case {
        const char* name;
        const char* fixture;
        bool shortUnits;
        // Decoders built by the time each call returns.
        std::vector<int> builtAfterCall;
    };
    // A 48-kHz stereo frame of 1024 pairs is 4096 bytes, half a unit. Four such short outputs make
    // the wrapper build a new decoder on the next call, hence 2 at the fifth call and 3 at the
    // ninth. Whole units leave the first decoder in place.
    const Case cases[] = {
        {"24 kHz mono AAC-LC fills whole units", "lc24k_mono.aac", false, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"48 kHz stereo AAC-LC gives half units", "lc48k_stereo.aac", true, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Frame> frames = SplitAdts(codectest::ReadFile(c.fixture));
        ASSERT_GE(frames.size(), c.builtAfterCall.size());
        int built = 0;
        bool available = true;
        CEaacplusDecIOS decoder(CountingDecoderFactory{&built, &available});
        ASSERT_TRUE(decoder.Init(48000, 32000, 2, 16));
        for (std::size_t i = 0; i < c.builtAfterCall.size(); ++i) {
            SCOPED_TRACE(i);
            std::array<std::uint8_t, kUnit> pcm{};
            int length = static_cast<int>(pcm.size());
            ASSERT_TRUE(
                decoder.Decode(frames[i].data(), static_cast<int>(frames[i].size()), pcm.data(), &length));
            // Short outputs are reported as a whole unit too, since the missing half is filled up.
            EXPECT_EQ(length, kUnit);
            EXPECT_EQ(built, c.builtAfterCall[i]);
            if (c.shortUnits) {
                // Half a unit of 48-kHz stereo, completed with silence.
                const std::vector<std::int16_t> samples = codectest::Samples(pcm);
                EXPECT_TRUE(std::all_of(samples.begin() + kUnit / 4, samples.end(),
                                        [](std::int16_t s) { return s == 0; }));
            }
        }
    }
}

TEST(CodecAacDecoder, FailedRebuildReportsFalseUntilThePlatformIsBack) {
    const std::vector<Frame> frames = SplitAdts(codectest::ReadFile("lc48k_stereo.aac"));
    ASSERT_GE(frames.size(), 8u);
    int built = 0;
    bool available = true;
    CEaacplusDecIOS decoder(CountingDecoderFactory{&built, &available});
    ASSERT_TRUE(decoder.Init(48000, 32000, 2, 16));
    std::array<std::uint8_t, kUnit> pcm{};
    auto decode = [&](std::size_t i) {
        int length = static_cast<int>(pcm.size());
        return decoder.Decode(frames[i].data(), static_cast<int>(frames[i].size()), pcm.data(), &length);
    };
    // Four short outputs bring the wrapper to the point where the next call must rebuild. That
    // call and the one after it find no platform decoder and return false.
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(decode(i));
    }
    available = false;
    EXPECT_FALSE(decode(4));
    EXPECT_FALSE(decode(5));
    EXPECT_EQ(decoder.GetFrameSize(), kUnit);
    available = true;
    EXPECT_TRUE(decode(6));
    // The initial build and the one in decode(6). The wrapper tries again by itself once the
    // platform is back and needs no new Init.
    EXPECT_EQ(built, 2);
}

TEST(CodecAacDecoder, ReadsNoMoreThanOneWholeFrame) {
    const std::vector<Frame> frames = SplitAdts(codectest::ReadFile("lc24k_mono.aac"));
    ASSERT_GE(frames.size(), 3u);
    // The output of a fresh decoder for frame 0 alone.
    std::array<std::uint8_t, kUnit> single{};
    {
        CEaacplusDecIOS decoder;
        ASSERT_TRUE(decoder.Init(48000, 32000, 2, 16));
        int length = static_cast<int>(single.size());
        ASSERT_TRUE(
            decoder.Decode(frames[0].data(), static_cast<int>(frames[0].size()), single.data(), &length));
        ASSERT_EQ(length, kUnit);
    }
    Frame twoFrames = frames[0];
    twoFrames.insert(twoFrames.end(), frames[1].begin(), frames[1].end());
    const Frame truncated(frames[0].begin(), frames[0].end() - 10);
    const Frame headerOnly(frames[0].begin(), frames[0].begin() + 7);
    Frame badSync = frames[0];
    badSync[1] = 0x00;
    struct Case {
        const char* name;
        const Frame* payload;  // null: a lost unit
        bool decodes;
    };
    const Case cases[] = {
        {"two frames in one payload: the first is decoded", &twoFrames, true},
        {"a lost unit gives nothing", nullptr, false},
        {"a frame shorter than its header says gives nothing", &truncated, false},
        {"a header alone gives nothing", &headerOnly, false},
        {"a broken sync word gives nothing", &badSync, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEaacplusDecIOS decoder;
        ASSERT_TRUE(decoder.Init(48000, 32000, 2, 16));
        // The 16 spare bytes separate the outcomes: a decoded frame sets length to kUnit, while a
        // rejected payload leaves it at kUnit + 16 and the 0xAB filling untouched. Decode returns
        // true for both, so its result does not tell them apart.
        std::array<std::uint8_t, kUnit + 16> pcm{};
        pcm.fill(0xAB);
        int length = static_cast<int>(pcm.size());
        ASSERT_TRUE(decoder.Decode(c.payload != nullptr ? c.payload->data() : nullptr,
                                   c.payload != nullptr ? static_cast<int>(c.payload->size()) : 0, pcm.data(),
                                   &length));
        if (c.decodes) {
            EXPECT_EQ(length, kUnit);
            EXPECT_EQ(std::memcmp(pcm.data(), single.data(), kUnit), 0);
        } else {
            EXPECT_EQ(length, static_cast<int>(pcm.size()));
            EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::uint8_t b) { return b == 0xAB; }));
        }
    }
}

}  // namespace
