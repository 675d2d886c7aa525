/*
 * Implements the semaphore on POSIX calls: waits outlast signals, and a successful one ends by
 * reading the release counter.
 */
#include "libCSys/SysSync.h"

#include <cerrno>
#include <ctime>

CSysSemaphore::CSysSemaphore() {
    // Count 0, shared only between this process's threads: cannot fail.
    static_cast<void>(sem_init(&m_sem, 0, 0));
}

CSysSemaphore::~CSysSemaphore() {
    static_cast<void>(sem_destroy(&m_sem));
}

int CSysSemaphore::Acquire() {
    while (sem_wait(&m_sem) != 0) {
        // Only a signal handler's interruption ends the wait early; wait again.
    }
    AfterAcquire();
    return 0;
}

int CSysSemaphore::AcquireFor(unsigned timeoutMs) {
    if (timeoutMs == 0) {
        if (sem_trywait(&m_sem) != 0) {
            return ETIMEDOUT;
        }
        AfterAcquire();
        return 0;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // Carries into seconds, as tv_nsec must stay below one second: 900000000 + 250 ms gives
    // 1150000000, so one second more and 150000000.
    if (deadline.tv_nsec >= 1000000000L) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so waiting again after a signal does not lengthen the wait.
    while (sem_clockwait(&m_sem, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR) {
            return ETIMEDOUT;
        }
    }
    AfterAcquire();
    return 0;
}

void CSysSemaphore::Release() {
    // Counted before the post, so the waiter it wakes already sees this write.
    m_releases.fetch_add(1, std::memory_order_release);
    static_cast<void>(sem_post(&m_sem));
}
