#include "platform/ManualLoop.h"

#include <chrono>

#include "LoopCore.h"

namespace platform {

ManualLoop::ManualLoop(Millis start)
    : m_clock(std::make_unique<ManualClock>(start)),
      m_core(std::make_unique<detail::LoopCore>(*m_clock)),
      m_thread(std::this_thread::get_id()) {}

ManualLoop::~ManualLoop() {
    m_core->stop();
}

bool ManualLoop::runOne() {
    if (auto task = m_core->popTask()) {
        (*task)();
        return true;
    }
    if (auto timer = m_core->popDueTimer(m_clock->now())) {
        (*timer)();
        return true;
    }
    return false;
}

std::size_t ManualLoop::runUntilIdle() {
    assertOnLoop();
    std::size_t ran = 0;
    while (runOne()) {
        ++ran;
    }
    return ran;
}

void ManualLoop::advance(Millis by) {
    assertOnLoop();
    const Millis target = m_clock->now() + by;
    runUntilIdle();
    for (auto next = m_core->nextDeadline(); next && *next <= target; next = m_core->nextDeadline()) {
        if (*next > m_clock->now()) {
            m_clock->set(*next);
        }
        runUntilIdle();
    }
    m_clock->set(target);
    runUntilIdle();
}

bool ManualLoop::runUntil(const std::function<bool()>& done, Millis realLimit) {
    assertOnLoop();
    const auto limit = std::chrono::steady_clock::now() + realLimit;
    for (;;) {
        runUntilIdle();
        if (done()) {
            return true;
        }
        const auto left = std::chrono::duration_cast<Millis>(limit - std::chrono::steady_clock::now());
        if (left <= Millis{0}) {
            return done();
        }
        // Virtual timers do not wake us: only work posted by other threads does.
        m_core->waitForWork(std::nullopt, left);
    }
}

void ManualLoop::post(Task task) {
    m_core->post(std::move(task));
}

bool ManualLoop::isCurrent() const {
    return std::this_thread::get_id() == m_thread;
}

TimerId ManualLoop::startTimer(Millis delay, Task task, TimerTag tag) {
    return m_core->startTimer(delay, std::move(task), std::move(tag));
}

bool ManualLoop::cancelTimer(TimerId id) {
    return m_core->cancelTimer(id);
}

std::size_t ManualLoop::cancelTimers(const void* owner) {
    return m_core->cancelTimers(owner, nullptr);
}

std::size_t ManualLoop::cancelTimers(const void* owner, std::string_view name) {
    return m_core->cancelTimers(owner, &name);
}

bool ManualLoop::hasTimer(const void* owner, std::string_view name) const {
    return m_core->hasTimer(owner, name);
}

const MonotonicClock& ManualLoop::clock() const {
    return *m_clock;
}

}  // namespace platform
