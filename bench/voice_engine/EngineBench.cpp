// The complete engine at 48000 Hz stereo for 60 s of engine time - microphone capture with gain
// control, AAC+ encoding, packing, four talkers received, jitter buffers, decoding, mixing and
// playback on a stepped virtual device - beside the same codec and signal-processing calls made
// directly on the same audio: gain control, one encode per 20-ms frame, four talkers' decodes and
// the mix. Both are CPU time per 20-ms frame; the ratio is what the engine's graph, buffers, threads
// and device add.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "AudioFiles.h"
#include "AudioProcess/libAudioDsp/AudioDsp.h"
#include "AudioProcess/libAudioDsp/AudioUtil.h"
#include "EngineRig.h"
#include "audiocodec/libaacplus/EaacplusDec.h"
#include "audiocodec/libaacplus/EaacplusEnc.h"
#include "bench/RatioReporter.h"

namespace {

constexpr int kSeconds = 60;
// With the 20-ms tick this is 60 * 1000 / 20 = 3000. The same number sizes the stereo speech, the
// talker recording and the iteration count of both benchmarks, so one run of the engine uses up
// exactly one recording.
constexpr int kTicks = kSeconds * 1000 / voicelab::kTickMs;
constexpr int kTalkers = 4;
constexpr int kFrameBytes = voicelab::kTickFrames * 2 * 2;  // 20 ms of 48000 Hz stereo
constexpr std::uint32_t kFirstTalkerUid = 3001;

const std::vector<std::int16_t>& SpeechMono() {
    // When the fixture does not load, one second of zeros takes its place, so the runs go ahead on
    // silence and the modulo in SpeechStereo still has a non-zero length.
    static const std::vector<std::int16_t> speech =
        voicelab::LoadStreamMono(VR_SPEECH_FIXTURE).value_or(std::vector<std::int16_t>(48000, 0));
    return speech;
}

// 60 s of the speech, looped, as 48000 Hz stereo.
const std::vector<std::int16_t>& SpeechStereo() {
    static const std::vector<std::int16_t> stereo = [] {
        const std::vector<std::int16_t>& mono = SpeechMono();
        std::vector<std::int16_t> out(static_cast<std::size_t>(kTicks) * voicelab::kTickFrames * 2);
        // Here i counts stereo frames, not samples: frame i goes to out[2i] and out[2i + 1], and
        // the modulo starts the speech again when it is shorter than 60 s.
        for (std::size_t i = 0; i < out.size() / 2; ++i) {
            out[2 * i] = out[2 * i + 1] = mono[i % mono.size()];
        }
        return out;
    }();
    return stereo;
}

// A talker's packets as an engine sends them, with the tick that sent each.
using Packets = std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>>;

// Keeps a copy of each packet's bytes, stamped with the tick its owner stored beforehand. The sink
// cannot tell the time itself, so tick has to be set before the engine runs.
struct Recorder final : INetworkSink {
    int SendNetPacket(const std::uint8_t* data, int len, int) override {
        packets.emplace_back(tick, std::vector<std::uint8_t>(data, data + len));
        return 0;
    }
    int SendEOS(int) override { return 0; }
    std::uint64_t tick = 0;
    Packets packets;
};

// Gives the recorded talker and the measured engine the same format, codec and gain control, so
// the packets replayed to the measured engine are in the codec it is set to. The codec id 4106 is
// also what EngineOurs looks for in the jitter statistics, so change both together.
void ConfigureTalking(CEngine& engine, std::uint32_t uid, bool talks) {
    engine.SetAudioFormat(48000, 2);
    engine.SetCodec(4106, 0);
    engine.SetJitterDelay(600, 600, 1200);
    ISpeakerControl* speaker = nullptr;
    engine.GetSpeakerControl(&speaker);
    speaker->SetVolume(100);
    if (talks) {
        engine.Invoke(kInvokeSpeakMode, 1, 0, nullptr);
    }
    engine.StartEngine();
    engine.EnableSpeaker(true);
    engine.SetLocalUid(uid);
    engine.EnableAGC(true);
    if (talks) {
        engine.EnableMic(true);
    }
}

// What a talker engine sends in 60 s, made once before the runs.
const Packets& TalkerPackets() {
    // The static runs the whole 60-s recording on the first call, and later calls return the
    // stored packets. A caller that is being timed must therefore call this before its timed loop.
    static const Packets recorded = [] {
        Recorder r;
        voicelab::EngineRig rig;
        rig.KeepOutput(false);
        const int talker = rig.AddEngine(SpeechMono());
        ConfigureTalking(rig.Engine(talker), kFirstTalkerUid, true);
        rig.Engine(talker).SetNetworkSink(&r);
        for (int t = 0; t < kTicks; ++t) {
            // Stamps packets with the number of the tick about to run. EngineOurs compares against
            // the same expression, so the replay keeps the recorded spacing.
            r.tick = rig.Ticks() + 1;
            rig.Tick();
        }
        // The move is needed because a member of a local is not moved implicitly on return;
        // without it every recorded packet would be copied.
        return std::move(r.packets);
    }();
    return recorded;
}

// Accepts packets and drops them, so the measured run does not pay for the copies Recorder makes.
struct Discard final : INetworkSink {
    int SendNetPacket(const std::uint8_t*, int, int) override { return 0; }
    int SendEOS(int) override { return 0; }
};

void EngineOurs(benchmark::State& state) {
    const Packets& talkers = TalkerPackets();
    voicelab::EngineRig rig;
    rig.KeepOutput(false);
    const int index = rig.AddEngine(SpeechMono());
    CEngine& engine = rig.Engine(index);
    Discard network;
    ConfigureTalking(engine, 1, true);
    engine.SetNetworkSink(&network);
    std::size_t next = 0;
    // One recording stands for four talkers: the packet at index 7 is delivered under uids 3001 to
    // 3004, each time with 7 as its index, cut to 16 bits.
    rig.OnTick([&] {
        const std::uint64_t tick = rig.Ticks() + 1;
        // The position carries over between ticks, so a tick may deliver no packet or several. It
        // does not wrap: once the recording is used up nothing more is received, which is why the
        // iteration count is tied to kTicks.
        for (; next < talkers.size() && talkers[next].first <= tick; ++next) {
            const std::vector<std::uint8_t>& bytes = talkers[next].second;
            for (int t = 0; t < kTalkers; ++t) {
                engine.ReceiveNetPacket(bytes.data(), static_cast<int>(bytes.size()), kFirstTalkerUid + t, 0,
                                        static_cast<std::uint16_t>(next), 0);
            }
        }
    });
    for (auto _ : state) {
        rig.Tick();
    }
    JitterStat stat{};
    engine.GetJitterStat(&stat);
    // Counts the slots that report the configured codec, after the timed loop. A talkers_heard of
    // 4 shows that the run really carried four streams; a lower number means the ratio covers less
    // work.
    int playing = 0;
    for (int c = 0; c < 4; ++c) {
        playing += stat.codecId[c] == 4106 ? 1 : 0;
    }
    state.counters["talkers_heard"] = playing;
}

// The AAC frames of the speech, made once.
const std::vector<std::vector<std::uint8_t>>& AacFrames() {
    static const std::vector<std::vector<std::uint8_t>> frames = [] {
        std::vector<std::vector<std::uint8_t>> out;
        audiocodec::CEaacplusEnc encoder;
        static_cast<void>(encoder.Init(48000, 32000, 2, 16));
        std::array<std::uint8_t, audiocodec::kAacMaxFrameBytes> frame{};
        const auto* pcm = reinterpret_cast<const std::uint8_t*>(SpeechStereo().data());
        for (int t = 0; t < kTicks; ++t) {
            // The length goes in as the buffer's capacity and comes back as the bytes written, so
            // it is set again for each frame. Calls that yield no bytes are skipped, and the list
            // can be shorter than kTicks.
            int length = static_cast<int>(frame.size());
            if (encoder.Encode(pcm + static_cast<std::size_t>(t) * kFrameBytes, kFrameBytes, frame.data(),
                               &length) &&
                length > 0) {
                out.emplace_back(frame.begin(), frame.begin() + length);
            }
        }
        return out;
    }();
    return frames;
}

void EngineRaw(benchmark::State& state) {
    // Besides encoding the units, this builds the stereo speech, so neither one-time cost falls
    // inside the timed loop.
    const std::vector<std::vector<std::uint8_t>>& aac = AacFrames();
    auto agc = audiodsp::CreateDsp<audiodsp::IAgc>(audiodsp::kDspAgc);
    agc->SetEnabled(true);
    audiocodec::CEaacplusEnc encoder;
    static_cast<void>(encoder.Init(48000, 32000, 2, 16));
    std::array<audiocodec::CEaacplusDecIOS, kTalkers> decoders;
    for (auto& decoder : decoders) {
        static_cast<void>(decoder.Init(48000, 32000, 2, 16));
    }
    audioutil::IAudioUtil* util = audioutil::GetAudioUtil();
    std::vector<std::int16_t> frame(kFrameBytes / 2);
    std::array<std::uint8_t, audiocodec::kAacMaxFrameBytes> packet{};
    std::array<std::vector<std::uint8_t>, kTalkers> decoded;
    // The mix reads kFrameBytes (3840) from the start of each buffer, so the size must not drop
    // below that.
    for (auto& d : decoded) {
        d.resize(8192);
    }
    std::vector<std::int16_t> mix(kFrameBytes / 2);
    std::size_t tick = 0;
    std::size_t unit = 0;
    std::int64_t decodedFrames = 0;  // stream frames decoded so far, per talker
    for (auto _ : state) {
        // Gain control works in place, so each 1920-sample slice is copied out of the shared
        // speech first.
        const std::int16_t* speech = SpeechStereo().data() + (tick % kTicks) * frame.size();
        std::copy(speech, speech + frame.size(), frame.begin());
        agc->Process(frame.data(), 48000, 2, voicelab::kTickFrames);
        int length = static_cast<int>(packet.size());
        benchmark::DoNotOptimize(encoder.Encode(reinterpret_cast<const std::uint8_t*>(frame.data()),
                                                kFrameBytes, packet.data(), &length));
        // Each talker decodes its AAC units as the 20-ms frames need them.
        ++tick;
        // Units and 20-ms frames differ in length, so decoding runs only when the stream falls
        // behind. With units of 2048 frames, tick 1 needs 960 and decodes one, tick 2 needs 1920
        // and decodes none, and tick 3 needs 2880 and decodes the second.
        while (decodedFrames < static_cast<std::int64_t>(tick) * voicelab::kTickFrames) {
            const std::vector<std::uint8_t>& unitBytes = aac[unit % aac.size()];
            for (int t = 0; t < kTalkers; ++t) {
                int pcmLength = static_cast<int>(decoded[static_cast<std::size_t>(t)].size());
                benchmark::DoNotOptimize(decoders[static_cast<std::size_t>(t)].Decode(
                    unitBytes.data(), static_cast<int>(unitBytes.size()),
                    decoded[static_cast<std::size_t>(t)].data(), &pcmLength));
            }
            ++unit;
            decodedFrames += audiocodec::kAacAccessUnitFrames;
        }
        // The first talker is copied and the other three are added, so four talkers cost one copy
        // and three mixing calls.
        std::copy_n(reinterpret_cast<const std::int16_t*>(decoded[0].data()), mix.size(), mix.begin());
        for (int t = 1; t < kTalkers; ++t) {
            benchmark::DoNotOptimize(util->MixSamples(
                mix.data(),
                reinterpret_cast<const std::int16_t*>(decoded[static_cast<std::size_t>(t)].data()),
                kFrameBytes));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A fixed count stops the library from choosing its own, which would rerun the setup and could
    // outlast the recording.
    benchmark::RegisterBenchmark("engine_48k_stereo/ours", EngineOurs)->Iterations(kTicks);
    benchmark::RegisterBenchmark("engine_48k_stereo/raw", EngineRaw)->Iterations(kTicks);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("The engine beside the same codec and processing calls made directly",
                                  {bench::cpuNanoseconds("cpu ns/20ms")});
    // The last two strings must equal the registered names exactly, as they identify the two runs
    // to compare.
    reporter.addPair(
        "48 kHz stereo engine vs its gain control, encode, four decodes and mix called directly "
        "(no packing, jitter, threads or device: less work)",
        "engine_48k_stereo/ours", "engine_48k_stereo/raw");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
