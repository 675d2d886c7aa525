#pragma once
// The login screen (account and password checks, the login call, the keyboard raise) and the
// picture-code screen. The widgets show what these decide; the headless client drives the same
// controllers over a text view. Main loop only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/LoginChain.h"
#include "hall/login/LoginService.h"
#include "kit/ImageCodec.h"
#include "kit/Screens.h"

namespace hall {

inline constexpr std::size_t kAccountLimit = 11;
inline constexpr std::size_t kPasswordLimit = 16;
inline constexpr long long kSmallestAccount = 10001;
inline constexpr std::size_t kAccountDigitsMin = 5;
inline constexpr std::size_t kAccountDigitsMax = 11;
inline constexpr double kKeyboardRaise = 200;
inline constexpr double kKeyboardRaiseTall = 140;
inline constexpr double kKeyboardSeconds = 0.3;

// The outcome of the login checks: a message to show, or the account text to send.
struct LoginCheck {
    std::optional<std::string> message;
    std::string account;
};

// The account is read as the C library's strtoll reads it; what is sent is that number printed back.
[[nodiscard]] LoginCheck checkLogin(std::string_view account, std::string_view password);

// The text-change rule: a replacement or deletion (rangeLength > 0) is always accepted; an
// insertion only while the field holds fewer characters than its limit.
[[nodiscard]] bool acceptsEdit(std::size_t currentLength, std::size_t rangeLength, std::size_t limit);

// What the login screen's view does for its controller.
class LoginDisplay {
public:
    virtual ~LoginDisplay() = default;
    [[nodiscard]] virtual std::string account() const = 0;
    [[nodiscard]] virtual std::string password() const = 0;
    virtual void setAccount(const std::string& text) = 0;
    virtual void setPassword(const std::string& text) = 0;
    virtual void resignKeyboard() = 0;
    virtual void showProgress() = 0;
    virtual void hideProgress() = 0;
    // Moves the input block (fields, button, logo, field background) by dy points.
    virtual void moveInputBlock(double dy, double seconds) = 0;
};

class LoginController final : public core::RvloginDelegate {
public:
    struct Services {
        LoginService& login;
        kit::Navigator& navigator;
        Alerts& alerts;
    };
    LoginController(Services services, LoginDisplay& view, double screenHeight);
    ~LoginController() override;
    LoginController(const LoginController&) = delete;
    LoginController& operator=(const LoginController&) = delete;

    // The logo's picture; none keeps the screen's own.
    [[nodiscard]] static std::optional<std::string> logoImage(double screenHeight);

    void viewWillAppear();
    // Field edits: whether the edit goes in; the account's changes empty the password.
    [[nodiscard]] bool shouldChangeAccount(std::size_t currentLength, std::size_t rangeLength) const;
    [[nodiscard]] bool shouldChangePassword(std::size_t currentLength, std::size_t rangeLength) const;
    void onAccountDidChange();
    void onReturn() { login(); }
    void clickForget();
    void keyboardWillShow();
    void keyboardWillHide();
    [[nodiscard]] bool inputRaised() const { return m_inputState; }
    void login();
    [[nodiscard]] bool running() const { return m_running; }

    void onLoginResult(int result, const std::optional<std::string>& errInfo) override;
    void onLoginNeedPicture(const core::Bytes& picture) override;

private:
    void done();

    Services m_services;
    LoginDisplay& m_view;
    double m_raise;
    bool m_inputState = false;
    bool m_running = false;
};

inline constexpr const char* kCodeTitle = "验证码";
inline constexpr const char* kCodeFailedTitle = "验证码失败";

}  // namespace hall
