/*
 * Adapts the login library to IPloginSdk, whose callbacks name the account a result belongs to,
 * which the library's own do not. Each delegate gets one bridge, kept in a map and handed to the
 * library in its place. A login call stamps its account on the bridge, and the bridge adds that
 * account to each result it forwards. The picture calls reuse the same bridge, so their results
 * carry the account of the login before them.
 */
#include "core/PloginSdkAdapter.h"

#include <map>

#include "login/client/PloginSdk_v2.h"

namespace core {

namespace {

// Hands the library's untagged callbacks to one delegate of the login chain.
class DelegateBridge final : public login::PloginCallbackProtocol_v2 {
public:
    using login::PloginCallbackProtocol_v2::loginFailed_v2;
    using login::PloginCallbackProtocol_v2::loginSuccessSig_v2;
    using login::PloginCallbackProtocol_v2::showPicture_v2;

    explicit DelegateBridge(core::PloginCallbackProtocol_v2& host) : m_host(host) {}

    // The account of the request the results belong to.
    std::string account;

    // Names the kinds of callback this bridge handles; the mask has to stay in step with the
    // overrides below.
    std::uint32_t answers() const override {
        return kLoginSuccess | kLoginFailed | kShowPicture | kShowPictureWording;
    }

    void loginSuccessSig_v2(login::PloginSdk_v2& /*sender*/, const std::vector<login::MemSig>& sigs,
                            const login::PloginUserInfo& baseInfo) override {
        m_host.loginSuccessSig_v2(account, sigs, baseInfo);
    }
    void loginFailed_v2(login::PloginSdk_v2& /*sender*/, int result,
                        const login::PloginErrInfo& info) override {
        m_host.loginFailed_v2(account, result, info);
    }
    void showPicture_v2(login::PloginSdk_v2& /*sender*/, const OptionalBytes& picture) override {
        // A missing picture reaches the host as empty bytes, and this form has no wording to take
        // a reason from.
        m_host.showPicture_v2(account, picture.value_or(Bytes{}), std::nullopt);
    }
    void showPicture_v2(login::PloginSdk_v2& /*sender*/, const OptionalBytes& picture,
                        const login::PloginWordings& wording) override {
        // The reason is optional: without a pic_reason entry the host gets nullopt, while an entry
        // with empty text is still passed on as a string.
        const auto reason = wording.find("pic_reason");
        m_host.showPicture_v2(
            account, picture.value_or(Bytes{}),
            reason == wording.end() ? std::nullopt : std::optional<std::string>(reason->second));
    }

private:
    // Held by reference, so the host must outlive any callback made through this bridge.
    core::PloginCallbackProtocol_v2& m_host;
};

class PloginSdkAdapter final : public IPloginSdk {
public:
    explicit PloginSdkAdapter(std::shared_ptr<login::PloginSdk_v2> sdk) : m_sdk(std::move(sdk)) {}

    void setLogLevel(int level) override { m_sdk->setLogLevel(level); }

    void setLoginDelegate(PloginCallbackProtocol_v2* delegate) override {
        // This must run before m_default is overwritten below, since the old value is what
        // identifies the entry to erase.
        if (delegate == nullptr && m_default) {
            // The chain clears its delegate before it goes: its bridge goes too, so a result still on
            // its way finds no one.
            std::erase_if(m_bridges, [&](const auto& entry) { return entry.second == m_default; });
        }
        // For a null delegate this is null, which releases the adapter's last hold on the old
        // bridge and clears the library's delegate too.
        m_default = bridgeFor(delegate);
        m_sdk->setLoginDelegate(m_default);
    }

    int getUserSigAndBasicInfoByLogin_v2(const std::string& account, std::uint32_t appid,
                                         std::uint32_t sigBitmap, const std::optional<std::string>& password,
                                         int flag, PloginCallbackProtocol_v2* delegate) override {
        const auto bridge = bridgeFor(delegate);
        if (bridge) {
            // Set before the library call, because a callback reads whatever account the bridge
            // holds when it fires.
            bridge->account = account;
        }
        // The default bridge is stamped as well, so results that arrive through it also name this
        // account. When the delegate is the default one, both pointers are the same bridge and
        // this changes nothing.
        if (m_default) {
            m_default->account = account;
        }
        // No password and an empty password stay distinct: nullopt becomes monostate, while an
        // empty string goes through as a string.
        const login::PloginPassword pwd =
            password ? login::PloginPassword(*password) : login::PloginPassword(std::monostate{});
        return m_sdk->getUserSigAndBasicInfoByLogin_v2(account, appid, sigBitmap, pwd, flag, bridge);
    }

    bool hasPasswordSig_v2(const std::string& account) override { return m_sdk->hasPasswordSig_v2(account); }
    std::optional<std::string> lastLoginUser() override { return m_sdk->lastLoginUser(); }
    void clearUserLoginData_v2(const std::string& account) override {
        (void)m_sdk->clearUserLoginData_v2(account);
    }
    void resetLoginProcess_v2() override { (void)m_sdk->resetLoginProcess_v2(); }
    int checkPictureAndLogin_v2(const std::string& code, PloginCallbackProtocol_v2* delegate) override {
        // No account is passed here; the one stamped by the last login call stays on the bridge.
        return m_sdk->checkPictureAndLogin_v2(code, bridgeFor(delegate));
    }
    int refreshPictureData_v2(PloginCallbackProtocol_v2* delegate) override {
        return m_sdk->refreshPictureData_v2(bridgeFor(delegate));
    }

private:
    // None for no delegate. setLoginDelegate's delegate becomes the default one.
    std::shared_ptr<DelegateBridge> bridgeFor(PloginCallbackProtocol_v2* delegate) {
        if (delegate == nullptr) {
            return nullptr;
        }
        // Indexing inserts an empty pointer for a new delegate, which is filled just below. A
        // known delegate gets its old bridge back, with the account still on it.
        auto& bridge = m_bridges[delegate];
        if (!bridge) {
            bridge = std::make_shared<DelegateBridge>(*delegate);
        }
        return bridge;
    }

    std::shared_ptr<login::PloginSdk_v2> m_sdk;
    // Keyed by the delegate's address; the map shares ownership of the default bridge with
    // m_default.
    std::map<PloginCallbackProtocol_v2*, std::shared_ptr<DelegateBridge>> m_bridges;
    std::shared_ptr<DelegateBridge> m_default;
};

}  // namespace

// The sdk must not be null, as the adapter's methods use it without a check.
std::unique_ptr<IPloginSdk> makePloginSdk(std::shared_ptr<login::PloginSdk_v2> sdk) {
    return std::make_unique<PloginSdkAdapter>(std::move(sdk));
}

}  // namespace core
