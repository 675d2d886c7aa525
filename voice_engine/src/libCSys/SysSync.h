// Semaphore and scoped-lock wrappers used by the engine threads.
#pragma once

#include <semaphore.h>

#include <mutex>

// Counting semaphore, initial count 0.
class CSysSemaphore {
public:
    CSysSemaphore();
    ~CSysSemaphore();
    CSysSemaphore(const CSysSemaphore&) = delete;
    CSysSemaphore& operator=(const CSysSemaphore&) = delete;

    // Waits for the semaphore. A wait interrupted by a signal is repeated; any other error ends the
    // wait and is returned as its error code. 0 on success.
    int Acquire();
    // Waits at most timeoutMs. 0 on success, ETIMEDOUT when the time passed.
    int AcquireFor(unsigned timeoutMs);
    void Release();

private:
    sem_t m_sem;
};

// Holds a mutex locked from construction to the end of the scope.
class CSysAutoLock {
public:
    explicit CSysAutoLock(std::mutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~CSysAutoLock() { m_mutex.unlock(); }
    CSysAutoLock(const CSysAutoLock&) = delete;
    CSysAutoLock& operator=(const CSysAutoLock&) = delete;

private:
    std::mutex& m_mutex;
};
