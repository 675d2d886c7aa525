#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "platform/Loop.h"

namespace platform {
class LoopWaker;
}

namespace platform::detail {

// What a runner that also waits on descriptors blocks in, in place of the condition variable.
class Blocker {
public:
    virtual ~Blocker() = default;
    // Blocks until interrupt(), a watched descriptor is readable, or the time (none: no limit);
    // finds which descriptors are readable. On the runner.
    virtual void block(std::optional<std::chrono::steady_clock::time_point> until) = 0;
    // Runs the callbacks of the descriptors the last block() found readable. On the runner.
    virtual void dispatch() = 0;
    // Ends a block() under way, or makes the next one return at once. From any thread.
    virtual void interrupt() = 0;
};

// The task queue and timer set shared by every loop implementation. Thread-safe; the runner
// pops work and runs it without holding the lock, so tasks may post, start and cancel timers.
class LoopCore : public std::enable_shared_from_this<LoopCore> {
public:
    // Timer deadlines keep the clock's full resolution (see MonotonicClock::preciseNow).
    using Deadline = std::chrono::nanoseconds;

    explicit LoopCore(const MonotonicClock& clock) : m_clock(clock) {}
    // Set before the runner starts and before any other thread can reach the core; kept for the
    // core's life, since a poster may still interrupt it after the loop is gone.
    void setBlocker(std::shared_ptr<Blocker> blocker) { m_blocker = std::move(blocker); }
    // For a runner that is another event loop and never sleeps in the core: it is told through the
    // waker instead. Set, and kept, like the blocker.
    void setWaker(std::shared_ptr<LoopWaker> waker) { m_waker = std::move(waker); }

    [[nodiscard]] const MonotonicClock& clock() const { return m_clock; }

    // False when the loop has stopped; the task is then destroyed outside the lock.
    bool post(Task task);
    TimerId startTimer(Millis delay, Task task, TimerTag tag);
    bool cancelTimer(TimerId id);
    std::size_t cancelTimers(const void* owner, const std::string_view* name);
    [[nodiscard]] bool hasTimer(const void* owner, std::string_view name) const;

    std::optional<Task> popTask();
    std::optional<Task> popDueTimer(Deadline now);
    [[nodiscard]] std::optional<Deadline> nextDeadline() const;
    [[nodiscard]] std::size_t queuedTasks() const;
    // For a runner with a waker: takes every task queued now, the batch it is to run, and lets the
    // next post wake it again.
    [[nodiscard]] std::deque<Task> takeBatch();
    // Without the lock, for a runner between the tasks of a batch: a stop made on its own thread
    // (by a task that ends the loop) shows at once, one from another thread may show a task late.
    [[nodiscard]] bool stopped() const { return m_stoppedSeen.load(std::memory_order_relaxed); }

    // Blocks until a task is queued, a stop or quit is asked, the real-time limit passes, or (with a
    // deadline on the loop's clock, which must then be the steady clock) a timer is due.
    void waitForWork(std::optional<Deadline> timerDeadline, std::optional<Millis> realLimit);
    // With a blocker: runs what its descriptors have ready without waiting, so that a runner kept
    // busy by tasks still reads them.
    void serveDescriptors();

    void requestQuit();
    [[nodiscard]] bool quitRequested() const;
    void clearQuit();
    // Refuses further work and drops everything pending.
    void stop();

private:
    struct Timer {
        Deadline deadline;
        Task task;
        TimerTag tag;
    };

    // Under the lock, after queueing work: whether a runner sleeps that must be woken. Answers the
    // core to notify once the lock is released, or null when there is none (or it notified at once,
    // for a core that no shared pointer owns).
    std::shared_ptr<LoopCore> wakeLocked();
    static void notifyPinned(const std::shared_ptr<LoopCore>& pinned);

    void interruptBlocker() const {
        if (m_blocker) {
            m_blocker->interrupt();
        }
    }

    const MonotonicClock& m_clock;
    std::shared_ptr<Blocker> m_blocker;
    std::shared_ptr<LoopWaker> m_waker;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;                            // guarded by m_mutex
    std::map<std::uint64_t, Timer> m_timers;             // guarded by m_mutex
    std::set<std::pair<Deadline, std::uint64_t>> m_due;  // guarded by m_mutex; deadline order
    std::uint64_t m_nextTimerId = 1;                     // guarded by m_mutex
    bool m_stopped = false;                              // guarded by m_mutex
    std::atomic<bool> m_stoppedSeen{false};              // m_stopped, for stopped()
    bool m_quit = false;                                 // guarded by m_mutex
    int m_waiting = 0;                                   // guarded by m_mutex; runners asleep
    bool m_wakerAsked = false;  // guarded by m_mutex; the waker was told of tasks not yet begun
};

// Runs a loop on the calling thread until a quit or stop is asked. Each round runs the tasks that
// were queued when it began, then the timers that are due, so neither starves the other.
void runUntilQuit(LoopCore& core);

// What currentLoop() answers: a loop binds itself to the thread that runs it and unbinds before it
// goes away (from any thread).
void bindLoopToThread(Loop& loop, std::thread::id thread);
void unbindLoop(Loop& loop);

}  // namespace platform::detail
