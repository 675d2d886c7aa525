#pragma once

#include <poll.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "LoopCore.h"
#include "platform/Loop.h"

namespace platform::detail {

// Blocks a loop's runner in poll() on its watched descriptors and an eventfd that posters write to
// wake it. The watch list is the loop's own: watch, unwatch, block and dispatch run on its thread.
// The time to wait until is kept on a timerfd polled with them, set again only when it changes:
// a poll with a time limit would start and cancel a kernel timer on every wake.
class DescriptorWaiter final : public Blocker, public DescriptorWatch {
public:
    // None when the system gives no eventfd: the loop then waits on tasks only. Without a timerfd
    // the poll itself keeps the time.
    [[nodiscard]] static std::shared_ptr<DescriptorWaiter> make();
    DescriptorWaiter(int event, int timer) : m_event(event), m_timer(timer) {}
    ~DescriptorWaiter() override;
    DescriptorWaiter(const DescriptorWaiter&) = delete;
    DescriptorWaiter& operator=(const DescriptorWaiter&) = delete;

    void watch(int descriptor, Task onReadable) override;
    void watch(int descriptor, bool forReading, bool forWriting, Readiness onReady) override;
    void unwatch(int descriptor) override;

    void block(std::optional<std::chrono::steady_clock::time_point> until) override;
    void dispatch() override;
    void interrupt() override;

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Rebuilds the poll list when the watch list has changed.
    void listWatched();
    // Sets the timerfd to fire at the time, when it is not set there already; false when it could
    // not be set.
    bool armTimer(std::optional<TimePoint> until);

    int m_event = -1;
    struct Watched {
        short events = 0;
        Readiness onReady;
    };
    int m_timer = -1;
    // The time the timerfd is set to fire at; none while it is not set.
    std::optional<TimePoint> m_armed;
    bool m_watchedChanged = true;
    // Shared, so that a callback that unwatches its own descriptor is not destroyed while it runs.
    std::map<int, std::shared_ptr<Watched>> m_watched;
    std::vector<pollfd> m_polled;
    std::vector<pollfd> m_ready;
    std::vector<pollfd> m_dispatching;  // the ready list that dispatch() works through
};

}  // namespace platform::detail
