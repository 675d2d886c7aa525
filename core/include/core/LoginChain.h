#pragma once
// One login, from account and password to a logged-in proxy session: the login library (through
// PLoginHelper), the directory server for the proxy addresses, the proxy connect and the proxy
// login, under an overall time-out, with one result for the screen that started it. After a network
// break the account drives the same object again to reconnect and verify the session.
//
// Main loop only: the library answers there, both channels deliver there and every time-out is a
// timer of that loop tagged with its owner.

#include <bitset>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Account.h"
#include "core/DirServer.h"
#include "core/PloginSdk.h"
#include "core/ProxyServer.h"
#include "core/ServerDelegate.h"
#include "stats/StatInfo.h"

namespace core {

class InterfaceManager;

// Result codes of a login.
inline constexpr int kLoginProxyFailed = 257;
inline constexpr int kLoginChainFailed = 258;
inline constexpr std::uint16_t kProxyLoginCommand = 0x3100;

// The chain's deployment values. The directory host and the last-resort proxy default to
// reserved addresses that lead nowhere; a deployment sets its own.
struct LoginChainSettings {
    std::uint32_t appid = 0x1000B01;
    std::uint32_t sigBitmap = 0x2000;
    std::string directoryHost = "directory.invalid";
    std::uint16_t directoryPort = 8000;
    std::string lastResortProxy = "192.0.2.1";
    std::uint16_t lastResortPort = 8000;
    // The proxy port when the directory gave addresses but no port.
    std::uint16_t defaultProxyPort = 8000;
    std::chrono::milliseconds loginTimeout{20000};
    std::chrono::milliseconds directoryTimeout{5000};
    // A proxy connect that has not completed by then ends as a failure: well inside the login's
    // time-out, so that a proxy slow to accept fails the login it was made for, never a later one.
    std::chrono::milliseconds proxyConnectTimeout{10000};
    std::chrono::milliseconds verifyTimeout{5000};
    int libraryRetries = 3;
};

// The screen that started a login; both callbacks on the main loop.
class RvloginDelegate {
public:
    virtual ~RvloginDelegate() = default;
    virtual void onLoginResult(int result, const std::optional<std::string>& errInfo) = 0;
    virtual void onLoginNeedPicture(const Bytes& picture) = 0;
};

// What the bridge reports to the chain.
class RVPloginDelegate {
public:
    virtual ~RVPloginDelegate() = default;
    virtual void onLoginSuccessToNN(const std::optional<login::MemSig>& st,
                                    const login::PloginUserInfo& user) = 0;
    virtual void onLoginNeedPicture(const Bytes& picture) = 0;
    // replyUnreadable: the login server answered and its answer could not be read.
    virtual void onLoginFailToNN(int result, const std::optional<std::string>& message,
                                 bool replyUnreadable) = 0;
};

// The thin bridge to the login library's client object.
class PLoginHelper final : public PloginCallbackProtocol_v2 {
public:
    PLoginHelper(std::unique_ptr<IPloginSdk> sdk, const LoginChainSettings& settings);
    ~PLoginHelper() override;
    PLoginHelper(const PLoginHelper&) = delete;
    PLoginHelper& operator=(const PLoginHelper&) = delete;

    // A typed password is always sent as a password, whatever its text.
    int login(const std::string& account, const std::string& password, RVPloginDelegate* delegate);
    // The login with the account's remembered password signature; refused at once (16) when the
    // library holds none for the account.
    int loginWithSavedSignature(const std::string& account, RVPloginDelegate* delegate);
    int checkPictureAndLogin(const std::string& code);
    int refreshPictureCode();
    void resetLogin();
    [[nodiscard]] bool canAutoLogin();
    [[nodiscard]] std::optional<std::string> getLastLoginUser();
    void onLogout();

    void loginSuccessSig_v2(const std::string& account, const std::vector<login::MemSig>& sigs,
                            const login::PloginUserInfo& user) override;
    void showPicture_v2(const std::string& account, const Bytes& picture,
                        const std::optional<std::string>& wording) override;
    void loginFailed_v2(const std::string& account, int result, const login::PloginErrInfo& info) override;
    void loginFailedWithMsg_v2(const std::string& account, int result,
                               const std::optional<std::string>& message) override;

private:
    std::unique_ptr<IPloginSdk> m_sdk;
    const LoginChainSettings& m_settings;
    RVPloginDelegate* m_delegate = nullptr;
};

class RvLoginHelper final : public RVPloginDelegate,
                            public LoginDelegate,
                            public DirServerConnectDelegate,
                            public ServerDelegate {
public:
    explicit RvLoginHelper(InterfaceManager& manager);
    ~RvLoginHelper() override;
    RvLoginHelper(const RvLoginHelper&) = delete;
    RvLoginHelper& operator=(const RvLoginHelper&) = delete;

    // The process's chain (the InterfaceManager's).
    [[nodiscard]] static RvLoginHelper& globalLoginHelper();

    // 0 when the library accepted the login (one result follows), else the library's code.
    int login(const std::string& account, const std::string& password, RvloginDelegate* delegate);
    // The start screen's automatic login with the remembered password signature; the same answers
    // as login.
    int loginWithSavedSignature(const std::string& account, RvloginDelegate* delegate);
    int checkPictureAndLogin(const std::string& code, RvloginDelegate* delegate);
    int refreshPictureCode(RvloginDelegate* delegate);
    [[nodiscard]] bool canAutoLogin();
    [[nodiscard]] std::optional<std::string> getLastLoginUser();
    void clearDelegate();
    // The screen that results go to now, or none.
    [[nodiscard]] RvloginDelegate* delegate() const { return m_delegate; }

    // LoginDelegate.
    bool login2proxy() override;
    bool verifyProxyConnection() override;
    void closeProxy() override;
    void onLogout() override;
    void reConnectProxy() override;
    void loginAgain() override;
    [[nodiscard]] bool proxyLoginWaiting() const override;
    void proxyLoginLost() override;

    // RVPloginDelegate.
    void onLoginSuccessToNN(const std::optional<login::MemSig>& st,
                            const login::PloginUserInfo& user) override;
    void onLoginNeedPicture(const Bytes& picture) override;
    void onLoginFailToNN(int result, const std::optional<std::string>& message,
                         bool replyUnreadable) override;

    // DirServerConnectDelegate.
    void onDirServerDidConnected() override;
    void onDirServerDisConnect() override {}

    // ServerDelegate on both channels.
    bool interested(std::uint32_t command) override;
    bool onReceviceData(Message& message) override;

    [[nodiscard]] ProxyServer* proxyServer() { return m_proxyServer.get(); }
    [[nodiscard]] bool hasDirServer() const { return m_dirServer != nullptr; }
    [[nodiscard]] const std::vector<std::string>& ipList() const { return m_ipList; }
    [[nodiscard]] const std::vector<std::uint32_t>& portList() const { return m_portList; }
    [[nodiscard]] stats::LoginStatInfo& loginStat() { return m_loginStat; }
    [[nodiscard]] std::uint32_t uin() const { return m_uin; }

    void onLoginTimeOut();
    void onDirQueryTimeOut();

private:
    // Starts a library login; no password means the remembered signature.
    int start(const std::string& account, const std::optional<std::string>& password,
              RvloginDelegate* delegate);
    int libraryLogin();
    int connectDirServer();
    bool verifyForDirServer();
    bool queryProxyServerIp();
    bool connectProxyServer();
    bool onVerifyST(const Message& message);
    bool onQueryProxyServerIp(const Message& message);
    bool onLoginToRVProxy(const Message& message);
    bool onVerifyProxyConnection(const Message& message);
    // The requests of the chain whose replies change the session: a reply is acted on only while
    // its request waits for it.
    enum class Asked { DirVerify, DirQuery, ProxyLogin, SessionCheck };
    void asked(Asked request);
    // True when the request waited (it waits no longer). A reply nothing waits for is dropped here,
    // with one line until the request is asked again.
    [[nodiscard]] bool answered(Asked request, const Message& message);
    void forgetProxyRequests();
    // A login that ends without its session (failed, timed out, cancelled) leaves no proxy channel
    // behind while logged out: a connect still under way on it would otherwise log the user in
    // after he was told it failed, and would keep the next login from making its own connect.
    void closeProxyWithoutSession();
    void dropDirServer();
    void clearKept();
    // Records the step and, unless it is a success that moves on, reports to the screen.
    void record(int code, const std::string& text);
    // The final result: both time-outs and the directory channel end with it.
    void report(int result, const std::optional<std::string>& text);
    [[nodiscard]] SessionKey sessionKey() const;
    [[nodiscard]] Bytes stBytes() const;

    InterfaceManager& m_manager;
    Account& m_account;
    RvloginDelegate* m_delegate = nullptr;
    std::unique_ptr<PLoginHelper> m_pLoginHelper;
    std::unique_ptr<DirServer> m_dirServer;
    std::unique_ptr<ProxyServer> m_proxyServer;
    std::vector<std::string> m_ipList;
    std::vector<std::uint32_t> m_portList;
    std::optional<login::MemSig> m_stSig;
    std::uint32_t m_uin = 0;
    std::optional<std::string> m_username;
    std::optional<std::string> m_password;
    // The login in progress uses the remembered signature (kept for the retries).
    bool m_savedSignature = false;
    // A login is under way: from its start (or the session's login again after a refused session
    // check) to its one result, unless its screen gives it up first. Logged out, no proxy link is
    // made while none is.
    bool m_loginUnderWay = false;
    int m_retryCnt = 0;
    std::bitset<4> m_waiting;      // by Asked
    std::bitset<4> m_loggedStray;  // by Asked
    stats::LoginStatInfo m_loginStat;
};

}  // namespace core
