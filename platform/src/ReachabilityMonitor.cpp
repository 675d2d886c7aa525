/*
 * Runs the monitor in one of two modes, waiting on route notices or reading on a timer. The
 * constructor takes the first status on its caller's thread, then posts the start, which picks the
 * mode. Both modes lead to the same read-and-compare step. The move to the timer is one way: the
 * socket is given up and not reopened.
 */
#include "ReachabilityMonitor.h"

#include <utility>

#include "platform/Log.h"

namespace platform::detail {

ReachabilityMonitor::ReachabilityMonitor(Loop& loop, std::optional<NoticeSocket> notices, Read read,
                                         Changed changed, std::string noNotices)
    : m_loop(loop),
      m_notices(std::move(notices)),
      m_read(std::move(read)),
      m_changed(std::move(changed)),
      m_status(m_read()) {
    // Read after the socket subscribed, so that a change in between is queued on it.
    m_loop.post([this, noNotices = std::move(noNotices)] { start(noNotices); });
}

// Waits for the loop to finish, because the watch and the timers call back into this object.
ReachabilityMonitor::~ReachabilityMonitor() {
    // False when the loop has stopped: then it runs nothing of ours any more.
    (void)m_loop.postAndWait([this] { leaveLoop(); });
}

bool ReachabilityMonitor::followsNotices() const {
    m_loop.assertOnLoop();
    return m_watch != nullptr;
}

void ReachabilityMonitor::start(const std::string& noNotices) {
    if (!m_notices) {
        fallBack(noNotices.empty() ? "no route socket" : noNotices);
        return;
    }
    m_watch = m_loop.descriptorWatch();
    if (m_watch == nullptr) {
        fallBack("its loop waits on no descriptors");
        return;
    }
    m_watch->watch(m_notices->descriptor(), [this] { serve(); });
}

void ReachabilityMonitor::serve() {
    switch (m_notices->drain()) {
        case NoticeSocket::Drained::Nothing:
            return;
        case NoticeSocket::Drained::Announced:
            readAndTell();
            return;
        case NoticeSocket::Drained::Failed:
            fallBack("the route socket failed");
            // Whatever it had pending may have been a change.
            readAndTell();
            return;
    }
}

void ReachabilityMonitor::poll() {
    readAndTell();
    // Armed again after the read, so a slow read delays the next one instead of overlapping it.
    m_loop.startTimer(kPollInterval, [this] { poll(); }, {this, "poll"});
}

void ReachabilityMonitor::fallBack(const std::string& why) {
    if (m_watch != nullptr) {
        // Unwatched before the socket is closed below, or the loop would go on waiting on a
        // descriptor number that may be reused.
        m_watch->unwatch(m_notices->descriptor());
        m_watch = nullptr;
    }
    m_notices.reset();
    log(LogLevel::warn, "reachability",
        "no route notices (" + why + "): reading the network state each second");
    m_loop.startTimer(kPollInterval, [this] { poll(); }, {this, "poll"});
}

void ReachabilityMonitor::readAndTell() {
    const NetworkStatus now = m_read();
    // The exchange stores the new status before the callback runs, so status() called from within
    // it already gives the new value.
    if (m_status.exchange(now) != now) {
        m_changed(now);
    }
}

void ReachabilityMonitor::leaveLoop() {
    if (m_watch != nullptr) {
        m_watch->unwatch(m_notices->descriptor());
        m_watch = nullptr;
    }
    m_loop.cancelTimers(this);
}

}  // namespace platform::detail
