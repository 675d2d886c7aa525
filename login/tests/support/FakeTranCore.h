/*
 * Answers the transfer client's questions from plain public tables, with no logic beyond lookup. A
 * test files a signature under the decimal uin, and a name reaches it through the names table,
 * which gives that uin.
 */
#pragma once
// The core client as the transfer client and the process report see it: tables a test fills.

#include <map>
#include <optional>
#include <string>

#include "login/transfer/PloginTranCore.h"

namespace login::testing {

class FakeTranCore final : public PloginTranCore {
public:
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> names;
    SigDictionary sigs;
    std::uint32_t time = 0x5E0F0A0B;
    std::map<std::string, PloginUserInfo, std::less<>> users;

    bool isNameAccount(std::string_view account) const override {
        // Anything but digits is a name, and so is the empty account: "10001" gives false, "alice"
        // true.
        return account.empty() || account.find_first_not_of("0123456789") != std::string_view::npos;
    }
    std::optional<std::string> sdkNameDictionary(std::string_view name) const override {
        const auto it = names.find(name);
        return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    const SigDictionary& sdkSigDictionary() const override { return sigs; }
    std::uint32_t serverTime() const override { return time; }
    std::optional<PloginUserInfo> getBasicUserInfo(std::string_view account) const override {
        const auto it = users.find(account);
        return it == users.end() ? std::nullopt : std::optional<PloginUserInfo>(it->second);
    }

    void addSt(std::uint32_t uin, std::uint32_t appid, std::vector<std::uint8_t> sig,
               std::vector<std::uint8_t> key) {
        MemSig st;
        st.sigName = "ST";
        st.dwAppid = appid;
        st.sig = std::move(sig);
        st.sigKey = std::move(key);
        // Creates the account's entry on first use.
        sigs[std::to_string(uin)].setSig(st);
    }
};

}  // namespace login::testing
