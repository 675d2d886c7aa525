#include "DescriptorWaiter.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace platform::detail {

std::shared_ptr<DescriptorWaiter> DescriptorWaiter::make() {
    const int event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return event >= 0 ? std::make_shared<DescriptorWaiter>(event) : nullptr;
}

DescriptorWaiter::~DescriptorWaiter() {
    ::close(m_event);
}

void DescriptorWaiter::watch(int descriptor, Task onReadable) {
    m_watched[descriptor] = std::make_shared<Task>(std::move(onReadable));
}

void DescriptorWaiter::unwatch(int descriptor) {
    m_watched.erase(descriptor);
}

void DescriptorWaiter::block(std::optional<std::chrono::steady_clock::time_point> until) {
    m_polled.clear();
    m_polled.push_back({m_event, POLLIN, 0});
    for (const auto& [descriptor, callback] : m_watched) {
        m_polled.push_back({descriptor, POLLIN, 0});
    }
    timespec wait{};
    const timespec* limit = nullptr;
    if (until) {
        const auto left =
            std::max(*until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{0});
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        limit = &wait;
    }
    m_ready.clear();
    if (::ppoll(m_polled.data(), m_polled.size(), limit, nullptr) <= 0) {
        return;  // the time passed, or a signal: the runner looks again
    }
    if (m_polled[0].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(m_event, &count, sizeof count);
    }
    for (std::size_t i = 1; i < m_polled.size(); ++i) {
        if (m_polled[i].revents != 0) {
            m_ready.push_back(m_polled[i].fd);
        }
    }
}

void DescriptorWaiter::dispatch() {
    // A callback may watch or unwatch descriptors: each ready one is looked up as its turn comes.
    // Swapped rather than moved, so that both lists keep their room from wake to wake.
    m_dispatching.swap(m_ready);
    m_ready.clear();
    for (const int descriptor : m_dispatching) {
        const auto found = m_watched.find(descriptor);
        if (found == m_watched.end()) {
            continue;
        }
        const std::shared_ptr<Task> callback = found->second;
        (*callback)();
    }
}

void DescriptorWaiter::interrupt() {
    const std::uint64_t one = 1;
    (void)!::write(m_event, &one, sizeof one);
}

}  // namespace platform::detail
