// The engine's millisecond clock and sleep.
//
// Every interval in the engine (prefetch, take-over, idle time-outs, estimator windows) is measured
// on a monotonic clock, so that a wall-clock step cannot stall or rush them. The value is a u32 that
// wraps after 2^32 ms; callers compare times by unsigned difference. Each engine takes its clocks
// from its options (tests pass manual clocks); the system's stand in where none is given.
#pragma once

#include <atomic>
#include <cstdint>

class IClockSource {
public:
    virtual ~IClockSource() = default;
    virtual std::uint32_t NowMs() = 0;
};

// Monotonic milliseconds since an arbitrary origin, wrapping modulo 2^32.
class CMonotonicClock final : public IClockSource {
public:
    std::uint32_t NowMs() override;
};

// A clock that moves only when told to; for deterministic tests.
class CManualClock final : public IClockSource {
public:
    explicit CManualClock(std::uint32_t start = 0) : m_now(start) {}
    std::uint32_t NowMs() override { return m_now.load(std::memory_order_relaxed); }
    void Set(std::uint32_t ms) { m_now.store(ms, std::memory_order_relaxed); }
    void Advance(std::uint32_t ms) { m_now.fetch_add(ms, std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> m_now;
};

// Wall-clock milliseconds since 1970, wrapping modulo 2^32: for times a peer compares with its own
// wall clock, never for intervals.
class CWallClock final : public IClockSource {
public:
    std::uint32_t NowMs() override;
};

// The system's monotonic clock and wall clock.
IClockSource& SysMonotonicClock();
IClockSource& SysWallClock();

// Current time in ms on the system's monotonic clock.
std::uint32_t SysGetTickMs();

// Pauses the calling thread.
void SysSleepMs(std::uint32_t ms);
