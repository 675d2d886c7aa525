/*
 * Tests the layer between the engine's frames and the codecs: the factory that picks a codec by
 * type number, the decoder and encoder adapters, and the level meter. The factory test creates
 * real codecs, while the adapter tests pass in factories from a CodecScript, whose fakes fail on
 * demand and log the calls they receive. An adapter test hands over a frame with Decode or
 * EncodeFrame, fetches the result with GetFrame or GetEncoded, and compares return value, bytes
 * and log with a table row. The order of scripting, building and clearing the log decides which
 * calls a failure hits and which ones the row must list.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "CodecNodeFakes.h"
#include "audiocodec/libaacplus/EaacplusDec.h"
#include "audiocodec/libaacplus/EaacplusEnc.h"
#include "audiocodec/libg718/G718Fp.h"
#include "audiocodec/libopus/OpusCodec.h"
#include "framework/AudioVolume.h"
#include "framework/DecAdapter.h"
#include "framework/EncAdapter.h"

namespace {

using codecnode::CodecScript;
using codecnode::MakeFrame;
using codecnode::MakePcm;
using codecnode::PatternByte;
using Lines = std::vector<std::string>;

// Output buffers start with this non-zero byte, so a byte that should be silent but was never
// written does not pass for zero.
constexpr std::uint8_t kStale = 0xAA;

TEST(CodecFactory, CreatesByTypeNumber) {
    // A type that makes no codec can end in two ways, and callers can tell them apart only by the
    // out pointer, since the return value is 0 for both.
    enum class Out { kCodec, kUntouched, kNull };
    struct Row {
        const char* name;
        int type;
        Out out;
        // The expected classes are held by pointer because std::type_info cannot be copied; the
        // comparison below dereferences them.
        const std::type_info* encoder;
        const std::type_info* decoder;
    };
    const Row rows[] = {
        {"Opus", 6, Out::kCodec, &typeid(audiocodec::COpusEnc), &typeid(audiocodec::COpusDec)},
        {"AAC+", 9, Out::kCodec, &typeid(audiocodec::CEaacplusEnc), &typeid(audiocodec::CEaacplusDecIOS)},
        {"G.718", 10, Out::kCodec, &typeid(audiocodec::CG718EncFp), &typeid(audiocodec::CG718DecFp)},
        {"type 3 leaves the out alone", 3, Out::kUntouched, nullptr, nullptr},
        {"type 7 leaves the out alone", 7, Out::kUntouched, nullptr, nullptr},
        {"type 8 leaves the out alone", 8, Out::kUntouched, nullptr, nullptr},
        {"type 5 clears the out", 5, Out::kNull, nullptr, nullptr},
        {"type 0 clears the out", 0, Out::kNull, nullptr, nullptr},
        {"type 11 clears the out", 11, Out::kNull, nullptr, nullptr},
        {"negative type clears the out", -1, Out::kNull, nullptr, nullptr},
    };
    // The out pointers start at these objects, so an out left alone still holds their address and
    // an out that was cleared holds null. Starting from null would make the two outcomes look the
    // same.
    audiocodec::COpusEnc encoderSentinel;
    audiocodec::COpusDec decoderSentinel;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        audiocodec::IAudioEnc* encoder = &encoderSentinel;
        audiocodec::IAudioDec* decoder = &decoderSentinel;
        const int made = row.out == Out::kCodec ? 1 : 0;
        EXPECT_EQ(CreateAudioEncoder(row.type, &encoder), made);
        EXPECT_EQ(CreateAudioDecoder(row.type, &decoder), made);
        switch (row.out) {
            case Out::kCodec: {
                // Ownership is taken before the assertions, because a failing ASSERT returns from
                // the test at once and would otherwise leak both codecs.
                const EncoderPtr ownedEncoder(encoder);
                const DecoderPtr ownedDecoder(decoder);
                ASSERT_NE(encoder, nullptr);
                ASSERT_NE(decoder, nullptr);
                // Applied to a dereferenced polymorphic pointer, typeid gives the class of the
                // object itself, not the interface type.
                EXPECT_EQ(typeid(*encoder), *row.encoder);
                EXPECT_EQ(typeid(*decoder), *row.decoder);
                break;
            }
            case Out::kUntouched:
                EXPECT_EQ(encoder, &encoderSentinel);
                EXPECT_EQ(decoder, &decoderSentinel);
                break;
            case Out::kNull:
                EXPECT_EQ(encoder, nullptr);
                EXPECT_EQ(decoder, nullptr);
                break;
        }
    }
    // Type 6 is valid, so the 0 here comes from the null out pointer alone.
    EXPECT_EQ(CreateAudioEncoder(6, nullptr), 0);
    EXPECT_EQ(CreateAudioDecoder(6, nullptr), 0);
}

// ---- Decoder adapters ----

TEST(DecoderAdapter, TwentyMsFramesAreAlwaysOneWholeFrame) {
    // A log entry reads as call, type number @ sample rate, then a number: for "decode 6@16000 60"
    // that is the 60 payload bytes of the frame.
    struct Row {
        const char* name;
        std::function<void(CodecScript&)> script;
        std::uint32_t flags;
        Lines codecCalls;
        // Bytes of the codec's pattern kept at the start; the rest is silent unless repeated.
        int patternBytes;
        bool lastFourRepeated;
    };
    // The frame here is 16000 / 50 = 320 mono samples, or 640 bytes, and whatever the codec does
    // the adapter must hand out that many. A shortfall of exactly 4 bytes is patched by
    // repetition, while one of 6 bytes is left as silence. A negative shortfall makes the fake
    // deliver more than asked: -640 means two frames' worth, of which the first is kept.
    const Row rows[] = {
        {"a full frame passes as decoded", [](CodecScript&) {}, DBF_TSO, {"decode 6@16000 60"}, 640, false},
        {"4 bytes short repeats the 4 bytes before them",
         [](CodecScript& s) { s.decodeShortBy = 4; },
         DBF_TSO,
         {"decode 6@16000 60"},
         636,
         true},
        {"6 bytes short leaves the tail silent",
         [](CodecScript& s) { s.decodeShortBy = 6; },
         DBF_TSO,
         {"decode 6@16000 60"},
         634,
         false},
        {"a longer delivery is cut to one frame",
         [](CodecScript& s) { s.decodeShortBy = -640; },
         DBF_TSO,
         {"decode 6@16000 60"},
         640,
         false},
        {"a failed decode is a silent frame",
         [](CodecScript& s) { s.decodeFails = true; },
         DBF_TSO,
         {"decode 6@16000 60"},
         0,
         false},
        {"a loss asks the codec to conceal", [](CodecScript&) {}, DBF_LOST, {"lost 6@16000 0"}, 640, false},
        {"a codec that cannot conceal decodes the frame's bytes",
         [](CodecScript& s) { s.conceal = false; },
         DBF_LOST,
         {"decode 6@16000 60"},
         640,
         false},
        {"a broken adapter plays silence",
         [](CodecScript& s) { s.failCreate.insert(6); },
         DBF_TSO,
         {},
         0,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CodecScript script;
        // The script is applied before the adapter is built, because the broken-adapter row needs
        // codec creation itself to fail.
        row.script(script);
        auto adapter = COPUSDec::CreateDec(16000, 1, 18000, script.Factories().decoder);
        // This empties the log of the calls made while building but leaves the scripted failures
        // in force, so a row lists only what GetFrame causes.
        script.Clear();
        auto frame = MakeFrame(std::vector<std::uint8_t>(60, 7), row.flags);
        ASSERT_EQ(adapter->Decode(frame.Get()), 0);
        std::array<std::uint8_t, 10240> out;
        out.fill(kStale);
        // The buffer is far larger than a frame, so the 640 must come from the stream's format and
        // not from the space offered.
        EXPECT_EQ(adapter->GetFrame(out.data(), static_cast<int>(out.size())), 640);
        EXPECT_EQ(script.log, row.codecCalls);
        for (int i = 0; i < 640; ++i) {
            std::uint8_t expected = i < row.patternBytes ? PatternByte(i) : 0;
            // With 636 decoded bytes, the last four positions repeat bytes 632 to 635: byte 636
            // must equal pattern byte 632, and byte 639 pattern byte 635.
            if (row.lastFourRepeated && i >= 636) {
                expected = PatternByte(i - 4);
            }
            ASSERT_EQ(out[static_cast<std::size_t>(i)], expected) << "byte " << i;
        }
        EXPECT_EQ(frame->RefCount(), 1) << "the frame is let go";
    }
}

// The result is a byte count only when it is 8192, which is 2048 stereo samples of 16 bits. A
// result of 0 means that this frame failed but the codec was rebuilt, and 1 means that the adapter
// is broken.
TEST(DecoderAdapter, AacPlusFollowsTheFrameFlagsAndRebuildsOnFailure) {
    struct Row {
        const char* name;
        std::function<void(CodecScript&)> script;
        std::uint32_t flags;
        int result;
        Lines codecCalls;
        bool pcm;  // the codec's pattern came out, else silence
        bool broken;
    };
    // This is the log line of a rebuild at the adapter's own format; its place in a row shows
    // whether the rebuild came before or after the decode.
    const std::string init = "init 9@48000 br=32000 ch=2";
    // The two rebuild paths differ in how often they try. After a failed decode the adapter makes
    // up to three attempts, and one success is enough to stay usable. On a first frame a single
    // failed attempt breaks it, and the frame is not decoded at all. For the loss rows, the last
    // number in the log is 0 for a plain loss and 1 for a drain request.
    const Row rows[] = {
        {"a normal frame decodes to one access unit",
         [](CodecScript&) {},
         DBF_TSO,
         8192,
         {"decode 9@48000 50"},
         true,
         false},
        {"a lost frame that the codec leaves alone is silence",
         [](CodecScript&) {},
         DBF_LOST,
         8192,
         {"lost 9@48000 0"},
         false,
         false},
        {"a drain request asks for a held frame",
         [](CodecScript&) {},
         DBF_NOTNEED,
         8192,
         {"lost 9@48000 1"},
         false,
         false},
        {"a first frame rebuilds the codec before decoding",
         [](CodecScript&) {},
         DBF_FIRST | DBF_TSO,
         8192,
         {init, "decode 9@48000 50"},
         true,
         false},
        {"a failed decode rebuilds once and gives 0",
         [](CodecScript& s) { s.decodeFails = true; },
         DBF_TSO,
         0,
         {"decode 9@48000 50", init},
         false,
         false},
        {"a frame without flags takes the failure path", [](CodecScript&) {}, 0, 0, {init}, false, false},
        {"three failed rebuilds give 1 and leave it broken",
         [](CodecScript& s) {
             s.decodeFails = true;
             s.failInit.insert(9);
         },
         DBF_TSO,
         1,
         {"decode 9@48000 50", init, init, init},
         false,
         true},
        {"a failed rebuild on a first frame gives 1",
         [](CodecScript& s) { s.failInit.insert(9); },
         DBF_FIRST | DBF_TSO,
         1,
         {init},
         false,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CodecScript script;
        auto adapter = CEAACPLUSDec::CreateDec(48000, 2, 32000, script.Factories().decoder);
        // Failures scripted after creation hit the decode and the rebuilds, not the first build.
        row.script(script);
        script.Clear();
        auto frame = MakeFrame(std::vector<std::uint8_t>(50, 7), row.flags);
        ASSERT_EQ(adapter->Decode(frame.Get()), 0);
        std::array<std::uint8_t, 10240> out;
        out.fill(kStale);
        EXPECT_EQ(adapter->GetFrame(out.data(), static_cast<int>(out.size())), row.result);
        EXPECT_EQ(script.log, row.codecCalls);
        EXPECT_EQ(adapter->IsBroken(), row.broken);
        // Two positions stand for the whole unit, the second being its last byte. Rows that return
        // 0 or 1 must also read as zero here, so the output is silenced on failure too and not
        // left stale.
        EXPECT_EQ(out[100], row.pcm ? PatternByte(100) : 0);
        EXPECT_EQ(out[8191], row.pcm ? PatternByte(8191) : 0);
        EXPECT_EQ(frame->RefCount(), 1) << "the frame is let go";
    }
}

// Here the codec could not even be created, so Reset has to go back to the factory. The adapter
// still accepts frames while broken; the failure shows only as the 1 from GetFrame.
TEST(DecoderAdapter, ABrokenAacPlusAsksNoCodecUntilAResetWorks) {
    CodecScript script;
    script.failCreate.insert(9);
    auto adapter = CEAACPLUSDec::CreateDec(48000, 2, 32000, script.Factories().decoder);
    ASSERT_TRUE(adapter->IsBroken());
    script.Clear();
    auto frame = MakeFrame(std::vector<std::uint8_t>(50, 7), DBF_TSO);
    std::array<std::uint8_t, 8192> out{};
    ASSERT_EQ(adapter->Decode(frame.Get()), 0);
    EXPECT_EQ(adapter->GetFrame(out.data(), static_cast<int>(out.size())), 1);
    EXPECT_TRUE(script.log.empty());
    // The scripted failure must be lifted before Reset, which would otherwise fail the same way as
    // the first build.
    script.failCreate.clear();
    EXPECT_EQ(adapter->Reset(), 0);
    // The frame is handed over again, so the final read does not depend on whether the broken
    // adapter kept the earlier one.
    ASSERT_EQ(adapter->Decode(frame.Get()), 0);
    EXPECT_EQ(adapter->GetFrame(out.data(), static_cast<int>(out.size())), 8192);
}

// ---- Encoder adapters ----

enum class Kind { kOpus16k, kAac, kG718 };

// Builds an encoder adapter at a fixed format for its kind, with its codecs coming from the
// script's factory. The fakes go on logging to the script after creation, so callers declare the
// script first and it outlives the adapter.
std::unique_ptr<IEncBase> MakeEncoder(Kind kind, CodecScript& script) {
    switch (kind) {
        case Kind::kOpus16k:
            return COPUSEnc::CreateEnc(16000, 1, kFrameDuration20Ms, kCodecIdOpus, 18000,
                                       script.Factories().encoder);
        case Kind::kAac:
            return CEAACPLUSEnc::CreateEnc(48000, 2, kFrameDuration20Ms, kCodecIdAacPlus, 32000,
                                           script.Factories().encoder);
        case Kind::kG718:
            return CITUG718Enc::CreateEnc(8000, 1, kFrameDuration20Ms, kCodecIdG718, 8000,
                                          script.Factories().encoder);
    }
    // The switch covers the three kinds; this return is reached only by a value outside the
    // enumeration.
    return nullptr;
}

// EncodeFrame only stores the PCM, and the size checks, codec call and recovery all show up in
// GetEncoded. A 0 therefore covers several cases: no frame, a refused size, a codec still
// collecting, or a failure.
TEST(EncoderAdapter, GetEncodedEncodesTheKeptFrame) {
    const std::string aacInit = "init 9@48000 br=32000 ch=2";
    struct Row {
        const char* name;
        Kind kind;
        int pcmBytes;  // -1: no frame kept
        std::function<void(CodecScript&)> script;
        int result;
        Lines codecCalls;
        bool broken;
    };
    // Opus accepts whole 640-byte frames up to 120 ms, which is six of them: 700 bytes leaves 60
    // over, and 640 * 7 is 140 ms. AAC+ needs 960 stereo samples, or 3840 bytes, so 1920 is turned
    // away. Only AAC+ recovers from a failed encode, by one rebuild and one more try with the same
    // PCM. With encodeFailures at 1 the second try gives 30 bytes, and at 2 it fails as well.
    const Row rows[] = {
        {"Opus encodes a 20-ms frame",
         Kind::kOpus16k,
         640,
         [](CodecScript&) {},
         30,
         {"encode 6@16000 640"},
         false},
        {"Opus takes two frames as one 40-ms packet",
         Kind::kOpus16k,
         1280,
         [](CodecScript&) {},
         30,
         {"encode 6@16000 1280"},
         false},
        {"Opus drops PCM that is not whole frames", Kind::kOpus16k, 700, [](CodecScript&) {}, 0, {}, false},
        {"Opus drops more than 120 ms", Kind::kOpus16k, 640 * 7, [](CodecScript&) {}, 0, {}, false},
        {"nothing kept gives nothing", Kind::kOpus16k, -1, [](CodecScript&) {}, 0, {}, false},
        {"a codec still collecting gives nothing",
         Kind::kOpus16k,
         640,
         [](CodecScript& s) { s.encodeLength = 0; },
         0,
         {"encode 6@16000 640"},
         false},
        {"a failed Opus encode gives nothing",
         Kind::kOpus16k,
         640,
         [](CodecScript& s) { s.encodeFailures = 1; },
         0,
         {"encode 6@16000 640"},
         false},
        {"G.718 encodes a 20-ms frame",
         Kind::kG718,
         320,
         [](CodecScript&) {},
         30,
         {"encode 10@8000 320"},
         false},
        {"AAC+ encodes 20 ms of stereo",
         Kind::kAac,
         3840,
         [](CodecScript&) {},
         30,
         {"encode 9@48000 3840"},
         false},
        {"AAC+ refuses 20 ms of mono without asking the codec",
         Kind::kAac,
         1920,
         [](CodecScript&) {},
         0,
         {},
         false},
        {"a failed AAC+ encode rebuilds and tries again",
         Kind::kAac,
         3840,
         [](CodecScript& s) { s.encodeFailures = 1; },
         30,
         {"encode 9@48000 3840", aacInit, "encode 9@48000 3840"},
         false},
        {"AAC+ failing twice gives nothing but stays usable",
         Kind::kAac,
         3840,
         [](CodecScript& s) { s.encodeFailures = 2; },
         0,
         {"encode 9@48000 3840", aacInit, "encode 9@48000 3840"},
         false},
        {"AAC+ whose rebuild fails is broken",
         Kind::kAac,
         3840,
         [](CodecScript& s) {
             s.encodeFailures = 1;
             s.failInit.insert(9);
         },
         0,
         {"encode 9@48000 3840", aacInit},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CodecScript script;
        auto adapter = MakeEncoder(row.kind, script);
        // Scripted after the build, so failInit hits the rebuild and the adapter starts out
        // usable.
        row.script(script);
        script.Clear();
        if (row.pcmBytes >= 0) {
            // Even sizes that are refused later must return 0 here. The PCM object is a temporary
            // that ends with this statement, so the adapter has to hold on to the data itself.
            ASSERT_EQ(adapter->EncodeFrame(MakePcm(row.pcmBytes).Get()), 0);
        }
        std::array<std::uint8_t, 8192> out;
        out.fill(kStale);
        EXPECT_EQ(adapter->GetEncoded(out.data(), static_cast<int>(out.size())), row.result);
        EXPECT_EQ(script.log, row.codecCalls);
        EXPECT_EQ(adapter->IsBroken(), row.broken);
        // The longest result is 30 bytes, so the last byte is far beyond any packet and shows that
        // the whole buffer is zeroed, also when nothing was encoded.
        EXPECT_EQ(out[8191], 0) << "out is cleared";

        // The frame is used up, and a broken adapter asks no codec.
        script.Clear();
        // A second read without a new frame must not encode the old PCM again, even if the first
        // attempt failed.
        EXPECT_EQ(adapter->GetEncoded(out.data(), static_cast<int>(out.size())), 0);
        EXPECT_TRUE(script.log.empty());
    }
}

TEST(EncoderAdapter, EncodeFrameRefusesWhatItCannotKeep) {
    CodecScript script;
    auto adapter = MakeEncoder(Kind::kOpus16k, script);
    EXPECT_EQ(adapter->EncodeFrame(nullptr), -1);
    // Two bytes are one 16-bit sample, so this is the smallest whole-sample size above the limit.
    EXPECT_EQ(adapter->EncodeFrame(MakePcm(IEncBase::kInputBlockSize + 2).Get()), -1);
    std::array<std::uint8_t, 420> out{};
    // Neither refused call may leave anything behind for a later read to encode.
    EXPECT_EQ(adapter->GetEncoded(out.data(), static_cast<int>(out.size())), 0);
}

// Separates the calls that reach the codec as a parameter, those that rebuild it and those that
// are ignored. An ignored call returns 0 just like a successful one, so the log is what tells them
// apart.
TEST(EncoderAdapter, ParameterCalls) {
    struct Row {
        const char* name;
        Kind kind;
        std::function<int(IEncBase&)> call;
        int result;
        Lines codecCalls;
        int bitRateAfter;
        // These two come last and have defaults, so rows for a usable encoder can leave them out.
        bool brokenAfter = false;
        bool brokenBefore = false;
    };
    // In the log, FEC is parameter 0 and the loss rate is parameter 1, so "1=50" is a loss rate of
    // 50, the highest value passed on. Asking for the current bit rate is treated differently by
    // codec: Opus returns 0 and keeps its codec, while G.718 returns the same error as for an
    // unsupported rate. That error, 0x80000002, is negative once cast to int, -2147483646.
    const Row rows[] = {
        {"Opus FEC switch",
         Kind::kOpus16k,
         [](IEncBase& a) { return a.EnableFEC(true); },
         0,
         {"param 6@16000 0=1"},
         18000},
        {"Opus loss rate 50",
         Kind::kOpus16k,
         [](IEncBase& a) { return a.SetLossRate(50); },
         0,
         {"param 6@16000 1=50"},
         18000},
        {"Opus loss rate 51 changes nothing",
         Kind::kOpus16k,
         [](IEncBase& a) { return a.SetLossRate(51); },
         0,
         {},
         18000},
        {"Opus loss rate -1 changes nothing",
         Kind::kOpus16k,
         [](IEncBase& a) { return a.SetLossRate(-1); },
         0,
         {},
         18000},
        {"FEC on a broken Opus encoder",
         Kind::kOpus16k,
         [](IEncBase& a) { return a.EnableFEC(true); },
         -1,
         {},
         18000,
         true,
         true},
        {"G.718 ignores FEC", Kind::kG718, [](IEncBase& a) { return a.EnableFEC(true); }, 0, {}, 8000},
        {"AAC+ ignores the loss rate",
         Kind::kAac,
         [](IEncBase& a) { return a.SetLossRate(10); },
         0,
         {},
         32000},
        {"Opus at the same bit rate keeps its codec",
         Kind::kOpus16k,
         [](IEncBase& a) { return a.SetBitRate(18000); },
         0,
         {},
         18000},
        {"Opus at a new bit rate is rebuilt",
         Kind::kOpus16k,
         [](IEncBase& a) { return a.SetBitRate(32000); },
         0,
         {"init 6@16000 br=32000 ch=1"},
         32000},
        {"G.718 moves to 12000",
         Kind::kG718,
         [](IEncBase& a) { return a.SetBitRate(12000); },
         0,
         {"init 10@8000 br=12000 ch=1"},
         12000},
        {"G.718 refuses 16000",
         Kind::kG718,
         [](IEncBase& a) { return a.SetBitRate(16000); },
         static_cast<int>(0x80000002U),
         {},
         8000},
        {"G.718 refuses its own rate",
         Kind::kG718,
         [](IEncBase& a) { return a.SetBitRate(8000); },
         static_cast<int>(0x80000002U),
         {},
         8000},
        {"AAC+ at a new bit rate is rebuilt",
         Kind::kAac,
         [](IEncBase& a) { return a.SetBitRate(24000); },
         0,
         {"init 9@48000 br=24000 ch=2"},
         24000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CodecScript script;
        // The failure has to be in place before the adapter is built. It is set for type 6, so the
        // flag has an effect only in Opus rows.
        if (row.brokenBefore) {
            script.failCreate.insert(6);
        }
        auto adapter = MakeEncoder(row.kind, script);
        script.Clear();
        EXPECT_EQ(row.call(*adapter), row.result);
        EXPECT_EQ(script.log, row.codecCalls);
        // The rate is still reported when the encoder is broken: the row whose codec was never
        // created expects the 18000 it was asked for.
        EXPECT_EQ(adapter->BitRate(), row.bitRateAfter);
        EXPECT_EQ(adapter->IsBroken(), row.brokenAfter);
    }
}

TEST(EncoderAdapter, AFailedRebuildBreaksTheAdapterUntilAResetWorks) {
    CodecScript script;
    auto adapter = MakeEncoder(Kind::kAac, script);
    ASSERT_FALSE(adapter->IsBroken());
    // Set only now, so the first build succeeds and the rebuild caused by the new bit rate is what
    // fails.
    script.failInit.insert(9);
    EXPECT_EQ(adapter->SetBitRate(24000), -1);
    EXPECT_TRUE(adapter->IsBroken());
    EXPECT_EQ(adapter->GetState(), IEncBase::kStateBroken);
    EXPECT_EQ(adapter->BitRate(), 32000) << "the rate that worked is kept for the next rebuild";
    // A reset that fails leaves the adapter broken but does not rule out a later one.
    EXPECT_EQ(adapter->Reset(), -1);

    script.failInit.clear();
    // Drops the log lines of the failed attempts, so the comparison below sees exactly one
    // rebuild, at 32000 and not at the refused 24000.
    script.Clear();
    EXPECT_EQ(adapter->Reset(), 0);
    EXPECT_EQ(script.log, (Lines{"init 9@48000 br=32000 ch=2"}));
    EXPECT_EQ(adapter->GetState(), IEncBase::kStateUsable);
}

// ---- Level meter ----

TEST(LevelMeter, KeepsADecayingPeak) {
    // The level is twice the largest absolute sample, limited to 65535, so 300 gives 600. The
    // first read after an update returns it in full, and reads with no update in between shrink
    // it.
    struct Row {
        const char* name;
        std::vector<std::vector<std::int16_t>> frames;  // updates before the read
        int reads;                                      // GetLevel calls; the last one is checked
        std::uint32_t level;
    };
    // Frames longer than one step of the meter's lanes, with one sample standing out.
    const auto frameWith = [](std::size_t length, std::size_t at, std::int16_t value) {
        // The filler is 7 and not 0, but still so small that the expected level can come only from
        // the one sample placed at the given index.
        std::vector<std::int16_t> frame(length, 7);
        frame[at] = value;
        return frame;
    };
    // The position matters in the long frames: for a step of 8 or 16 samples, 37 samples leave a
    // tail from index 32 on, so the peak at 35 is found only if the tail is scanned too. The value
    // -32768 has no positive counterpart in 16 bits; it counts as 32768, and its double, 65536, is
    // cut to 65535. For decay, 1000 gives 2000, then a quiet frame leaves 2000 * 0.97 = 1940, and
    // a second read leaves 2000 * 0.65 = 1300.
    const Row rows[] = {
        {"the peak doubled", {{100, -300, 200}}, 1, 600},
        {"a long frame's peak in a later lane", {frameWith(32, 17, 1234)}, 1, 2468},
        {"a long frame's most negative sample", {frameWith(40, 21, -32768)}, 1, 65535},
        {"a long frame's peak among the samples after its last whole step",
         {frameWith(37, 35, -5000)},
         1,
         10000},
        {"the most negative sample counts as 32768 and the level stops at 65535", {{-32768}}, 1, 65535},
        {"a quieter frame keeps 0.97 of the old level", {{1000}, {10}}, 1, 1940},
        {"a read without updates decays by 0.65", {{1000}}, 2, 1300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CAudioVolume meter;
        for (const auto& frame : row.frames) {
            // The meter takes its length in bytes, hence the sample count times 2.
            ASSERT_EQ(meter.UpdateMeter(reinterpret_cast<const std::uint8_t*>(frame.data()),
                                        static_cast<int>(frame.size() * 2)),
                      0);
        }
        std::uint32_t level = 0;
        for (int i = 0; i < row.reads; ++i) {
            ASSERT_EQ(meter.GetLevel(&level), 0);
        }
        EXPECT_EQ(level, row.level);
    }
    CAudioVolume meter;
    const std::uint8_t oneByte = 0x7F;
    EXPECT_EQ(meter.UpdateMeter(nullptr, 2), -1);
    EXPECT_EQ(meter.UpdateMeter(&oneByte, 0), -1);
    // One byte divides down to zero samples, which is accepted as an update, whereas a length of 0
    // is refused.
    EXPECT_EQ(meter.UpdateMeter(&oneByte, 1), 0) << "a lone byte is no sample: peak 0";
    EXPECT_EQ(meter.GetLevel(nullptr), -1);
}

// The decoder node updates a channel meter on the render thread while the level query reads it on
// the caller's; the sanitizer builds check that the two never race.
TEST(LevelMeter, UpdatedAndReadFromTwoThreads) {
    CAudioVolume meter;
    // A constant 4000 makes 8000 the highest level possible, so the reader can check a bound
    // however the two threads interleave.
    const std::vector<std::int16_t> frame(320, 4000);
    // The thread uses the meter and the frame by reference, so it has to be joined before they go
    // out of scope.
    std::thread render([&] {
        for (int i = 0; i < 2000; ++i) {
            meter.UpdateMeter(reinterpret_cast<const std::uint8_t*>(frame.data()), 640);
        }
    });
    std::uint32_t level = 0;
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(meter.GetLevel(&level), 0);
        // Only the upper bound holds here: a read may come before the first update and see 0, or
        // between updates and see a decayed level.
        ASSERT_LE(level, 8000U);
    }
    render.join();
    // Reads that found no new update may have decayed the level to 0 by now: one more frame shows
    // the meter still works.
    ASSERT_EQ(meter.UpdateMeter(reinterpret_cast<const std::uint8_t*>(frame.data()), 640), 0);
    // The new peak of 8000 is at least as high as 0.97 of any earlier level, so this read gives
    // exactly 8000 whatever happened during the loop.
    ASSERT_EQ(meter.GetLevel(&level), 0);
    EXPECT_EQ(level, 8000U);
}

}  // namespace
