/*
 * Passes the login screens' calls straight on to the core's login helper and returns its answers
 * unchanged. The current delegate is held by the helper, not here, so releasing one means asking
 * the helper which it has.
 */
#include "hall/login/LoginPorts.h"

namespace ports {

int LoginPorts::login(const std::string& account, const std::string& password,
                      core::RvloginDelegate* delegate) {
    return m_helper.login(account, password, delegate);
}

int LoginPorts::loginWithSavedSignature(const std::string& account, core::RvloginDelegate* delegate) {
    return m_helper.loginWithSavedSignature(account, delegate);
}

int LoginPorts::checkPictureAndLogin(const std::string& code, core::RvloginDelegate* delegate) {
    return m_helper.checkPictureAndLogin(code, delegate);
}

int LoginPorts::refreshPictureCode(core::RvloginDelegate* delegate) {
    return m_helper.refreshPictureCode(delegate);
}

bool LoginPorts::canAutoLogin() {
    return m_helper.canAutoLogin();
}

std::optional<std::string> LoginPorts::getLastLoginUser() {
    return m_helper.getLastLoginUser();
}

void LoginPorts::clearDelegate() {
    m_helper.clearDelegate();
}

// If screen B has logged in since screen A did, A's release finds B's delegate and changes
// nothing. The null test matters because a null argument would otherwise match a helper without a
// delegate and clear it.
void LoginPorts::releaseDelegate(core::RvloginDelegate* delegate) {
    if (delegate != nullptr && m_helper.delegate() == delegate) {
        m_helper.clearDelegate();
    }
}

}  // namespace ports
