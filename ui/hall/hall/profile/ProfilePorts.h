/*
 * Forwards the editors' account calls to the client's core::Account, turning listener references
 * into pointers. It holds only a reference, so the account must outlive it.
 */
#pragma once
// The profile editors' account over the client's own. Main loop only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Account.h"
#include "hall/profile/ProfileAccount.h"

namespace ports {

class ProfilePorts final : public hall::ProfileAccount {
public:
    explicit ProfilePorts(core::Account& account) : m_account(account) {}
    // The live record, not a copy: an editor's accept writes straight into it.
    [[nodiscard]] core::UserInfo& ownUser() override { return m_account.getUserInfo(); }
    void addDelegate(core::AccountDelegate& listener) override { m_account.addDelegate(&listener); }
    void removeDelegate(core::AccountDelegate& listener) override { m_account.removeDelegate(&listener); }
    // Drops what the call returns; ProfileEditor takes the outcome from OnModifyAccountResult.
    void modifyAccount(const std::optional<std::string>& name,
                       const std::optional<std::string>& signature) override {
        (void)m_account.modifyAccount(name, signature);
    }
    [[nodiscard]] std::vector<std::uint8_t> stSignature() const override;

private:
    core::Account& m_account;
};

}  // namespace ports
