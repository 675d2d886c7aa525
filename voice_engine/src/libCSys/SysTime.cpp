/*
 * Reads the system clocks as wrapping 32-bit millisecond counts and sleeps for a full interval
 * despite signals.
 */
#include "libCSys/SysTime.h"

#include <time.h>

#include <cerrno>

std::uint32_t CMonotonicClock::NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits: 4294968 s is 4294968000 ms, which comes out as 704.
    return static_cast<std::uint32_t>(ms);
}

std::uint32_t CWallClock::NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const std::uint64_t ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

IClockSource& SysMonotonicClock() {
    static CMonotonicClock clock;
    return clock;
}

IClockSource& SysWallClock() {
    static CWallClock clock;
    return clock;
}

std::uint32_t SysGetTickMs() {
    return SysMonotonicClock().NowMs();
}

void SysSleepMs(std::uint32_t ms) {
    timespec request{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) {
        // Sleeps on for the time left only; repeating the whole request would lengthen the pause
        // with each signal.
        request = remaining;
    }
}
