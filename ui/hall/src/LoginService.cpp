/*
 * Forwards login requests to the login helper, and launch flags to the stored user defaults. The
 * login calls return the helper's own code and pass the delegate along with each request. The
 * helper reports one current delegate, so a screen that goes away should use releaseDelegate
 * rather than clearDelegate, which drops whichever is set.
 */
#include "hall/LoginService.h"

#include "platform/UserDefaults.h"

namespace hall {

int ChainLoginService::login(const std::string& account, const std::string& password,
                             core::RvloginDelegate* delegate) {
    return m_helper.login(account, password, delegate);
}

int ChainLoginService::loginWithSavedSignature(const std::string& account, core::RvloginDelegate* delegate) {
    return m_helper.loginWithSavedSignature(account, delegate);
}

int ChainLoginService::checkPictureAndLogin(const std::string& code, core::RvloginDelegate* delegate) {
    return m_helper.checkPictureAndLogin(code, delegate);
}

int ChainLoginService::refreshPictureCode(core::RvloginDelegate* delegate) {
    return m_helper.refreshPictureCode(delegate);
}

bool ChainLoginService::canAutoLogin() {
    return m_helper.canAutoLogin();
}

std::optional<std::string> ChainLoginService::getLastLoginUser() {
    return m_helper.getLastLoginUser();
}

void ChainLoginService::clearDelegate() {
    m_helper.clearDelegate();
}

// If another screen has become the delegate since, the pointers differ and its registration stays;
// null is ignored.
void ChainLoginService::releaseDelegate(core::RvloginDelegate* delegate) {
    if (delegate != nullptr && m_helper.delegate() == delegate) {
        m_helper.clearDelegate();
    }
}

bool UserDefaultsLaunch::boolean(std::string_view key) const {
    return m_defaults.boolean(key);
}

void UserDefaultsLaunch::setBoolean(const std::string& key, bool value) {
    // A flag that cannot be written is logged by the defaults; the launch goes on.
    (void)m_defaults.set(key, platform::PlistValue(value));
}

}  // namespace hall
