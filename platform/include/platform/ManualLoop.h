#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/Loop.h"

namespace platform {

namespace detail {
// Holds the virtual clock so that it is made before the queue that reads it; several loops of one
// test may share one clock instead.
struct ManualClockHolder {
    ManualClock ownClock;
    ManualClock* virtualClock = &ownClock;
};
}  // namespace detail

// A loop for tests, run by the test's own thread, on a virtual clock: a 55-second heartbeat or a
// 20-second time-out passes in microseconds. Other threads may post to it (socket events); the
// test thread runs what arrived with runUntilIdle() or waits for it with runUntil().
class ManualLoop final : private detail::ManualClockHolder, public QueueLoop {
public:
    explicit ManualLoop(Millis start = Millis{0});
    // On a clock that other loops share (a session's loops in one test); the clock must outlive the
    // loop. advance() moves it for all of them, but runs only this loop's timers.
    explicit ManualLoop(ManualClock& sharedClock);
    ~ManualLoop() override;

    // Runs posted tasks and timers that are due at the current virtual time until none is left;
    // answers how many ran.
    std::size_t runUntilIdle();
    // Moves virtual time forward. Timers fire in deadline order, each at its own deadline, and the
    // tasks they post run before time moves on.
    void advance(Millis by);
    // Runs what arrives, without moving virtual time, until done() answers true or the real-time
    // limit passes; answers done(). done() is checked after each arrival, so it must depend on
    // what the loop runs.
    bool runUntil(const std::function<bool()>& done, Millis realLimit = Millis{10000});

    [[nodiscard]] ManualClock& manualClock() { return *ManualClockHolder::virtualClock; }

    [[nodiscard]] bool isCurrent() const override;

private:
    bool runOne();

    std::thread::id m_thread;
};

}  // namespace platform
