/*
 * Checks the typed account and password, starts the login and follows it to its end. login()
 * passes the text through checkLogin and hands the result to the login service with this object as
 * delegate. The answer comes back either to onLoginResult, which opens the main screen or shows
 * the error, or to onLoginNeedPicture, which opens the picture-code screen. Two flags keep the
 * keyboard shift and the progress display from being applied twice.
 */
#include "hall/login/LoginController.h"
#include "hall/login/CodeController.h"

#include <cstdio>
#include <cstdlib>

#include "hall/HallRoutes.h"
#include "hall/startup/StartupController.h"

namespace hall {

LoginCheck checkLogin(std::string_view account, std::string_view password) {
    // strtoll needs a terminated text; it skips white space, takes a sign and stops at the first
    // other character, and saturates on overflow (which then fails the digit count).
    const std::string text(account);
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    // Empty text and text without leading digits read as 0 and end here. " 12345abc" passes as
    // 12345.
    if (number < kSmallestAccount) {
        return {"号码不存在", {}};
    }
    // Room enough: the largest long long has 19 digits, and smaller numbers than kSmallestAccount
    // are already turned away.
    char printed[24];
    std::snprintf(printed, sizeof printed, "%lld", number);
    const std::string sent(printed);
    // In practice the upper limit decides, since 10001 already has five digits. An overflowing
    // input prints as 9223372036854775807, 19 digits, and is refused.
    if (sent.size() < kAccountDigitsMin || sent.size() > kAccountDigitsMax) {
        return {"号码错误", {}};
    }
    if (password.empty()) {
        return {"密码不能为空", {}};
    }
    return {std::nullopt, sent};
}

// With a limit of 11, typing into 10 characters is accepted and into 11 refused, while replacing a
// selection in a full field still works.
bool acceptsEdit(std::size_t currentLength, std::size_t rangeLength, std::size_t limit) {
    return rangeLength > 0 || currentLength < limit;
}

// --- Login screen

LoginController::LoginController(Services services, LoginDisplay& view, double screenHeight)
    : m_services(services),
      m_view(view),
      m_raise(isTallScreen(screenHeight) ? kKeyboardRaiseTall : kKeyboardRaise) {}

LoginController::~LoginController() {
    m_services.login.releaseDelegate(this);
}

std::optional<std::string> LoginController::logoImage(double screenHeight) {
    if (isTallScreen(screenHeight)) {
        return "login_bkg_568";
    }
    return std::nullopt;
}

void LoginController::viewWillAppear() {
    m_view.setAccount(m_services.login.getLastLoginUser().value_or(""));
    m_view.setPassword("");
}

bool LoginController::shouldChangeAccount(std::size_t currentLength, std::size_t rangeLength) const {
    return acceptsEdit(currentLength, rangeLength, kAccountLimit);
}

bool LoginController::shouldChangePassword(std::size_t currentLength, std::size_t rangeLength) const {
    return acceptsEdit(currentLength, rangeLength, kPasswordLimit);
}

void LoginController::onAccountDidChange() {
    // A password typed for one account is not kept for another.
    m_view.setPassword("");
}

void LoginController::clickForget() {
    m_services.navigator.push<ForgetWebRoute>();
}

void LoginController::keyboardWillShow() {
    // The moves are relative, so a second show without a hide between them would raise the block
    // by another 200 points, or 140 on a tall screen.
    if (m_inputState) {
        return;
    }
    m_inputState = true;
    m_view.moveInputBlock(-m_raise, kKeyboardSeconds);
}

void LoginController::keyboardWillHide() {
    if (!m_inputState) {
        return;
    }
    m_inputState = false;
    m_view.moveInputBlock(m_raise, kKeyboardSeconds);
}

void LoginController::login() {
    m_view.resignKeyboard();
    const std::string password = m_view.password();
    const LoginCheck check = checkLogin(m_view.account(), password);
    if (check.message) {
        m_services.alerts.showAlert(kLoginFailedTitle, *check.message, kOkButton, {});
        return;
    }
    // The normalised number is sent, not the text as typed.
    if (m_services.login.login(check.account, password, this) != 0) {
        m_services.alerts.showAlert(kLoginFailedTitle, "登录异常", kOkButton, {});
        return;
    }
    m_running = true;
    m_view.showProgress();
}

// Hides the progress only if login() showed it, so it can be called on any answer.
void LoginController::done() {
    if (m_running) {
        m_running = false;
        m_view.hideProgress();
    }
}

void LoginController::onLoginResult(int result, const std::optional<std::string>& errInfo) {
    m_services.login.clearDelegate();
    done();
    if (result == 0) {
        m_services.navigator.present<RvxRoute>(false);
        return;
    }
    m_services.alerts.showAlert(kLoginFailedTitle, errInfo.value_or(""), kOkButton, {});
}

void LoginController::onLoginNeedPicture(const core::Bytes& picture) {
    // The delegate is not cleared here, unlike in onLoginResult, because the login goes on: the
    // code screen names itself as delegate with its next call.
    done();
    m_services.navigator.push(PicCodeRoute{picture});
}

// --- Picture-code screen

}  // namespace hall
