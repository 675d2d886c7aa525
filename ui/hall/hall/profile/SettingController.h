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
#include "hall/startup/StartupController.h"
#include "hall/web/PageController.h"
#include "kit/DragBack.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"
#include "platform/Loop.h"
#include "platform/Reachability.h"

namespace hall {

// The two mobile-network settings and the room's running video and voice.
class NetworkSwitches {
public:
    virtual ~NetworkSwitches() = default;
    [[nodiscard]] virtual std::int32_t videoNetworkMode() const = 0;
    [[nodiscard]] virtual std::int32_t audioNetworkMode() const = 0;
    virtual void setVideoNetworkMode(std::int32_t mode) = 0;
    virtual void setAudioNetworkMode(std::int32_t mode) = 0;
    // None when no video (voice) runs.
    [[nodiscard]] virtual core::IVideoManager* videoManager() = 0;
    [[nodiscard]] virtual core::IVoiceManager* voiceManager() = 0;
    // Drops the manager from the session; called after it was stopped.
    virtual void dropVideoManager() = 0;
    virtual void dropVoiceManager() = 0;
};

class SettingController {
public:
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
    void doCheckWifiAndVideo();
    void doCheckWifiAndAudio();

    void clickAnnounce();
    void clickBbs();
    void clickFeedback();
    void clickAbout();
    void clickLogout();
    void return2personal() { m_services.navigator.pop(true); }

private:
    [[nodiscard]] bool onMobileNetwork() const;
    void event(const std::string& name);

    Services m_services;
};

}  // namespace hall
