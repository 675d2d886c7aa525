#include "libCSys/SysSync.h"

#include <cerrno>
#include <chrono>

int CSysSemaphore::Acquire() {
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [this] { return m_count > 0; });
    --m_count;
    return 0;
}

int CSysSemaphore::AcquireFor(unsigned timeoutMs) {
    std::unique_lock lock(m_mutex);
    // wait_for measures on the steady clock.
    if (!m_released.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_count > 0; })) {
        return ETIMEDOUT;
    }
    --m_count;
    return 0;
}

void CSysSemaphore::Release() {
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
    }
    m_released.notify_one();
}
