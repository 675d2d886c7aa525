/*
 * Turns the login library's tips notification into an alert, with an action on its button when the
 * message carries a link.
 */
#include "hall/login/LoginTips.h"

#include <any>

#include "login/protocol/PloginTips.h"

namespace hall {

LoginTips::LoginTips(platform::NotificationCenter& notifications, Alerts& alerts,
                     std::function<void(const std::string& url)> openUrl)
    : m_alerts(alerts), m_openUrl(std::move(openUrl)) {
    m_observation =
        notifications.observe(login::kPloginTipsNotification, [this](const platform::Notification& n) {
            // The pointer form of any_cast gives null for a payload of another type, which is then
            // ignored instead of throwing.
            const auto* tips = std::any_cast<login::PloginTips>(&n.payload);
            if (tips == nullptr) {
                return;
            }
            std::function<void()> onButton;
            if (tips->wTipsType == login::kPloginTipsOpensLink && !tips->sOtherInfo.empty() && m_openUrl) {
                // Copies the opener and the link, so the button's action needs neither the
                // notification nor this object when it runs later.
                onButton = [open = m_openUrl, url = tips->sOtherInfo] { open(url); };
            }
            m_alerts.showAlert(tips->sTipsTitle, tips->sTipsContent, tips->sButtonTitle, std::move(onButton));
        });
}

}  // namespace hall
