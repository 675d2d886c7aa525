/*
 * Runs posted tasks and virtual-time timers on the thread that built the loop. Both advance and
 * runUntil drain work through runUntilIdle, which repeats runOne until no task and no due timer is
 * left. Only advance moves the clock here, from deadline to deadline; runUntil leaves it alone and
 * waits in real time for work posted by other threads.
 */
#include "platform/ManualLoop.h"

#include <chrono>

#include "LoopCore.h"

namespace platform {

ManualLoop::ManualLoop(Millis start)
    : ManualClockHolder{ManualClock(start)},
      QueueLoop(*ManualClockHolder::virtualClock),
      m_thread(std::this_thread::get_id()) {
    detail::bindLoopToThread(*this, m_thread);
}

ManualLoop::ManualLoop(ManualClock& sharedClock)
    : ManualClockHolder{ManualClock(), &sharedClock},
      QueueLoop(sharedClock),
      m_thread(std::this_thread::get_id()) {
    detail::bindLoopToThread(*this, m_thread);
}

ManualLoop::~ManualLoop() {
    detail::unbindLoop(*this);
    core().stop();
}

bool ManualLoop::runOne() {
    // Tasks go before timers: a due timer runs only once the queue is empty.
    if (auto task = core().popTask()) {
        (*task)();
        return true;
    }
    if (auto timer = core().popDueTimer(manualClock().now())) {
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
    const Millis target = manualClock().now() + by;
    runUntilIdle();
    // The deadline is read again on each pass because callbacks may add timers. From 0, advancing
    // by 100 with a timer that rearms itself every 30 stops at 30, 60 and 90, then ends at 100.
    for (auto next = core().nextDeadline(); next && *next <= target; next = core().nextDeadline()) {
        if (*next > manualClock().now()) {
            // Rounding down would set the clock just before a deadline of 10.4 ms, leave the timer
            // undue and repeat this loop forever.
            manualClock().set(std::chrono::ceil<Millis>(*next));
        }
        runUntilIdle();
    }
    manualClock().set(target);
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
        // The cast truncates, so less than one millisecond left counts as time up.
        const auto left = std::chrono::duration_cast<Millis>(limit - std::chrono::steady_clock::now());
        if (left <= Millis{0}) {
            return done();
        }
        // Virtual timers do not wake us: only work posted by other threads does.
        core().waitForWork(std::nullopt, left);
    }
}

bool ManualLoop::isCurrent() const {
    return std::this_thread::get_id() == m_thread;
}

}  // namespace platform
