#pragma once
// What the public login interface remembers about the request running on one login process: appids,
// bitmap, account, the delegate and loop to report to, and its busy flag. Every process owns one and
// gets a fresh one when it is reset.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace platform {
class LoopHandle;
}

namespace login {

class PloginCallbackProtocol_v2;

// The receiver of one tag's results. Written on the run queue and read by a delivery when it runs on
// the caller's loop, so it is locked; the receiver is not held, and one gone by then gets nothing.
class PloginDelegateSlot {
public:
    [[nodiscard]] std::shared_ptr<PloginCallbackProtocol_v2> lock() const {
        std::lock_guard guard(m_mutex);
        return m_delegate.lock();
    }
    void set(std::weak_ptr<PloginCallbackProtocol_v2> delegate) {
        std::lock_guard guard(m_mutex);
        m_delegate = std::move(delegate);
    }

private:
    mutable std::mutex m_mutex;
    std::weak_ptr<PloginCallbackProtocol_v2> m_delegate;  // guarded by m_mutex
};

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
    [[nodiscard]] std::shared_ptr<PloginCallbackProtocol_v2> loginDelegate() const {
        return m_loginDelegate->lock();
    }
    void setLoginDelegate(std::weak_ptr<PloginCallbackProtocol_v2> delegate) {
        m_loginDelegate->set(std::move(delegate));
    }
    // What a delivery keeps to find the delegate as set when it runs.
    [[nodiscard]] const std::shared_ptr<PloginDelegateSlot>& loginDelegateSlot() const {
        return m_loginDelegate;
    }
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
    // The loop the caller called from; results go there. A handle, so a loop gone before the result
    // drops it.
    std::shared_ptr<platform::LoopHandle> fromQueue;

    [[nodiscard]] std::string description() const;

private:
    std::uint32_t m_dwLoginAppid = 0;
    std::uint32_t m_dwLoginOtherNum = 0;
    std::uint32_t m_dwLoginBitmap = 0;
    std::shared_ptr<PloginDelegateSlot> m_loginDelegate = std::make_shared<PloginDelegateSlot>();
    bool m_isInProcoess_v2 = false;
    std::string m_loginUserAccount;
    std::shared_ptr<QuickLoginDict> m_quickLoginDict;
    std::uint8_t m_cSmsVerifyLoginFlag = 0;
};

}  // namespace login
