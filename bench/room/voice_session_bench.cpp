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
#include "TwoVoiceSessions.h"
#include "bench/RatioReporter.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using benchvoice::makeVirtualEngine;
using benchvoice::TwoSessions;

constexpr int kHeardLevel = 2000;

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
    reporter.addPair("tone onset through the sessions and server vs one engine's loop-back (no network)",
                     "BM_ToneThroughTwoSessions", "BM_RefLoopRender");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
