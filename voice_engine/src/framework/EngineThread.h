// The loop shared by the engine's render and utility threads: a tick every tickMs, a command queue
// that other threads post to, and a stop request.
//
// A thread runs free (its own operating-system thread sleeping between ticks) or stepped (no thread:
// the owner calls Step for each tick, as tests and offline tools do with a virtual clock). Start,
// Stop and Step are called by the engine's caller; QueueCmd by any thread; Tick runs on the thread
// (or inside Step), never on two threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "BufAlloc.h"
#include "BufQueue.h"
#include "ThreadOwner.h"
#include "libCSys/SysSync.h"
#include "libCSys/SysThread.h"

enum class ThreadMode { kFreeRunning, kStepped };

// A free-running thread's next tick deadline, in ms of a monotonic clock, after the tick due at
// `due` ended at `now`: one period after the last deadline, not after the tick's end, so the ticks
// keep the period on average however long each takes or however late the thread wakes (a thread
// that ticked slower would read the capture ring slower than the device fills it). A thread more
// than a period behind starts afresh from now rather than ticking in a burst.
[[nodiscard]] std::int64_t NextTickDeadline(std::int64_t due, std::int64_t now, unsigned periodMs);

class CEngineThread : public CSysThread, public BufAlloc {
public:
    // How often a thread that waits to begin looks again.
    static constexpr unsigned kBeginPollMs = 5;

    explicit CEngineThread(unsigned tickMs) : m_tickMs(tickMs) {}
    ~CEngineThread() override;

    // Only while stopped.
    void SetMode(ThreadMode mode) { m_mode = mode; }
    [[nodiscard]] ThreadMode GetMode() const { return m_mode; }

    // Appends a command record; -1 for null or a full queue.
    [[nodiscard]] int QueueCmd(CDatBuf* command);
    // From any thread, after a change that gives a sleeping thread timed work again (a frame
    // received for it to play): ends the sleep of a thread that waits without a deadline.
    void Wake();
    // Clears the stop request and begins the loop: a new thread, or stepping. -1 when the system
    // could not create the thread.
    int Start();
    // Sets the stop request, wakes the thread and waits for it to end; queued commands stay for the
    // next start.
    int Stop();
    // Stepped mode: one tick, once the thread may begin. Nothing while stopped or free-running.
    void Step();

    [[nodiscard]] bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    // While a free-running thread sleeps without a deadline; for tests and diagnostics.
    [[nodiscard]] bool IsSleeping() const { return m_idle.load(std::memory_order_relaxed); }
    // Held by whichever thread runs a tick (or the last work after the loop); the thread's nodes
    // check it.
    const ThreadOwner& Owner() const { return m_owner; }
    [[nodiscard]] int QueuedCount() const { return m_commands.GetCount(); }
    // Every queued record, taken out of the queue; for tests that check what a setter queued.
    std::vector<CRefPtr<CDatBuf>> TakeQueued();

protected:
    // True while the thread must wait before its first tick.
    virtual bool WaitingToBegin() { return false; }
    // Checked once the wait is over: false ends the thread without a tick.
    virtual bool CanRun() { return true; }
    // Checked before each sleep of a free-running thread: false when a tick would only take
    // commands. The thread then sleeps until a command is queued, Wake is called or it is stopped,
    // instead of waking every period for nothing. Checked again once the thread has said it sleeps,
    // so that a change made with a Wake just before is never slept through.
    virtual bool HasTimedWork() { return true; }
    virtual void Tick() = 0;
    // After the last tick, on the thread.
    virtual void AfterLoop() {}

    // 0 with the next record in out, 1 when the queue is empty.
    int NextCommand(CRefPtr<CDatBuf>& out) { return m_commands.QueueOut(out); }
    [[nodiscard]] bool StopRequested() const { return m_stopRequest.load(std::memory_order_acquire); }

private:
    ThreadOwner m_owner;
    int Run() override;

    const unsigned m_tickMs;
    ThreadMode m_mode = ThreadMode::kFreeRunning;
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_running{false};
    // Set while the thread sleeps without a deadline: QueueCmd and Wake then post m_wake.
    std::atomic<bool> m_idle{false};
    CSysSemaphore m_wake;  // posted by Stop to cut a sleep short, by QueueCmd and Wake to end an idle one
    CSafeBufQueue m_commands;
    // Stepped mode, touched only by the caller: started and not yet stopped; past the wait.
    bool m_stepping = false;
    bool m_begun = false;
};
