/*
 * Checks the contract that the default codec classes and the three concrete encoder and decoder
 * pairs keep, using real codec objects instead of fakes. Valid use goes through the interface
 * pointers in the order create, Init, optionally Uninit, then DestroyCodec. Calls that break a
 * precondition, such as encoding before Init or passing too small a buffer, must end the process
 * instead of returning an error, so those run as death tests.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "audiocodec/AudioCodec.h"
#include "audiocodec/libaacplus/EaacplusDec.h"
#include "audiocodec/libaacplus/EaacplusEnc.h"
#include "audiocodec/libg718/G718Fp.h"
#include "audiocodec/libopus/OpusCodec.h"

namespace {

using namespace audiocodec;

// A default object refuses Init yet keeps the format it was given, so its getters still answer
// afterwards. The frame size is rate / 50 samples per channel at 2 bytes each: 48000 / 50 = 960,
// times 2 channels, times 2 bytes, is 3840.
TEST(CodecInterface, DefaultsHoldTheFormatAndReportTwentyMsFrames) {
    struct Case {
        int rate;
        int channels;
        int frameBytes;
    };
    const Case cases[] = {{48000, 2, 3840}, {16000, 1, 640}, {8000, 1, 320}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        CAudioDec decoder;
        CAudioEnc encoder;
        EXPECT_FALSE(decoder.Init(c.rate, 32000, c.channels, 16)) << "the defaults never initialise";
        EXPECT_FALSE(encoder.Init(c.rate, 32000, c.channels, 16));
        EXPECT_EQ(decoder.GetFrameSize(), c.frameBytes);
        EXPECT_EQ(encoder.GetFrameSize(), c.frameBytes);
        EXPECT_EQ(encoder.BitRate(), 32000);
        EXPECT_EQ(decoder.GetDataSize(), 0);
        EXPECT_EQ(encoder.SetParam(7, 1), 0);
    }
}

TEST(CodecInterface, DecodersConcealAndEncodersHaveNoDtx) {
    COpusDec opusDec;
    CEaacplusDecIOS aacDec;
    CG718DecFp g718Dec;
    COpusEnc opusEnc;
    CEaacplusEnc aacEnc;
    CG718EncFp g718Enc;
    // The list's type is spelled out because pointers to three different classes give a braced
    // list no common type to deduce.
    for (IAudioDec* decoder : std::initializer_list<IAudioDec*>{&opusDec, &aacDec, &g718Dec}) {
        EXPECT_TRUE(decoder->CanConceal());
    }
    for (IAudioEnc* encoder : std::initializer_list<IAudioEnc*>{&opusEnc, &aacEnc, &g718Enc}) {
        EXPECT_FALSE(encoder->IsDtxEnabled());
    }
}

TEST(CodecInterface, DestroyDeletesThroughTheSecondInterface) {
    // Leak checking in the sanitizer builds shows that each object is gone with its codec state.
    IAudioEnc* encoder = new COpusEnc;
    ASSERT_TRUE(encoder->Init(16000, 18000, 1, 16));
    encoder->Uninit();
    // The cast goes sideways from one base class to the other, which works only through the
    // object's run-time type.
    DestroyCodec(dynamic_cast<IDestroy*>(encoder));
    IAudioDec* decoder = new CEaacplusDecIOS;
    ASSERT_TRUE(decoder->Init(48000, 32000, 2, 16));
    DestroyCodec(dynamic_cast<IDestroy*>(decoder));  // without Uninit: the owned handles still go
    DestroyCodec(nullptr);
}

TEST(CodecInterfaceDeathTest, CallerErrorsStopTheProcess) {
    // The child process starts the test binary afresh instead of continuing from a bare fork, so
    // it does not depend on what other threads were doing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::array<std::uint8_t, 8192> buffer{};
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // Several sizes sit just past a limit: 639 is one byte under the 640-byte frame of 16 kHz
    // mono, 318 is one sample under the 320 bytes of 8 kHz mono, and 4032 bytes is 1008 stereo
    // samples, which is 21 ms at 48 kHz.
    const Case cases[] = {
        {"Opus at 44.1 kHz", [] { (void)COpusEnc().Init(44100, 18000, 1, 16); }},
        {"Opus bit rate above 64 kbit/s", [] { (void)COpusDec().Init(16000, 64001, 1, 16); }},
        {"Opus encode of half a frame",
         [&buffer] {
             COpusEnc encoder;
             (void)encoder.Init(16000, 18000, 1, 16);
             int outLength = 420;
             (void)encoder.Encode(buffer.data(), 320, buffer.data(), &outLength);
         }},
        {"Opus decode into less than a frame",
         [&buffer] {
             COpusDec decoder;
             (void)decoder.Init(16000, 18000, 1, 16);
             int length = 639;
             (void)decoder.Decode(nullptr, 0, buffer.data(), &length);
         }},
        {"AAC+ mono input", [] { (void)CEaacplusEnc().Init(48000, 32000, 1, 16); }},
        {"AAC+ encode before Init",
         [&buffer] {
             int outLength = 8192;
             (void)CEaacplusEnc().Encode(buffer.data(), 3840, buffer.data(), &outLength);
         }},
        {"AAC+ encode of 21 ms",
         [&buffer] {
             CEaacplusEnc encoder;
             (void)encoder.Init(48000, 32000, 2, 16);
             int outLength = 8192;
             (void)encoder.Encode(buffer.data(), 4032, buffer.data(), &outLength);
         }},
        {"AAC+ decode before Init",
         [&buffer] {
             int length = 8192;
             (void)CEaacplusDecIOS().Decode(nullptr, 0, buffer.data(), &length);
         }},
        {"G.718 stereo", [] { (void)CG718EncFp().Init(8000, 8000, 2, 16); }},
        {"G.718 decode into less than 20 ms",
         [&buffer] {
             CG718DecFp decoder;
             (void)decoder.Init(8000, 8000, 1, 16);
             int length = 318;
             (void)decoder.Decode(nullptr, 0, buffer.data(), &length);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call runs in the child only, so the shared buffer stays unchanged here. The empty
        // pattern accepts whatever the child prints.
        EXPECT_DEATH(c.call(), "");
    }
}

}  // namespace
