#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "RouteNotices.h"
#include "platform/Loop.h"
#include "platform/Reachability.h"

namespace platform::detail {

// Keeps the network status that `read` finds: read once when made, then on its loop after each
// batch of change notices from the socket (every pending notice drained first, then one read), and
// `changed` called there when the status differs. Nothing wakes it while no notice comes. Without
// notices (no socket, a loop that waits on no descriptors, a socket that failed) it reads once a
// second instead and says so once in the log, which goes to standard error.
//
// Made on any thread. Destroyed on any thread, while its loop runs or after it stopped: it leaves
// the loop holding nothing of it.
class ReachabilityMonitor {
public:
    using Read = std::function<NetworkStatus()>;
    using Changed = std::function<void(NetworkStatus status)>;
    static constexpr Millis kPollInterval{1000};

    ReachabilityMonitor(Loop& loop, std::optional<NoticeSocket> notices, Read read, Changed changed,
                        std::string noNotices = {});
    ~ReachabilityMonitor();
    ReachabilityMonitor(const ReachabilityMonitor&) = delete;
    ReachabilityMonitor& operator=(const ReachabilityMonitor&) = delete;

    // Any thread.
    [[nodiscard]] NetworkStatus status() const { return m_status.load(); }
    // Whether it waits on notices, not on a timer. On the loop.
    [[nodiscard]] bool followsNotices() const;

private:
    void start(const std::string& noNotices);
    void serve();
    void poll();
    // Gives up the notices for the timer.
    void fallBack(const std::string& why);
    void readAndTell();
    void leaveLoop();

    Loop& m_loop;
    std::optional<NoticeSocket> m_notices;  // on the loop once made
    DescriptorWatch* m_watch = nullptr;     // on the loop; set while the socket is watched
    Read m_read;
    Changed m_changed;
    std::atomic<NetworkStatus> m_status;
};

}  // namespace platform::detail
