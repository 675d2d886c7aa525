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
class DescriptorWaiter final : public Blocker, public DescriptorWatch {
public:
    // None when the system gives no eventfd: the loop then waits on tasks only.
    [[nodiscard]] static std::shared_ptr<DescriptorWaiter> make();
    explicit DescriptorWaiter(int event) : m_event(event) {}
    ~DescriptorWaiter() override;
    DescriptorWaiter(const DescriptorWaiter&) = delete;
    DescriptorWaiter& operator=(const DescriptorWaiter&) = delete;

    void watch(int descriptor, Task onReadable) override;
    void unwatch(int descriptor) override;

    void block(std::optional<std::chrono::steady_clock::time_point> until) override;
    void dispatch() override;
    void interrupt() override;

private:
    int m_event = -1;
    // Shared, so that a callback that unwatches its own descriptor is not destroyed while it runs.
    std::map<int, std::shared_ptr<Task>> m_watched;
    std::vector<pollfd> m_polled;
    std::vector<int> m_ready;
    std::vector<int> m_dispatching;  // the ready list that dispatch() works through
};

}  // namespace platform::detail
