#include "libCSys/SysSync.h"

#include <time.h>

#include <cerrno>

CSysSemaphore::CSysSemaphore() {
    sem_init(&m_sem, 0, 0);
}

CSysSemaphore::~CSysSemaphore() {
    sem_destroy(&m_sem);
}

int CSysSemaphore::Acquire() {
    while (sem_wait(&m_sem) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int CSysSemaphore::AcquireFor(unsigned timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000u);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000u) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (sem_timedwait(&m_sem, &deadline) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

void CSysSemaphore::Release() {
    sem_post(&m_sem);
}
