#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace platform {

using Task = std::function<void()>;

// Names a one-shot timer. Zero is never handed out.
struct TimerId {
    std::uint64_t value = 0;
    [[nodiscard]] bool valid() const { return value != 0; }
    friend bool operator==(TimerId, TimerId) = default;
};

// Who a timer belongs to, so that an owner can cancel all of its pending timers at once (or the
// ones under one name) without keeping their ids.
struct TimerTag {
    const void* owner = nullptr;
    std::string name;
};

// Posts to one loop for as long as the loop lives, and drops the task once it is gone: for those
// that deliver to a loop they do not own and cannot know the end of (a client's own thread
// answering its caller). Usable from any thread.
class LoopHandle {
public:
    virtual ~LoopHandle() = default;
    // Answers false when the loop is gone or stopped; the task is then destroyed.
    virtual bool post(Task task) = 0;
};

namespace detail {
struct LoopGate;
}

// Descriptors a loop's own thread waits on beside its tasks and timers. Used on the loop only.
class DescriptorWatch {
public:
    virtual ~DescriptorWatch() = default;
    // onReadable runs on the loop whenever the descriptor has something to read, until unwatch();
    // it reads until the descriptor would block, or comes again at the next round.
    virtual void watch(int descriptor, Task onReadable) = 0;
    // The same for a descriptor that may also wait to be written (a connection being made, a full
    // send buffer): onReady learns which of the two asked for it is ready. An error or hang-up on
    // the descriptor counts as both. A later watch of the descriptor replaces the earlier one.
    using Readiness = std::function<void(bool readable, bool writable)>;
    virtual void watch(int descriptor, bool forReading, bool forWriting, Readiness onReady) = 0;
    virtual void unwatch(int descriptor) = 0;
};

// A serial executor bound to one thread. Every object of ours has one owning loop; other threads
// hand it work with post(). All members may be called from any thread; tasks and timers run only
// on the loop's thread, one at a time.
class Loop {
public:
    virtual ~Loop();
    Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Runs the task later on this loop, after every task posted before it. Never runs it inline,
    // also when called on the loop itself. A stopped loop drops the task.
    virtual void post(Task task) = 0;

    // Runs the task on this loop and waits until it has run. On the loop itself it runs inline, so
    // a loop waiting for its own work cannot deadlock. Answers false when the loop dropped the task
    // because it stopped. Two loops waiting on each other deadlock: wait only on loops that never
    // wait back.
    [[nodiscard]] bool postAndWait(Task task);

    [[nodiscard]] virtual bool isCurrent() const = 0;
    void assertOnLoop() const;

    // On the loop's own thread: runs, in order, the tasks queued when it begins, those they post
    // waiting for the loop's next turn (an owner about to end whose last work was only queued).
    // Elsewhere, or on a loop that cannot, it does nothing.
    virtual void runQueuedTasks() {}

    // One-shot timer: runs the task once after the delay, on this loop. Cancelling it on the loop
    // guarantees it does not run afterwards.
    virtual TimerId startTimer(Millis delay, Task task, TimerTag tag = {}) = 0;
    // Answers whether a pending timer was removed.
    virtual bool cancelTimer(TimerId id) = 0;
    // Cancels every pending timer of the owner; answers how many were removed.
    virtual std::size_t cancelTimers(const void* owner) = 0;
    // Cancels the owner's pending timers that carry the name.
    virtual std::size_t cancelTimers(const void* owner, std::string_view name) = 0;
    [[nodiscard]] virtual bool hasTimer(const void* owner, std::string_view name) const = 0;

    // The clock that the loop's timers follow.
    [[nodiscard]] virtual const MonotonicClock& clock() const = 0;

    // Whether the loop's thread waits on descriptors itself, and their watch; none for most loops,
    // whose sockets are read on the network thread.
    [[nodiscard]] virtual DescriptorWatch* descriptorWatch() { return nullptr; }

    // A handle that may outlive the loop. This one forwards to post() until the loop's destructor
    // has begun; a loop that other threads may post to while its own destructor runs overrides it.
    [[nodiscard]] virtual std::shared_ptr<LoopHandle> handle();

private:
    std::shared_ptr<detail::LoopGate> m_gate;
};

namespace detail {
class LoopCore;
}

// The task queue and timer set that every loop of ours runs; implementations add the thread that
// runs it and what "current" means.
class QueueLoop : public Loop {
public:
    ~QueueLoop() override;

    void post(Task task) override;
    TimerId startTimer(Millis delay, Task task, TimerTag tag = {}) override;
    bool cancelTimer(TimerId id) override;
    std::size_t cancelTimers(const void* owner) override;
    std::size_t cancelTimers(const void* owner, std::string_view name) override;
    [[nodiscard]] bool hasTimer(const void* owner, std::string_view name) const override;
    [[nodiscard]] const MonotonicClock& clock() const override;
    // Stops at once when the loop stops.
    void runQueuedTasks() override;
    // Posts straight into the queue, which outlives the loop as long as a handle holds it and
    // refuses work once the loop has stopped.
    [[nodiscard]] std::shared_ptr<LoopHandle> handle() override;

protected:
    explicit QueueLoop(const MonotonicClock& clock);
    [[nodiscard]] detail::LoopCore& core() { return *m_core; }

private:
    std::shared_ptr<detail::LoopCore> m_core;
};

// The loop that runs on the calling thread: a ThreadLoop's own thread, or the thread a MainLoop or
// ManualLoop was made on (the one made last, while several live). None on any other thread.
[[nodiscard]] Loop* currentLoop();

}  // namespace platform
