#include "DescriptorWaiter.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace platform::detail {

std::shared_ptr<DescriptorWaiter> DescriptorWaiter::make() {
    const int event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (event < 0) {
        return nullptr;
    }
    return std::make_shared<DescriptorWaiter>(event,
                                              ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
}

DescriptorWaiter::~DescriptorWaiter() {
    ::close(m_event);
    if (m_timer >= 0) {
        ::close(m_timer);
    }
}

void DescriptorWaiter::watch(int descriptor, Task onReadable) {
    watch(descriptor, true, false, [onReadable = std::move(onReadable)](bool, bool) { onReadable(); });
}

void DescriptorWaiter::watch(int descriptor, bool forReading, bool forWriting, Readiness onReady) {
    const short events = static_cast<short>((forReading ? POLLIN : 0) | (forWriting ? POLLOUT : 0));
    m_watched[descriptor] = std::make_shared<Watched>(Watched{events, std::move(onReady)});
    m_watchedChanged = true;
}

void DescriptorWaiter::unwatch(int descriptor) {
    m_watchedChanged = m_watched.erase(descriptor) != 0 || m_watchedChanged;
}

void DescriptorWaiter::listWatched() {
    if (!m_watchedChanged) {
        return;
    }
    m_watchedChanged = false;
    m_polled.clear();
    m_polled.push_back({m_event, POLLIN, 0});
    if (m_timer >= 0) {
        m_polled.push_back({m_timer, POLLIN, 0});
    }
    for (const auto& [descriptor, watched] : m_watched) {
        m_polled.push_back({descriptor, watched->events, 0});
    }
}

bool DescriptorWaiter::armTimer(std::optional<TimePoint> until) {
    if (m_timer < 0) {
        return false;
    }
    if (until == m_armed) {
        return true;
    }
    itimerspec when{};  // all zero: not set
    if (until) {
        // The steady clock is CLOCK_MONOTONIC, which the timer follows.
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(until->time_since_epoch()).count();
        when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    if (::timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &when, nullptr) != 0) {
        m_armed.reset();
        return false;
    }
    m_armed = until;
    return true;
}

void DescriptorWaiter::block(std::optional<TimePoint> until) {
    listWatched();
    timespec wait{};
    const timespec* limit = nullptr;
    if (until) {
        const auto left = *until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration{0}) {
            limit = &wait;  // due already: only a look, which needs no timer
        } else if (!armTimer(until)) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            limit = &wait;
        }
    } else {
        // A time set for a timer that has gone since would only wake the runner for nothing.
        (void)armTimer(std::nullopt);
    }
    m_ready.clear();
    if (::ppoll(m_polled.data(), m_polled.size(), limit, nullptr) <= 0) {
        return;  // the time passed, or a signal: the runner looks again
    }
    std::size_t first = 1;
    if (m_polled[0].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(m_event, &count, sizeof count);
    }
    if (m_timer >= 0) {
        first = 2;
        if (m_polled[1].revents != 0) {
            // Fired: the timer is not set any more, and reading clears its readiness.
            std::uint64_t expirations = 0;
            (void)!::read(m_timer, &expirations, sizeof expirations);
            m_armed.reset();
        }
    }
    for (std::size_t i = first; i < m_polled.size(); ++i) {
        if (m_polled[i].revents != 0) {
            m_ready.push_back(m_polled[i]);
        }
    }
}

void DescriptorWaiter::dispatch() {
    // A callback may watch or unwatch descriptors: each ready one is looked up as its turn comes.
    // Swapped rather than moved, so that both lists keep their room from wake to wake.
    m_dispatching.swap(m_ready);
    m_ready.clear();
    for (const pollfd& polled : m_dispatching) {
        const auto found = m_watched.find(polled.fd);
        if (found == m_watched.end()) {
            continue;
        }
        const std::shared_ptr<Watched> watched = found->second;
        const bool failed = (polled.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        const bool readable = (watched->events & POLLIN) != 0 && (failed || (polled.revents & POLLIN) != 0);
        const bool writable = (watched->events & POLLOUT) != 0 && (failed || (polled.revents & POLLOUT) != 0);
        if (readable || writable) {
            watched->onReady(readable, writable);
        }
    }
}

void DescriptorWaiter::interrupt() {
    const std::uint64_t one = 1;
    (void)!::write(m_event, &one, sizeof one);
}

}  // namespace platform::detail
