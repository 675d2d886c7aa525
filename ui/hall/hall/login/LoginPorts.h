/*
 * Adapts the core's login helper to the interface the login screens use, so that they never name
 * the helper. It holds no login state: account, code and delegate go through to the helper in the
 * same call.
 */
#pragma once
// The login screens' chain over the core's login helper. Main loop only.

#include <optional>
#include <string>

#include "core/LoginChain.h"
#include "hall/login/LoginService.h"

namespace ports {

class LoginPorts final : public hall::LoginService {
public:
    explicit LoginPorts(core::RvLoginHelper& helper) : m_helper(helper) {}
    int login(const std::string& account, const std::string& password,
              core::RvloginDelegate* delegate) override;
    int loginWithSavedSignature(const std::string& account, core::RvloginDelegate* delegate) override;
    int checkPictureAndLogin(const std::string& code, core::RvloginDelegate* delegate) override;
    int refreshPictureCode(core::RvloginDelegate* delegate) override;
    [[nodiscard]] bool canAutoLogin() override;
    [[nodiscard]] std::optional<std::string> getLastLoginUser() override;
    void clearDelegate() override;
    void releaseDelegate(core::RvloginDelegate* delegate) override;

private:
    // Not owned: the helper has to outlive this object, since a call here uses it unchecked.
    core::RvLoginHelper& m_helper;
};

}  // namespace ports
