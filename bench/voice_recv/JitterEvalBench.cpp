// Play-out quality on seeded network traces: the engine's jitter node (driven through the whole
// receive chain by the scenario runner's render loop) beside SpeexDSP's jitter buffer (put on
// arrival, one 20-ms get and tick per render tick) on the same packet arrivals.
//
// Each benchmark runs one trace through one buffer and reports, as counters: mean and 95th
// percentile play-out delay (send to heard, ms), late-loss rate (packets that arrived but were never
// played, per packet sent) and concealment rate (concealed slots per played or concealed slot). The
// table printed at the end sets ours beside the reference with the ratio ours / reference.
#include <benchmark/benchmark.h>
#include <speex/speex_jitter.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "recvtest/RecvScenario.h"

namespace {

using recv_test::Delivery;
using recv_test::NetOutcome;
using recv_test::NetProfile;

constexpr int kPackets = 3000;  // 60 s of 20-ms frames
constexpr std::uint32_t kT0 = 1000000;
constexpr std::uint32_t kFrameMs = 20;
constexpr std::uint32_t kDrainMs = 3000;  // run on after the last packet was sent

struct Trace {
    const char* name;
    NetProfile profile;
    std::uint32_t seed;
};

NetProfile Profile(int jitterMs, double spikeRate, int spikeMs, double lossRate, double burstLength) {
    NetProfile p;
    p.baseDelayMs = 40;
    p.jitterMs = jitterMs;
    p.spikeRate = spikeRate;
    p.spikeMs = spikeMs;
    p.lossRate = lossRate;
    p.burstLength = burstLength;
    p.reorderRate = 0.01;
    p.duplicateRate = 0.005;
    return p;
}

const Trace kTraces[] = {
    {"low jitter", Profile(20, 0.0, 0, 0.0, 1.0), 11},
    {"medium jitter", Profile(80, 0.02, 200, 0.0, 1.0), 12},
    {"high jitter", Profile(200, 0.05, 500, 0.0, 1.0), 13},
    {"random loss 5%", Profile(30, 0.0, 0, 0.05, 1.0), 14},
    {"burst loss 5%", Profile(30, 0.0, 0, 0.05, 4.0), 15},
};

struct Quality {
    double meanDelayMs = 0;
    double p95DelayMs = 0;
    double lateLossRate = 0;
    double concealRate = 0;
};

// Figures from what each buffer played: heard time per sequence number and concealed slots.
Quality Summarise(const NetOutcome& net, const std::map<std::uint32_t, std::uint32_t>& heardBySeq,
                  int concealed) {
    std::vector<double> delays;
    for (const auto& [seq, heard] : heardBySeq) {
        delays.push_back(static_cast<double>(heard - (kT0 + (seq - 1) * kFrameMs)));
    }
    std::set<std::uint32_t> arrived;
    for (const Delivery& d : net.deliveries) {
        arrived.insert(d.index + 1);
    }
    int arrivedNotPlayed = 0;
    for (std::uint32_t seq : arrived) {
        arrivedNotPlayed += heardBySeq.count(seq) == 0 ? 1 : 0;
    }
    Quality q;
    if (!delays.empty()) {
        std::sort(delays.begin(), delays.end());
        double sum = 0;
        for (double d : delays) {
            sum += d;
        }
        q.meanDelayMs = sum / static_cast<double>(delays.size());
        q.p95DelayMs = delays[std::min(delays.size() - 1, delays.size() * 95 / 100)];
    }
    q.lateLossRate = static_cast<double>(arrivedNotPlayed) / kPackets;
    const double slots = static_cast<double>(heardBySeq.size()) + concealed;
    q.concealRate = slots > 0 ? concealed / slots : 0.0;
    return q;
}

Quality RunOurs(const NetOutcome& net) {
    recv_test::ScenarioRunner run(kT0);
    for (int c = 0; c < 4; ++c) {
        run.Jitter(c).SetJitterDelay(600, 600, 1200);
    }
    recv_test::Talker talker;
    run.Schedule(net, talker, 1);
    run.RunUntil(kT0 + kPackets * kFrameMs + kDrainMs);
    std::map<std::uint32_t, std::uint32_t> heard;
    for (const auto& p : run.PlayedFrames()) {
        heard.emplace(p.seq, p.heardMs);
    }
    const auto& outputs = run.Outputs(0);
    const int concealed = static_cast<int>(std::count_if(
        outputs.begin(), outputs.end(), [](const recv_test::Output& o) { return o.flags == DBF_LOST; }));
    return Summarise(net, heard, concealed);
}

struct JitterBufferDeleter {
    void operator()(JitterBuffer* jb) const { jitter_buffer_destroy(jb); }
};
using JitterBufferPtr = std::unique_ptr<JitterBuffer, JitterBufferDeleter>;

// Put on arrival, one get and one tick per 20-ms tick, the frame heard when it is got.
Quality RunSpeex(const NetOutcome& net) {
    JitterBufferPtr jb(jitter_buffer_init(static_cast<int>(kFrameMs)));
    std::vector<char> payload(64, 0);
    std::vector<char> out(256);
    std::map<std::uint32_t, std::uint32_t> heard;
    int concealed = 0;
    bool started = false;
    std::uint32_t lastPlayed = 0;
    std::uint32_t newestArrived = 0;
    std::size_t next = 0;
    for (std::uint32_t now = kT0 + kFrameMs; now <= kT0 + kPackets * kFrameMs + kDrainMs; now += kFrameMs) {
        for (; next < net.deliveries.size() && net.deliveries[next].arriveMs <= now; ++next) {
            const std::uint32_t seq = net.deliveries[next].index + 1;
            newestArrived = std::max(newestArrived, seq);
            JitterBufferPacket packet{};
            packet.data = payload.data();
            packet.len = static_cast<spx_uint32_t>(payload.size());
            packet.timestamp = (seq - 1) * kFrameMs;
            packet.span = kFrameMs;
            packet.sequence = static_cast<spx_uint16_t>(seq);
            jitter_buffer_put(jb.get(), &packet);
        }
        JitterBufferPacket got{};
        got.data = out.data();
        got.len = static_cast<spx_uint32_t>(out.size());
        spx_int32_t offset = 0;
        const int result = jitter_buffer_get(jb.get(), &got, static_cast<spx_int32_t>(kFrameMs), &offset);
        if (result == JITTER_BUFFER_OK) {
            started = true;
            lastPlayed = got.timestamp / kFrameMs + 1;
            heard.emplace(lastPlayed, now);
        } else if (started && lastPlayed < newestArrived) {
            // A gap with frames waiting behind it; an empty read after the stream's end is not one.
            ++concealed;
        }
        jitter_buffer_tick(jb.get());
    }
    return Summarise(net, heard, concealed);
}

NetOutcome Network(const Trace& trace) {
    return recv_test::SimulateNetwork(trace.profile, kPackets, kT0, trace.seed);
}

void SetCounters(benchmark::State& state, const Quality& q) {
    state.counters["mean_delay_ms"] = q.meanDelayMs;
    state.counters["p95_delay_ms"] = q.p95DelayMs;
    state.counters["late_loss_pct"] = 100.0 * q.lateLossRate;
    state.counters["conceal_pct"] = 100.0 * q.concealRate;
}

// One trace (the benchmark's argument) through one buffer.
void BM_Playout(benchmark::State& state, Quality (*play)(const NetOutcome&)) {
    const Trace& trace = kTraces[state.range(0)];
    const NetOutcome net = Network(trace);
    Quality q;
    for (auto _ : state) {
        q = play(net);
        benchmark::DoNotOptimize(q);
    }
    state.SetLabel(trace.name);
    SetCounters(state, q);
}

constexpr int kTraceCount = static_cast<int>(std::size(kTraces));
BENCHMARK_CAPTURE(BM_Playout, ours, &RunOurs)
    ->DenseRange(0, kTraceCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Playout, speex, &RunSpeex)
    ->DenseRange(0, kTraceCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench::RatioReporter reporter(
        "Play-out quality, ours beside SpeexDSP's jitter buffer",
        {bench::counter("mean_delay_ms", "mean ms"), bench::counter("p95_delay_ms", "p95 ms"),
         bench::counter("late_loss_pct", "late %"), bench::counter("conceal_pct", "concealed %")});
    for (int i = 0; i < kTraceCount; ++i) {
        const std::string arg = std::to_string(i);
        // Ours plays through the renderer's 200-ms buffer (in its delays, and absorbing jitter); the
        // reference's frames are heard when got.
        reporter.addPair(std::string(kTraces[i].name) + " (ours with a 200-ms renderer buffer)",
                         "BM_Playout/ours/" + arg, "BM_Playout/speex/" + arg);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
