#pragma once
// The login server's tips message after a sign-in, shown as an alert with the message's own button;
// a message that carries a link (type 1) opens it when the button is pressed. Lives on the main
// loop, where the login library posts the message, for as long as the window or the headless
// client runs.

#include <functional>
#include <string>

#include "hall/login/LoginService.h"
#include "platform/NotificationCenter.h"

namespace hall {

class LoginTips {
public:
    // openUrl: opens a link outside the client; may be empty (links open nothing).
    LoginTips(platform::NotificationCenter& notifications, Alerts& alerts,
              std::function<void(const std::string& url)> openUrl);

private:
    Alerts& m_alerts;
    std::function<void(const std::string& url)> m_openUrl;
    platform::NotificationCenter::Observation m_observation;
};

}  // namespace hall
