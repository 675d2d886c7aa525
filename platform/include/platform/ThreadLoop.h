#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/Loop.h"

namespace platform {

namespace detail {
class DescriptorWaiter;
}

// A serial queue with a thread of its own (a login run queue, a statistics queue, a voice
// thread). Timers follow the system's monotonic clock. Destroying it stops the thread after the
// running task; tasks and timers still pending are dropped without running, on the loop's thread.
class ThreadLoop final : public QueueLoop {
public:
    enum class Waits {
        Tasks,
        // Its thread also waits on descriptors (see descriptorWatch()): a UDP socket it owns reads
        // its datagrams there, without the network thread between.
        TasksAndDescriptors,
    };
    // The name is given to the thread (the system keeps its first 15 bytes).
    explicit ThreadLoop(std::string name, Waits waits = Waits::Tasks);
    ~ThreadLoop() override;

    // Stops the thread and waits for it; idempotent. Must not be called on the loop itself.
    void stop();

    [[nodiscard]] bool isCurrent() const override;
    [[nodiscard]] DescriptorWatch* descriptorWatch() override;

private:
    std::shared_ptr<detail::DescriptorWaiter> m_descriptors;
    std::thread m_thread;
};

// The loop that the process's main thread runs: bound to the thread that constructs it, which
// then calls run(). The GUI replaces it with a loop driven by its own event loop, behind the same
// interface.
class MainLoop final : public QueueLoop {
public:
    MainLoop();
    ~MainLoop() override;

    // Runs tasks and timers until quit(); answers the code given to quit().
    int run();
    // Ends run() after the running task; callable from any thread. A quit that comes before run()
    // makes the next run() return at once.
    void quit(int code = 0);

    [[nodiscard]] bool isCurrent() const override;

private:
    std::thread::id m_thread;
    std::atomic<int> m_exitCode{0};
};

}  // namespace platform
