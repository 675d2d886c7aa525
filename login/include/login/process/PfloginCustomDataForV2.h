#pragma once
// What the public login interface remembers about the request running on one login process: appids,
// bitmap, account, the delegate and loop to report to, and its busy flag. Every process owns one and
// gets a fresh one when it is reset.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace platform {
class Loop;
}

namespace login {

class PloginSdkDelegate;

class PfloginCustomDataForV2 {
public:
    static constexpr std::size_t kMaxOtherAppids = 10;
    using QuickLoginDict = std::map<std::string, std::string>;

    std::uint32_t dwLoginAppid() const { return m_dwLoginAppid; }
    void setDwLoginAppid(std::uint32_t appid) { m_dwLoginAppid = appid; }
    std::uint32_t dwLoginOtherNum() const { return m_dwLoginOtherNum; }
    void setDwLoginOtherNum(std::uint32_t count) { m_dwLoginOtherNum = count; }
    std::uint32_t dwLoginBitmap() const { return m_dwLoginBitmap; }
    void setDwLoginBitmap(std::uint32_t bitmap) { m_dwLoginBitmap = bitmap; }
    PloginSdkDelegate* loginDelegate() const { return m_loginDelegate; }
    void setLoginDelegate(PloginSdkDelegate* delegate) { m_loginDelegate = delegate; }
    bool isInProcoess_v2() const { return m_isInProcoess_v2; }
    void setIsInProcoess_v2(bool busy) { m_isInProcoess_v2 = busy; }
    const std::string& loginUserAccount() const { return m_loginUserAccount; }
    // Stored without surrounding white space.
    void setLoginUserAccount(const std::string& account);
    const std::shared_ptr<QuickLoginDict>& quickLoginDict() const { return m_quickLoginDict; }
    void setQuickLoginDict(std::shared_ptr<QuickLoginDict> dict) { m_quickLoginDict = std::move(dict); }
    std::uint8_t cSmsVerifyLoginFlag() const { return m_cSmsVerifyLoginFlag; }
    void setCSmsVerifyLoginFlag(std::uint8_t flag) { m_cSmsVerifyLoginFlag = flag; }

    // The caller's extra appids: the count as given, at most the first 10 (and at most the count)
    // kept.
    void setLoginOtherAppids(std::uint32_t count, std::span<const std::uint32_t> appids);
    std::array<std::uint32_t, kMaxOtherAppids> adwLoginOtherAppid{};
    // The loop the caller called from; results go there. Not held.
    platform::Loop* fromQueue = nullptr;

    [[nodiscard]] std::string description() const;

private:
    std::uint32_t m_dwLoginAppid = 0;
    std::uint32_t m_dwLoginOtherNum = 0;
    std::uint32_t m_dwLoginBitmap = 0;
    PloginSdkDelegate* m_loginDelegate = nullptr;
    bool m_isInProcoess_v2 = false;
    std::string m_loginUserAccount;
    std::shared_ptr<QuickLoginDict> m_quickLoginDict;
    std::uint8_t m_cSmsVerifyLoginFlag = 0;
};

}  // namespace login
