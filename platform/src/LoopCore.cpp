#include "LoopCore.h"

#include <chrono>
#include <vector>

#include "platform/HostedLoop.h"

namespace platform::detail {

bool LoopCore::post(Task task) {
    std::shared_ptr<LoopCore> pinned;
    bool tellWaker = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) {
            return false;  // the task dies outside the lock, with the parameter
        }
        m_tasks.push_back(std::move(task));
        pinned = wakeLocked();
        // One wake per batch: the runner takes everything queued until it begins.
        tellWaker = m_waker && !m_wakerAsked;
        m_wakerAsked = m_wakerAsked || tellWaker;
    }
    notifyPinned(pinned);
    if (tellWaker) {
        m_waker->tasksQueued();
    }
    return true;
}

std::shared_ptr<LoopCore> LoopCore::wakeLocked() {
    if (m_waiting == 0) {
        // The runner is busy and looks at the queue before it sleeps again: no wake is needed.
        return nullptr;
    }
    std::shared_ptr<LoopCore> pinned = weak_from_this().lock();
    if (!pinned) {
        m_wake.notify_all();
        interruptBlocker();
    }
    return pinned;
}

void LoopCore::notifyPinned(const std::shared_ptr<LoopCore>& pinned) {
    // Outside the lock: a runner woken while the poster still holds it wakes only to block on the
    // mutex, a second switch for each post. The pin keeps the condition variable alive should the
    // loop end as soon as the lock is free.
    if (pinned) {
        pinned->m_wake.notify_all();
        pinned->interruptBlocker();
    }
}

TimerId LoopCore::startTimer(Millis delay, Task task, TimerTag tag) {
    const Deadline deadline = m_clock.preciseNow() + (delay < Millis{0} ? Millis{0} : delay);
    std::shared_ptr<LoopCore> pinned;
    std::unique_lock lock(m_mutex);
    if (m_stopped) {
        return {};
    }
    const std::uint64_t id = m_nextTimerId++;
    m_timers.emplace(id, Timer{deadline, std::move(task), std::move(tag)});
    m_due.emplace(deadline, id);
    pinned = wakeLocked();
    const bool earliest = m_waker && m_due.begin()->second == id;
    lock.unlock();
    notifyPinned(pinned);
    if (earliest) {
        m_waker->earliestTimerChanged();
    }
    return TimerId{id};
}

bool LoopCore::cancelTimer(TimerId id) {
    std::map<std::uint64_t, Timer> removed;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_timers.find(id.value);
        if (it == m_timers.end()) {
            return false;
        }
        m_due.erase({it->second.deadline, it->first});
        removed.insert(m_timers.extract(it));
    }
    return true;
}

std::size_t LoopCore::cancelTimers(const void* owner, const std::string_view* name) {
    std::map<std::uint64_t, Timer> removed;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_timers.begin(); it != m_timers.end();) {
            const bool match =
                it->second.tag.owner == owner && (name == nullptr || it->second.tag.name == *name);
            if (match) {
                m_due.erase({it->second.deadline, it->first});
                auto next = std::next(it);
                removed.insert(m_timers.extract(it));
                it = next;
            } else {
                ++it;
            }
        }
    }
    return removed.size();
}

bool LoopCore::hasTimer(const void* owner, std::string_view name) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, timer] : m_timers) {
        if (timer.tag.owner == owner && timer.tag.name == name) {
            return true;
        }
    }
    return false;
}

std::optional<Task> LoopCore::popTask() {
    std::lock_guard lock(m_mutex);
    if (m_tasks.empty()) {
        return std::nullopt;
    }
    Task task = std::move(m_tasks.front());
    m_tasks.pop_front();
    return task;
}

std::optional<Task> LoopCore::popDueTimer(Deadline now) {
    std::lock_guard lock(m_mutex);
    if (m_due.empty() || m_due.begin()->first > now) {
        return std::nullopt;
    }
    const std::uint64_t id = m_due.begin()->second;
    m_due.erase(m_due.begin());
    auto node = m_timers.extract(id);
    return std::move(node.mapped().task);
}

std::optional<LoopCore::Deadline> LoopCore::nextDeadline() const {
    std::lock_guard lock(m_mutex);
    if (m_due.empty()) {
        return std::nullopt;
    }
    return m_due.begin()->first;
}

std::size_t LoopCore::queuedTasks() const {
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

std::deque<Task> LoopCore::takeBatch() {
    std::deque<Task> batch;
    std::lock_guard lock(m_mutex);
    m_wakerAsked = false;
    batch.swap(m_tasks);
    return batch;
}

void LoopCore::waitForWork(std::optional<Deadline> timerDeadline, std::optional<Millis> realLimit) {
    using Steady = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    auto ready = [this] { return !m_tasks.empty() || m_quit || m_stopped; };
    std::optional<Steady::time_point> until;
    if (timerDeadline) {
        until = Steady::time_point(std::chrono::duration_cast<Steady::duration>(*timerDeadline));
    }
    if (realLimit) {
        const auto limit = Steady::now() + *realLimit;
        until = until ? std::min(*until, limit) : limit;
    }
    // Work to do, or a timer started meanwhile that may be due earlier than the deadline we were
    // given (with no deadline, any timer).
    auto woken = [&] {
        if (ready()) {
            return true;
        }
        return until ? !m_due.empty() && timerDeadline && m_due.begin()->first < *timerDeadline
                     : !m_due.empty();
    };
    if (m_blocker) {
        if (woken()) {
            return;
        }
        ++m_waiting;
        lock.unlock();
        m_blocker->block(until);
        lock.lock();
        --m_waiting;
        lock.unlock();
        m_blocker->dispatch();
        return;
    }
    ++m_waiting;
    if (until) {
        m_wake.wait_until(lock, *until, woken);
    } else {
        m_wake.wait(lock, woken);
    }
    --m_waiting;
}

void LoopCore::serveDescriptors() {
    if (m_blocker) {
        m_blocker->block(std::chrono::steady_clock::time_point{});
        m_blocker->dispatch();
    }
}

void LoopCore::requestQuit() {
    std::lock_guard lock(m_mutex);
    m_quit = true;
    m_wake.notify_all();
    interruptBlocker();
}

bool LoopCore::quitRequested() const {
    std::lock_guard lock(m_mutex);
    return m_quit || m_stopped;
}

void LoopCore::clearQuit() {
    std::lock_guard lock(m_mutex);
    m_quit = false;
}

void LoopCore::stop() {
    std::deque<Task> tasks;
    std::map<std::uint64_t, Timer> timers;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_stoppedSeen.store(true, std::memory_order_relaxed);
        tasks.swap(m_tasks);
        timers.swap(m_timers);
        m_due.clear();
        m_wake.notify_all();
        interruptBlocker();
    }
    // Dropped tasks die here, outside the lock: their captures may post to this loop again.
}

void runUntilQuit(LoopCore& core) {
    while (!core.quitRequested()) {
        for (std::size_t n = core.queuedTasks(); n > 0 && !core.quitRequested(); --n) {
            if (auto task = core.popTask()) {
                (*task)();
            }
        }
        // Only the timers due when the pass turns to them: one that a timer starts at once waits
        // for the next pass, so that a chain of them leaves room for the tasks posted meanwhile.
        const auto timersDue = core.clock().preciseNow();
        while (!core.quitRequested()) {
            auto timer = core.popDueTimer(timersDue);
            if (!timer) {
                break;
            }
            (*timer)();
        }
        if (core.queuedTasks() == 0 && !core.quitRequested()) {
            const auto deadline = core.nextDeadline();
            if (!deadline || *deadline > core.clock().preciseNow()) {
                core.waitForWork(deadline, std::nullopt);
                continue;
            }
        }
        if (!core.quitRequested()) {
            core.serveDescriptors();
        }
    }
}

}  // namespace platform::detail
