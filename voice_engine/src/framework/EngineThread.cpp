#include "framework/EngineThread.h"

#include <atomic>
#include <cerrno>
#include <chrono>

namespace {

std::int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::int64_t NextTickDeadline(std::int64_t due, std::int64_t now, unsigned periodMs) {
    const std::int64_t next = due + periodMs;
    return now - next >= static_cast<std::int64_t>(periodMs) ? now : next;
}

CEngineThread::~CEngineThread() {
    // A subclass stops its thread in its own destructor, while its Tick still exists; this only
    // ends a thread that nothing stopped, without its last steps.
    m_stopRequest.store(true, std::memory_order_release);
    m_wake.Release();
    Join();
}

int CEngineThread::QueueCmd(CDatBuf* command) {
    if (command == nullptr) {
        return -1;
    }
    const int result = m_commands.QueueIn(command);
    if (result == 0) {
        Wake();
    }
    return result;
}

void CEngineThread::Wake() {
    // The thread sets the flag before it looks at its queue and its work, and this looks at the
    // flag after the change is made: one of the two sees the other, so an idle thread never sleeps
    // past a change. Only the caller that clears the flag posts, so a burst of changes leaves no
    // posts behind to cut the next timed sleep short.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_idle.load() && m_idle.exchange(false)) {
        m_wake.Release();
    }
}

int CEngineThread::Start() {
    m_stopRequest.store(false, std::memory_order_release);
    // A post left over from an earlier stop would cut the first sleep short.
    while (m_wake.AcquireFor(0) == 0) {
    }
    if (m_mode == ThreadMode::kStepped) {
        m_stepping = true;
        m_begun = false;
        return 0;
    }
    return Create(nullptr, nullptr);
}

int CEngineThread::Stop() {
    m_stopRequest.store(true, std::memory_order_release);
    if (m_mode == ThreadMode::kStepped) {
        if (m_begun) {
            m_running.store(false, std::memory_order_release);
            const ThreadOwner::Scope owned(m_owner);
            AfterLoop();
        }
        m_stepping = false;
        m_begun = false;
        return 0;
    }
    m_wake.Release();
    Join();
    return 0;
}

void CEngineThread::Step() {
    if (m_mode != ThreadMode::kStepped || !m_stepping) {
        return;
    }
    if (!m_begun) {
        if (WaitingToBegin()) {
            return;
        }
        if (!CanRun()) {
            m_stepping = false;
            return;
        }
        m_begun = true;
        m_running.store(true, std::memory_order_release);
    }
    const ThreadOwner::Scope owned(m_owner);
    Tick();
}

std::vector<CRefPtr<CDatBuf>> CEngineThread::TakeQueued() {
    return DrainQueue(m_commands);
}

int CEngineThread::Run() {
    while (WaitingToBegin()) {
        if (StopRequested()) {
            return 0;
        }
        static_cast<void>(m_wake.AcquireFor(kBeginPollMs));
    }
    if (!CanRun()) {
        return 0;
    }
    m_running.store(true, std::memory_order_release);
    std::int64_t due = SteadyNowMs() + m_tickMs;
    while (!StopRequested()) {
        const std::int64_t now = SteadyNowMs();
        if (!HasTimedWork()) {
            m_idle.store(true);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (m_commands.GetCount() == 0 && !StopRequested() && !HasTimedWork()) {
                static_cast<void>(m_wake.Acquire());
            }
            m_idle.store(false);
            // What woke it is taken at once; the period counts from here.
            due = SteadyNowMs();
        } else if (due > now) {
            static_cast<void>(m_wake.AcquireFor(static_cast<unsigned>(due - now)));
        }
        if (StopRequested()) {
            break;
        }
        {
            const ThreadOwner::Scope owned(m_owner);
            Tick();
        }
        due = NextTickDeadline(due, SteadyNowMs(), m_tickMs);
    }
    m_running.store(false, std::memory_order_release);
    const ThreadOwner::Scope owned(m_owner);
    AfterLoop();
    return 0;
}
