#include "platform/Clock.h"

namespace platform {

Millis SystemMonotonicClock::now() const {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}

Millis SystemWallClock::now() const {
    return std::chrono::duration_cast<Millis>(std::chrono::system_clock::now().time_since_epoch());
}

const MonotonicClock& systemMonotonicClock() {
    static const SystemMonotonicClock clock;
    return clock;
}

const WallClock& systemWallClock() {
    static const SystemWallClock clock;
    return clock;
}

Millis ManualClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualClock::set(Millis now) {
    std::lock_guard lock(m_mutex);
    m_now = now;
}

void ManualClock::advance(Millis by) {
    std::lock_guard lock(m_mutex);
    m_now += by;
}

Millis ManualWallClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualWallClock::set(Millis sinceEpoch) {
    std::lock_guard lock(m_mutex);
    m_now = sinceEpoch;
}

void ManualWallClock::advance(Millis by) {
    std::lock_guard lock(m_mutex);
    m_now += by;
}

}  // namespace platform
