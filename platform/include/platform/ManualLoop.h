#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/Loop.h"

namespace platform {

namespace detail {
class LoopCore;
}

// A loop for tests, run by the test's own thread, on a virtual clock: a 55-second heartbeat or a
// 20-second time-out passes in microseconds. Other threads may post to it (socket events); the
// test thread runs what arrived with runUntilIdle() or waits for it with runUntil().
class ManualLoop final : public Loop {
public:
    explicit ManualLoop(Millis start = Millis{0});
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

    [[nodiscard]] ManualClock& manualClock() { return *m_clock; }

    void post(Task task) override;
    [[nodiscard]] bool isCurrent() const override;
    TimerId startTimer(Millis delay, Task task, TimerTag tag = {}) override;
    bool cancelTimer(TimerId id) override;
    std::size_t cancelTimers(const void* owner) override;
    std::size_t cancelTimers(const void* owner, std::string_view name) override;
    [[nodiscard]] bool hasTimer(const void* owner, std::string_view name) const override;
    [[nodiscard]] const MonotonicClock& clock() const override;

private:
    bool runOne();

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<detail::LoopCore> m_core;
    std::thread::id m_thread;
};

}  // namespace platform
