// Prints each stage's cost per frame, then a table of ratios against references measured in the same
// run on the same frames. Each row's name says what its reference does:
// - the resamplers beside the raw SpeexDSP resampler at the same rates: the same algorithm where our
//   converter is SpeexDSP, another algorithm (said in the row) where it is one of our fixed-ratio
//   converters;
// - the gain-control stages beside their own steps done bare (SpeexDSP down to 8 kHz, the legacy
//   gain control per channel, SpeexDSP back up), and beside the webrtc audio processing's gain
//   control at the frame's own rate, which is another algorithm;
// - noise suppression beside the raw SpeexDSP preprocessor on the same block (for stereo, on the
//   mono mix written back to both channels, as the stage does);
// - the fade beside a plain loop applying the same precomputed raised-cosine curve.
#include <benchmark/benchmark.h>
#include <speex/speex_preprocess.h>
#include <speex/speex_resampler.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

#include "AudioProcess/libAgc/CAgc.h"
#include "AudioProcess/libAgc/CAgcEx.h"
#include "AudioProcess/libAgc/CAnlgAgc.h"
#include "AudioProcess/libAgc/LegacyAgc.h"
#include "AudioProcess/libAudioDsp/CFadeInout.h"
#include "AudioProcess/libResample/CLowResample.h"
#include "AudioProcess/libResample/RateConverter.h"
#include "AudioProcess/libResampleEx/CResampleEx.h"
#include "AudioProcess/libVqe/CVqe.h"
#include "bench/RatioReporter.h"

namespace {

constexpr int kFramesInLoop = 50;  // one second of distinct frames, cycled

// One second of speech-like audio (voiced buzz in syllables over faint noise), interleaved.
std::vector<std::int16_t> makeInput(int rate, int channels, int samplesPerFrame) {
    const int frames = samplesPerFrame * kFramesInLoop;
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames * channels));
    std::uint32_t seed = 11u;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double syllable = std::fmod(t, 0.35);
        const double envelope = syllable < 0.2 ? std::sin(std::numbers::pi * syllable / 0.2) : 0.0;
        double buzz = 0.0;
        for (int h = 1; h <= 10 && 140.0 * h < rate / 2.0; ++h) {
            buzz += std::sin(2.0 * std::numbers::pi * 140.0 * h * t) / h;
        }
        seed = seed * 1664525u + 1013904223u;
        const double v =
            4000.0 * envelope * buzz + (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * 100.0;
        for (int c = 0; c < channels; ++c) {
            out[static_cast<std::size_t>(i * channels + c)] = static_cast<std::int16_t>(std::lround(v));
        }
    }
    return out;
}

// Cycles through the frames of an input, copying each into a work frame.
class FrameSource {
public:
    FrameSource(int rate, int channels, int samplesPerFrame)
        : m_input(makeInput(rate, channels, samplesPerFrame)),
          m_frameSize(static_cast<std::size_t>(samplesPerFrame * channels)),
          m_work(m_frameSize) {}
    std::int16_t* Next() {
        std::copy_n(m_input.data() + m_next * m_frameSize, m_frameSize, m_work.data());
        m_next = (m_next + 1) % kFramesInLoop;
        return m_work.data();
    }
    [[nodiscard]] int Size() const { return static_cast<int>(m_frameSize); }

private:
    std::vector<std::int16_t> m_input;
    std::size_t m_frameSize;
    std::vector<std::int16_t> m_work;
    std::size_t m_next = 0;
};

struct RatePair {
    const char* name;
    int inRate;
    int outRate;
    int channels;
    int samples;  // per channel in one block
};

// Blocks are 20 ms except at 11025 Hz, whose converter takes 441-sample (40-ms) blocks.
const RatePair kPairs[] = {
    {"8k>16k (0)", 8000, 16000, 1, 160},
    {"16k>8k (1)", 16000, 8000, 1, 320},
    {"16k>44.1k (2)", 16000, 44100, 1, 320},
    {"8k>44.1k (3)", 8000, 44100, 1, 160},
    {"44.1k>8k (4)", 44100, 8000, 1, 882},
    {"44.1k>16k (5)", 44100, 16000, 1, 882},
    {"48k>16k (6)", 48000, 16000, 1, 960},
    {"16k>48k (7)", 16000, 48000, 1, 320},
    {"44.1k>48k (8)", 44100, 48000, 1, 882},
    {"48k>44.1k (9)", 48000, 44100, 1, 960},
    {"11.025k>48k 40ms (12)", 11025, 48000, 1, 441},
    {"22.05k>48k (13)", 22050, 48000, 1, 441},
    {"48k>8k (14)", 48000, 8000, 1, 960},
    {"48k>44.1k stereo (9)", 48000, 44100, 2, 960},
    {"48k>16k stereo (6)", 48000, 16000, 2, 960},
};

void speexRaw(benchmark::State& state, int inRate, int outRate, int channels, int samples, int quality) {
    FrameSource source(inRate, channels, samples);
    int error = 0;
    SpeexResamplerState* speex =
        speex_resampler_init(static_cast<spx_uint32_t>(channels), static_cast<spx_uint32_t>(inRate),
                             static_cast<spx_uint32_t>(outRate), quality, &error);
    std::vector<std::int16_t> out(static_cast<std::size_t>(outRate * samples / inRate * channels + 16));
    for (auto _ : state) {
        spx_uint32_t inLength = static_cast<spx_uint32_t>(samples);
        spx_uint32_t outLength = static_cast<spx_uint32_t>(out.size() / static_cast<std::size_t>(channels));
        speex_resampler_process_interleaved_int(speex, source.Next(), &inLength, out.data(), &outLength);
        benchmark::DoNotOptimize(out.data());
    }
    speex_resampler_destroy(speex);
}

// The gain-control stages' own steps done bare on a 20-ms frame: the raw resampler down to 8 kHz,
// the legacy gain control on each channel's 160 samples (two 80-sample calls, the stages' settings),
// and the raw resampler back up.
void bareGainSteps(benchmark::State& state, int rate, int channels, std::int16_t mode) {
    const int samples = rate / 50;
    FrameSource source(rate, channels, samples);
    int error = 0;
    const auto c = static_cast<spx_uint32_t>(channels);
    SpeexResamplerState* down = speex_resampler_init(c, static_cast<spx_uint32_t>(rate), 8000, 3, &error);
    SpeexResamplerState* up = speex_resampler_init(c, 8000, static_cast<spx_uint32_t>(rate), 3, &error);
    std::vector<audiodsp::LegacyAgcHandle> agcs;
    for (int ch = 0; ch < channels; ++ch) {
        agcs.emplace_back(WebRtcAgc_Create());
        (void)WebRtcAgc_Init(agcs.back().get(), 0, 255, mode, 8000);
        WebRtcAgcConfig config{};
        (void)WebRtcAgc_get_config(agcs.back().get(), &config);
        config.targetLevelDbfs = audiodsp::CAgc::kDefaultTarget;
        config.compressionGaindB = audiodsp::CAgc::kDefaultCompressionDb;
        (void)WebRtcAgc_set_config(agcs.back().get(), config);
    }
    std::vector<std::int32_t> levels(static_cast<std::size_t>(channels), 0);
    std::vector<std::int16_t> low(static_cast<std::size_t>(160 * channels));
    std::vector<std::int16_t> block(160);
    for (auto _ : state) {
        std::int16_t* frame = source.Next();
        spx_uint32_t inLength = static_cast<spx_uint32_t>(samples);
        spx_uint32_t lowLength = 160;
        speex_resampler_process_interleaved_int(down, frame, &inLength, low.data(), &lowLength);
        for (int ch = 0; ch < channels; ++ch) {
            for (int i = 0; i < 160; ++i) {
                block[static_cast<std::size_t>(i)] = low[static_cast<std::size_t>(i * channels + ch)];
            }
            for (int offset = 0; offset < 160; offset += 80) {
                std::int16_t* const io[1] = {block.data() + offset};
                std::int32_t levelOut = 0;
                std::uint8_t saturated = 0;
                (void)WebRtcAgc_Process(agcs[static_cast<std::size_t>(ch)].get(), io, 1, 80, io,
                                        levels[static_cast<std::size_t>(ch)], &levelOut, 0, &saturated);
                levels[static_cast<std::size_t>(ch)] = levelOut;
            }
            for (int i = 0; i < 160; ++i) {
                low[static_cast<std::size_t>(i * channels + ch)] = block[static_cast<std::size_t>(i)];
            }
        }
        spx_uint32_t outLength = static_cast<spx_uint32_t>(samples);
        speex_resampler_process_interleaved_int(up, low.data(), &lowLength, frame, &outLength);
        benchmark::DoNotOptimize(frame);
    }
    speex_resampler_destroy(down);
    speex_resampler_destroy(up);
}

void lowResample(benchmark::State& state, const RatePair& pair) {
    FrameSource source(pair.inRate, pair.channels, pair.samples);
    audiodsp::CLowResample stage;
    std::vector<std::int16_t> out(
        static_cast<std::size_t>(pair.outRate * pair.samples / pair.inRate * pair.channels + 16));
    for (auto _ : state) {
        int count = static_cast<int>(out.size());
        if (stage.Process(source.Next(), pair.inRate, out.data(), pair.outRate, source.Size(), pair.channels,
                          &count) != 0) {
            state.SkipWithError("resampler failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void resampleEx(benchmark::State& state) {
    FrameSource source(48000, 2, 960);
    audiodsp::CResampleEx stage;
    std::vector<std::int16_t> out(640);
    for (auto _ : state) {
        int count = 320;
        if (stage.Process(source.Next(), 48000, out.data(), 16000, 960, 2, &count) != 0) {
            state.SkipWithError("resampler failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// Any stage with an in-place form and a 20-ms frame; samples as the stage counts them.
template <class Stage>
void inPlaceStage(benchmark::State& state, int rate, int channels, int frameSamples, int passSamples) {
    FrameSource source(rate, channels, frameSamples);
    Stage stage;
    if constexpr (std::is_same_v<Stage, audiodsp::CFadeInout>) {
        stage.SetFadeTime(2000);
        stage.SetFadeType(audiodsp::CFadeInout::kFadeIn);
    }
    for (auto _ : state) {
        std::int16_t* frame = source.Next();
        if constexpr (std::is_same_v<Stage, audiodsp::CFadeInout>) {
            stage.Flush();  // keep every frame inside the fade
        }
        if (stage.Process(frame, rate, channels, passSamples) != 0) {
            state.SkipWithError("stage failed");
            break;
        }
        benchmark::DoNotOptimize(frame);
    }
}

void agcEx48kStereo10ms(benchmark::State& state) {
    FrameSource source(48000, 2, 960);
    audiodsp::CAgcEx stage;
    for (auto _ : state) {
        std::int16_t* frame = source.Next();
        if (stage.Process(frame, 48000, 2, 480) != 0 || stage.Process(frame + 960, 48000, 2, 480) != 0) {
            state.SkipWithError("stage failed");
            break;
        }
        benchmark::DoNotOptimize(frame);
    }
}

// The webrtc gain control in adaptive digital mode, as the library's audio processing runs it at the
// frame's own rate (two 10-ms calls per 20-ms frame).
void webrtcGainControl(benchmark::State& state, int rate, int channels) {
    const int samples = rate / 50;
    FrameSource source(rate, channels, samples);
    webrtc::Config config;
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    apm->gain_control()->set_target_level_dbfs(4);
    apm->gain_control()->set_compression_gain_db(40);
    apm->gain_control()->Enable(true);
    webrtc::AudioFrame frame;
    frame.sample_rate_hz_ = rate;
    frame.num_channels_ = channels;
    frame.samples_per_channel_ = static_cast<std::size_t>(samples / 2);
    for (auto _ : state) {
        const std::int16_t* data = source.Next();
        for (int half = 0; half < 2; ++half) {
            std::copy_n(data + half * samples / 2 * channels, samples / 2 * channels, frame.data_);
            if (apm->ProcessStream(&frame) != 0) {
                state.SkipWithError("audio processing failed");
                return;
            }
        }
        benchmark::DoNotOptimize(frame.data_);
    }
}

// The raw preprocessor on the block; for stereo on its mono mix, written back to both channels.
void speexPreprocess(benchmark::State& state, int rate, int channels, int samples) {
    FrameSource source(rate, channels, samples);
    SpeexPreprocessState* pre = speex_preprocess_state_init(samples, rate);
    std::vector<std::int16_t> mono(static_cast<std::size_t>(samples));
    for (auto _ : state) {
        std::int16_t* frame = source.Next();
        if (channels == 1) {
            speex_preprocess_run(pre, frame);
        } else {
            for (int i = 0; i < samples; ++i) {
                mono[static_cast<std::size_t>(i)] =
                    static_cast<std::int16_t>((frame[2 * i] + frame[2 * i + 1]) / 2);
            }
            speex_preprocess_run(pre, mono.data());
            for (int i = 0; i < samples; ++i) {
                frame[2 * i] = mono[static_cast<std::size_t>(i)];
                frame[2 * i + 1] = mono[static_cast<std::size_t>(i)];
            }
        }
        benchmark::DoNotOptimize(frame);
    }
    speex_preprocess_state_destroy(pre);
}

// A fade-in restarted on every frame: the raised-cosine gain of each frame position, computed
// before the runs, applied to both channels.
void plainFade(benchmark::State& state, int rate, int channels, int samples, int fadeMs) {
    FrameSource source(rate, channels, samples);
    const int length = rate / 1000 * fadeMs;
    std::vector<float> curve(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        curve[static_cast<std::size_t>(i)] =
            0.5f * (1.0f - std::cos(static_cast<float>(std::numbers::pi) * static_cast<float>(i) / length));
    }
    for (auto _ : state) {
        std::int16_t* frame = source.Next();
        for (int k = 0; k < samples; ++k) {
            const float gain = curve[static_cast<std::size_t>(k)];
            for (int c = 0; c < channels; ++c) {
                frame[k * channels + c] =
                    static_cast<std::int16_t>(gain * static_cast<float>(frame[k * channels + c]));
            }
        }
        benchmark::DoNotOptimize(frame);
    }
}

}  // namespace

int main(int argc, char** argv) {
    struct Ratio {
        std::string ours;
        std::string reference;
        std::string what;  // what the reference does beside ours
    };
    std::vector<Ratio> ratios;
    for (const RatePair& pair : kPairs) {
        const std::string ours = std::string("CLowResample ") + pair.name;
        const std::string speex = std::string("speex q3 ") + pair.name;
        benchmark::RegisterBenchmark(ours.c_str(), [pair](benchmark::State& s) { lowResample(s, pair); });
        benchmark::RegisterBenchmark(speex.c_str(), [pair](benchmark::State& s) {
            speexRaw(s, pair.inRate, pair.outRate, pair.channels, pair.samples, 3);
        });
        const bool same = audiodsp::SelectConverterType(pair.inRate, pair.outRate) == audiodsp::kSpeex;
        ratios.push_back(
            {ours, speex, same ? "same algorithm" : "other algorithm: ours is a fixed-ratio converter"});
    }
    benchmark::RegisterBenchmark("CResampleEx 48k>16k stereo", resampleEx);
    benchmark::RegisterBenchmark("speex q4 48k>16k stereo",
                                 [](benchmark::State& s) { speexRaw(s, 48000, 16000, 2, 960, 4); });
    ratios.push_back({"CResampleEx 48k>16k stereo", "speex q4 48k>16k stereo", "same algorithm"});

    // Gain control: each stage beside its own steps done bare, and beside the webrtc gain control.
    benchmark::RegisterBenchmark("bare steps 48k stereo digital", [](benchmark::State& s) {
        bareGainSteps(s, 48000, 2, audiodsp::kAgcModeAdaptiveDigital);
    });
    benchmark::RegisterBenchmark("bare steps 48k stereo analog", [](benchmark::State& s) {
        bareGainSteps(s, 48000, 2, audiodsp::kAgcModeAdaptiveAnalog);
    });
    benchmark::RegisterBenchmark("webrtc gain control 48k stereo",
                                 [](benchmark::State& s) { webrtcGainControl(s, 48000, 2); });
    benchmark::RegisterBenchmark("webrtc gain control 16k mono",
                                 [](benchmark::State& s) { webrtcGainControl(s, 16000, 1); });
    benchmark::RegisterBenchmark(
        "CAgc 48k stereo", [](benchmark::State& s) { inPlaceStage<audiodsp::CAgc>(s, 48000, 2, 960, 960); });
    benchmark::RegisterBenchmark(
        "CAgc 16k mono", [](benchmark::State& s) { inPlaceStage<audiodsp::CAgc>(s, 16000, 1, 320, 320); });
    benchmark::RegisterBenchmark("CAgcEx 48k stereo 2x10ms", agcEx48kStereo10ms);
    benchmark::RegisterBenchmark("CAnlgAgc 48k stereo", [](benchmark::State& s) {
        inPlaceStage<audiodsp::CAnlgAgc>(s, 48000, 2, 960, 960);
    });
    const char* const kBareSteps =
        "same work: speex q3 to 8k, legacy gain control per channel, speex q3 back";
    const char* const kOtherAgc = "other algorithm: the audio processing's gain control at the frame's rate";
    ratios.push_back({"CAgc 48k stereo", "bare steps 48k stereo digital", kBareSteps});
    ratios.push_back({"CAgcEx 48k stereo 2x10ms", "bare steps 48k stereo digital",
                      "same work plus our 10-ms rings: speex q3 to 8k, legacy gain control, speex q3 back"});
    ratios.push_back({"CAnlgAgc 48k stereo", "bare steps 48k stereo analog", kBareSteps});
    for (const char* stage : {"CAgc 48k stereo", "CAgcEx 48k stereo 2x10ms", "CAnlgAgc 48k stereo"}) {
        ratios.push_back({stage, "webrtc gain control 48k stereo", kOtherAgc});
    }
    ratios.push_back({"CAgc 16k mono", "webrtc gain control 16k mono", kOtherAgc});

    // Noise suppression and fade beside the same work written with the raw library or plain code.
    benchmark::RegisterBenchmark(
        "CVqe 16k mono", [](benchmark::State& s) { inPlaceStage<audiodsp::CVqe>(s, 16000, 1, 320, 320); });
    benchmark::RegisterBenchmark(
        "CVqe 48k stereo", [](benchmark::State& s) { inPlaceStage<audiodsp::CVqe>(s, 48000, 2, 960, 1920); });
    benchmark::RegisterBenchmark("speex preprocess 16k mono",
                                 [](benchmark::State& s) { speexPreprocess(s, 16000, 1, 320); });
    benchmark::RegisterBenchmark("speex preprocess 48k stereo mono mix",
                                 [](benchmark::State& s) { speexPreprocess(s, 48000, 2, 960); });
    benchmark::RegisterBenchmark("CFadeInout 48k stereo", [](benchmark::State& s) {
        inPlaceStage<audiodsp::CFadeInout>(s, 48000, 2, 960, 960);
    });
    benchmark::RegisterBenchmark("plain raised-cosine fade 48k stereo",
                                 [](benchmark::State& s) { plainFade(s, 48000, 2, 960, 2000); });
    ratios.push_back({"CVqe 16k mono", "speex preprocess 16k mono", "same work: denoise the block"});
    ratios.push_back({"CVqe 48k stereo", "speex preprocess 48k stereo mono mix",
                      "same work: denoise the mono mix, write it back"});
    ratios.push_back({"CFadeInout 48k stereo", "plain raised-cosine fade 48k stereo",
                      "same work: a precomputed curve applied"});

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("Signal-processing stages beside references on the same frames",
                                  {bench::cpuNanoseconds("cpu ns/frame")});
    for (const Ratio& ratio : ratios) {
        reporter.addPair(ratio.ours + " vs " + ratio.reference + " (" + ratio.what + ")", ratio.ours,
                         ratio.reference);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
