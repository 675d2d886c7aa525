/*
 * The logic behind the settings screen, kept apart from its widgets. The controller stores nothing
 * but its services: switch states are read from NetworkSwitches on every call, and pages are
 * opened through the navigator. The view asks for the two switch states first, then passes on each
 * toggle and click.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Account.h"
#include "core/SessionObjects.h"
#include "core/UserInfo.h"
#include "hall/hall/HallController.h"
#include "hall/personal/PersonalController.h"
#include "hall/profile/NetworkSwitches.h"
#include "hall/startup/StartupController.h"
#include "hall/web/PageController.h"
#include "kit/DragBack.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"
#include "platform/Loop.h"
#include "platform/Reachability.h"

namespace hall {

// The settings screen's pages.
inline constexpr const char* kForumTitle = "RV官方论坛";
inline constexpr const char* kSettingsTitle = "设置";
inline constexpr const char* kNetworkSettingsEvent = "修改网络设置";
inline constexpr const char* kLogoutEvent = "点击退出登录";
inline constexpr const char* kAnnounceEvent = "点击官方公告";
inline constexpr const char* kForumEvent = "点击官方论坛";
// These are the two values a switch change writes; the change handlers also compare the previous
// mode with the allowed one.
inline constexpr std::int32_t kNetworkModeAllowed = 3;
inline constexpr std::int32_t kNetworkModeDenied = 0;
inline constexpr std::int32_t kVideoShutdownBySettings = 2;

[[nodiscard]] std::string announcePageUrl(const WebSettings& settings);
[[nodiscard]] std::string forumPageUrl(const WebSettings& settings);

class SettingController {
public:
    // The reference members must outlive the controller. The functions track and showLogin may be
    // empty: both are tested before they are called.
    struct Services {
        NetworkSwitches& switches;
        HallSession& session;
        // The network test of the directory server's host.
        HostReach directory;
        // Reports a statistics event by name.
        std::function<void(const std::string&)> track;
        kit::Navigator& navigator;
        const WebSettings& web;
        // Tears the stack down to the start screen and shows the login screen.
        std::function<void()> showLogin;
    };
    explicit SettingController(Services services) : m_services(std::move(services)) {}

    // The switch states the screen shows: on for any value but 0.
    [[nodiscard]] bool videoSwitchOn() const { return m_services.switches.videoNetworkMode() != 0; }
    [[nodiscard]] bool audioSwitchOn() const { return m_services.switches.audioNetworkMode() != 0; }
    void videoSwitchChanged(bool on);
    void audioSwitchChanged(bool on);
    // These two do not look at the stored mode: on mobile data they close a running manager
    // whatever the switch says, and on any other network status they do nothing.
    void doCheckWifiAndVideo();
    void doCheckWifiAndAudio();

    void clickAnnounce();
    void clickBbs();
    void clickFeedback();
    void clickAbout();
    // The caller must touch neither the controller nor its screen after this, as showing the login
    // screen may release both.
    void clickLogout();
    void return2personal() { m_services.navigator.pop(true); }

private:
    // Asks the directory host's status afresh on each call, so a change of network counts from the
    // next check on.
    [[nodiscard]] bool onMobileNetwork() const;
    void event(const std::string& name);

    Services m_services;
};

}  // namespace hall
