#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace platform {

using Millis = std::chrono::milliseconds;

// Monotonic time for every interval and time-out. Never jumps with the wall clock.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    [[nodiscard]] virtual Millis now() const = 0;
    // The same time at the clock's full resolution. Timer deadlines use it: cut to whole
    // milliseconds, a deadline taken late in a millisecond would fire up to a millisecond early.
    [[nodiscard]] virtual std::chrono::nanoseconds preciseNow() const { return now(); }
};

// Calendar time (since 1970-01-01 UTC) for what goes on the wire or to the user. Never used to
// measure an interval: users may set it back.
class WallClock {
public:
    virtual ~WallClock() = default;
    [[nodiscard]] virtual Millis now() const = 0;
    // Whole seconds since 1970, fraction dropped.
    [[nodiscard]] std::int64_t unixSeconds() const {
        return std::chrono::floor<std::chrono::seconds>(now()).count();
    }
};

class SystemMonotonicClock final : public MonotonicClock {
public:
    [[nodiscard]] Millis now() const override;
    [[nodiscard]] std::chrono::nanoseconds preciseNow() const override;
};

class SystemWallClock final : public WallClock {
public:
    [[nodiscard]] Millis now() const override;
};

// Process-wide instances of the real clocks, for code that is handed no other.
[[nodiscard]] const MonotonicClock& systemMonotonicClock();
[[nodiscard]] const WallClock& systemWallClock();

// A clock that moves only when told to; tests hand it to the code under test. Readable from any
// thread.
template <class Base>
class ManualClockOf final : public Base {
public:
    explicit ManualClockOf(Millis start = Millis{0}) : m_now(start) {}
    [[nodiscard]] Millis now() const override {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void set(Millis now) {
        std::lock_guard lock(m_mutex);
        m_now = now;
    }
    void advance(Millis by) {
        std::lock_guard lock(m_mutex);
        m_now += by;
    }

private:
    mutable std::mutex m_mutex;
    Millis m_now;  // guarded by m_mutex
};

using ManualClock = ManualClockOf<MonotonicClock>;
// Counts from 1970-01-01 UTC.
using ManualWallClock = ManualClockOf<WallClock>;

}  // namespace platform
