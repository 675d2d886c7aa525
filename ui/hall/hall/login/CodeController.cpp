/*
 * Runs the login step that asks for the text in a picture. The typed code goes to the login
 * service with this object as delegate, and the answer is either a final result or another picture
 * to read. The view is reached only through CodeDisplay.
 */
#include "hall/login/CodeController.h"

#include "hall/login/LoginController.h"

#include <cstdio>
#include <cstdlib>

#include "hall/HallRoutes.h"
#include "hall/startup/StartupController.h"

namespace hall {

CodeController::CodeController(Services services, CodeDisplay& view, core::Bytes imageData)
    : m_services(services), m_view(view), m_imageData(std::move(imageData)) {}

CodeController::~CodeController() {
    m_services.login.releaseDelegate(this);
}

void CodeController::viewDidLoad() {
    m_view.showPicture(m_services.codec.decode(m_imageData));
}

void CodeController::onBack() {
    m_services.navigator.pop(true);
}

void CodeController::onRefreshCode() {
    // Set before the request, so that the picture answering it is not taken for a rejected code.
    m_freshCode = true;
    (void)m_services.login.refreshPictureCode(this);
}

void CodeController::loginWithCode() {
    const std::string code = m_view.code();
    if (code.empty()) {
        m_services.alerts.showAlert(kCodeFailedTitle, "请输入验证码", kOkButton, {});
        return;
    }
    // A value other than 0 means the check was not started, so the user is told at once.
    if (m_services.login.checkPictureAndLogin(code, this) != 0) {
        m_services.alerts.showAlert(kCodeFailedTitle, "服务器异常", kOkButton, {});
    }
}

void CodeController::onLoginResult(int result, const std::optional<std::string>& errInfo) {
    m_services.login.clearDelegate();
    if (result == 0) {
        m_services.navigator.present<RvxRoute>(false);
        return;
    }
    m_services.alerts.showAlert(kLoginFailedTitle, errInfo.value_or(""), kOkButton, {});
}

void CodeController::onLoginNeedPicture(const core::Bytes& picture) {
    // A picture nobody asked for means the last code was wrong. After a refresh the alert is
    // skipped once, and the reset below makes the next such picture raise it again.
    if (!m_freshCode) {
        m_services.alerts.showAlert(kLoginFailedTitle, "输入验证码错误", kOkButton, {});
    }
    m_freshCode = false;
    m_imageData = picture;
    m_view.showPicture(m_services.codec.decode(m_imageData));
}

}  // namespace hall
