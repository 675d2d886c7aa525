/*
 * Decides where the user goes from the start screen and computes the guide's geometry and paging.
 * processLogin chooses between the guide, an automatic login and the login screen. An automatic
 * login hands this object to the login service as its delegate, and the outcome comes back through
 * onLoginResult or onLoginNeedPicture, which detach from the service before moving on.
 */
#include "hall/startup/StartupController.h"
#include "hall/startup/GuideLoginController.h"

#include "hall/HallRoutes.h"
#include "hall/startup/GuideController.h"

#include <cmath>

namespace hall {

// --- Start screen

StartupController::StartupController(Services services) : m_services(services) {}

// The login service may still hold this object as its delegate, so it has to let go first.
StartupController::~StartupController() {
    m_services.login.releaseDelegate(this);
}

std::optional<std::string> StartupController::backgroundImage(double screenHeight) {
    if (isTallScreen(screenHeight)) {
        return "Default-568h";
    }
    return std::nullopt;
}

void StartupController::processLogin() {
    if (!m_services.defaults.boolean(kFirstLaunchKey)) {
        // Written before the guide shows, so a launch that ends inside the guide skips it next time.
        m_services.defaults.setBoolean(kFirstLaunchKey, true);
        m_services.navigator.present<GuideLoginRoute>(false);
        return;
    }
    if (m_services.login.canAutoLogin()) {
        const auto account = m_services.login.getLastLoginUser();
        // A missing account or a nonzero return opens the login screen at once; on zero the next
        // step waits for the delegate callbacks.
        if (!account || m_services.login.loginWithSavedSignature(*account, this) != 0) {
            gotoLogin();
        }
        return;
    }
    gotoLogin();
}

void StartupController::gotoLogin() {
    m_services.navigator.present<LoginRoute>(false);
}

void StartupController::onLoginResult(int result, const std::optional<std::string>& errInfo) {
    m_services.login.clearDelegate();
    if (result == 0) {
        m_services.navigator.present<RvxRoute>(false);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_services.alerts.showAlert(kLoginFailedTitle, errInfo.value_or(""), kOkButton, [this, alive] {
        if (!alive.expired()) {
            gotoLogin();
        }
    });
}

void StartupController::onLoginNeedPicture(const core::Bytes& /*picture*/) {
    // The picture is typed on the login screen after a manual login, not here.
    m_services.login.clearDelegate();
    gotoLogin();
}

// --- Guide

GuideLayout guideLayout(kit::Size screen) {
    GuideLayout layout;
    const bool tall = isTallScreen(screen.height);
    if (tall) {
        layout.background = "guide_view_bkg_i5";
        layout.scrollFrame = kit::Rect{0, 20, 320, 438};
    }
    layout.pageHeight = tall ? 438 : 350;
    layout.pictureTop = tall ? 67 : 34;
    const double width = screen.width;
    for (int k = 0; k < kGuidePages; ++k) {
        const double left = k * width;
        layout.pages.push_back({kit::Rect{left, 0, 320, layout.pageHeight},
                                kit::Rect{left + 12, layout.pictureTop, 296, 296},
                                "guide_page_" + std::to_string(k + 1)});
    }
    const double scrollHeight = layout.scrollFrame ? layout.scrollFrame->height : layout.pageHeight;
    layout.contentSize = kit::Size{kGuidePages * width, scrollHeight};
    return layout;
}

// The page changes at the midpoint between two pages: at width 320, offset 159 gives 0, 160 gives
// 1 and 480 gives 2.
int guidePageForOffset(double x, double width) {
    return static_cast<int>(std::floor((x - width / 2) / width) + 1);
}

bool guidePulledPastEnd(double x, double width) {
    return x > 2 * width + kGuidePullBeyond;
}

}  // namespace hall
