// Two voice sessions through the fake voice server, real engines on clocked virtual devices: how
// long after A's microphone starts the tone B's loudspeaker plays it, beside one engine playing its
// own packets back (loop-back render, the same jitter settings); and what the sessions' own threads
// cost beside the engines' threads.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "ThreadCpu.h"
#include "bench/RatioReporter.h"
#include "libinterface/Engine.h"
#include "libinterface/VirtualAudioBackend.h"
#include "login/MemSig.h"
#include "peers/VoicePeer.h"
#include "platform/NetworkService.h"
#include "platform/Reachability.h"
#include "platform/ThreadLoop.h"
#include "room/VoiceManager.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr peers::VoiceKey kBenchKey{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
constexpr int kHeardLevel = 2000;

ISpeechEngine* makeVirtualEngine(bool tone) {
    CVirtualAudioBackend::Options options;
    options.mode = CVirtualAudioBackend::Mode::kClocked;
    auto backend = CVirtualAudioBackend::Create(options);
    if (tone) {
        backend->SetSource(std::make_unique<CToneSource>(1000.0, 8000));
    }
    return CreateSpeechEngine(EngineOptions{std::move(backend), ThreadMode::kFreeRunning});
}

room::SpeechEngineFactory virtualEngines(bool tone) {
    return {[tone] { return makeVirtualEngine(tone); },
            [](ISpeechEngine* e) { (void)DestroySpeechEngine(e); }};
}

// Polls until the level passes the threshold; the time it took, or the limit.
template <class Level>
double waitForLevel(Level level, Clock::time_point from, std::chrono::milliseconds limit = 5000ms) {
    while (Clock::now() - from < limit) {
        if (level() > kHeardLevel) {
            return std::chrono::duration<double>(Clock::now() - from).count();
        }
        std::this_thread::sleep_for(2ms);
    }
    return std::chrono::duration<double>(limit).count();
}

struct TwoSessions {
    platform::ThreadLoop main{"bench main"};
    platform::NetworkService network;
    peers::VoicePeer peer{kBenchKey};
    platform::FakeReachability reachability;
    platform::FakeAppLifecycle lifecycle;
    std::unique_ptr<room::VoiceManager> a;
    std::unique_ptr<room::VoiceManager> b;

    room::VoiceEnvironment environment(bool tone) {
        room::VoiceEnvironment env;
        env.mainLoop = &main;
        env.network = &network;
        env.makeLoop = room::threadLoopFactory();
        env.stSig = [] {
            login::MemSig sig;
            sig.sigName = "ST";
            sig.sig = std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44};
            sig.sigKey = std::vector<std::uint8_t>(kBenchKey.begin(), kBenchKey.end());
            return sig;
        };
        env.reachability = &reachability;
        env.lifecycle = &lifecycle;
        env.voipSupported = [] { return false; };
        env.engines = virtualEngines(tone);
        env.log = [](const std::string&) {};
        return env;
    }

    bool start() {
        (void)main.postAndWait([&] {
            a = std::make_unique<room::VoiceManager>(2000, 10001, environment(true));
            b = std::make_unique<room::VoiceManager>(2000, 10002, environment(false));
            a->connectToServer("127.0.0.1", peer.port());
            b->connectToServer("127.0.0.1", peer.port());
        });
        const auto until = Clock::now() + 5s;
        while (!(a->joined() && b->joined()) && Clock::now() < until) {
            std::this_thread::sleep_for(2ms);
        }
        return a->joined() && b->joined();
    }
    ~TwoSessions() {
        (void)main.postAndWait([&] {
            a.reset();
            b.reset();
        });
    }
};

void BM_ToneThroughTwoSessions(benchmark::State& state) {
    for (auto _ : state) {
        TwoSessions rig;
        if (!rig.start()) {
            state.SkipWithError("sessions did not join");
            return;
        }
        std::this_thread::sleep_for(200ms);  // both engines settled
        const auto before = voicelab::SampleThreadCpu();
        const auto from = Clock::now();
        (void)rig.main.postAndWait([&] {
            rig.a->enableSpeakMode(true);
            (void)rig.a->startSpeak();
        });
        const double onset = waitForLevel([&] { return rig.b->getSpeakLevel(); }, from);
        state.SetIterationTime(onset);
        std::this_thread::sleep_for(1s);  // steady talking, for the threads' cost
        double sessionMs = 0;
        double engineMs = 0;
        for (const auto& group : voicelab::CpuSince(before, voicelab::SampleThreadCpu())) {
            if (group.name == "audio_channel" || group.name.rfind("com.orvanta", 0) == 0) {
                sessionMs += group.cpuMs;
            } else if (group.name.rfind("voice", 0) == 0) {
                engineMs += group.cpuMs;
            }
        }
        state.counters["session_cpu_ms"] = sessionMs;
        state.counters["engine_cpu_ms"] = engineMs;
        state.counters["session_over_engine"] = engineMs > 0 ? sessionMs / engineMs : 0;
    }
}

void BM_RefLoopRender(benchmark::State& state) {
    for (auto _ : state) {
        ISpeechEngine* engine = makeVirtualEngine(true);
        engine->InitEngine();
        engine->SetAudioFormat(48000, 2);
        engine->SetCodec(4106, 0);
        engine->SetJitterDelay(600, 600, 1200);
        ISpeakerControl* speaker = nullptr;
        engine->GetSpeakerControl(&speaker);
        speaker->SetVolume(100);
        engine->StartEngine();
        engine->EnableSpeaker(true);
        engine->SetLocalUid(10001);
        engine->EnableAEC(true);
        engine->EnableLoopRender(true);
        std::this_thread::sleep_for(200ms);
        const auto from = Clock::now();
        engine->Invoke(kInvokeSpeakMode, 1, 0, nullptr);
        engine->EnableMic(true);
        const double onset = waitForLevel(
            [&] {
                int level = 0;
                speaker->GetLevel(&level);
                return level;
            },
            from);
        state.SetIterationTime(onset);
        (void)DestroySpeechEngine(engine);
    }
}

BENCHMARK(BM_ToneThroughTwoSessions)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefLoopRender)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(
        "tone onset through two voice sessions beside the engine's own loop-back render (goal: <= 1.05)",
        {bench::realNanoseconds("onset ns")});
    reporter.addPair("tone onset", "BM_ToneThroughTwoSessions", "BM_RefLoopRender");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
