// What an idle SystemReachability costs: the CPU time of the process's threads other than the
// benchmark's own (which only sleeps) over 3 s of wall time in which the network does not change,
// beside the once-a-second poll it replaced (that poll below, scanning the interfaces and
// /proc/net/route through iostreams each second) measured in the same run, printed as a ratio. Each
// run starts 200 ms after the object was made, so that neither one's start-up is counted; the poll
// then scans three times in the window, ours not at all unless the kernel announces a change (a
// line on standard error says when it cannot have the kernel's notices and polls as well). The two
// clocks are read one after the other: a figure near zero is good to a few microseconds either way.
#include <benchmark/benchmark.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench/RatioReporter.h"
#include "platform/Device.h"
#include "platform/Reachability.h"
#include "platform/ThreadLoop.h"

namespace {

using platform::InterfaceState;
using platform::NetworkStatus;

constexpr auto kSettle = std::chrono::milliseconds(200);
constexpr auto kWindow = std::chrono::seconds(3);

std::vector<InterfaceState> oldReadInterfaces() {
    std::vector<InterfaceState> out;
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) {
        return out;
    }
    for (const ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next) {
        InterfaceState* state = nullptr;
        for (auto& known : out) {
            if (known.name == entry->ifa_name) {
                state = &known;
            }
        }
        if (state == nullptr) {
            out.push_back({entry->ifa_name});
            state = &out.back();
        }
        state->up = (entry->ifa_flags & IFF_UP) != 0;
        state->running = (entry->ifa_flags & IFF_RUNNING) != 0;
        state->loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            state->hasIpv4 = true;
        }
    }
    freeifaddrs(raw);
    return out;
}

// The reference: the poll as it was, on a loop of its own.
class PollingReachability {
public:
    PollingReachability() : m_status(read()) {
        m_loop.post([this] { poll(); });
    }
    ~PollingReachability() { m_loop.stop(); }
    [[nodiscard]] NetworkStatus status() const { return m_status.load(); }

private:
    static NetworkStatus read() {
        return platform::statusOfRoute(oldReadInterfaces(), platform::defaultRouteInterface());
    }
    void poll() {
        m_status.store(read());
        m_loop.startTimer(platform::Millis{1000}, [this] { poll(); }, {this, "poll"});
    }

    std::atomic<NetworkStatus> m_status;
    platform::ThreadLoop m_loop{"reachability"};
};

double cpuMicroseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The CPU time of the process without the measuring thread's own: its wake from a 3-s sleep is
// charged a few hundred microseconds on some machines, as much as the thing measured.
double othersCpuMicroseconds() {
    const double own = cpuMicroseconds(CLOCK_THREAD_CPUTIME_ID);
    return cpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID) - own;
}

template <class Reachability>
void idleWindow(benchmark::State& state) {
    for (auto _ : state) {
        Reachability reachability;
        std::this_thread::sleep_for(kSettle);
        const double before = othersCpuMicroseconds();
        std::this_thread::sleep_for(kWindow);
        state.counters["cpu_us"] = othersCpuMicroseconds() - before;
        benchmark::DoNotOptimize(reachability.status());
    }
}

void BM_IdleSystemReachability(benchmark::State& state) {
    idleWindow<platform::SystemReachability>(state);
}
BENCHMARK(BM_IdleSystemReachability)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

void BM_ReferenceIdleOneSecondPoll(benchmark::State& state) {
    idleWindow<PollingReachability>(state);
}
BENCHMARK(BM_ReferenceIdleOneSecondPoll)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("Idle SystemReachability beside the once-a-second poll it replaced",
                                  {bench::counter("cpu_us", "CPU us in 3 s")});
    reporter.addPair("idle 3 s", "BM_IdleSystemReachability", "BM_ReferenceIdleOneSecondPoll");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
