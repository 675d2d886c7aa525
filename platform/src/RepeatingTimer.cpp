/*
 * Repeats a task on a loop by arming one single timer after another, each aimed at a stored
 * deadline. Starting and resuming both wait a full interval from now.
 */
#include "platform/RepeatingTimer.h"

#include <algorithm>

namespace platform {

namespace {
constexpr const char* kTickName = "tick";
}

// At least 1 ms, because tick() divides by the interval.
RepeatingTimer::RepeatingTimer(Loop& loop, Millis interval, Task onTick)
    : m_loop(loop), m_interval(std::max(interval, Millis{1})), m_onTick(std::move(onTick)) {}

RepeatingTimer::~RepeatingTimer() {
    m_loop.cancelTimers(this);
}

void RepeatingTimer::start() {
    m_loop.assertOnLoop();
    m_started = true;
    m_paused = false;
    schedule(m_loop.clock().now() + m_interval);
}

// Leaves the schedule as it is: the next regular tick still comes at its deadline.
void RepeatingTimer::fireNow() {
    m_loop.assertOnLoop();
    // Copy: the tick may destroy this timer.
    Task tick = m_onTick;
    tick();
}

void RepeatingTimer::pause() {
    m_loop.assertOnLoop();
    if (m_started) {
        m_paused = true;
        m_loop.cancelTimers(this);
    }
}

void RepeatingTimer::resume() {
    m_loop.assertOnLoop();
    if (m_started && m_paused) {
        m_paused = false;
        schedule(m_loop.clock().now() + m_interval);
    }
}

void RepeatingTimer::stop() {
    m_loop.assertOnLoop();
    m_started = false;
    m_paused = false;
    m_loop.cancelTimers(this);
}

// A timer already armed keeps its deadline; the new interval counts from the next scheduling.
void RepeatingTimer::setInterval(Millis interval) {
    m_interval = std::max(interval, Millis{1});
}

void RepeatingTimer::schedule(Millis deadline) {
    m_loop.cancelTimers(this);
    m_deadline = deadline;
    m_loop.startTimer(
        deadline - m_loop.clock().now(), [this] { tick(); }, TimerTag{this, kTickName});
}

void RepeatingTimer::tick() {
    const Millis now = m_loop.clock().now();
    Millis next = m_deadline + m_interval;
    if (next <= now) {
        // Skips missed ticks but keeps the rhythm. With deadline 1000, interval 100 and now 1350,
        // next is 1100, and adding (250 / 100 + 1) * 100 = 300 gives 1400.
        next += ((now - next) / m_interval + 1) * m_interval;
    }
    // Scheduled before the tick runs, so that the tick can pause, stop or destroy the timer.
    schedule(next);
    Task tick = m_onTick;
    tick();
}

}  // namespace platform
