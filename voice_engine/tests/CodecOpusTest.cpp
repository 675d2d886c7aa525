/*
 * Tests the Opus encoder and decoder wrappers on generated tones and on a speech recording. PCM is
 * cut into whole frames, encoded into separate packets and fed to a decoder whose output trails
 * its input by one call, which leaves time to rebuild a lost frame from the FEC copy in the packet
 * after it. Some tests measure level, frequency or correlation; another runs a plain libopus
 * decoder alongside and demands identical bytes. Codec objects keep state between calls, so
 * packets must be fed in stream order, and both wrappers refuse work until Init has succeeded.
 */
#include <gtest/gtest.h>
#include <opus.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "audiocodec/libopus/OpusCodec.h"

namespace {

using audiocodec::COpusDec;
using audiocodec::COpusEnc;
using codectest::SampleBytes;

using Packet = std::vector<std::uint8_t>;

// Only whole frames are encoded: 700 samples with frameSamples 320 give two packets, and the last
// 60 samples are left out. frameSamples must be positive, or the loop would not advance.
std::vector<Packet> EncodeAll(COpusEnc& encoder, std::span<const std::int16_t> pcm, int frameSamples) {
    std::vector<Packet> packets;
    for (std::size_t at = 0; at + static_cast<std::size_t>(frameSamples) <= pcm.size(); at += frameSamples) {
        std::array<std::uint8_t, 420> out{};
        // Capacity on the way in, packet size on the way out, so it has to be set afresh for each
        // frame.
        int outLength = static_cast<int>(out.size());
        // Encode takes its input length in bytes, two per sample: a frame of 320 samples is passed
        // as 640.
        EXPECT_TRUE(encoder.Encode(SampleBytes(pcm.subspan(at, frameSamples)).data(), frameSamples * 2,
                                   out.data(), &outLength));
        packets.emplace_back(out.begin(), out.begin() + outLength);
    }
    return packets;
}

// Decodes every packet (one call late, as the decoder works) and returns the whole output.
std::vector<std::int16_t> DecodeAll(COpusDec& decoder, const std::vector<Packet>& packets) {
    std::vector<std::int16_t> pcm;
    std::array<std::uint8_t, 10240> block{};
    for (const Packet& packet : packets) {
        // Decode overwrites this with the number of bytes it produced; without the reset the next
        // call would see a smaller buffer.
        int length = static_cast<int>(block.size());
        EXPECT_TRUE(decoder.Decode(packet.data(), static_cast<int>(packet.size()), block.data(), &length));
        const std::vector<std::int16_t> frame =
            codectest::Samples(std::span(block.data(), static_cast<std::size_t>(length)));
        // One block comes out per packet, so the sizes match the input, but the first block is
        // concealment and the last packet's audio never appears.
        pcm.insert(pcm.end(), frame.begin(), frame.end());
    }
    return pcm;
}

// Encodes the recording as 16 kHz mono in frames of 320 samples, or 20 ms, with FEC on for 1 and
// off for 0. The parameter is set after Init and before the first frame, so it applies to the
// whole stream. A missing fixture yields an empty vector, which is why callers that index the
// result check its size or bound their loops by it.
std::vector<Packet> SpeechPackets(int fec) {
    const std::vector<std::int16_t> speech = codectest::ReadWav("speech16k.wav");
    COpusEnc encoder;
    EXPECT_TRUE(encoder.Init(16000, 18000, 1, 16));
    encoder.SetParam(COpusEnc::kParamFec, fec);
    return EncodeAll(encoder, speech, 320);
}

TEST(CodecOpus, EncoderInitChoosesTheRateAndSurvivesARefusedFormat) {
    struct Case {
        const char* name;
        int rate;
        int bitRate;
        int channels;
        bool initialises;
    };
    // Opus itself works at 8, 12, 16, 24 and 48 kHz, so 32 kHz fails only when the codec is
    // created.
    const Case cases[] = {
        {"wideband voice asking 18 kbit/s", 16000, 18000, 1, true},
        {"narrowband voice", 8000, 18000, 1, true},
        {"fullband stereo at the top bit rate", 48000, 64000, 2, true},
        {"32 kHz passes the checks but the codec refuses it", 32000, 18000, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COpusEnc encoder;
        EXPECT_EQ(encoder.Init(c.rate, c.bitRate, c.channels, 16), c.initialises);
        EXPECT_EQ(encoder.IsInitialised(), c.initialises);
        if (c.initialises) {
            // The requested rate does not decide the result: 18000 and 64000 both end as 24000.
            EXPECT_EQ(encoder.BitRate(), 24000);
            // The frame size is in bytes for 20 ms over all channels: 48000 * 2 * 2 / 50 = 3840
            // for the stereo row, 640 at 16 kHz mono.
            EXPECT_EQ(encoder.GetFrameSize(), c.rate * c.channels * 2 / 50);
            EXPECT_TRUE(encoder.Init(16000, 18000, 1, 16));  // already initialised: nothing changes
            EXPECT_EQ(encoder.SampleRate(), c.rate);
        } else {
            // A refused format must leave the object reusable, so the same encoder accepts a
            // supported one straight afterwards.
            EXPECT_TRUE(encoder.Init(16000, 18000, 1, 16));
        }
        encoder.Uninit();
        EXPECT_FALSE(encoder.IsInitialised());
    }
}

TEST(CodecOpus, SpeechPacketsAre20MsWidebandAtAbout24Kbits) {
    const std::vector<Packet> packets = SpeechPackets(1);
    // More than 90 packets of 20 ms means at least 1.8 s of speech, enough for a meaningful
    // average.
    ASSERT_GT(packets.size(), 90u);
    std::size_t total = 0;
    for (const Packet& packet : packets) {
        // A single byte would be just the table-of-contents byte, with no audio behind it.
        ASSERT_GT(packet.size(), 1u);
        EXPECT_EQ(opus_packet_get_bandwidth(packet.data()), OPUS_BANDWIDTH_WIDEBAND);
        EXPECT_EQ(opus_packet_get_nb_samples(packet.data(), static_cast<opus_int32>(packet.size()), 16000),
                  320);
        total += packet.size();
    }
    const double average = static_cast<double>(total) / static_cast<double>(packets.size());
    // 24000 bit/s over 20 ms is 480 bits, or 60 bytes. The tolerance of 12 bytes allows 19.2 to
    // 28.8 kbit/s.
    EXPECT_NEAR(average, 60.0, 12.0);
}

TEST(CodecOpus, EncoderFramingAndParameters) {
    COpusEnc encoder;
    std::array<std::uint8_t, 420> out{};
    int outLength = static_cast<int>(out.size());
    // 640 samples are 1280 bytes, two frames of 20 ms; the calls below that pass 640 bytes use
    // only the first.
    const std::vector<std::int16_t> tone = codectest::Tone(16000, 1, 440.0, -12.0, 640);
    EXPECT_FALSE(encoder.Encode(SampleBytes(tone).data(), 640, out.data(), &outLength)) << "uninitialised";
    ASSERT_TRUE(encoder.Init(16000, 18000, 1, 16));

    // Two whole frames make one packet of 40 ms.
    ASSERT_TRUE(encoder.Encode(SampleBytes(tone).data(), 1280, out.data(), &outLength));
    EXPECT_EQ(opus_packet_get_nb_samples(out.data(), outLength, 16000), 640);

    // Room for only the table-of-contents byte: the codec emits it alone, which is no packet.
    outLength = 2;
    ASSERT_TRUE(encoder.Encode(SampleBytes(tone).data(), 640, out.data(), &outLength));
    // Success with length 0 means there is nothing to send, so a caller has to look at the length
    // as well as the return value.
    EXPECT_EQ(outLength, 0);

    EXPECT_EQ(encoder.SetParam(COpusEnc::kParamFec, 1), 0);
    EXPECT_EQ(encoder.SetParam(COpusEnc::kParamLossRate, 30), 0);
    EXPECT_EQ(encoder.LossRate(), 30);
    // An id the encoder does not take is answered with -1, where accepted ones give 0.
    EXPECT_EQ(encoder.SetParam(2, 1), -1);
    EXPECT_FALSE(encoder.IsDtxEnabled());
}

TEST(CodecOpus, RoundTripKeepsToneFrequencyAndLevel) {
    struct Case {
        const char* name;
        int rate;
        double hz;
        double levelDb;
    };
    const Case cases[] = {
        {"300 Hz wideband", 16000, 300.0, -12.0},
        {"1 kHz wideband", 16000, 1000.0, -20.0},
        {"3 kHz wideband", 16000, 3000.0, -12.0},
        {"1 kHz narrowband", 8000, 1000.0, -12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 20 ms per frame, 320 samples at 16 kHz and 160 at 8 kHz; fifty of them make one second
        // of tone.
        const int frame = c.rate / 50;
        const std::vector<std::int16_t> tone = codectest::Tone(c.rate, 1, c.hz, c.levelDb, frame * 50);
        COpusEnc encoder;
        COpusDec decoder;
        ASSERT_TRUE(encoder.Init(c.rate, 18000, 1, 16));
        ASSERT_TRUE(decoder.Init(c.rate, 18000, 1, 16));
        const std::vector<std::int16_t> decoded = DecodeAll(decoder, EncodeAll(encoder, tone, frame));
        ASSERT_EQ(decoded.size(), tone.size());
        // Past the first 200 ms the codec has settled.
        const std::span<const std::int16_t> settled =
            std::span(decoded).subspan(static_cast<std::size_t>(frame * 10));
        // Frequency and RMS level do not depend on delay, so the late output needs no alignment
        // before it is compared.
        EXPECT_NEAR(codectest::ToneFrequency(settled, c.rate), c.hz, c.hz * 0.01);
        EXPECT_NEAR(codectest::RmsDb(settled),
                    codectest::RmsDb(std::span(tone).subspan(static_cast<std::size_t>(frame * 10))), 1.5);
    }
}

TEST(CodecOpus, SpeechRoundTripKeepsLevelAndWaveform) {
    const std::vector<std::int16_t> speech = codectest::ReadWav("speech16k.wav");
    COpusDec decoder;
    ASSERT_TRUE(decoder.Init(16000, 18000, 1, 16));
    const std::vector<std::int16_t> decoded = DecodeAll(decoder, SpeechPackets(0));
    EXPECT_NEAR(codectest::RmsDb(decoded), codectest::RmsDb(speech), 2.0);
    // The decoder runs one packet late, plus the codec's own look-ahead.
    int lag = 0;
    // The search spans 640 samples, or 40 ms: 320 for the late packet and as many again for the
    // look-ahead.
    const double correlation = codectest::BestCorrelation(speech, decoded, 640, &lag);
    EXPECT_GT(correlation, 0.8) << "lag " << lag;
}

// One decoder call of a sequence, and the libopus call that must give the same output.
struct Step {
    int packet;  // index into the packets, kLost, or kOversize
    // What Decode must return. When it is false the reference is not called for this step.
    bool decodes;
    int referencePacket;  // packet the reference decodes, or kLost for concealment
    // Asks libopus for the copy of the preceding frame inside referencePacket instead of that
    // packet's own frame. With no packet it has no effect, and libopus conceals.
    bool referenceFec;
};
// Both markers are negative, so any value from 0 up is a packet index.
constexpr int kLost = -1;
constexpr int kOversize = -2;

TEST(CodecOpus, DecoderRunsOnePacketLateAndRebuildsOneLossFromFec) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The three must be neighbours in the stream, because the FEC data in C describes the frame
    // just before it, B.
    const int a = 30;
    const int b = 31;
    const int c = 32;
    // Each step names the packet going in and the audio coming out, which belongs to the call
    // before. In the second row the loss goes in while A comes out, then C arrives and its FEC
    // copy fills the gap. B is fed last only to push C out, and its own audio is never compared.
    const Case cases[] = {
        {"in order: concealment, A, B", {{a, true, kLost, false}, {b, true, a, false}, {c, true, b, false}}},
        {"A, lost, C: concealment, A, C's FEC copy of the lost frame, C",
         {{a, true, kLost, false}, {kLost, true, a, false}, {c, true, c, true}, {b, true, c, false}}},
        {"two losses: the first concealed, the second rebuilt from C",
         {{a, true, kLost, false}, {kLost, true, a, false}, {kLost, true, kLost, true}, {c, true, c, true}}},
        {"a payload larger than a slot counts as lost",
         {{a, true, kLost, false}, {kOversize, true, a, false}, {c, true, c, true}}},
        {"a loss before any packet fails and changes nothing",
         {{kLost, false, kLost, false}, {a, true, kLost, false}, {b, true, a, false}}},
    };
    const std::vector<Packet> packets = SpeechPackets(1);
    ASSERT_GT(packets.size(), static_cast<std::size_t>(c)) << "the rows index the speech's packets";
    const Packet oversize(COpusDec::kSlotSize + 1, 0x08);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        COpusDec decoder;
        ASSERT_TRUE(decoder.Init(16000, 18000, 1, 16));
        int error = 0;
        // The reference lives for a whole row and makes the same calls in the same order,
        // concealment included, since each call changes the state that the next output depends on.
        OpusDecoder* reference = opus_decoder_create(16000, 1, &error);
        ASSERT_NE(reference, nullptr);
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = row.steps[i];
            const Packet* input = step.packet >= 0           ? &packets[static_cast<std::size_t>(step.packet)]
                                  : step.packet == kOversize ? &oversize
                                                             : nullptr;
            std::array<std::uint8_t, 10240> block{};
            int length = static_cast<int>(block.size());
            const bool decoded =
                decoder.Decode(input != nullptr ? input->data() : nullptr,
                               input != nullptr ? static_cast<int>(input->size()) : 0, block.data(), &length);
            ASSERT_EQ(decoded, step.decodes);
            if (!decoded) {
                // A failed call leaves length alone. The reference is not advanced either, so the
                // later steps match only if the failure left the decoder's state untouched too.
                EXPECT_EQ(length, static_cast<int>(block.size()));
                continue;
            }
            ASSERT_EQ(length, 640);
            std::array<opus_int16, 320> expected{};
            const Packet* refPacket = step.referencePacket >= 0
                                          ? &packets[static_cast<std::size_t>(step.referencePacket)]
                                          : nullptr;
            ASSERT_EQ(opus_decode(reference, refPacket != nullptr ? refPacket->data() : nullptr,
                                  refPacket != nullptr ? static_cast<opus_int32>(refPacket->size()) : 0,
                                  expected.data(), 320, step.referenceFec ? 1 : 0),
                      320);
            // An exact match is fair because both sides run the same library from the same state;
            // 640 bytes are the 320 samples of one frame.
            EXPECT_EQ(std::memcmp(block.data(), expected.data(), 640), 0);
        }
        opus_decoder_destroy(reference);
    }
}

TEST(CodecOpus, FecRebuildsALostFrameBetterThanConcealment) {
    // The error of the frame given in place of lost packet B, against B decoded normally.
    auto lossError = [](int fec) {
        const std::vector<Packet> packets = SpeechPackets(fec);
        COpusDec clean;
        COpusDec lossy;
        EXPECT_TRUE(clean.Init(16000, 18000, 1, 16));
        EXPECT_TRUE(lossy.Init(16000, 18000, 1, 16));
        double error = 0.0;
        double energy = 0.0;
        // Several losses across the voiced part, each one packet apart from the next.
        for (std::size_t lost = 20; lost + 2 < packets.size(); lost += 6) {
            std::vector<std::int16_t> wanted;
            std::vector<std::int16_t> got;
            for (std::size_t i = lost - 2; i <= lost + 1; ++i) {
                std::array<std::uint8_t, 10240> block{};
                int length = static_cast<int>(block.size());
                EXPECT_TRUE(clean.Decode(packets[i].data(), static_cast<int>(packets[i].size()), block.data(),
                                         &length));
                wanted = codectest::Samples(std::span(block.data(), static_cast<std::size_t>(length)));
                // The clean output has been copied out by now, so block can be reused, but length
                // holds the decoded size and must become the capacity again.
                length = static_cast<int>(block.size());
                const bool drop = i == lost;
                EXPECT_TRUE(lossy.Decode(drop ? nullptr : packets[i].data(),
                                         drop ? 0 : static_cast<int>(packets[i].size()), block.data(),
                                         &length));
                got = codectest::Samples(std::span(block.data(), static_cast<std::size_t>(length)));
            }
            // The last call of each group gives the frame of the lost packet.
            for (std::size_t s = 0; s < wanted.size(); ++s) {
                const double d = static_cast<double>(wanted[s]) - got[s];
                error += d * d;
                energy += static_cast<double>(wanted[s]) * wanted[s];
            }
        }
        // Error relative to the signal's energy: 0 is a perfect match, and silence in place of the
        // frame would score 1. With no packets this is 0 / 0, and the NaN fails both comparisons
        // below.
        return error / energy;
    };
    const double withFec = lossError(1);
    const double withoutFec = lossError(0);
    EXPECT_LT(withFec, 0.5);
    // Concealment alone must be more than twice as far off as the FEC copy.
    EXPECT_LT(withFec * 2.0, withoutFec);
}

TEST(CodecOpus, DecoderRefusesBeforeInitAndRejectsGarbage) {
    COpusDec decoder;
    std::array<std::uint8_t, 640> block{};
    int length = static_cast<int>(block.size());
    const std::array<std::uint8_t, 3> packet = {0x08, 0x01, 0x02};
    EXPECT_FALSE(decoder.Decode(packet.data(), 3, block.data(), &length));
    EXPECT_TRUE(decoder.CanConceal());
    ASSERT_TRUE(decoder.Init(16000, 18000, 1, 16));
    // A code-3 packet announcing 63 frames of 20 ms: more than the library accepts.
    const std::array<std::uint8_t, 2> invalid = {0x0B, 0x3F};
    // The malformed packet is accepted here because its content is not decoded until the following
    // call.
    EXPECT_TRUE(decoder.Decode(invalid.data(), 2, block.data(), &length));  // the first call conceals
    length = static_cast<int>(block.size());
    EXPECT_FALSE(decoder.Decode(packet.data(), 3, block.data(), &length))
        << "the invalid packet comes out now";
    EXPECT_EQ(length, static_cast<int>(block.size()));
    // length still holds the full capacity, as the failed call did not change it, so it needs no
    // reset here.
    EXPECT_TRUE(decoder.Decode(packet.data(), 3, block.data(), &length)) << "and the stream goes on";
    EXPECT_EQ(length, 640);
}

}  // namespace
