/*
 * Passes timer and stop calls from outside to the loop's core, which is given the waker at
 * construction.
 */
#include "platform/HostedLoop.h"

#include "LoopCore.h"

namespace platform {

HostedLoop::HostedLoop(const MonotonicClock& clock, std::shared_ptr<LoopWaker> waker) : QueueLoop(clock) {
    core().setWaker(std::move(waker));
}

void HostedLoop::runDueTimers() {
    // One clock reading bounds the pass: timers due after it wait for the next call.
    const auto now = core().clock().preciseNow();
    while (auto timer = core().popDueTimer(now)) {
        (*timer)();
    }
}

std::optional<std::chrono::nanoseconds> HostedLoop::nextTimerDeadline() {
    return core().nextDeadline();
}

void HostedLoop::stopQueue() {
    core().stop();
}

}  // namespace platform
