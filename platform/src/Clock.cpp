/*
 * Reads steady_clock for intervals and system_clock for the time of day, each as a duration since
 * its own epoch, so values from the two cannot be compared.
 */
#include "platform/Clock.h"

namespace platform {

Millis SystemMonotonicClock::now() const {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}

std::chrono::nanoseconds SystemMonotonicClock::preciseNow() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

Millis SystemWallClock::now() const {
    return std::chrono::duration_cast<Millis>(std::chrono::system_clock::now().time_since_epoch());
}

const MonotonicClock& systemMonotonicClock() {
    // Built on the first call, which the language makes thread-safe.
    static const SystemMonotonicClock clock;
    return clock;
}

const WallClock& systemWallClock() {
    static const SystemWallClock clock;
    return clock;
}

}  // namespace platform
