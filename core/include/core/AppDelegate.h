#pragma once
// The application shell's delegate: launch, push registration and delivery, and the steps of the
// application's life (active, background, terminate), which the shell tells it before it posts them
// to everyone else on the NotificationCenter. Main loop only.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/InterfaceManager.h"
#include "core/PushManager.h"
#include "core/Settings.h"
#include "platform/Lifecycle.h"
#include "platform/Plist.h"

namespace core {

inline constexpr const char* kPushNeedSwitchKey = "rv_push_need_switch";
inline constexpr double kKeepAliveHandlerSeconds = 600;

struct BackgroundTask {
    std::string name;
    std::function<void()> action;
    std::function<void()> attach;
    std::function<void()> detach;
};

class AppDelegate final : public platform::ApplicationDelegate {
public:
    // The audio session preload comes from the voice layer above.
    AppDelegate(InterfaceManager& manager, Config& config, PushManager& push,
                std::function<void()> preloadAudio);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch options may hold the remote notification that started the application.
    bool didFinishLaunching(const std::optional<platform::PlistDict>& remoteNotification) override;
    void didRegisterForRemoteNotifications(std::span<const std::uint8_t> token);
    void didFailToRegisterForRemoteNotifications() {}
    void didReceiveRemoteNotification(const platform::PlistDict& userInfo);

    void applicationDidBecomeActive() override;
    void applicationDidEnterBackground() override;
    void applicationWillTerminate() override;

    void addBackgroundTask(const BackgroundTask& task);
    void removeBackgroundTask(const std::string& name);
    void clearBackgroundTasks();
    void performBackgroundTasks();
    [[nodiscard]] std::size_t backgroundTaskCount() const { return m_backgroundTasks.size(); }

    // 0 started by the user, 1 from a push; after launch.
    [[nodiscard]] int startType() const { return m_startType; }

private:
    static std::int32_t readMsgid(const platform::PlistDict& userInfo);
    void keepAliveHandler();

    InterfaceManager& m_manager;
    Config& m_config;
    PushManager& m_push;
    std::function<void()> m_preloadAudio;
    std::vector<BackgroundTask> m_backgroundTasks;
    int m_startType = 0;
};

}  // namespace core
