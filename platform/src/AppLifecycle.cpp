/*
 * Keeps background tasks and local notifications in memory under one mutex, and offers a
 * keep-alive in two forms: one re-arms a timer on a loop, the other stores the handler and runs it
 * on demand. A task stays in the map from its begin until its id is ended. Expiry calls the
 * handlers but leaves the entries for them to end.
 */
#include "platform/AppLifecycle.h"

#include <chrono>
#include <utility>

namespace platform {

BackgroundTaskId BasicAppLifecycle::beginBackgroundTask(Task expirationHandler) {
    std::lock_guard lock(m_mutex);
    const BackgroundTaskId id = m_nextTask++;
    m_tasks.emplace(id, std::move(expirationHandler));
    return id;
}

void BasicAppLifecycle::endBackgroundTask(BackgroundTaskId id) {
    std::lock_guard lock(m_mutex);
    // Counts calls for unknown or already ended ids too, while m_ended rises only when an entry
    // was removed: ending one task twice gives 2 calls and 1 ended.
    ++m_endCalls;
    if (m_tasks.erase(id) > 0) {
        ++m_ended;
    }
}

std::size_t BasicAppLifecycle::runningBackgroundTasks() const {
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

std::size_t BasicAppLifecycle::begunBackgroundTasks() const {
    std::lock_guard lock(m_mutex);
    // Relies on ids being handed out in sequence from 1: after three tasks the next id is 4, so
    // the answer is 3.
    return m_nextTask - 1;
}

std::size_t BasicAppLifecycle::endBackgroundTaskCalls() const {
    std::lock_guard lock(m_mutex);
    return m_endCalls;
}

std::size_t BasicAppLifecycle::endedBackgroundTasks() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

void BasicAppLifecycle::scheduleLocalNotification(std::string text) {
    std::lock_guard lock(m_mutex);
    m_localNotifications.push_back(std::move(text));
}

void BasicAppLifecycle::cancelAllLocalNotifications() {
    std::lock_guard lock(m_mutex);
    m_localNotifications.clear();
}

std::size_t BasicAppLifecycle::scheduledLocalNotificationCount() const {
    std::lock_guard lock(m_mutex);
    return m_localNotifications.size();
}

void BasicAppLifecycle::expireBackgroundTasks() {
    std::vector<Task> handlers;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, handler] : m_tasks) {
            // Only the handler leaves the map; the task still counts as running until
            // endBackgroundTask() erases its entry.
            handlers.push_back(std::move(handler));
        }
    }
    // Outside the lock: a handler ends its own task.
    for (auto& handler : handlers) {
        if (handler) {
            handler();
        }
    }
}

DesktopAppLifecycle::DesktopAppLifecycle(Loop& loop, std::vector<std::string> backgroundModes)
    : m_loop(loop), m_modes(std::move(backgroundModes)) {}

DesktopAppLifecycle::~DesktopAppLifecycle() {
    // The timer's callback holds this, so it must not outlive the object.
    m_loop.cancelTimers(this);
}

bool DesktopAppLifecycle::setKeepAliveTimeout(double seconds, Task handler) {
    m_loop.assertOnLoop();
    if (seconds <= 0 || !handler) {
        return false;
    }
    m_keepAliveInterval = std::chrono::duration_cast<Millis>(std::chrono::duration<double>(seconds));
    m_keepAlive = std::move(handler);
    armKeepAlive();
    return true;
}

void DesktopAppLifecycle::clearKeepAliveTimeout() {
    m_loop.assertOnLoop();
    m_loop.cancelTimers(this, "keepAlive");
    m_keepAlive = nullptr;
}

void DesktopAppLifecycle::armKeepAlive() {
    // Cancelling first keeps one pending timer under this tag, so a new interval replaces the old
    // one.
    m_loop.cancelTimers(this, "keepAlive");
    m_loop.startTimer(
        m_keepAliveInterval,
        [this] {
            // Re-armed before the handler runs, so that a handler calling clearKeepAliveTimeout()
            // cancels the new timer too; in the other order the timer would start again.
            armKeepAlive();
            if (m_keepAlive) {
                m_keepAlive();
            }
        },
        TimerTag{this, "keepAlive"});
}

void DesktopAppLifecycle::registerForRemoteNotifications(int types) {
    // No push service on the desktop: the registration is never answered.
    m_registeredTypes.store(types);
}

std::vector<std::string> FakeAppLifecycle::backgroundModes() const {
    std::lock_guard lock(m_modesMutex);
    return m_modes;
}

void FakeAppLifecycle::setBackgroundModes(std::vector<std::string> modes) {
    std::lock_guard lock(m_modesMutex);
    m_modes = std::move(modes);
}

bool FakeAppLifecycle::setKeepAliveTimeout(double seconds, Task handler) {
    // Unlike the desktop form, accepts zero or negative seconds and an empty handler.
    m_keepAliveSeconds = seconds;
    m_keepAlive = std::move(handler);
    ++m_keepAliveInstalls;
    return true;
}

void FakeAppLifecycle::clearKeepAliveTimeout() {
    m_keepAlive = nullptr;
}

bool FakeAppLifecycle::fireKeepAlive() {
    if (!m_keepAlive) {
        return false;
    }
    m_keepAlive();
    return true;
}

}  // namespace platform
