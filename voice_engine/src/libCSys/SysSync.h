// Semaphore and scoped-lock wrappers used by the engine threads.
#pragma once

#include <condition_variable>
#include <mutex>

// Counting semaphore, initial count 0. Timed waits run on the monotonic clock, so a change of the
// system time neither stretches nor cuts short an engine thread's sleep.
class CSysSemaphore {
public:
    CSysSemaphore() = default;
    CSysSemaphore(const CSysSemaphore&) = delete;
    CSysSemaphore& operator=(const CSysSemaphore&) = delete;

    // Waits for the semaphore. 0.
    int Acquire();
    // Waits at most timeoutMs. 0 on success, ETIMEDOUT when the time passed.
    int AcquireFor(unsigned timeoutMs);
    void Release();

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    unsigned m_count = 0;  // guarded by m_mutex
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
