#pragma once
// platform::Loop on Qt's event loop: the loop of the GUI thread once screens are shown, in place
// of platform::MainLoop. Tasks and timers run from Qt's event dispatch, so screen code and session
// code share one thread without a second loop to pump.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/Loop.h"

class QObject;
class QTimer;

namespace kit {

// Made on the GUI thread after the application object; belongs to that thread. post() and the
// timer calls may come from any thread; tasks and timers run only on the GUI thread, one at a
// time, posted tasks in order and never inline. Timers are precise: a timer never runs before its
// deadline on the loop's clock (Qt may wake early; the loop waits again for the rest).
class QtMainLoop final : public platform::Loop {
public:
    QtMainLoop();
    ~QtMainLoop() override;

    void post(platform::Task task) override;
    [[nodiscard]] bool isCurrent() const override;
    platform::TimerId startTimer(platform::Millis delay, platform::Task task,
                                 platform::TimerTag tag = {}) override;
    bool cancelTimer(platform::TimerId id) override;
    std::size_t cancelTimers(const void* owner) override;
    std::size_t cancelTimers(const void* owner, std::string_view name) override;
    [[nodiscard]] bool hasTimer(const void* owner, std::string_view name) const override;
    [[nodiscard]] const platform::MonotonicClock& clock() const override;

    // The loop of the calling thread when it is the GUI thread and a QtMainLoop lives; else none.
    [[nodiscard]] static QtMainLoop* currentLoop();

private:
    using Deadline = std::chrono::nanoseconds;
    struct Timer {
        Deadline deadline;
        platform::Task task;
        platform::TimerTag tag;
    };

    void drain();
    // Runs what other threads handed over: posted tasks and timers to re-arm for.
    void onWake();
    // Wakes the GUI thread; with m_mutex held.
    void wakeLocked();
    void runDueTimers();
    // Points the Qt timer at the earliest deadline; GUI thread only.
    void rearm();
    void requestRearm();
    std::size_t cancelMatching(const void* owner, const std::string_view* name);

    const platform::MonotonicClock& m_clock;
    std::thread::id m_thread;
    std::unique_ptr<QObject> m_receiver;
    QTimer* m_qtTimer = nullptr;  // owned by m_receiver
    int m_wakeFd = -1;

    mutable std::mutex m_mutex;
    std::deque<platform::Task> m_tasks;                  // guarded by m_mutex
    bool m_drainPosted = false;                          // guarded by m_mutex
    bool m_rearmPosted = false;                          // guarded by m_mutex
    bool m_stopped = false;                              // guarded by m_mutex
    std::map<std::uint64_t, Timer> m_timers;             // guarded by m_mutex
    std::set<std::pair<Deadline, std::uint64_t>> m_due;  // guarded by m_mutex; deadline order
    std::uint64_t m_nextTimerId = 1;                     // guarded by m_mutex
};

}  // namespace kit
