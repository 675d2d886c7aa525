// Semaphore and scoped-lock wrappers used by the engine threads.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <mutex>

// Counting semaphore, initial count 0. Timed waits run on the monotonic clock, so a change of the
// system time neither stretches nor cuts short an engine thread's sleep.
//
// A POSIX semaphore rather than a mutex and condition variable: the engine threads sleep on it
// once per tick, and a condition variable's wait leaves its mutex marked contended, so every
// timed-out sleep cost a second system call to unlock it. Here a wait that times out or a release
// that finds no waiter makes no system call beyond the sleep itself.
class CSysSemaphore {
public:
    CSysSemaphore();
    ~CSysSemaphore();
    CSysSemaphore(const CSysSemaphore&) = delete;
    CSysSemaphore& operator=(const CSysSemaphore&) = delete;

    // Waits for the semaphore. 0.
    int Acquire();
    // Waits at most timeoutMs. 0 on success, ETIMEDOUT when the time passed.
    int AcquireFor(unsigned timeoutMs);
    void Release();

private:
    // What a release published is visible to the wait it lets through; this ordering is also
    // what a race detector sees, as it does not follow every semaphore call.
    void AfterAcquire() { static_cast<void>(m_releases.load(std::memory_order_acquire)); }

    sem_t m_sem;
    std::atomic<unsigned> m_releases{0};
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
