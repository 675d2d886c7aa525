#include "framework/EngineThread.h"

#include <cerrno>

CEngineThread::~CEngineThread() {
    // A subclass stops its thread in its own destructor, while its Tick still exists; this only
    // ends a thread that nothing stopped, without its last steps.
    m_stopRequest.store(true, std::memory_order_release);
    m_wake.Release();
    Join();
}

int CEngineThread::QueueCmd(CDatBuf* command) {
    return command != nullptr ? m_commands.QueueIn(command) : -1;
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
    while (!StopRequested()) {
        static_cast<void>(m_wake.AcquireFor(m_tickMs));
        if (StopRequested()) {
            break;
        }
        const ThreadOwner::Scope owned(m_owner);
        Tick();
    }
    m_running.store(false, std::memory_order_release);
    const ThreadOwner::Scope owned(m_owner);
    AfterLoop();
    return 0;
}
