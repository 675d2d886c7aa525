#include "libCSys/SysTime.h"

#include <time.h>

#include <cerrno>

std::uint32_t CMonotonicClock::NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

namespace {
CMonotonicClock g_monotonic;
std::atomic<IClockSource*> g_source{nullptr};
}  // namespace

IClockSource& SysClockSource() {
    IClockSource* source = g_source.load(std::memory_order_acquire);
    return source != nullptr ? *source : g_monotonic;
}

IClockSource* SysSetClockSource(IClockSource* source) {
    IClockSource* previous = g_source.exchange(source, std::memory_order_acq_rel);
    return previous != nullptr ? previous : &g_monotonic;
}

std::uint32_t SysGetTickMs() {
    return SysClockSource().NowMs();
}

void SysSleepMs(std::uint32_t ms) {
    timespec request{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) {
        request = remaining;
    }
}
