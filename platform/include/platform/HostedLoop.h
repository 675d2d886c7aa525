#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/Loop.h"

namespace platform {

// How a loop that another event loop runs asks it to come back. Both calls come from any thread,
// outside the loop's lock, and may still come while or after the loop goes (from a post that was
// under way): a waker that another thread may call stays usable until its last owner drops it.
class LoopWaker {
public:
    virtual ~LoopWaker() = default;
    // A task was queued while none waited: the host runs runQueuedTasks() soon. Once per batch.
    virtual void tasksQueued() = 0;
    // A timer was started that is due before every other: the host sets its own timer again.
    virtual void earliestTimerChanged() = 0;
};

// A loop with the task queue and timer set of every other loop, whose runner is another event
// loop (the GUI toolkit's): the host calls the run members below on the loop's thread when the
// waker asks, and when its own timer reaches nextTimerDeadline().
class HostedLoop : public QueueLoop {
protected:
    // The waker is set before anything can post.
    HostedLoop(const MonotonicClock& clock, std::shared_ptr<LoopWaker> waker);

    // runQueuedTasks() (public, from the queue loop) runs the tasks queued when it begins; those
    // posted meanwhile wait for the next wake, so the host's own events run between batches.
    // Runs the timers due by the time it begins.
    void runDueTimers();
    // On the loop's clock; none while no timer is pending.
    [[nodiscard]] std::optional<std::chrono::nanoseconds> nextTimerDeadline();
    // Refuses further work and drops what is pending; for the host's destructor, before the host
    // takes down what the waker reaches.
    void stopQueue();
};

}  // namespace platform
