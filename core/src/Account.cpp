#include "core/Account.h"
#include "core/RoomWireIds.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/AnchorService.h"
#include "core/InterfaceManager.h"
#include "core/LoginChain.h"
#include "pb/PbSerialize.h"
#include "pb/rvxproxy.pb.h"
#include "stats/RVDva.h"

namespace core {

namespace {

constexpr const char* kCloseProxyTimer = "closeProxy";
constexpr const char* kReconnectTimer = "onReconnectProxyTimeout";
constexpr const char* kReconnectAttemptTimer = "reconnectAttempt";
constexpr const char* kSessionStoodTimer = "sessionStood";
// A refused connect comes back at once: without a pause a client whose proxy is down would try
// again in a tight loop.
constexpr std::chrono::milliseconds kReconnectPauseFirst{250};
constexpr std::chrono::milliseconds kReconnectPauseMax{2000};
// A link that breaks again before its session stood, for whatever reason the proxy drops it, would
// otherwise be made again at once, forever: from the second such break on, the next link waits a
// pause that doubles up to a bound, less up to a quarter at random so that many clients dropped
// together do not come back together. The bound keeps a link that breaks at once to about a dozen
// a minute, and is short enough that a user in a voice room whose link works again after a spell
// of breaks waits seconds, not half a minute.
constexpr std::chrono::milliseconds kBreakPauseFirst{1000};
constexpr std::chrono::milliseconds kBreakPauseMax{5000};
// Longer than the session check's and the join's time-outs: a link that stood this long after its
// session came back carried what was asked on it.
constexpr std::chrono::milliseconds kSessionStandsAfter{10000};
constexpr std::chrono::milliseconds kCloseProxyDelay{500};

}  // namespace

Account::Account(InterfaceManager& manager) : m_manager(manager) {}

Account::~Account() {
    // Connection events re-posted from the proxy's loop may still be queued on the main loop.
    m_liveness.end();
    m_manager.environment().mainLoop.cancelTimers(this);
    if (m_proxyServer != nullptr) {
        m_proxyServer->unregistDelegate(this);
    }
}

ProxyServer* Account::channel() const {
    return m_manager.proxyServer();
}

void Account::addDelegate(AccountDelegate* delegate) {
    if (delegate != nullptr &&
        std::find(m_delegates.begin(), m_delegates.end(), delegate) == m_delegates.end()) {
        m_delegates.push_back(delegate);
    }
}

void Account::removeDelegate(AccountDelegate* delegate) {
    m_delegates.erase(std::remove(m_delegates.begin(), m_delegates.end(), delegate), m_delegates.end());
}

void Account::notify(const std::function<void(AccountDelegate&)>& call) {
    // A listener may remove itself from inside its callback.
    const auto listeners = m_delegates;
    for (auto* listener : listeners) {
        if (std::find(m_delegates.begin(), m_delegates.end(), listener) != m_delegates.end()) {
            call(*listener);
        }
    }
}

// --- Session

void Account::onLoginSuccess() {
    auto& env = m_manager.environment();
    m_sessionstate = kSessionLoggedIn;
    ProxyServer* proxy = channel();
    if (proxy != nullptr) {
        proxy->registDelegate(this);
    }
    m_manager.setModelManager(std::make_unique<ModelManager>(env.documents, m_accountInfo.uin));
    if (proxy != nullptr) {
        m_anchorService = env.factory.makeAnchorService(*proxy, *this);
        if (m_anchorService) {
            m_anchorService->attachServer();
        }
        m_ticketService = env.factory.makeTicketService(*proxy, *this);
        if (m_ticketService) {
            m_ticketService->attachServer();
        }
    }
    const std::string account = std::to_string(static_cast<std::int32_t>(m_accountInfo.uin));
    m_manager.setUserConfig(std::make_unique<UserConfig>(env.documents, account));
    const auto mute = m_manager.userConfig()->getValue("voice_mute_flag");
    const std::string* muteText = mute ? mute->as<std::string>() : nullptr;
    m_voiceMuteFlag = muteText != nullptr && *muteText != "no";
    m_manager.setDatebase(std::make_unique<DatabaseHelper>(env.documents, account));
    m_manager.setRoomList(env.factory.makeRoomList(m_manager));
    // Before anything is asked of the new services, so that no answer finds its listeners missing.
    env.notifications.postNow(kSessionServicesMade);
    if (proxy != nullptr) {
        proxy->startHello(m_hellotime);
    }
    startSessionStoodTimer();
    m_manager.dva().reportNN(m_accountInfo.uin);
    m_manager.dva().trackCustomKeyValueEventEnd(
        "登陆时长", stats::IDva::Properties{{"uid", stats::eventUid(m_accountInfo.uin)}});
    env.lifecycle.registerForRemoteNotifications(platform::kRemoteNotificationBadge |
                                                 platform::kRemoteNotificationSound |
                                                 platform::kRemoteNotificationAlert);
}

bool Account::logout() {
    if (m_sessionstate < kSessionLoggedIn) {
        return false;
    }
    // Leaving a room first lets the room close its voice and video and tell the server.
    if (m_sessionstate == kSessionInRoom && m_manager.roomList() != nullptr) {
        m_manager.roomList()->exitMainRoom();
    }
    m_sessionstate = kSessionLoggedOut;
    phonesvr_protos::SLogoutReq request;
    request.set_uin(m_accountInfo.uin);
    Bytes payload;
    if (pb::serialize(request, payload) == pb::SerializeStatus::Ok) {
        (void)send(payload, kProxyCommand, 2);
    }
    onLogout();
    auto& loop = m_manager.environment().mainLoop;
    loop.cancelTimers(this, kCloseProxyTimer);
    loop.startTimer(kCloseProxyDelay, [this] { closeProxy(); }, {this, kCloseProxyTimer});
    return true;
}

void Account::onLogout() {
    tearDown(TearDown::Logout);
}

void Account::tearDown(TearDown kind) {
    // A failed session verify is no logout: the library keeps the remembered login and the
    // screens keep listening for the session that the new proxy login rebuilds.
    if (kind == TearDown::Logout) {
        if (m_loginDelegate != nullptr) {
            m_loginDelegate->onLogout();
        }
    }
    if (m_ticketService) {
        m_ticketService->unattachServer();
        m_ticketService.reset();
    }
    if (m_anchorService) {
        m_anchorService->unattachServer();
        m_anchorService.reset();
    }
    if (kind == TearDown::Logout) {
        // The next session's breaks are its own.
        m_manager.environment().mainLoop.cancelTimers(this, kSessionStoodTimer);
        m_breaks = 0;
        m_gaveUpOnBreaks = false;
        m_delegates.clear();
        // The next account must not start from this one's name, signature, ticket count or head.
        m_accountInfo = UserInfo{};
        m_stSig.reset();
    }
    if (m_manager.roomList() != nullptr) {
        m_manager.roomList()->onLogout();
    }
    m_manager.setRoomList(nullptr);
    if (ProxyServer* proxy = channel()) {
        proxy->forgetAwaited();
    }
    m_manager.setDatebase(nullptr);
    m_manager.setUserConfig(nullptr);
    m_sessionstate = kSessionLoggedOut;
}

void Account::closePendingProxy() {
    auto& loop = m_manager.environment().mainLoop;
    if (loop.cancelTimers(this, kCloseProxyTimer) > 0) {
        closeProxy();
    }
}

void Account::closeProxy() {
    if (m_proxyServer == nullptr) {
        return;
    }
    m_proxyServer->unregistDelegate(this);
    m_proxyServer->setConnectionDelegate(nullptr);
    m_proxyServer = nullptr;
    if (m_loginDelegate != nullptr) {
        m_loginDelegate->closeProxy();
    }
}

void Account::onJoinRoomSuccess(std::uint32_t mainRoomId, std::uint32_t subRoomId) {
    if (m_sessionstate == kSessionInRoom && m_manager.room() != nullptr) {
        m_manager.room()->reset();
        m_manager.room()->setSubRoomId(subRoomId);
        return;
    }
    m_sessionstate = kSessionInRoom;
    if (IRoom* room = m_manager.roomSessions().openRoom(mainRoomId, subRoomId)) {
        room->attach();
    }
}

void Account::onExitRoom() {
    if (IRoom* room = m_manager.room()) {
        m_manager.dva().notifyEnterRoomEnd(static_cast<int>(room->getMainRoomId()),
                                           static_cast<int>(room->getSubRoomId()), room->mode());
        m_manager.dva().notifyRoomTypeEnd(room->micMode());
        room->unattch();
    }
    m_manager.roomSessions().closeRoom();
    m_sessionstate = kSessionLoggedIn;
}

void Account::setVOiceMuteFlag(bool flag) {
    m_voiceMuteFlag = flag;
    if (UserConfig* config = m_manager.userConfig()) {
        config->setValue(platform::PlistValue{std::string(flag ? "yes" : "no")}, "voice_mute_flag");
    }
}

// --- Connection events (on the proxy's loop; each re-posted to the main loop)

void Account::didConnectToHost(const std::string& host, std::uint16_t port) {
    auto& defaults = m_manager.environment().defaults;
    (void)defaults.set("proxy_host", platform::PlistValue{host});
    (void)defaults.set("proxy_port", platform::PlistValue{static_cast<std::int64_t>(port)});
    m_liveness.post(m_manager.environment().mainLoop, [this] { onConnected(); });
}

void Account::onConnected() {
    // The link stands: an attempt still pending from the same break has nothing left to do.
    m_reconnectAttempts = 0;
    m_linkStood = true;
    m_manager.environment().mainLoop.cancelTimers(this, kReconnectAttemptTimer);
    m_proxyServer = channel();
    if (m_proxyServer != nullptr) {
        m_proxyServer->registDelegate(this);
    }
    m_networkStatus = getNetworkStatus();
    if (m_loginDelegate == nullptr) {
        return;
    }
    if (m_sessionstate < kSessionLoggedIn) {
        (void)m_loginDelegate->login2proxy();
    } else {
        (void)m_loginDelegate->verifyProxyConnection();
    }
}

void Account::onSocketError(std::int32_t code) {
    if (code == 1) {
        m_liveness.post(m_manager.environment().mainLoop, [this] { doSocketError(); });
    }
}

void Account::doSocketError() {
    if (checkNeedReconnect()) {
        scheduleReconnect();
    } else {
        onChannelBreakDown(kChannelNetworkLost);
    }
}

void Account::onSocketDidDisconnect() {
    m_liveness.post(m_manager.environment().mainLoop, [this] { doProxyDisconnect(); });
}

void Account::doProxyDisconnect() {
    if (m_sessionstate == kSessionLoggedOut) {
        // A proxy login whose link broke under it is no lost cause: asked again on the next link,
        // made as after any break, within the same pauses; the login's own time-out still bounds
        // it. Only a network that is gone ends it at once, as the user must then be told.
        if (m_loginDelegate != nullptr && m_loginDelegate->proxyLoginWaiting()) {
            if (checkNeedReconnect()) {
                scheduleReconnect();
            } else {
                m_loginDelegate->proxyLoginLost();
            }
        }
        return;
    }
    m_manager.exitVideoServer(3);
    m_manager.exitVoiceServer();
    if (checkNeedReconnect()) {
        scheduleReconnect();
    } else {
        onChannelBreakDown(kChannelNetworkLost);
    }
}

void Account::scheduleReconnect() {
    auto& loop = m_manager.environment().mainLoop;
    if (std::exchange(m_linkStood, false)) {
        noteBreak();
    }
    if (loop.hasTimer(this, kReconnectAttemptTimer)) {
        // A send that failed meanwhile changes nothing: the attempt already waits its pause.
        return;
    }
    std::chrono::milliseconds pause{0};
    if (m_reconnectAttempts++ == 0) {
        pause = m_breaks <= 1 ? std::chrono::milliseconds{0} : breakPause(m_breaks);
    } else {
        pause = kReconnectPauseFirst;
        for (int i = 2; i < m_reconnectAttempts && pause < kReconnectPauseMax; ++i) {
            pause *= 2;
        }
        pause = std::min(pause, kReconnectPauseMax);
    }
    // Whoever shows the link hears that it is down and when it is tried again.
    if (m_channelDelegate != nullptr) {
        m_channelDelegate->channelDown(pause);
    }
    if (pause.count() == 0) {
        m_liveness.post(loop, [this] { doConnectProxy(); });
    } else {
        loop.startTimer(pause, [this] { attemptReconnect(); }, {this, kReconnectAttemptTimer});
    }
}

void Account::attemptReconnect() {
    if (m_sessionstate != kSessionLoggedOut ||
        (m_loginDelegate != nullptr && m_loginDelegate->proxyLoginWaiting())) {
        doConnectProxy();
    }
}

void Account::reconnectNow() {
    if (m_manager.environment().mainLoop.cancelTimers(this, kReconnectAttemptTimer) == 0) {
        return;
    }
    m_reconnectAttempts = 1;
    attemptReconnect();
}

std::chrono::milliseconds Account::breakPause(int breaks) {
    auto pause = kBreakPauseFirst;
    for (int i = 2; i < breaks && pause < kBreakPauseMax; ++i) {
        pause *= 2;
    }
    pause = std::min(pause, kBreakPauseMax);
    const auto quarter = static_cast<std::uint32_t>(pause.count() / 4);
    return pause - std::chrono::milliseconds(m_manager.environment().random.below(quarter + 1));
}

void Account::noteBreak() {
    m_manager.environment().mainLoop.cancelTimers(this, kSessionStoodTimer);
    ++m_breaks;
    if (m_breaks < kBreaksBeforeGivingUp || m_gaveUpOnBreaks) {
        return;
    }
    IRoomList* list = m_manager.roomList();
    ProxyServer* proxy = channel();
    const bool waiting =
        (list != nullptr && list->joinPending()) || (proxy != nullptr && proxy->awaitedCount() > 0);
    if (!waiting) {
        return;
    }
    // The join or the set-up has been asked on link after link and each broke on it: whoever waits
    // hears why, and what they waited for is not asked again, since it may be what the proxy drops
    // the link on.
    m_gaveUpOnBreaks = true;
    if (proxy != nullptr) {
        proxy->forgetAwaited();
    }
    if (list != nullptr) {
        list->giveUp(GiveUp{0, m_breaks});
    }
}

void Account::startSessionStoodTimer() {
    auto& loop = m_manager.environment().mainLoop;
    loop.cancelTimers(this, kSessionStoodTimer);
    loop.startTimer(kSessionStandsAfter,
                    [this] {
                        m_breaks = 0;
                        m_gaveUpOnBreaks = false;
                    },
                    {this, kSessionStoodTimer});
}

void Account::doConnectProxy() {
    if (m_channelDelegate != nullptr) {
        m_channelDelegate->channelRetry();
    }
    if (m_loginDelegate != nullptr) {
        m_loginDelegate->reConnectProxy();
    }
}

void Account::onNetworkChanged(int status) {
    if (status == 0) {
        return;
    }
    ProxyServer* proxy = channel();
    if (status == m_networkStatus && proxy != nullptr) {
        return;
    }
    // Links that broke on the network left behind say nothing of the one it brings.
    m_breaks = 0;
    m_gaveUpOnBreaks = false;
    if (proxy != nullptr && proxy->isConnected()) {
        proxy->disconnect();
        return;
    }
    if ((m_sessionstate == kSessionLoggedIn || m_sessionstate == kSessionInRoom) &&
        m_loginDelegate != nullptr) {
        m_loginDelegate->reConnectProxy();
    }
}

int Account::getNetworkStatus() const {
    const auto& env = m_manager.environment();
    return static_cast<int>(env.reachability.statusForHost(env.settings.lastResortProxy));
}

bool Account::checkNeedReconnect() {
    m_networkStatus = getNetworkStatus();
    return m_networkStatus != 0;
}

void Account::startReconnectProxyTimer() {
    auto& loop = m_manager.environment().mainLoop;
    loop.cancelTimers(this, kReconnectTimer);
    loop.startTimer(m_manager.settings().verifyTimeout, [this] { onReconnectProxyTimeout(); },
                    {this, kReconnectTimer});
}

void Account::cancelReconnectProxyTimer() {
    m_manager.environment().mainLoop.cancelTimers(this, kReconnectTimer);
}

void Account::onReconnectProxySuccess() {
    if (ProxyServer* proxy = channel()) {
        proxy->reStartHello();
        // What was asked on the link that broke would otherwise wait for ever for its answer.
        proxy->askAgainAfterRestore();
    }
    startSessionStoodTimer();
    if (IRoomList* list = m_manager.roomList()) {
        list->onChannelRestore();
    }
    onChannelRestore();
}

void Account::onReconnectProxyFail() {
    if (m_sessionstate == kSessionInRoom) {
        if (m_manager.roomList() != nullptr) {
            m_manager.roomList()->exitMainRoom();
        }
        m_manager.environment().notifications.post(kExitRoomWithReconnectFail);
    }
    // The room list goes with the session: whoever waits for its answers hears that none come.
    if (IRoomList* list = m_manager.roomList()) {
        list->giveUp(GiveUp{});
    }
    tearDown(TearDown::FailedVerify);
    if (m_loginDelegate != nullptr) {
        m_loginDelegate->loginAgain();
    }
}

void Account::onReconnectProxyTimeout() {
    m_networkStatus = 0;
    onChannelBreakDown(kChannelVerifyTimedOut);
}

void Account::onChannelRestore() {
    m_waitingChannels = 0;
    if (m_sessionstate == kSessionInRoom) {
        IRoom* room = m_manager.getRoomInterface();
        if (room != nullptr && !room->isPending()) {
            if (!room->isPendingAudio()) {
                switch (room->checkVoiceNeedReconnect()) {
                    case 2:
                        askSupportWWAN(kChannelTypeVoice);
                        break;
                    case 1:
                        room->joinVoiceServer();
                        break;
                    default:
                        break;
                }
            }
            if (room_mode::isVideoRoom(room->mode()) && !room->isPendingVideo()) {
                switch (room->checkVideoNeedReconnect()) {
                    case 2:
                        askSupportWWAN(kChannelTypeVideo);
                        break;
                    case 1:
                        if (m_manager.roomList() != nullptr) {
                            m_manager.roomList()->pullVideoUrlNew(room->getMainRoomId(),
                                                                  room->getSubRoomId());
                        }
                        break;
                    default:
                        break;
                }
            }
        }
    } else if (m_sessionstate == kSessionLoggedOut && m_loginDelegate != nullptr) {
        (void)m_loginDelegate->login2proxy();
    }
    if (m_channelDelegate != nullptr) {
        m_channelDelegate->channelRestore();
    }
}

void Account::onChannelBreakDown(int code) {
    // Nothing reconnects before the network changes: a screen that waits for an answer is told so
    // now. The channel keeps what it awaits for a link the network may still bring.
    if (IRoomList* list = m_manager.roomList()) {
        list->giveUp(GiveUp{code});
    }
    if (m_channelDelegate != nullptr) {
        m_channelDelegate->channelBreakDown(code);
    }
}

void Account::askSupportWWAN(int channels) {
    m_waitingChannels |= channels;
    m_liveness.post(m_manager.environment().mainLoop, [this] { doAsk(); });
}

void Account::doAsk() {
    if (m_channelDelegate != nullptr) {
        m_channelDelegate->askChannelSupportWWAN(*this);
    }
}

void Account::onDenied() {
    m_waitingChannels = 0;
}

void Account::onContinue() {
    if (IRoom* room = m_manager.room()) {
        room->joinVoiceServer();
        if (m_manager.roomList() != nullptr) {
            m_manager.roomList()->pullVideoUrlNew(room->getMainRoomId(), room->getSubRoomId());
        }
    }
    m_waitingChannels = 0;
}

}  // namespace core
