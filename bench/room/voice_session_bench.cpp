// Two voice sessions through the fake voice server, real engines on clocked virtual devices: how
// long after A's microphone starts the tone B's loudspeaker plays it, beside the same two engines
// (the same settings and jitter) whose packets plain code carries over loopback UDP through a relay
// socket, as the server relays them; one engine playing its own packets back (loop-back render) runs
// too, for scale only. And what the sessions' own threads cost beside the engines' threads.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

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
            if (group.name == "audio_channel") {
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

// Opens the talker's microphone: the seconds until the listener's speaker plays the tone.
double talkUntilHeard(ISpeechEngine* talker, ISpeakerControl* listener) {
    const auto from = Clock::now();
    talker->Invoke(kInvokeSpeakMode, 1, 0, nullptr);
    talker->EnableMic(true);
    return waitForLevel(
        [&] {
            int level = 0;
            listener->GetLevel(&level);
            return level;
        },
        from);
}

// An engine set up as the sessions set theirs up.
ISpeechEngine* startEngine(bool tone, std::uint32_t uid, ISpeakerControl** speaker) {
    ISpeechEngine* engine = makeVirtualEngine(tone);
    engine->InitEngine();
    engine->SetAudioFormat(48000, 2);
    engine->SetCodec(4106, 0);
    engine->SetJitterDelay(600, 600, 1200);
    engine->GetSpeakerControl(speaker);
    (*speaker)->SetVolume(100);
    engine->StartEngine();
    engine->EnableSpeaker(true);
    engine->SetLocalUid(uid);
    engine->EnableAEC(true);
    return engine;
}

// A UDP socket on a loopback port the system chose, whose reads give up after 20 ms so that the
// threads reading it notice the end.
struct LoopbackSocket {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};

    LoopbackSocket() {
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        (void)::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        const timeval timeout{0, 20000};
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }
    ~LoopbackSocket() { ::close(fd); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    void sendTo(const LoopbackSocket& to, const std::uint8_t* data, std::size_t length) const {
        (void)::sendto(fd, data, length, 0, reinterpret_cast<const sockaddr*>(&to.address),
                       sizeof(to.address));
    }
};

// Each packet goes out behind its 16-bit number, as the voice frame carries it.
struct UdpSink final : INetworkSink {
    const LoopbackSocket& from;
    const LoopbackSocket& to;
    std::vector<std::uint8_t> datagram;
    UdpSink(const LoopbackSocket& source, const LoopbackSocket& relay) : from(source), to(relay) {}
    int SendNetPacket(const std::uint8_t* data, int len, int seq) override {
        datagram.assign({static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq)});
        datagram.insert(datagram.end(), data, data + len);
        from.sendTo(to, datagram.data(), datagram.size());
        return 0;
    }
    int SendEOS(int) override { return 0; }
};

void BM_RefTwoEnginesUdp(benchmark::State& state) {
    for (auto _ : state) {
        ISpeakerControl* speakerA = nullptr;
        ISpeakerControl* speakerB = nullptr;
        ISpeechEngine* a = startEngine(true, 10001, &speakerA);
        ISpeechEngine* b = startEngine(false, 10002, &speakerB);
        LoopbackSocket source;
        LoopbackSocket relay;
        LoopbackSocket sink;
        UdpSink udp(source, relay);
        a->SetNetworkSink(&udp);
        std::atomic<bool> running{true};
        std::thread relaying([&] {
            std::uint8_t buffer[2048];
            while (running.load()) {
                const ssize_t got = ::recv(relay.fd, buffer, sizeof(buffer), 0);
                if (got > 0) {
                    relay.sendTo(sink, buffer, static_cast<std::size_t>(got));
                }
            }
        });
        std::thread receiving([&] {
            std::uint8_t buffer[2048];
            while (running.load()) {
                const ssize_t got = ::recv(sink.fd, buffer, sizeof(buffer), 0);
                if (got > 2) {
                    const auto seq = static_cast<std::uint16_t>(buffer[0] << 8 | buffer[1]);
                    b->ReceiveNetPacket(buffer + 2, static_cast<int>(got - 2), 10001, 0, seq, 0);
                }
            }
        });
        std::this_thread::sleep_for(200ms);  // both engines settled
        state.SetIterationTime(talkUntilHeard(a, speakerB));
        // The capture thread may be inside the sink until the engine stops.
        a->StopEngine();
        running.store(false);
        relaying.join();
        receiving.join();
        (void)DestroySpeechEngine(a);
        (void)DestroySpeechEngine(b);
    }
}

void BM_RefLoopRender(benchmark::State& state) {
    for (auto _ : state) {
        ISpeakerControl* speaker = nullptr;
        ISpeechEngine* engine = startEngine(true, 10001, &speaker);
        engine->EnableLoopRender(true);
        std::this_thread::sleep_for(200ms);
        state.SetIterationTime(talkUntilHeard(engine, speaker));
        (void)DestroySpeechEngine(engine);
    }
}

BENCHMARK(BM_ToneThroughTwoSessions)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefTwoEnginesUdp)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefLoopRender)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(
        "tone onset through two voice sessions beside two engines joined by plain UDP (goal: <= 1.05)",
        {bench::realNanoseconds("onset ns")});
    reporter.addPair("tone onset through the sessions and server vs two engines over a plain UDP relay",
                     "BM_ToneThroughTwoSessions", "BM_RefTwoEnginesUdp");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
