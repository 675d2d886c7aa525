/*
 * Provides what loops have in common: handles for posting, a blocking post, and a table of which
 * loop each thread runs. QueueLoop adds a task queue and timers by forwarding to a shared
 * LoopCore, which its handles keep alive and which refuses posts once the loop is destroyed.
 */
#include "platform/Loop.h"
#include "platform/LoopBinding.h"

#include <cassert>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "LoopCore.h"

namespace platform {

namespace {

// Two flags, because a task can end without running: finished says it is gone, ran says it was
// carried out to its end.
struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;  // guarded by mutex
    bool ran = false;       // guarded by mutex
};

// Wakes the waiting thread when the last copy of the posted task dies: after it ran, or when a
// stopping loop dropped it.
struct WakeOnDestroy {
    explicit WakeOnDestroy(std::shared_ptr<Waiter> w) : waiter(std::move(w)) {}
    WakeOnDestroy(const WakeOnDestroy&) = delete;
    WakeOnDestroy& operator=(const WakeOnDestroy&) = delete;
    std::shared_ptr<Waiter> waiter;
    ~WakeOnDestroy() {
        std::lock_guard lock(waiter->mutex);
        waiter->finished = true;
        waiter->done.notify_all();
    }
};

}  // namespace

namespace detail {

struct LoopGate final : LoopHandle {
    std::mutex mutex;
    Loop* loop = nullptr;  // guarded by mutex; cleared when the loop's destructor begins

    bool post(Task task) override {
        std::unique_lock lock(mutex);
        if (loop == nullptr) {
            lock.unlock();
            return false;  // the task dies here, outside the lock
        }
        loop->post(std::move(task));
        return true;
    }
};

}  // namespace detail

namespace {

// Owns the core and not the loop, so it may be used after the loop is gone: the stopped core then
// answers false.
struct CoreHandle final : LoopHandle {
    explicit CoreHandle(std::shared_ptr<detail::LoopCore> c) : core(std::move(c)) {}
    bool post(Task task) override { return core->post(std::move(task)); }
    std::shared_ptr<detail::LoopCore> core;
};

}  // namespace

Loop::Loop() : m_gate(std::make_shared<detail::LoopGate>()) {
    m_gate->loop = this;
}

Loop::~Loop() {
    std::lock_guard lock(m_gate->mutex);
    m_gate->loop = nullptr;
}

std::shared_ptr<LoopHandle> Loop::handle() {
    return m_gate;
}

// Returns false when the loop dropped the task. From another thread it blocks until the task has
// run or been dropped, so the loop must be running or be stopped later.
bool Loop::postAndWait(Task task) {
    // Waiting here for its own queue would block the loop forever, so the task runs directly.
    if (isCurrent()) {
        task();
        return true;
    }
    auto waiter = std::make_shared<Waiter>();
    {
        auto wake = std::make_shared<WakeOnDestroy>(waiter);
        post([wake, waiter, task = std::move(task)] {
            task();
            // Released when the lambda returns, before its captures die, since WakeOnDestroy takes
            // the same mutex.
            std::lock_guard lock(waiter->mutex);
            waiter->ran = true;
        });
    }
    std::unique_lock lock(waiter->mutex);
    waiter->done.wait(lock, [&] { return waiter->finished; });
    return waiter->ran;
}

void Loop::assertOnLoop() const {
    assert(isCurrent() && "called off the owning loop");
}

// Runs the tasks queued at the start and no timers. If A and B are queued and A posts C, this call
// runs A and B; C stays for the next call, and its post tells the waker again.
void QueueLoop::runQueuedTasks() {
    if (!isCurrent()) {
        return;
    }
    auto batch = core().takeBatch();
    for (auto& task : batch) {
        if (core().stopped()) {
            return;  // the rest dies with the batch, as a stopped queue drops what it holds
        }
        task();
    }
}

QueueLoop::QueueLoop(const MonotonicClock& clock) : m_core(std::make_shared<detail::LoopCore>(clock)) {}

QueueLoop::~QueueLoop() {
    // Handles may keep the queue alive: it must refuse their posts from now on.
    m_core->stop();
}

std::shared_ptr<LoopHandle> QueueLoop::handle() {
    return std::make_shared<CoreHandle>(m_core);
}

void QueueLoop::post(Task task) {
    m_core->post(std::move(task));
}

// A negative delay counts as zero. After a stop the timer is not kept and an empty TimerId comes
// back.
TimerId QueueLoop::startTimer(Millis delay, Task task, TimerTag tag) {
    return m_core->startTimer(delay, std::move(task), std::move(tag));
}

// False once the timer has been taken out to run, as well as for an unknown id.
bool QueueLoop::cancelTimer(TimerId id) {
    return m_core->cancelTimer(id);
}

std::size_t QueueLoop::cancelTimers(const void* owner) {
    return m_core->cancelTimers(owner, nullptr);
}

std::size_t QueueLoop::cancelTimers(const void* owner, std::string_view name) {
    return m_core->cancelTimers(owner, &name);
}

bool QueueLoop::hasTimer(const void* owner, std::string_view name) const {
    return m_core->hasTimer(owner, name);
}

const MonotonicClock& QueueLoop::clock() const {
    return m_core->clock();
}

namespace {

// A thread can have several loops bound at once, as when one runs inside another; unbinding the
// last makes the earlier one answer again.
struct ThreadBindings {
    std::mutex mutex;
    std::map<std::thread::id, std::vector<Loop*>> loops;  // guarded by mutex; the last one answers
};

ThreadBindings& threadBindings() {
    static ThreadBindings bindings;
    return bindings;
}

}  // namespace

namespace detail {

void bindLoopToThread(Loop& loop, std::thread::id thread) {
    auto& bindings = threadBindings();
    std::lock_guard lock(bindings.mutex);
    bindings.loops[thread].push_back(&loop);
}

void unbindLoop(Loop& loop) {
    auto& bindings = threadBindings();
    std::lock_guard lock(bindings.mutex);
    // Searches all threads, since the caller may not be on the one the loop was bound to.
    for (auto it = bindings.loops.begin(); it != bindings.loops.end(); ++it) {
        auto& list = it->second;
        std::erase(list, &loop);
        if (list.empty()) {
            bindings.loops.erase(it);
            // The erased iterator must not be advanced, so the search ends here.
            return;
        }
    }
}

}  // namespace detail

void bindCurrentLoop(Loop& loop) {
    detail::bindLoopToThread(loop, std::this_thread::get_id());
}

// Despite the name, it removes the loop from whichever thread it is bound to.
void unbindCurrentLoop(Loop& loop) {
    detail::unbindLoop(loop);
}

// Null when this thread has no loop bound. The pointer is used after the lock is released, so a
// loop must be unbound before it is destroyed.
Loop* currentLoop() {
    auto& bindings = threadBindings();
    std::lock_guard lock(bindings.mutex);
    const auto it = bindings.loops.find(std::this_thread::get_id());
    return it == bindings.loops.end() || it->second.empty() ? nullptr : it->second.back();
}

}  // namespace platform
