#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Account.h"
#include "core/UserInfo.h"

namespace hall {

// What the editors ask of the account service.
class ProfileAccount {
public:
    virtual ~ProfileAccount() = default;
    [[nodiscard]] virtual core::UserInfo& ownUser() = 0;
    virtual void addDelegate(core::AccountDelegate& listener) = 0;
    virtual void removeDelegate(core::AccountDelegate& listener) = 0;
    virtual void modifyAccount(const std::optional<std::string>& name,
                               const std::optional<std::string>& signature) = 0;
    // The login's "ST" signature bytes; empty when there is none.
    [[nodiscard]] virtual std::vector<std::uint8_t> stSignature() const = 0;
};

}  // namespace hall
