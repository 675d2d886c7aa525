#pragma once
// What the transfer client and the process report need of the core client: the account tables and
// the server time. The core client implements it; tests use a double.
//
// Owner: the library's run queue; every call is made there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "login/MemSig.h"
#include "login/PloginUserInfo.h"

namespace login {

class PloginTranCore {
public:
    virtual ~PloginTranCore() = default;

    // True when the text is an account name rather than a uin.
    [[nodiscard]] virtual bool isNameAccount(std::string_view account) const = 0;
    // The name-to-uin table: the uin (decimal text) of an account name; nothing without an entry.
    [[nodiscard]] virtual std::optional<std::string> sdkNameDictionary(std::string_view name) const = 0;
    // The signature table: keyed by the uin as decimal text.
    [[nodiscard]] virtual const SigDictionary& sdkSigDictionary() const = 0;
    // Local time plus the difference learnt from the last login reply, in seconds.
    [[nodiscard]] virtual std::uint32_t serverTime() const = 0;
    // The stored user record of the account (uin text or name); nothing when there is none.
    [[nodiscard]] virtual std::optional<PloginUserInfo> getBasicUserInfo(std::string_view account) const = 0;
};

}  // namespace login
