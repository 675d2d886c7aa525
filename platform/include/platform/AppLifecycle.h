#pragma once
// What the application shell of the operating system offers a running client: its state, finite
// background tasks with an expiry and the time left, the periodic keep-alive handler of a voice
// application, the icon badge, local notifications, push registration and the media remote
// controls. The lifecycle notifications themselves travel on the NotificationCenter (Lifecycle.h).
//
// State, badge and the background task table may be read and changed from any thread (the
// keep-alive wait polls from a worker loop); handlers run on the loop the implementation names.

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Loop.h"

namespace platform {

using BackgroundTaskId = std::uint64_t;
inline constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

enum class ApplicationState { Active, Inactive, Background };

// Alert kinds of a push registration, combined as bits.
inline constexpr int kRemoteNotificationBadge = 1;
inline constexpr int kRemoteNotificationSound = 2;
inline constexpr int kRemoteNotificationAlert = 4;

class AppLifecycle {
public:
    virtual ~AppLifecycle() = default;

    [[nodiscard]] virtual ApplicationState applicationState() const = 0;
    // Multitasking: whether the client may run on in the background at all.
    [[nodiscard]] virtual bool isMultitaskingSupported() const = 0;
    // The background modes the application declares ("voip", "audio", ...).
    [[nodiscard]] virtual std::vector<std::string> backgroundModes() const = 0;

    // Asks for background time. The expiration handler runs once if time runs out before the task
    // is ended; kInvalidBackgroundTask when the system refuses.
    [[nodiscard]] virtual BackgroundTaskId beginBackgroundTask(Task expirationHandler) = 0;
    // Ending an unknown or ended task does nothing.
    virtual void endBackgroundTask(BackgroundTaskId id) = 0;
    // Seconds of background time left; a very large number while in the foreground.
    [[nodiscard]] virtual double backgroundTimeRemaining() const = 0;

    // Installs the handler that the system runs about every `seconds` while the application keeps a
    // voice connection in the background; a second call replaces it.
    virtual bool setKeepAliveTimeout(double seconds, Task handler) = 0;
    virtual void clearKeepAliveTimeout() = 0;

    [[nodiscard]] virtual int applicationIconBadgeNumber() const = 0;
    virtual void setApplicationIconBadgeNumber(int number) = 0;
    virtual void scheduleLocalNotification(std::string text) = 0;
    virtual void cancelAllLocalNotifications() = 0;
    [[nodiscard]] virtual std::size_t scheduledLocalNotificationCount() const = 0;

    // The outcome (a device token or a failure) reaches the application delegate later, when the
    // platform has a push service at all.
    virtual void registerForRemoteNotifications(int types) = 0;
    virtual void beginReceivingRemoteControlEvents() = 0;
};

// The state, badge, notification and task table that both forms keep.
class BasicAppLifecycle : public AppLifecycle {
public:
    [[nodiscard]] ApplicationState applicationState() const override { return m_state.load(); }
    void setApplicationState(ApplicationState state) { m_state.store(state); }

    [[nodiscard]] BackgroundTaskId beginBackgroundTask(Task expirationHandler) override;
    void endBackgroundTask(BackgroundTaskId id) override;
    [[nodiscard]] std::size_t runningBackgroundTasks() const;
    [[nodiscard]] std::size_t endedBackgroundTasks() const;
    [[nodiscard]] std::size_t begunBackgroundTasks() const;
    // Every end asked for, of running tasks or not.
    [[nodiscard]] std::size_t endBackgroundTaskCalls() const;

    [[nodiscard]] int applicationIconBadgeNumber() const override { return m_badge.load(); }
    void setApplicationIconBadgeNumber(int number) override { m_badge.store(number); }
    void scheduleLocalNotification(std::string text) override;
    void cancelAllLocalNotifications() override;
    [[nodiscard]] std::size_t scheduledLocalNotificationCount() const override;

protected:
    // Runs and forgets the expiration handlers of every running task.
    void expireBackgroundTasks();

private:
    std::atomic<ApplicationState> m_state{ApplicationState::Active};
    std::atomic<int> m_badge{0};
    mutable std::mutex m_mutex;
    BackgroundTaskId m_nextTask = 1;                     // guarded by m_mutex
    std::unordered_map<BackgroundTaskId, Task> m_tasks;  // guarded by m_mutex
    std::size_t m_ended = 0;                             // guarded by m_mutex
    std::size_t m_endCalls = 0;                          // guarded by m_mutex
    std::vector<std::string> m_localNotifications;       // guarded by m_mutex
};

// The desktop build: the process is never suspended, so background tasks are granted without a
// limit; there is no push service (registration is noted and never answered) and no remote
// control source. The keep-alive handler runs on the given loop at its interval while installed.
class DesktopAppLifecycle final : public BasicAppLifecycle {
public:
    explicit DesktopAppLifecycle(Loop& loop, std::vector<std::string> backgroundModes = {"voip"});
    ~DesktopAppLifecycle() override;

    [[nodiscard]] bool isMultitaskingSupported() const override { return true; }
    [[nodiscard]] std::vector<std::string> backgroundModes() const override { return m_modes; }
    [[nodiscard]] double backgroundTimeRemaining() const override {
        return std::numeric_limits<double>::max();
    }
    bool setKeepAliveTimeout(double seconds, Task handler) override;
    void clearKeepAliveTimeout() override;
    void registerForRemoteNotifications(int types) override;
    void beginReceivingRemoteControlEvents() override {}

    [[nodiscard]] int registeredNotificationTypes() const { return m_registeredTypes.load(); }

private:
    void armKeepAlive();

    Loop& m_loop;
    std::vector<std::string> m_modes;
    Millis m_keepAliveInterval{0};
    Task m_keepAlive;
    std::atomic<int> m_registeredTypes{0};
};

// For tests: every answer is what the test sets, and the test fires the handlers.
class FakeAppLifecycle final : public BasicAppLifecycle {
public:
    [[nodiscard]] bool isMultitaskingSupported() const override { return multitasking.load(); }
    [[nodiscard]] std::vector<std::string> backgroundModes() const override;
    void setBackgroundModes(std::vector<std::string> modes);
    [[nodiscard]] double backgroundTimeRemaining() const override { return remaining.load(); }

    bool setKeepAliveTimeout(double seconds, Task handler) override;
    void clearKeepAliveTimeout() override;
    // Runs the installed keep-alive handler as the system would; false without one.
    bool fireKeepAlive();
    [[nodiscard]] double keepAliveSeconds() const { return m_keepAliveSeconds; }
    [[nodiscard]] int keepAliveInstalls() const { return m_keepAliveInstalls; }

    void registerForRemoteNotifications(int types) override { registeredTypes.push_back(types); }
    void beginReceivingRemoteControlEvents() override { ++remoteControlBegins; }

    // The system takes the time back: each running task's expiration handler runs.
    void expire() { expireBackgroundTasks(); }

    std::atomic<bool> multitasking{true};
    std::atomic<double> remaining{600.0};
    std::vector<int> registeredTypes;
    int remoteControlBegins = 0;

private:
    mutable std::mutex m_modesMutex;
    std::vector<std::string> m_modes;  // guarded by m_modesMutex
    Task m_keepAlive;
    double m_keepAliveSeconds = 0;
    int m_keepAliveInstalls = 0;
};

}  // namespace platform
