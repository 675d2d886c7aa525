// Encode and decode cost per 20-ms frame of each codec path of the engine, beside the raw library
// call on the same input, printed as ratios (ours / raw) after the runs.
#include <benchmark/benchmark.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <opus.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audiocodec/libaacplus/EaacplusDec.h"
#include "audiocodec/libaacplus/EaacplusEnc.h"
#include "audiocodec/libg718/G718Fp.h"
#include "audiocodec/libopus/OpusCodec.h"
#include "bench/RatioReporter.h"
#include "libinterface/WavFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Audio of one iteration: 640 ms, the least whole number of both 20-ms frames and 2048-frame AAC units.
constexpr int kFramesPerIteration = 32;
// The mono core runs at 24 kHz, so 640 ms is 15360 samples, or 15 units of 1024. The same time at
// 48 kHz is 30720 samples per channel, or 15 units of 2048, so both AAC sides cover the same
// audio.
constexpr int kAacUnitsPerIteration = 15;

// A file that cannot be read gives an empty vector rather than an error.
std::vector<std::int16_t> ReadWav(const char* name) {
    std::optional<WavAudio> audio = ReadWavFile(std::string(VR_CODEC_FIXTURES) + name);
    return audio ? std::move(audio->samples) : std::vector<std::int16_t>{};
}

// 640 ms of the speech fixture at each rate the codecs take.
struct Inputs {
    // 10240 samples, or 32 frames of 320.
    std::vector<std::int16_t> mono16k;
    // 5120 samples, or 32 frames of 160.
    std::vector<std::int16_t> mono8k;
    // Interleaved left and right: 30720 pairs, or 32 frames of 960 pairs (3840 bytes).
    std::vector<std::int16_t> stereo48k;
    std::vector<float> core24k;  // what the AAC core sees: the mono downmix at half rate
};

// Built once, on the first call, and shared read-only by the benchmarks, so the paired runs start
// from the same samples. The pointers they take into it stay valid until the program ends.
const Inputs& Input() {
    static const Inputs inputs = [] {
        Inputs in;
        const std::vector<std::int16_t> speech16k = ReadWav("speech16k.wav");
        const std::vector<std::int16_t> speech8k = ReadWav("speech8k.wav");
        // Half a second at 16 kHz. The 8 kHz file is entered at half this index, the same moment
        // in time. The slices need at least 18240 samples in the 16 kHz file and 9120 in the 8 kHz
        // one.
        const std::size_t offset16k = 8000;  // into the speech
        in.mono16k.assign(speech16k.begin() + offset16k, speech16k.begin() + offset16k + 16000 * 640 / 1000);
        in.mono8k.assign(speech8k.begin() + offset16k / 2,
                         speech8k.begin() + offset16k / 2 + 8000 * 640 / 1000);
        // Triples the rate by linear interpolation: neighbours 0 and 300 give 0, 100 and 200, and
        // the next round starts at 300. The last sample has no neighbour and is simply held. Each
        // value is pushed twice, so left and right are equal.
        for (std::size_t i = 0; i < in.mono16k.size(); ++i) {
            const int a = in.mono16k[i];
            const int b = i + 1 < in.mono16k.size() ? in.mono16k[i + 1] : a;
            for (int k = 0; k < 3; ++k) {
                const auto s = static_cast<std::int16_t>(a + (b - a) * k / 3);
                in.stereo48k.push_back(s);
                in.stereo48k.push_back(s);
            }
        }
        // A step of 4 values is two stereo pairs, so this takes the left sample of every second
        // pair: 48 kHz becomes 24 kHz. As both channels are equal, the left one already is the
        // downmix. Dividing by 32768 brings the samples into the range -1 to 1 that float PCM
        // uses.
        for (std::size_t i = 0; i < in.stereo48k.size(); i += 4) {
            in.core24k.push_back(static_cast<float>(in.stereo48k[i]) / 32768.0f);
        }
        return in;
    }();
    return inputs;
}

// The report calls the two Opus encoders equally set up, so a setting changed in the wrapper has
// to be changed here too, or the ratio compares different work.
void ConfigureOpus(OpusEncoder* encoder) {
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(10));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(1));
    opus_encoder_ctl(encoder, OPUS_SET_VBR_CONSTRAINT(0));
    opus_encoder_ctl(encoder, OPUS_SET_FORCE_CHANNELS(1));
    opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(24000));
    opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(1));
    // The encoder spends bits on in-band FEC only when it expects loss, so the FEC switch above
    // would have no effect with a loss of 0.
    opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(5));
}

// Makes the input of both Opus decode benchmarks, so they decode identical bytes. The raw decoder
// gets the packets as they are, which works only while the wrapper adds no framing of its own.
// Frames go through one encoder in order because its state carries from one to the next.
std::vector<Bytes> OpusPackets() {
    audiocodec::COpusEnc encoder;
    (void)encoder.Init(16000, 18000, 1, 16);
    encoder.SetParam(audiocodec::COpusEnc::kParamFec, 1);
    std::vector<Bytes> packets;
    for (int f = 0; f < kFramesPerIteration; ++f) {
        Bytes out(420);
        // Goes in as the room in the buffer and comes back as the bytes written, so it is set
        // afresh for every frame.
        int length = static_cast<int>(out.size());
        (void)encoder.Encode(reinterpret_cast<const std::uint8_t*>(Input().mono16k.data() + f * 320), 640,
                             out.data(), &length);
        out.resize(static_cast<std::size_t>(length));
        packets.push_back(out);
    }
    return packets;
}

// Setup stays outside the timed loop. The encoder is kept across iterations, so after the first
// one frame 0 follows frame 31 of the previous pass, just as on the raw side.
void OpusEncodeOurs(benchmark::State& state) {
    audiocodec::COpusEnc encoder;
    (void)encoder.Init(16000, 18000, 1, 16);
    encoder.SetParam(audiocodec::COpusEnc::kParamFec, 1);
    std::array<std::uint8_t, 420> out{};
    // The wrapper counts in bytes: one 20-ms frame is 320 samples of 2 bytes, hence the steps of
    // 640 below.
    const auto* pcm = reinterpret_cast<const std::uint8_t*>(Input().mono16k.data());
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerIteration; ++f) {
            int length = static_cast<int>(out.size());
            benchmark::DoNotOptimize(encoder.Encode(pcm + f * 640, 640, out.data(), &length));
        }
    }
}

void OpusEncodeRaw(benchmark::State& state) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
    ConfigureOpus(encoder);
    std::array<std::uint8_t, 420> out{};
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerIteration; ++f) {
            // The library counts samples where the wrapper counts bytes: 320 here is the same
            // frame as 640 there.
            benchmark::DoNotOptimize(
                opus_encode(encoder, Input().mono16k.data() + f * 320, 320, out.data(), 420));
        }
    }
    opus_encoder_destroy(encoder);
}

// The packets are encoded before the timed loop, so only decoding is measured.
void OpusDecodeOurs(benchmark::State& state) {
    const std::vector<Bytes> packets = OpusPackets();
    audiocodec::COpusDec decoder;
    (void)decoder.Init(16000, 18000, 1, 16);
    std::array<std::uint8_t, 640> pcm{};
    for (auto _ : state) {
        for (const Bytes& packet : packets) {
            int length = static_cast<int>(pcm.size());
            benchmark::DoNotOptimize(
                decoder.Decode(packet.data(), static_cast<int>(packet.size()), pcm.data(), &length));
        }
    }
}

void OpusDecodeRaw(benchmark::State& state) {
    const std::vector<Bytes> packets = OpusPackets();
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(16000, 1, &error);
    std::array<opus_int16, 320> pcm{};
    for (auto _ : state) {
        for (const Bytes& packet : packets) {
            // 320 is the room in samples per channel, exactly one 20-ms frame. The closing 0 asks
            // for normal decoding, not for recovery of a lost frame from FEC data.
            benchmark::DoNotOptimize(opus_decode(decoder, packet.data(),
                                                 static_cast<opus_int32>(packet.size()), pcm.data(), 320, 0));
        }
    }
    opus_decoder_destroy(decoder);
}

// Makes the input of both AAC decode benchmarks. However many frames come out, both sides decode
// the same list, so the ratio holds.
std::vector<Bytes> AacFrames() {
    audiocodec::CEaacplusEnc encoder;
    (void)encoder.Init(48000, 32000, 2, 16);
    std::vector<Bytes> frames;
    const auto* pcm = reinterpret_cast<const std::uint8_t*>(Input().stereo48k.data());
    for (int f = 0; f < kFramesPerIteration; ++f) {
        Bytes out(8192);
        int length = static_cast<int>(out.size());
        (void)encoder.Encode(pcm + f * 3840, 3840, out.data(), &length);
        // A call brings 960 sample pairs but a unit needs 2048, so many calls only fill the
        // encoder and yield no output. Those are left out of the list.
        if (length > 0) {
            out.resize(static_cast<std::size_t>(length));
            frames.push_back(out);
        }
    }
    return frames;
}

void AacEncodeOurs(benchmark::State& state) {
    audiocodec::CEaacplusEnc encoder;
    (void)encoder.Init(48000, 32000, 2, 16);
    std::array<std::uint8_t, 8192> out{};
    const auto* pcm = reinterpret_cast<const std::uint8_t*>(Input().stereo48k.data());
    for (auto _ : state) {
        // The cost differs from call to call, as only some complete a unit. The 32 calls bring
        // 30720 sample pairs, exactly 15 units, so each iteration carries the same share of
        // complete units.
        for (int f = 0; f < kFramesPerIteration; ++f) {
            int length = static_cast<int>(out.size());
            benchmark::DoNotOptimize(encoder.Encode(pcm + f * 3840, 3840, out.data(), &length));
        }
    }
}

// Encodes the mono 24 kHz core directly, without the conversion from 48 kHz stereo that the
// wrapper's side includes.
void AacEncodeRaw(benchmark::State& state) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = 24000;
    av_channel_layout_default(&context->ch_layout, 1);
    context->bit_rate = 32000;
    // The offset is added to the level of the context's messages: an error, 16, becomes 80, above
    // the most verbose threshold of 56, so codec messages do not mix with the printed results.
    context->log_level_offset = AV_LOG_TRACE + 8;
    (void)avcodec_open2(context, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    // Format, sample count and channel layout must be set before the buffer is requested, since
    // its size is worked out from them.
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = 24000;
    frame->nb_samples = 1024;
    av_channel_layout_default(&frame->ch_layout, 1);
    (void)av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    // Kept outside the timed loop so that the stamps go on rising from one iteration to the next,
    // by 1024 samples a unit.
    std::int64_t pts = 0;
    for (auto _ : state) {
        // The encoder may still hold a reference to the frame sent before, so the frame is made
        // writable ahead of each copy; otherwise the new samples could overwrite audio still in
        // use.
        for (int u = 0; u < kAacUnitsPerIteration; ++u) {
            (void)av_frame_make_writable(frame);
            std::memcpy(frame->data[0], Input().core24k.data() + u * 1024, 1024 * sizeof(float));
            frame->pts = pts;
            pts += 1024;
            (void)avcodec_send_frame(context, frame);
            // Takes out whatever is ready until the encoder asks for more input. A unit sent in
            // need not give a packet at once, so the loop may run zero times.
            while (avcodec_receive_packet(context, packet) == 0) {
                av_packet_unref(packet);
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
}

void AacDecodeOurs(benchmark::State& state) {
    const std::vector<Bytes> frames = AacFrames();
    audiocodec::CEaacplusDecIOS decoder;
    (void)decoder.Init(48000, 32000, 2, 16);
    std::array<std::uint8_t, 8192> pcm{};
    for (auto _ : state) {
        for (const Bytes& frame : frames) {
            // The 8192 bytes hold one whole unit: 2048 pairs of 16-bit stereo samples.
            int length = static_cast<int>(pcm.size());
            benchmark::DoNotOptimize(
                decoder.Decode(frame.data(), static_cast<int>(frame.size()), pcm.data(), &length));
        }
    }
}

// The context is given no sample rate or layout, so the decoder depends on the frames describing
// themselves.
void AacDecodeRaw(benchmark::State& state) {
    const std::vector<Bytes> frames = AacFrames();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    (void)avcodec_open2(context, codec, nullptr);
    AVFrame* decoded = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    for (auto _ : state) {
        for (const Bytes& frame : frames) {
            (void)av_new_packet(packet, static_cast<int>(frame.size()));
            std::memcpy(packet->data, frame.data(), frame.size());
            (void)avcodec_send_packet(context, packet);
            // The decoder keeps its own reference to data it still needs, so the packet can be
            // released right after sending and refilled for the next frame. Its allocation and
            // copy are part of the timed work.
            av_packet_unref(packet);
            while (avcodec_receive_frame(context, decoded) == 0) {
                av_frame_unref(decoded);
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&decoded);
    avcodec_free_context(&context);
}

// Input for the wrapper's decode benchmark only; the raw decoder makes its own. Each step of 160
// samples is 320 bytes, or 20 ms at 8 kHz.
std::vector<Bytes> G718Payloads() {
    audiocodec::CG718EncFp encoder;
    (void)encoder.Init(8000, 8000, 1, 16);
    std::vector<Bytes> payloads;
    for (int f = 0; f < kFramesPerIteration; ++f) {
        Bytes out(420);
        int length = static_cast<int>(out.size());
        (void)encoder.Encode(reinterpret_cast<const std::uint8_t*>(Input().mono8k.data() + f * 160), 320,
                             out.data(), &length);
        out.resize(static_cast<std::size_t>(length));
        payloads.push_back(out);
    }
    return payloads;
}

void G718EncodeOurs(benchmark::State& state) {
    audiocodec::CG718EncFp encoder;
    (void)encoder.Init(8000, 8000, 1, 16);
    std::array<std::uint8_t, 420> out{};
    const auto* pcm = reinterpret_cast<const std::uint8_t*>(Input().mono8k.data());
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerIteration; ++f) {
            int length = static_cast<int>(out.size());
            benchmark::DoNotOptimize(encoder.Encode(pcm + f * 320, 320, out.data(), &length));
        }
    }
}

// The raw counterpart is the AMR-NB encoder in its 7.95 kbit/s mode, with discontinuous
// transmission off (the 0 at init), so pauses in the speech are coded as full frames too.
void G718EncodeRaw(benchmark::State& state) {
    void* encoder = Encoder_Interface_init(0);
    // Ample room: a frame in this mode has 159 bits, which makes 20 bytes plus one header byte.
    std::array<std::uint8_t, 64> out{};
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerIteration; ++f) {
            benchmark::DoNotOptimize(
                Encoder_Interface_Encode(encoder, MR795, Input().mono8k.data() + f * 160, out.data(), 0));
        }
    }
    Encoder_Interface_exit(encoder);
}

void G718DecodeOurs(benchmark::State& state) {
    const std::vector<Bytes> payloads = G718Payloads();
    audiocodec::CG718DecFp decoder;
    (void)decoder.Init(8000, 8000, 1, 16);
    std::array<std::uint8_t, 320> pcm{};
    for (auto _ : state) {
        for (const Bytes& payload : payloads) {
            int length = static_cast<int>(pcm.size());
            benchmark::DoNotOptimize(
                decoder.Decode(payload.data(), static_cast<int>(payload.size()), pcm.data(), &length));
        }
    }
}

void G718DecodeRaw(benchmark::State& state) {
    // The raw decoder gets the same speech in its own storage format.
    void* encoder = Encoder_Interface_init(0);
    std::vector<Bytes> frames;
    for (int f = 0; f < kFramesPerIteration; ++f) {
        Bytes out(64);
        // The encoder writes into the full 64 bytes first and returns the count; the resize then
        // cuts the buffer to it and keeps those bytes.
        out.resize(static_cast<std::size_t>(
            Encoder_Interface_Encode(encoder, MR795, Input().mono8k.data() + f * 160, out.data(), 0)));
        frames.push_back(out);
    }
    Encoder_Interface_exit(encoder);
    void* decoder = Decoder_Interface_init();
    std::array<short, 160> pcm{};
    for (auto _ : state) {
        for (const Bytes& frame : frames) {
            // The closing 0 marks the frame as good, so it is decoded normally. The call returns
            // nothing, so the output buffer is what the next line keeps from being optimised away.
            Decoder_Interface_Decode(decoder, frame.data(), pcm.data(), 0);
            benchmark::DoNotOptimize(pcm.data());
        }
    }
    Decoder_Interface_exit(decoder);
}

}  // namespace

int main(int argc, char** argv) {
    // The names must keep the form path/ours and path/raw, because the report's rows below are
    // matched to the runs by names built that way.
    benchmark::RegisterBenchmark("opus16k_encode/ours", OpusEncodeOurs);
    benchmark::RegisterBenchmark("opus16k_encode/raw", OpusEncodeRaw);
    benchmark::RegisterBenchmark("opus16k_decode/ours", OpusDecodeOurs);
    benchmark::RegisterBenchmark("opus16k_decode/raw", OpusDecodeRaw);
    benchmark::RegisterBenchmark("aac_encode/ours", AacEncodeOurs);
    benchmark::RegisterBenchmark("aac_encode/raw", AacEncodeRaw);
    benchmark::RegisterBenchmark("aac_decode/ours", AacDecodeOurs);
    benchmark::RegisterBenchmark("aac_decode/raw", AacDecodeRaw);
    benchmark::RegisterBenchmark("g718_encode/ours", G718EncodeOurs);
    benchmark::RegisterBenchmark("g718_encode/raw", G718EncodeRaw);
    benchmark::RegisterBenchmark("g718_decode/ours", G718DecodeOurs);
    benchmark::RegisterBenchmark("g718_decode/raw", G718DecodeRaw);
    benchmark::Initialize(&argc, argv);
    // The time of an iteration is spread over 32 frames of 20 ms. This also suits the raw AAC
    // encoder, which makes 15 calls instead of 32 but covers the same 640 ms.
    bench::RatioReporter reporter("Codec wrappers beside the raw codec calls on the same input",
                                  {bench::cpuNanoseconds("cpu ns/20ms", kFramesPerIteration)});
    // Each row names the pair's two runs; a row whose sides do not do the same work says so.
    const std::pair<const char*, const char*> rows[] = {
        {"opus16k_encode vs opus_encode, same settings", "opus16k_encode"},
        {"opus16k_decode vs opus_decode", "opus16k_decode"},
        {"aac_encode vs libavcodec AAC encode (ours also converts 48 kHz stereo to the 24 kHz mono core)",
         "aac_encode"},
        {"aac_decode vs libavcodec AAC decode (ours also converts the 24 kHz mono core to 48 kHz stereo)",
         "aac_decode"},
        {"g718_encode vs the raw library encode, same mode", "g718_encode"},
        {"g718_decode vs the raw library decode", "g718_decode"},
    };
    // For example, the path aac_encode pairs the runs aac_encode/ours and aac_encode/raw. The
    // pairs are added before the run so that the reporter knows them when results arrive.
    for (const auto& [label, path] : rows) {
        reporter.addPair(label, std::string(path) + "/ours", std::string(path) + "/raw");
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
