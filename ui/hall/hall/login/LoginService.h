#pragma once
// What the start, login and picture-code screens use besides the navigator: the login chain, the
// launch flag in the user defaults and one-button alerts that answer when closed. Each is an
// interface with one fake in the tests. Main loop only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/LoginChain.h"

namespace platform {
class UserDefaults;
}

namespace hall {

// The login chain as the screens drive it; answers come through the delegate on the main loop.
class LoginService {
public:
    virtual ~LoginService() = default;
    // 0 when the login started (one answer follows), else the library's code and no answer.
    virtual int login(const std::string& account, const std::string& password,
                      core::RvloginDelegate* delegate) = 0;
    virtual int loginWithSavedSignature(const std::string& account, core::RvloginDelegate* delegate) = 0;
    virtual int checkPictureAndLogin(const std::string& code, core::RvloginDelegate* delegate) = 0;
    virtual int refreshPictureCode(core::RvloginDelegate* delegate) = 0;
    [[nodiscard]] virtual bool canAutoLogin() = 0;
    [[nodiscard]] virtual std::optional<std::string> getLastLoginUser() = 0;
    // Forgets the delegate and resets the library's login.
    virtual void clearDelegate() = 0;
    // For a screen that goes away: clears the delegate only while it is that screen.
    virtual void releaseDelegate(core::RvloginDelegate* delegate) = 0;
};

// Boolean user defaults.
class LaunchDefaults {
public:
    virtual ~LaunchDefaults() = default;
    [[nodiscard]] virtual bool boolean(std::string_view key) const = 0;
    // Stored and written out at once.
    virtual void setBoolean(const std::string& key, bool value) = 0;
};

class UserDefaultsLaunch final : public LaunchDefaults {
public:
    explicit UserDefaultsLaunch(platform::UserDefaults& defaults) : m_defaults(defaults) {}
    [[nodiscard]] bool boolean(std::string_view key) const override;
    void setBoolean(const std::string& key, bool value) override;

private:
    platform::UserDefaults& m_defaults;
};

// One-button alerts; onButton (may be empty) runs once the button closed the alert.
class Alerts {
public:
    virtual ~Alerts() = default;
    virtual void showAlert(const std::string& title, const std::string& message, const std::string& button,
                           std::function<void()> onButton) = 0;
};

}  // namespace hall
