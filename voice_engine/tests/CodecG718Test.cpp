/*
 * Tests the G.718 wrapper classes, which turn G.192 frames, one 16-bit word per bit, into packed
 * byte payloads and back. Two fake codecs override the wrappers' Codec hooks: the encoder emits a
 * frame chosen by the test and the decoder records the frame it receives, so packing, size checks
 * and loss handling are tested without real coding. Init must succeed before Encode or Decode, and
 * a decoder needs a good frame before it can conceal a loss. The last tests run the Fp classes,
 * which have a working codec behind the hooks.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "audiocodec/libg718/G718Codec.h"
#include "audiocodec/libg718/G718Fp.h"

namespace {

using audiocodec::G192Frame;
using codectest::SampleBytes;
using Payload = std::vector<std::uint8_t>;

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// The head is taken by value, so a payload passed in, such as frame160, stays as it was.
Payload Concat(Payload head, const Payload& tail, int times = 1) {
    for (int i = 0; i < times; ++i) {
        head.insert(head.end(), tail.begin(), tail.end());
    }
    return head;
}

// Hook codec whose encoder emits a chosen G.192 frame and whose decoder records the frame it gets.
class FakeG718Enc final : public audiocodec::CG718Enc {
public:
    std::uint16_t sync = audiocodec::kG192SyncGood;
    std::string bits;  // '0' and '1', in frame order
    int initResult = 0;
    std::string hooks;

protected:
    int CodecCreate() override { return Note("create", 0); }
    int CodecInit(int, int) override { return Note("init", initResult); }
    int CodecFrame(std::span<const std::int16_t>, G192Frame& frame) override {
        // Word 0 is the sync word, word 1 the number of bits, and the bits follow from word 2, one
        // word for each. A test has to keep bits within what G192Frame can hold.
        frame[0] = sync;
        frame[1] = static_cast<std::uint16_t>(bits.size());
        for (std::size_t i = 0; i < bits.size(); ++i) {
            frame[i + 2] = bits[i] == '1' ? audiocodec::kG192BitOne : audiocodec::kG192BitZero;
        }
        return 0;
    }
    int CodecReset() override { return Note("reset", 0); }
    int CodecFree() override { return Note("free", 0); }

private:
    // Appends the hook's name to a comma-separated list that shows order and repetition, and hands
    // the result through, so that a hook can fail on demand.
    int Note(const char* hook, int result) {
        hooks += hooks.empty() ? hook : std::string(",") + hook;
        return result;
    }
};

class FakeG718Dec final : public audiocodec::CG718Dec {
public:
    std::uint16_t sync = 0;
    std::string bits;

protected:
    int CodecCreate() override { return 0; }
    int CodecInit(int, int) override { return 0; }
    // Keeps the latest frame; bits is cleared first so that nothing of an earlier one remains. A
    // word other than kG192BitOne is recorded as '0'.
    int CodecFrame(const G192Frame& frame, std::span<std::int16_t> pcm) override {
        sync = frame[0];
        bits.clear();
        for (int i = 0; i < frame[1]; ++i) {
            bits += frame[static_cast<std::size_t>(i) + 2] == audiocodec::kG192BitOne ? '1' : '0';
        }
        std::fill(pcm.begin(), pcm.end(), static_cast<std::int16_t>(frame[0]));
        return 0;
    }
    int CodecReset() override { return 0; }
    int CodecFree() override { return 0; }
};

const std::string kPattern16 = "1000000011110000";  // packs to 0x01 0x0F

TEST(CodecG718, PacksG192BitsLeastSignificantFirstBehindALittleEndianHeader) {
    struct Case {
        const char* name;
        int bitRate;
        std::uint16_t sync;
        std::string bits;
        Payload payload;
    };
    // The low byte comes first: 0x6B21 becomes 0x21, 0x6B and 160 becomes 0xA0, 0x00, and 4 + 160
    // / 8 = 24 bytes. The bits 10110 weigh 1, 2, 4, 8 and 16 in turn, so 1 + 4 + 8 = 0x0D. Of
    // twelve bits the last four give 0x0A, and the upper half is taken from the 0xFF before, hence
    // 0xFA. With no byte before it, the upper part is 0.
    const Case cases[] = {
        {"160 bits at 8 kbit/s make 24 bytes", 8000, 0x6B21, Repeat(kPattern16, 10),
         Concat({0x21, 0x6B, 0xA0, 0x00}, {0x01, 0x0F}, 10)},
        {"240 bits at 12 kbit/s make 34 bytes", 12000, 0x6B21, Repeat(kPattern16, 15),
         Concat({0x21, 0x6B, 0xF0, 0x00}, {0x01, 0x0F}, 15)},
        {"5 bits fill the low bits of one byte", 8000, 0x6B21, "10110", {0x21, 0x6B, 0x05, 0x00, 0x0D}},
        {"the unused bits of a trailing byte repeat the byte before",
         8000,
         0x6B21,
         "111111110101",
         {0x21, 0x6B, 0x0C, 0x00, 0xFF, 0xFA}},
        {"a frame without bits is its header", 8000, 0x6B20, "", {0x20, 0x6B, 0x00, 0x00}},
    };
    const std::vector<std::int16_t> silence(320, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeG718Enc encoder;
        encoder.sync = c.sync;
        encoder.bits = c.bits;
        ASSERT_TRUE(encoder.Init(8000, c.bitRate, 1, 16));
        std::array<std::uint8_t, 420> out{};
        int outLength = static_cast<int>(out.size());
        ASSERT_TRUE(encoder.Encode(SampleBytes(silence).data(), 320, out.data(), &outLength));
        EXPECT_EQ(Payload(out.begin(), out.begin() + outLength), c.payload);
    }
}

TEST(CodecG718, UnpacksPayloadsAndTreatsMismatchedSizesAsLost) {
    struct Case {
        const char* name;
        Payload payload;
        std::string bits;  // what the codec receives; empty with lost
        bool lost;
    };
    const Payload frame160 = Concat({0x21, 0x6B, 0xA0, 0x00}, {0x01, 0x0F}, 10);
    // A payload for N bits may have up to 5 + N / 8 bytes: for 160 that is 25, so one extra byte
    // passes and two do not. 0xED is 11101101, and its low five bits, lowest first, read 10110.
    // 0x41, 0x03 announce 833 bits; those 109 bytes satisfy the length rule, so it is the limit of
    // 832 that rejects them.
    const Case cases[] = {
        {"24 bytes carry 160 bits", frame160, Repeat(kPattern16, 10), false},
        {"a 25th byte is not read", Concat(frame160, {0xFF}), Repeat(kPattern16, 10), false},
        {"5 bits come from the low bits of one byte", {0x21, 0x6B, 0x05, 0x00, 0xED}, "10110", false},
        {"bits a short payload lacks read as 0", {0x21, 0x6B, 0x10, 0x00, 0xFF}, "1111111100000000", false},
        {"4 bytes without bits", {0x21, 0x6B, 0x00, 0x00}, "", false},
        {"more than 832 bits", Concat({0x21, 0x6B, 0x41, 0x03}, {0x00}, 105), "", true},
        {"longer than 5 + N / 8 bytes", Concat(frame160, {0xFF, 0xFF}), "", true},
        {"shorter than the header", {0x21, 0x6B, 0x00}, "", true},
        {"a header announcing bits and nothing after it", {0x21, 0x6B, 0x08, 0x00}, "", true},
    };
    // A good frame has to come first, because a loss right after Init is refused instead of
    // concealed. Its single bit also differs from the empty result expected for the payload
    // without bits.
    const Payload primer = {0x21, 0x6B, 0x01, 0x00, 0x01};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeG718Dec decoder;
        ASSERT_TRUE(decoder.Init(8000, 8000, 1, 16));
        std::array<std::uint8_t, 640> pcm{};
        int length = static_cast<int>(pcm.size());
        ASSERT_TRUE(decoder.Decode(primer.data(), static_cast<int>(primer.size()), pcm.data(), &length));
        length = static_cast<int>(pcm.size());
        ASSERT_TRUE(
            decoder.Decode(c.payload.data(), static_cast<int>(c.payload.size()), pcm.data(), &length));
        EXPECT_EQ(length, 320);
        if (c.lost) {
            EXPECT_EQ(decoder.sync, audiocodec::kG192SyncBad);
        } else {
            EXPECT_EQ(decoder.sync, audiocodec::kG192SyncGood);
            EXPECT_EQ(decoder.bits, c.bits);
        }
    }
}

// The calls build on each other, so their order matters. CanConceal tells that the codec is able
// to conceal, not that it has something to conceal from: it is true right after Init, when a loss
// still returns false.
TEST(CodecG718, ConcealsOnlyAfterAFrameSinceInitOrFlush) {
    FakeG718Dec decoder;
    std::array<std::uint8_t, 320> pcm{};
    int length = static_cast<int>(pcm.size());
    const Payload frame = {0x21, 0x6B, 0x05, 0x00, 0x0D};
    EXPECT_FALSE(decoder.Decode(frame.data(), 5, pcm.data(), &length)) << "uninitialised";
    ASSERT_TRUE(decoder.Init(8000, 8000, 1, 16));
    EXPECT_TRUE(decoder.CanConceal());
    EXPECT_FALSE(decoder.Decode(nullptr, 0, pcm.data(), &length)) << "nothing to conceal from";
    EXPECT_FALSE(decoder.Decode(frame.data(), 3, pcm.data(), &length))
        << "a broken first payload is a loss too";
    length = 0;
    EXPECT_FALSE(decoder.Decode(frame.data(), 5, pcm.data(), &length)) << "no capacity";
    length = static_cast<int>(pcm.size());
    ASSERT_TRUE(decoder.Decode(frame.data(), 5, pcm.data(), &length));
    length = static_cast<int>(pcm.size());
    ASSERT_TRUE(decoder.Decode(nullptr, 0, pcm.data(), &length));
    EXPECT_EQ(decoder.sync, audiocodec::kG192SyncBad);
    EXPECT_EQ(length, 320);
    // Flush forgets the good frame, so the call that has just succeeded with a null payload now
    // fails.
    decoder.Flush();
    EXPECT_FALSE(decoder.Decode(nullptr, 0, pcm.data(), &length));
}

TEST(CodecG718, EncoderRefusesWhatIsNot20MsOrDoesNotFit) {
    struct Case {
        const char* name;
        int length;
        int capacity;
        int bits;
        bool encodes;
    };
    // The capacity must be at least 104 bytes even for a payload of 4 + 160 / 8 = 24. With 832
    // bits the payload is 4 + 104 = 108, so the real size has to be checked against the capacity
    // as well.
    const Case cases[] = {
        {"20 ms into 104 bytes", 320, 104, 160, true},
        {"one byte short of 20 ms", 319, 420, 160, false},
        {"40 ms", 640, 420, 160, false},
        {"an out capacity of 103 bytes", 320, 103, 160, false},
        {"a payload larger than the out capacity", 320, 104, 832, false},
    };
    const std::vector<std::int16_t> silence(320, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeG718Enc encoder;
        encoder.bits = std::string(static_cast<std::size_t>(c.bits), '1');
        ASSERT_TRUE(encoder.Init(8000, 8000, 1, 16));
        std::array<std::uint8_t, 420> out{};
        int outLength = c.capacity;
        EXPECT_EQ(encoder.Encode(SampleBytes(silence).data(), c.length, out.data(), &outLength), c.encodes);
        // A refusal leaves outLength at the capacity passed in, so the return value has to be
        // checked before it is used as a size.
        EXPECT_EQ(outLength, c.encodes ? 4 + c.bits / 8 : c.capacity);
    }
    FakeG718Enc uninitialised;
    int outLength = 420;
    std::array<std::uint8_t, 420> out{};
    EXPECT_FALSE(uninitialised.Encode(SampleBytes(silence).data(), 320, out.data(), &outLength));
}

TEST(CodecG718, InitRunsTheHooksAndFailsCleanly) {
    // When the init hook fails, free still runs because create had succeeded, but reset does not.
    FakeG718Enc refused;
    refused.initResult = -1;
    EXPECT_FALSE(refused.Init(8000, 8000, 1, 16));
    EXPECT_FALSE(refused.IsInitialised());
    EXPECT_EQ(refused.hooks, "create,init,free");

    FakeG718Enc working;
    ASSERT_TRUE(working.Init(8000, 8000, 1, 16));
    // A second Init on a live encoder reports success and changes nothing: the rate stays at 8000
    // and the hook list shows no second create. Likewise the second Uninit adds no further reset
    // or free.
    EXPECT_TRUE(working.Init(16000, 32000, 1, 16)) << "already initialised";
    EXPECT_EQ(working.SampleRate(), 8000);
    EXPECT_EQ(working.GetFrameSize(), 320);
    working.Uninit();
    working.Uninit();
    EXPECT_EQ(working.hooks, "create,init,reset,free");

    // The bare wrappers have no codec behind their hooks.
    audiocodec::CG718Enc bareEncoder;
    audiocodec::CG718Dec bareDecoder;
    EXPECT_FALSE(bareEncoder.Init(8000, 8000, 1, 16));
    EXPECT_FALSE(bareDecoder.Init(8000, 8000, 1, 16));
}

TEST(CodecG718, StandInServesOnly8kHzAt8Kbits) {
    struct Case {
        const char* name;
        int rate;
        int bitRate;
        bool initialises;
    };
    // A refused row changes one value of the accepted pair, so rate and bit rate are shown to be
    // checked separately.
    const Case cases[] = {
        {"8 kHz at 8 kbit/s", 8000, 8000, true},
        {"8 kHz at 12 kbit/s", 8000, 12000, false},
        {"16 kHz at 8 kbit/s", 16000, 8000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audiocodec::CG718EncFp encoder;
        audiocodec::CG718DecFp decoder;
        EXPECT_EQ(encoder.Init(c.rate, c.bitRate, 1, 16), c.initialises);
        EXPECT_EQ(decoder.Init(c.rate, c.bitRate, 1, 16), c.initialises);
        EXPECT_EQ(encoder.IsInitialised(), c.initialises);
        EXPECT_EQ(decoder.IsInitialised(), c.initialises);
    }
}

TEST(CodecG718, StandInSpeechRoundTripStaysIntelligible) {
    const std::vector<std::int16_t> speech = codectest::ReadWav("speech8k.wav");
    ASSERT_GE(speech.size(), 8000u);
    audiocodec::CG718EncFp encoder;
    audiocodec::CG718DecFp decoder;
    ASSERT_TRUE(encoder.Init(8000, 8000, 1, 16));
    ASSERT_TRUE(decoder.Init(8000, 8000, 1, 16));
    std::vector<std::int16_t> decoded;
    // 20 ms at 8 kHz are 160 samples or 320 bytes. At 8 kbit/s they become 160 bits, so a payload
    // is 4 + 20 = 24 bytes. A tail shorter than 160 samples is left out.
    for (std::size_t at = 0; at + 160 <= speech.size(); at += 160) {
        std::array<std::uint8_t, 420> payload{};
        int payloadLength = static_cast<int>(payload.size());
        ASSERT_TRUE(encoder.Encode(SampleBytes(std::span(speech).subspan(at, 160)).data(), 320,
                                   payload.data(), &payloadLength));
        ASSERT_EQ(payloadLength, 24);
        std::array<std::uint8_t, 320> pcm{};
        int length = static_cast<int>(pcm.size());
        ASSERT_TRUE(decoder.Decode(payload.data(), payloadLength, pcm.data(), &length));
        ASSERT_EQ(length, 320);
        const std::vector<std::int16_t> frame = codectest::Samples(pcm);
        decoded.insert(decoded.end(), frame.begin(), frame.end());
    }
    int lag = 0;
    // The output lags behind the input, so the signals are compared at the shift that matches
    // best; 5 ms is 40 samples at 8 kHz.
    const double correlation = codectest::BestCorrelation(speech, decoded, 400, &lag);
    // Calibrated: this fixture measures 0.85 at a lag of 5 ms; unintelligible output stays far below.
    EXPECT_GT(correlation, 0.7) << "lag " << lag;
    EXPECT_NEAR(codectest::RmsDb(decoded), codectest::RmsDb(speech), 3.0);

    std::array<std::uint8_t, 320> pcm{};
    int length = static_cast<int>(pcm.size());
    EXPECT_TRUE(decoder.Decode(nullptr, 0, pcm.data(), &length)) << "a loss is concealed";
    EXPECT_EQ(length, 320);
}

}  // namespace
