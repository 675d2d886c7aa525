/*
 * Carries out what the settings screen's switches and rows ask for. A switch change stores the new
 * mode, may close a running video or voice manager when the directory host is reached over mobile
 * data, and then reports an event. The page rows push routes on the navigator, and logging out
 * unwinds the session before the login screen is shown.
 */
#include "hall/profile/SettingController.h"

#include "hall/profile/ProfileEditor.h"

#include "hall/HallRoutes.h"

#include <utility>

namespace hall {

// The host goes in as it stands, so it must carry neither a scheme nor a trailing slash.
std::string announcePageUrl(const WebSettings& settings) {
    return "http://" + settings.announceHost + "/news/announce/list_1.shtml";
}

std::string forumPageUrl(const WebSettings& settings) {
    return "http://" + settings.forumHost + "/";
}

void SettingController::event(const std::string& name) {
    if (m_services.track) {
        m_services.track(name);
    }
}

bool SettingController::onMobileNetwork() const {
    return m_services.directory.status() == static_cast<int>(platform::NetworkStatus::MobileData);
}

// The old mode is read before the new one is stored, as it decides whether to check the network.
// Going from 3 to 0 runs the check; going from 0 to 3 only stores the mode and reports the event.
void SettingController::videoSwitchChanged(bool on) {
    NetworkSwitches& switches = m_services.switches;
    const std::int32_t previous = switches.videoNetworkMode();
    switches.setVideoNetworkMode(on ? kNetworkModeAllowed : kNetworkModeDenied);
    if (previous == kNetworkModeAllowed) {
        doCheckWifiAndVideo();
    }
    event(kNetworkSettingsEvent);
}

void SettingController::audioSwitchChanged(bool on) {
    NetworkSwitches& switches = m_services.switches;
    const std::int32_t previous = switches.audioNetworkMode();
    switches.setAudioNetworkMode(on ? kNetworkModeAllowed : kNetworkModeDenied);
    if (previous == kNetworkModeAllowed) {
        doCheckWifiAndAudio();
    }
    event(kNetworkSettingsEvent);
}

void SettingController::doCheckWifiAndVideo() {
    if (!onMobileNetwork()) {
        return;
    }
    // Without a manager there is nothing to close. The shutdown comes before the drop, so the
    // pointer is not used once the switches have let go of it.
    if (auto* video = m_services.switches.videoManager()) {
        video->shutdown(kVideoShutdownBySettings);
        m_services.switches.dropVideoManager();
    }
}

void SettingController::doCheckWifiAndAudio() {
    if (!onMobileNetwork()) {
        return;
    }
    if (auto* voice = m_services.switches.voiceManager()) {
        voice->exitFromVoiceServer();
        m_services.switches.dropVoiceManager();
    }
}

void SettingController::clickAnnounce() {
    event(kAnnounceEvent);
    m_services.navigator.push(WebRoute{{kAnnounceTitle, announcePageUrl(m_services.web)}});
}

void SettingController::clickBbs() {
    event(kForumEvent);
    m_services.navigator.push(WebRoute{{kForumTitle, forumPageUrl(m_services.web)}});
}

void SettingController::clickFeedback() {
    m_services.navigator.push<FeedbackRoute>();
}

void SettingController::clickAbout() {
    m_services.navigator.push<AboutRoute>();
}

void SettingController::clickLogout() {
    event(kLogoutEvent);
    HallSession& session = m_services.session;
    // The state is read once, so leaving the room cannot change whether the logout below runs.
    const int state = session.sessionState();
    if (state >= core::kSessionInRoom) {
        session.exitMainRoom();
    }
    if (state >= core::kSessionLoggedIn) {
        session.logout();
    }
    session.resetQuickHistory();
    // The local copy keeps the function alive while it runs, even if the call destroys this
    // controller and its services.
    if (m_services.showLogin) {
        // May release this screen with its stack: nothing of it is touched afterwards.
        auto showLogin = m_services.showLogin;
        showLogin();
    }
}

}  // namespace hall
