// One 10-ms period of a talking engine: 16 kHz mono playout goes through the render ring and out
// as 48 kHz stereo, 48 kHz stereo input comes back as 16 kHz mono through the capture ring. Ours is
// the whole device path on the virtual backend (ring transfers, the render tick's mixing and
// conversion, callbacks, the capture conversion as the frame is read);
// the reference is the same two conversions done bare with the channel copies, by the engine's own
// ratio-3 biquad converters (the algorithm the device uses for 16 <-> 48 kHz), so the pair shows
// what the device path adds around them. The bare SpeexDSP resampler (quality 3) doing the same
// conversions is run too; it is another algorithm and its row says so. The ratios are printed
// after the runs.
#include <benchmark/benchmark.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "AudioProcess/libResample/RateConverter.h"
#include "bench/RatioReporter.h"
#include "libinterface/AudDevIOS.h"
#include "libinterface/VirtualAudioBackend.h"

namespace {

constexpr int kPeriodFrames = 480;  // 10 ms at the stream rate
constexpr int kMonoSamples = 160;   // 10 ms at 16 kHz
const char* const kOurs = "device speak 16k mono, 480-frame period";
const char* const kReference = "bare biquad x3 16k>48k + /3 48k>16k (same algorithm), channel copies";
const char* const kSpeex = "speex q3 16k>48k + 48k>16k (other algorithm), channel copies";

std::vector<std::int16_t> Tone(int samples, int rate) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
            std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / rate)));
    }
    return out;
}

void DevicePeriod(benchmark::State& state) {
    std::unique_ptr<CVirtualAudioBackend> owned = CVirtualAudioBackend::Create();
    CVirtualAudioBackend* backend = owned.get();
    CAudDevIOS device(std::move(owned));
    device.InitSession();
    device.CreateGraph();
    device.SetSpeakMode(true);
    device.SetRndFormat(0, 16000, 1);
    device.SetCapFormat(16000, 1);
    device.SetOutputVolume(100);
    // The microphone replays a tone made before the runs, as the reference reads one: no sine is
    // computed per sample on either side.
    backend->SetSource(CWavSource::FromAudio({48000, 2, Tone(kPeriodFrames * 2, 48000)}, true));
    device.StartCapture();
    device.StartRender(0);
    backend->ReserveRecording(256 * kPeriodFrames);
    const std::vector<std::int16_t> playout = Tone(kMonoSamples, 16000);
    std::vector<std::int16_t> captured(kMonoSamples);
    const int bytes = kMonoSamples * 2;
    for (auto _ : state) {
        device.WriteRender(0, playout.data(), bytes, nullptr);
        device.MixRender();
        backend->Step(kPeriodFrames);
        device.ReadCapture(captured.data(), bytes, nullptr);
        benchmark::DoNotOptimize(captured.data());
        if (state.iterations() % 256 == 0) {
            // The recorder stands for the hardware: it keeps reusing its memory, so that neither its
            // growth nor fresh pages count in the period's cost.
            backend->ClearRecording();
        }
    }
    device.UninitSession();
}

// Mono 16 kHz up to stereo 48 kHz, stereo 48 kHz folded to mono and down to 16 kHz: the channel
// copies both references share.
template <class Up, class Down>
void ConvertPeriod(benchmark::State& state, Up&& up, Down&& down) {
    const std::vector<std::int16_t> playout = Tone(kMonoSamples, 16000);
    const std::vector<std::int16_t> input = Tone(kPeriodFrames * 2, 48000);
    std::vector<std::int16_t> up48(kPeriodFrames);
    std::vector<std::int16_t> stereo(kPeriodFrames * 2);
    std::vector<std::int16_t> mono48(kPeriodFrames);
    std::vector<std::int16_t> captured(kMonoSamples);
    for (auto _ : state) {
        up(playout.data(), up48.data());
        for (int i = 0; i < kPeriodFrames; ++i) {
            stereo[2 * static_cast<std::size_t>(i)] = up48[static_cast<std::size_t>(i)];
            stereo[2 * static_cast<std::size_t>(i) + 1] = up48[static_cast<std::size_t>(i)];
        }
        for (int i = 0; i < kPeriodFrames; ++i) {
            mono48[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
                (input[2 * static_cast<std::size_t>(i)] + input[2 * static_cast<std::size_t>(i) + 1]) / 2);
        }
        down(mono48.data(), captured.data());
        benchmark::DoNotOptimize(stereo.data());
        benchmark::DoNotOptimize(captured.data());
    }
}

void BiquadPeriod(benchmark::State& state) {
    const auto up = audiodsp::MakeRateConverter(audiodsp::kUp3, 16000, 48000);
    const auto down = audiodsp::MakeRateConverter(audiodsp::kDown3, 48000, 16000);
    ConvertPeriod(
        state,
        [&](const std::int16_t* in, std::int16_t* out) {
            static_cast<void>(up->Convert(in, kMonoSamples, out, kPeriodFrames));
        },
        [&](const std::int16_t* in, std::int16_t* out) {
            static_cast<void>(down->Convert(in, kPeriodFrames, out, kMonoSamples));
        });
}

void SpeexPeriod(benchmark::State& state) {
    int error = 0;
    SpeexResamplerState* up = speex_resampler_init(1, 16000, 48000, 3, &error);
    SpeexResamplerState* down = speex_resampler_init(1, 48000, 16000, 3, &error);
    ConvertPeriod(
        state,
        [&](const std::int16_t* in, std::int16_t* out) {
            spx_uint32_t inLen = kMonoSamples;
            spx_uint32_t outLen = kPeriodFrames;
            speex_resampler_process_int(up, 0, in, &inLen, out, &outLen);
        },
        [&](const std::int16_t* in, std::int16_t* out) {
            spx_uint32_t inLen = kPeriodFrames;
            spx_uint32_t outLen = kMonoSamples;
            speex_resampler_process_int(down, 0, in, &inLen, out, &outLen);
        });
    speex_resampler_destroy(up);
    speex_resampler_destroy(down);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark(kOurs, DevicePeriod);
    benchmark::RegisterBenchmark(kReference, BiquadPeriod);
    benchmark::RegisterBenchmark(kSpeex, SpeexPeriod);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("Audio device stream callbacks beside the bare conversions",
                                  {bench::cpuNanoseconds("cpu ns/10ms")});
    reporter.addPair("10-ms period vs the same conversions bare (same algorithm)", kOurs, kReference);
    reporter.addPair("10-ms period vs speex q3 conversions (other algorithm)", kOurs, kSpeex);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
