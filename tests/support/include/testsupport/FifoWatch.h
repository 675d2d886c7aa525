#pragma once
// For tests of code that must not wait on a FIFO put in place of a file: should the work not end
// within the deadline, the watch opens the FIFOs itself (for reading and writing, which releases an
// open waiting on either side) and drains them, again and again until the work ends, so that a
// failing test fails instead of hanging. It never does anything while the work ends in time.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class FifoWatch {
public:
    explicit FifoWatch(std::vector<std::filesystem::path> fifos,
                       std::chrono::seconds deadline = std::chrono::seconds(20))
        : m_fifos(std::move(fifos)), m_thread([this, deadline] { watch(deadline); }) {}
    ~FifoWatch() { (void)finish(); }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    // The work ended: answers whether the watch had to release it.
    [[nodiscard]] bool finish() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_released;
    }

private:
    void watch(std::chrono::seconds deadline) {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, deadline, [this] { return m_done; })) {
            return;
        }
        m_released = true;
        // A writer released while no reader is left must fail its write, not end the process.
        std::signal(SIGPIPE, SIG_IGN);
        while (!m_done) {
            for (const auto& fifo : m_fifos) {
                const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    char buffer[4096];
                    while (::read(fd, buffer, sizeof buffer) > 0) {
                    }
                    ::close(fd);
                }
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_done; });
        }
    }

    std::vector<std::filesystem::path> m_fifos;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;      // guarded by m_mutex
    bool m_released = false;  // written by the watch before finish() reads it, after the join
    std::thread m_thread;
};

}  // namespace testsupport
