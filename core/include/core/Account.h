#pragma once
// The session of the logged-in user: the session state, the own user record and the login
// signature; what lives for one login (made at login success, dropped at logout); the proxy's
// connection events, with the choice between a fresh proxy login, a session verify or a reported
// break-down; the mobile-network question; the voice mute flag; and the account and push requests
// with their replies.
//
// Owned by the InterfaceManager and used on the main loop; connection events that arrive on the
// proxy's loop are re-posted to it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ChannelDelegate.h"
#include "core/ProtocolDelegate.h"
#include "core/ServerDelegate.h"
#include "core/SessionObjects.h"
#include "core/UserInfo.h"
#include "login/MemSig.h"
#include "platform/Liveness.h"

namespace core {

class AnchorService;
class InterfaceManager;
class TicketService;

inline constexpr int kSessionLoggedOut = 0;
inline constexpr int kSessionLoggedIn = 1;
inline constexpr int kSessionInRoom = 2;

inline constexpr const char* kExitRoomWithReconnectFail = "ExitRoomWithReconnectFail";
// Told at once on the main loop each time a login made the session's services (the room list, the
// anchor and ticket services): at a sign-in, and at the fresh proxy login after a failed session
// check, which makes them anew. Whoever listens to the services listens to these from then on.
inline constexpr const char* kSessionServicesMade = "SessionServicesMade";

// Links in a row that broke before the session they restored stood, after which a join or set-up
// still asked on them is given up (GiveUp::repeatedBreaks).
inline constexpr int kBreaksBeforeGivingUp = 4;

// Commands of the account session.
inline constexpr std::uint16_t kProfileCommand = 379;
inline constexpr std::uint16_t kAccountServiceCommand = 593;
inline constexpr std::uint16_t kProxyCommand = 12545;
inline constexpr std::uint16_t kProxyBroadcastCommand = 12546;
inline constexpr std::uint16_t kPushCommand = 12803;
inline constexpr std::uint16_t kDirectoryQueryCommand = 12804;

// The users of a profile reply (379/4) in reply order; nothing for a non-zero result or a head cut
// short. A user cut short ends the list.
[[nodiscard]] std::optional<std::vector<UserInfo>> parseProfileReply(
    const std::vector<std::uint8_t>& payload);

// Listener of the account replies; every callback optional.
class AccountDelegate {
public:
    virtual ~AccountDelegate() = default;
    virtual void OnBatchOtherInfoResult(const std::vector<UserInfo>& /*users*/) {}
    virtual void onCreateAccount(int /*result*/, const std::vector<std::string>& /*names*/) {}
    virtual void OnQueryAccount(int /*result*/, const UserInfo& /*own*/) {}
    virtual void OnBatchQueryAccountResult(const std::vector<UserInfo>& /*users*/) {}
    virtual void OnModifyAccountResult(int /*result*/) {}
    virtual void onQueryPushStatus(int /*result*/, std::uint32_t /*anchorUin*/, std::uint32_t /*msgid*/) {}
    virtual void onKickByProxy(int /*code*/) {}
};

// What the account asks of the login chain.
class LoginDelegate {
public:
    virtual ~LoginDelegate() = default;
    virtual bool login2proxy() = 0;
    virtual bool verifyProxyConnection() = 0;
    virtual void closeProxy() = 0;
    virtual void onLogout() = 0;
    virtual void reConnectProxy() = 0;
    // The session's check was refused: it logs in again with its kept signature, a login with no
    // screen that stands until its one result as any other.
    virtual void loginAgain() = 0;
    // A proxy login went out and waits for its answer.
    [[nodiscard]] virtual bool proxyLoginWaiting() const = 0;
    // The link the proxy login waited on broke and no new one can be made now (the network is
    // gone): the login ends with its failure at once.
    virtual void proxyLoginLost() = 0;
};

class Account final : public ServerDelegate, public ConnectionDelegate, public ChannelAsker {
public:
    explicit Account(InterfaceManager& manager);
    ~Account() override;
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    // Session.
    void onLoginSuccess();
    // No while logged out.
    bool logout();
    void onLogout();
    void closeProxy();
    // Closes at once the channel a logout keeps open for its notice; nothing when none is.
    void closePendingProxy();
    void onJoinRoomSuccess(std::uint32_t mainRoomId, std::uint32_t subRoomId);
    void onExitRoom();

    [[nodiscard]] int getSessionState() const { return m_sessionstate; }
    [[nodiscard]] UserInfo& getUserInfo() { return m_accountInfo; }
    [[nodiscard]] UserInfo& accountInfo() { return m_accountInfo; }
    [[nodiscard]] const std::optional<login::MemSig>& getStSig() const { return m_stSig; }
    void setSTSig(const std::optional<login::MemSig>& sig) { m_stSig = sig; }

    // Not owned; a listener already listed is not added again.
    void addDelegate(AccountDelegate* delegate);
    void removeDelegate(AccountDelegate* delegate);
    [[nodiscard]] std::size_t delegateCount() const { return m_delegates.size(); }

    void setVOiceMuteFlag(bool flag);
    [[nodiscard]] bool voice_mute_flag() const { return m_voiceMuteFlag; }
    void setHellotime(int seconds) { m_hellotime = seconds; }
    [[nodiscard]] int hellotime() const { return m_hellotime; }
    // The login's services; none while logged out.
    [[nodiscard]] AnchorService* anchorService() { return m_anchorService.get(); }
    [[nodiscard]] TicketService* ticketService() { return m_ticketService.get(); }
    // Not owned.
    void setChannelDelegate(ChannelDelegate* delegate) { m_channelDelegate = delegate; }
    // Clears the channel delegate only while it is that one.
    void clearChannelDelegate(const ChannelDelegate* delegate) {
        if (m_channelDelegate == delegate) {
            m_channelDelegate = nullptr;
        }
    }
    void setLoginDelegate(LoginDelegate* delegate) { m_loginDelegate = delegate; }
    void setProxyServer(ProxyServer* proxy) { m_proxyServer = proxy; }

    // Network and reconnection.
    void didConnectToHost(const std::string& host, std::uint16_t port) override;
    void willDisconnectWithError(platform::NetError /*error*/) override {}
    void onSocketDidDisconnect() override;
    void onSocketError(std::int32_t code) override;
    void onNetworkChanged(int status);
    void onReconnectProxySuccess();
    void onReconnectProxyFail();
    void onReconnectProxyTimeout();
    void askSupportWWAN(int channels);
    void onDenied() override;
    void onContinue() override;
    void onChannelRestore();
    void onChannelBreakDown(int code);
    // How the last-resort proxy address can be reached: 0 not, 1 mobile network, 2 Wi-Fi.
    [[nodiscard]] int getNetworkStatus() const;
    bool checkNeedReconnect();
    [[nodiscard]] int networkStatus() const { return m_networkStatus; }
    [[nodiscard]] int waitingChannels() const { return m_waitingChannels; }
    // For the end of the application: a link that waits its pause to be made again is tried now,
    // and after a refusal again after the shortest pause. Nothing while no attempt waits.
    void reconnectNow();
    // Armed by the login chain when it sends the session verify.
    void startReconnectProxyTimer();
    void cancelReconnectProxyTimer();

    // Requests; each answers yes once the frame is handed to the proxy channel.
    bool batchQueryOtherUserInfo(const std::vector<std::uint32_t>& uins);
    bool createAccount(std::uint32_t sex, const std::string& name, std::uint64_t logoTimestamp);
    bool queryAccount(std::uint64_t uin);
    bool batchQueryUserInfo(const std::vector<std::uint64_t>& uins);
    bool modifyAccount(const std::optional<std::string>& name, const std::optional<std::string>& signature);
    // A token shorter than 32 bytes is not sent.
    bool updateToken(std::span<const std::uint8_t> token);
    bool reportIllContent();
    bool queryPushMsg(std::int32_t msgid);
    [[nodiscard]] static std::optional<std::string> getDescriptionForIMCode(int code);

    // Replies.
    bool interested(std::uint32_t command) override;
    bool onReceviceData(Message& message) override;

private:
    enum class TearDown { Logout, FailedVerify };
    void tearDown(TearDown kind);
    void onConnected();
    void doSocketError();
    void doProxyDisconnect();
    void doConnectProxy();
    // The next reconnect attempt. After a link broke: at once, unless links broke before in a row
    // without their session standing, then after a pause that grows with each such break. Each
    // further attempt without a connection in between: after a pause that doubles up to a bound.
    void scheduleReconnect();
    void attemptReconnect();
    // Counts a break of a link that stood; at kBreaksBeforeGivingUp, whoever waits for a join or
    // set-up still asked is told.
    void noteBreak();
    [[nodiscard]] std::chrono::milliseconds breakPause(int breaks);
    // A session (restored or logged in anew) counts as standing once its link outlived this timer.
    void startSessionStoodTimer();
    void doAsk();
    [[nodiscard]] ProxyServer* channel() const;
    bool send(std::span<const std::uint8_t> payload, std::uint16_t command, std::uint8_t subcmd);

    void onReceviceUserProfileResult(const Message& message);
    void onReceviceIMResult(const Message& message);
    void onReceviceProxyBroadcast(const Message& message);
    void onRecevicePushStatusResult(const Message& message);
    void notify(const std::function<void(AccountDelegate&)>& call);

    InterfaceManager& m_manager;
    int m_sessionstate = kSessionLoggedOut;
    std::optional<login::MemSig> m_stSig;
    UserInfo m_accountInfo;
    std::vector<AccountDelegate*> m_delegates;
    ChannelDelegate* m_channelDelegate = nullptr;
    LoginDelegate* m_loginDelegate = nullptr;
    ProxyServer* m_proxyServer = nullptr;
    int m_networkStatus = 0;
    // Reconnect attempts since the last connection stood.
    int m_reconnectAttempts = 0;
    // A connection stood since the last break was counted.
    bool m_linkStood = false;
    // Links in a row that broke before their session stood (this break included).
    int m_breaks = 0;
    bool m_gaveUpOnBreaks = false;
    int m_waitingChannels = 0;
    bool m_voiceMuteFlag = false;
    int m_hellotime = 0;
    std::unique_ptr<TicketService> m_ticketService;
    std::unique_ptr<AnchorService> m_anchorService;
    platform::Liveness m_liveness;
};

}  // namespace core
