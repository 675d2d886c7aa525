#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/Loop.h"

namespace platform {

namespace detail {
class LoopCore;
}

// A serial queue with a thread of its own (a login run queue, a statistics queue, a voice
// thread). Timers follow the system's monotonic clock. Destroying it stops the thread after the
// running task; tasks and timers still pending are dropped without running.
class ThreadLoop final : public Loop {
public:
    // The name is given to the thread (the system keeps its first 15 bytes).
    explicit ThreadLoop(std::string name);
    ~ThreadLoop() override;

    // Stops the thread and waits for it; idempotent. Must not be called on the loop itself.
    void stop();

    void post(Task task) override;
    [[nodiscard]] bool isCurrent() const override;
    TimerId startTimer(Millis delay, Task task, TimerTag tag = {}) override;
    bool cancelTimer(TimerId id) override;
    std::size_t cancelTimers(const void* owner) override;
    std::size_t cancelTimers(const void* owner, std::string_view name) override;
    [[nodiscard]] bool hasTimer(const void* owner, std::string_view name) const override;
    [[nodiscard]] const MonotonicClock& clock() const override;

private:
    std::unique_ptr<detail::LoopCore> m_core;
    std::thread m_thread;
};

// The loop that the process's main thread runs: bound to the thread that constructs it, which
// then calls run(). The GUI replaces it with a loop driven by its own event loop, behind the same
// interface.
class MainLoop final : public Loop {
public:
    MainLoop();
    ~MainLoop() override;

    // Runs tasks and timers until quit(); answers the code given to quit().
    int run();
    // Ends run() after the running task; callable from any thread.
    void quit(int code = 0);

    void post(Task task) override;
    [[nodiscard]] bool isCurrent() const override;
    TimerId startTimer(Millis delay, Task task, TimerTag tag = {}) override;
    bool cancelTimer(TimerId id) override;
    std::size_t cancelTimers(const void* owner) override;
    std::size_t cancelTimers(const void* owner, std::string_view name) override;
    [[nodiscard]] bool hasTimer(const void* owner, std::string_view name) const override;
    [[nodiscard]] const MonotonicClock& clock() const override;

private:
    std::unique_ptr<detail::LoopCore> m_core;
    std::thread::id m_thread;
    std::atomic<int> m_exitCode{0};
};

}  // namespace platform
