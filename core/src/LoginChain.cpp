/*
 * Carries a login through three stages: the login library yields a signature, the directory server
 * checks it and returns proxy addresses, and the proxy server accepts the login and fills in the
 * account. PLoginHelper adapts the library's callbacks, while RvLoginHelper drives the stages on
 * the main loop. Each network request sets a waiting bit and a reply counts just while its bit is
 * set. Timers bound the login and the directory stage, and report() is the common end that stops
 * what is left and tells the delegate.
 */
#include "core/LoginChain.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "core/InterfaceManager.h"
#include "pb/PbSerialize.h"
#include "pb/dir_interface.pb.h"
#include "pb/rvxproxy.pb.h"
#include "platform/Log.h"

namespace core {

namespace {

constexpr const char* kLoginTimer = "onLoginTimeOut";
constexpr const char* kDirTimer = "onDirQueryTimeOut";
constexpr std::uint8_t kVerifyST = 1;
constexpr std::uint8_t kVerifySession = 2;
constexpr std::uint8_t kQueryByType = 1;
constexpr std::size_t kMachineCodeBytes = 32;
constexpr std::string_view kLoginLogTag = "login";
constexpr std::string_view kKeyMayNotMatch = "(登录服务器的公钥可能与设置不符)";

// The first octet travels in the lowest byte.
std::string ipText(std::uint32_t ip) {
    // Four octets of three digits, three dots and the terminator fill exactly 16 bytes. The value
    // 0x04030201 gives the octets 1, 2, 3, 4 in that order.
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip & 0xFFU, (ip >> 8) & 0xFFU, (ip >> 16) & 0xFFU,
                  ip >> 24);
    return text;
}

// Reads leading digits and ignores the rest: "123ab" gives 123. Text without leading digits, or a
// number beyond 32 bits, gives 0.
std::uint32_t accountNumber(const std::string& account) {
    std::uint32_t value = 0;
    (void)std::from_chars(account.data(), account.data() + account.size(), value);
    return value;
}

std::string hostPort(const std::string& host, std::uint32_t port) {
    return host + ":" + std::to_string(port);
}

}  // namespace

// --- PLoginHelper

PLoginHelper::PLoginHelper(std::unique_ptr<IPloginSdk> sdk, const LoginChainSettings& settings)
    : m_sdk(std::move(sdk)), m_settings(settings) {
    m_sdk->setLogLevel(5);
    m_sdk->setLoginDelegate(this);
}

PLoginHelper::~PLoginHelper() {
    // The library keeps a plain pointer to this object, so it is taken back before the members go.
    m_sdk->setLoginDelegate(nullptr);
}

int PLoginHelper::login(const std::string& account, const std::string& password, RVPloginDelegate* delegate) {
    m_delegate = delegate;
    return m_sdk->getUserSigAndBasicInfoByLogin_v2(account, m_settings.appid, m_settings.sigBitmap, password,
                                                   kLoginFlagPassword, this);
}

// Without a stored signature this returns at once and leaves the previous delegate in place; the
// library is not asked to log in.
int PLoginHelper::loginWithSavedSignature(const std::string& account, RVPloginDelegate* delegate) {
    if (!m_sdk->hasPasswordSig_v2(account)) {
        return kPloginWrongPasswordForm;
    }
    m_delegate = delegate;
    return m_sdk->getUserSigAndBasicInfoByLogin_v2(account, m_settings.appid, m_settings.sigBitmap,
                                                   std::nullopt, kLoginFlagPasswordSig, this);
}

int PLoginHelper::checkPictureAndLogin(const std::string& code) {
    return m_sdk->checkPictureAndLogin_v2(code, nullptr);
}

int PLoginHelper::refreshPictureCode() {
    return m_sdk->refreshPictureData_v2(nullptr);
}

void PLoginHelper::resetLogin() {
    m_sdk->resetLoginProcess_v2();
}

bool PLoginHelper::canAutoLogin() {
    const auto user = m_sdk->lastLoginUser();
    return user.has_value() && m_sdk->hasPasswordSig_v2(*user);
}

std::optional<std::string> PLoginHelper::getLastLoginUser() {
    return m_sdk->lastLoginUser();
}

void PLoginHelper::onLogout() {
    if (const auto user = m_sdk->lastLoginUser()) {
        m_sdk->clearUserLoginData_v2(*user);
    }
}

// Passes on the first signature named "ST". If the list has none, the login still counts as a
// success and the delegate receives an empty optional.
void PLoginHelper::loginSuccessSig_v2(const std::string& /*account*/, const std::vector<login::MemSig>& sigs,
                                      const login::PloginUserInfo& user) {
    std::optional<login::MemSig> st;
    const auto found =
        std::find_if(sigs.begin(), sigs.end(), [](const login::MemSig& sig) { return sig.sigName == "ST"; });
    if (found != sigs.end()) {
        st = *found;
    }
    if (m_delegate != nullptr) {
        m_delegate->onLoginSuccessToNN(st, user);
    }
}

void PLoginHelper::showPicture_v2(const std::string& /*account*/, const Bytes& picture,
                                  const std::optional<std::string>& /*wording*/) {
    if (m_delegate != nullptr) {
        m_delegate->onLoginNeedPicture(picture);
    }
}

void PLoginHelper::loginFailed_v2(const std::string& /*account*/, int result,
                                  const login::PloginErrInfo& info) {
    // Reset before the delegate hears of it, because RvLoginHelper may start the library again
    // from inside that callback.
    if (result == kPloginBusy) {
        m_sdk->resetLoginProcess_v2();
    }
    if (m_delegate != nullptr) {
        m_delegate->onLoginFailToNN(
            result, info.sErrorMsg,
            result == kPloginNetworkFailed && info.wErrorCode == kPloginReplyUnreadable);
    }
}

void PLoginHelper::loginFailedWithMsg_v2(const std::string& /*account*/, int result,
                                         const std::optional<std::string>& message) {
    if (m_delegate != nullptr) {
        m_delegate->onLoginFailToNN(result, message, false);
    }
}

// --- RvLoginHelper

RvLoginHelper::RvLoginHelper(InterfaceManager& manager)
    : m_manager(manager),
      m_account(manager.account()),
      m_pLoginHelper(
          std::make_unique<PLoginHelper>(manager.environment().makeLoginSdk("1.0.0.0"), manager.settings())),
      m_loginStat(manager.environment().statsContext, manager.dva()) {
    m_account.setLoginDelegate(this);
}

// Timers go first, as their callbacks hold this pointer. The manager is told to drop the proxy
// while the channel still exists, because it takes its hooks off the old one.
RvLoginHelper::~RvLoginHelper() {
    m_manager.environment().mainLoop.cancelTimers(this);
    if (m_proxyServer) {
        m_proxyServer->unregistDelegate(this);
        m_proxyServer->setConnectionDelegate(nullptr);
        m_manager.setProxyServer(nullptr);
    }
    m_account.setLoginDelegate(nullptr);
}

RvLoginHelper& RvLoginHelper::globalLoginHelper() {
    return InterfaceManager::getInstance().loginHelper();
}

int RvLoginHelper::login(const std::string& account, const std::string& password, RvloginDelegate* delegate) {
    return start(account, password, delegate);
}

int RvLoginHelper::loginWithSavedSignature(const std::string& account, RvloginDelegate* delegate) {
    return start(account, std::nullopt, delegate);
}

// Needs m_username, and m_password as well unless the saved signature is used. start() fills them
// and the busy retry tests for them, so neither call reaches an empty optional.
int RvLoginHelper::libraryLogin() {
    if (m_savedSignature) {
        return m_pLoginHelper->loginWithSavedSignature(*m_username, this);
    }
    return m_pLoginHelper->login(*m_username, *m_password, this);
}

// Starts the library stage and arms the timer for the whole login. A refusal comes back as the
// return value and does not go through report(); after kPloginOk the outcome arrives through the
// delegate. Must be called on the main loop.
int RvLoginHelper::start(const std::string& account, const std::optional<std::string>& password,
                         RvloginDelegate* delegate) {
    auto& loop = m_manager.environment().mainLoop;
    loop.assertOnLoop();
    m_username = account;
    m_password = password;
    m_savedSignature = !password.has_value();
    m_retryCnt = 0;

    // A record left open by an earlier login (a picture step, a refused start) starts over.
    const bool autoLogin = m_loginStat.autoLogin;
    m_loginStat.clear();
    m_loginStat.autoLogin = autoLogin;
    m_loginStat.uin = accountNumber(account);
    m_loginStat.stateBeforeLogin = m_account.getSessionState();
    m_loginStat.begin();

    m_delegate = delegate;
    int result = libraryLogin();
    // A process left over from an earlier login makes the library answer busy; it is reset and
    // asked once more. A second busy is returned to the caller like other refusals.
    if (result == kPloginBusy) {
        m_pLoginHelper->resetLogin();
        result = libraryLogin();
    }
    if (result != kPloginOk) {
        m_pLoginHelper->resetLogin();
        clearKept();
        return result;
    }
    m_loginUnderWay = true;
    loop.cancelTimers(this, kLoginTimer);
    loop.startTimer(m_manager.settings().loginTimeout, [this] { onLoginTimeOut(); }, {this, kLoginTimer});
    return kPloginOk;
}

int RvLoginHelper::checkPictureAndLogin(const std::string& code, RvloginDelegate* delegate) {
    m_delegate = delegate;
    const int result = m_pLoginHelper->checkPictureAndLogin(code);
    if (result == kPloginOk) {
        m_loginUnderWay = true;
    }
    return result;
}

int RvLoginHelper::refreshPictureCode(RvloginDelegate* delegate) {
    m_delegate = delegate;
    return m_pLoginHelper->refreshPictureCode();
}

bool RvLoginHelper::canAutoLogin() {
    const bool can = m_pLoginHelper->canAutoLogin();
    m_loginStat.autoLogin = can;
    return can;
}

std::optional<std::string> RvLoginHelper::getLastLoginUser() {
    return m_pLoginHelper->getLastLoginUser();
}

void RvLoginHelper::clearDelegate() {
    m_delegate = nullptr;
    m_pLoginHelper->resetLogin();
    // With no login under way, the timers and the proxy are left alone, so a screen that closes
    // after a successful login does not cut the session's channel.
    if (!m_loginUnderWay) {
        return;
    }
    // The screen gave the login up (a picture step cancelled): nothing of it goes on.
    m_manager.environment().mainLoop.cancelTimers(this);
    m_waiting.reset(static_cast<std::size_t>(Asked::ProxyLogin));
    dropDirServer();
    clearKept();
    m_loginUnderWay = false;
    closeProxyWithoutSession();
}

// Drops the credentials as soon as no retry can need them. A later busy result then finds no user
// name and is reported instead of retried.
void RvLoginHelper::clearKept() {
    m_username.reset();
    m_password.reset();
    m_savedSignature = false;
}

SessionKey RvLoginHelper::sessionKey() const {
    SessionKey key{};
    if (m_stSig && m_stSig->sigKey) {
        // Copies the shorter of the two lengths: a longer sigKey is cut to the session key's size,
        // and a shorter one fills just its front.
        std::copy_n(m_stSig->sigKey->begin(), std::min(key.size(), m_stSig->sigKey->size()), key.begin());
    }
    return key;
}

Bytes RvLoginHelper::stBytes() const {
    if (m_stSig && m_stSig->sig) {
        return *m_stSig->sig;
    }
    return {};
}

void RvLoginHelper::record(int code, const std::string& text) {
    m_loginStat.fail(code, text);
}

void RvLoginHelper::report(int result, const std::optional<std::string>& text) {
    // The first result is the only one: nothing of this login may report again later, nor a link
    // made again after a break ask its proxy login once more.
    m_manager.environment().mainLoop.cancelTimers(this);
    m_waiting.reset(static_cast<std::size_t>(Asked::ProxyLogin));
    dropDirServer();
    m_loginUnderWay = false;
    if (result != 0) {
        closeProxyWithoutSession();
    }
    // Called last, when timers, waiting bits and the directory channel are already cleared. A
    // delegate that starts a new login from here would otherwise have its fresh timers cancelled.
    if (m_delegate != nullptr) {
        m_delegate->onLoginResult(result, text);
    }
}

void RvLoginHelper::closeProxyWithoutSession() {
    // A repeated login can fail while an older session still stands; that session keeps its proxy
    // channel.
    if (m_account.getSessionState() != kSessionLoggedOut) {
        return;
    }
    // The account lets go of the channel first when a connect made it take it.
    m_account.closeProxy();
    closeProxy();
}

// Library outcome.

void RvLoginHelper::onLoginSuccessToNN(const std::optional<login::MemSig>& st,
                                       const login::PloginUserInfo& user) {
    clearKept();
    // The signature has to be stored before connectDirServer(), which builds the channel's
    // signature and key from it; connectProxyServer() later takes the uin from here.
    m_uin = user.dwUserUin;
    m_stSig = st;
    record(0, "即通登录成功");
    m_account.accountInfo().uin = m_uin;
    m_account.setSTSig(st);
    if (connectDirServer() != 0) {
        record(kLoginChainFailed, "连接服务器失败(1)");
        report(kLoginChainFailed, "连接服务器失败(1)");
    }
}

void RvLoginHelper::onLoginNeedPicture(const Bytes& picture) {
    // The user may take any time over the picture, and the login timer would end the login
    // meanwhile. m_loginUnderWay stays set, so clearDelegate() can still tear the login down.
    m_manager.environment().mainLoop.cancelTimers(this, kLoginTimer);
    clearKept();
    record(2, "需要验证码");
    if (m_delegate != nullptr) {
        m_delegate->onLoginNeedPicture(picture);
    }
}

// Retries a busy library with the kept credentials, up to the configured number. With
// libraryRetries at 2, the first two busy results each start another attempt and the third is
// reported. Other results are reported at once.
void RvLoginHelper::onLoginFailToNN(int result, const std::optional<std::string>& message,
                                    bool replyUnreadable) {
    // After a picture step the texts are gone and there is nothing to retry with: reported.
    if (result == kPloginBusy && m_retryCnt < m_manager.settings().libraryRetries && m_username &&
        (m_password || m_savedSignature)) {
        ++m_retryCnt;
        (void)libraryLogin();
        return;
    }
    clearKept();
    const std::string text = message.value_or("服务器异常");
    record(result, text);
    if (replyUnreadable) {
        // An answer came and did not decipher with the key set for the login server: a public key
        // that is not the server's is the cause the user can mend. Other failures of the exchange
        // (no network, a link that broke) keep the library's own text.
        platform::log(platform::LogLevel::warn, kLoginLogTag,
                      "login failed with " + std::to_string(result) + " (" + text +
                          "): the login server's answer could not be read; the login server's public key "
                          "may not match the one set");
        report(result, text + std::string(kKeyMayNotMatch));
        return;
    }
    report(result, text);
}

// Directory.

int RvLoginHelper::connectDirServer() {
    auto& env = m_manager.environment();
    const auto& settings = m_manager.settings();
    // Removes the channel of an earlier attempt along with its waiting bits, so a late answer to
    // it cannot be taken for one to the new channel.
    dropDirServer();
    m_dirServer = std::make_unique<DirServer>(env.mainLoop, env.network, stBytes(), sessionKey(),
                                              m_account.getUserInfo().uin, env.cipherRandom);
    m_dirServer->regiestDelegate(this);
    m_loginStat.dirNode().extra = hostPort(settings.directoryHost, settings.directoryPort);
    (void)m_dirServer->connectToProxy(settings.directoryHost, settings.directoryPort, this);
    // This one timer covers connecting, verifying and querying; onVerifyST() leaves it running on
    // success, and the query's answer cancels it.
    env.mainLoop.cancelTimers(this, kDirTimer);
    env.mainLoop.startTimer(settings.directoryTimeout, [this] { onDirQueryTimeOut(); }, {this, kDirTimer});
    return 0;
}

// Forgets both directory requests and closes the channel without a callback: the data delegate is
// taken off here and disconnect() drops the connect delegate. The pointer leaves the member first,
// so a nested call finds nothing left to close.
void RvLoginHelper::dropDirServer() {
    m_waiting.reset(static_cast<std::size_t>(Asked::DirVerify));
    m_waiting.reset(static_cast<std::size_t>(Asked::DirQuery));
    if (m_dirServer) {
        auto dir = std::move(m_dirServer);
        dir->regiestDelegate(nullptr);
        dir->disconnect();
    }
}

void RvLoginHelper::onDirServerDidConnected() {
    if (!verifyForDirServer()) {
        m_manager.environment().mainLoop.cancelTimers(this, kDirTimer);
        record(kLoginChainFailed, "目录服务器验证发送失败");
        report(kLoginChainFailed, "服务器异常(1)");
    }
}

bool RvLoginHelper::verifyForDirServer() {
    if (!m_dirServer) {
        return false;
    }
    const Bytes payload{kVerifyST, 0};
    const Bytes sig = stBytes();
    Bytes extra;
    // One length byte goes in front of the signature; verifyProxyConnection() lays out its extra
    // block in the same way.
    extra.push_back(static_cast<std::uint8_t>(sig.size()));
    extra.insert(extra.end(), sig.begin(), sig.end());
    asked(Asked::DirVerify);
    return m_dirServer->sendDataExtra(payload, extra, kVerifyCommand, kVerifyST);
}

// Asks for the interfaces of one type, for fixed rooms and a mobile client. Returns false without
// marking the request as waiting if the channel is gone or the message cannot be serialized.
bool RvLoginHelper::queryProxyServerIp() {
    dir_interface::GetInterfaceListProto query;
    query.set_subcmd(dir_interface::SUB_CMD_GET_INTERFACE_BY_TYPE);
    auto* request = query.mutable_getinterfacebytypereq();
    request->add_inf_type(proto_access::InfRVX);
    request->set_room_type(proto_access::RoomFix);
    request->set_client_type(dir_interface::CLIENT_TYPE_MOBILE);
    Bytes bytes;
    if (!m_dirServer || pb::serialize(query, bytes) != pb::SerializeStatus::Ok) {
        return false;
    }
    asked(Asked::DirQuery);
    return m_dirServer->sendData(bytes, kDirectoryQueryCommand, kQueryByType);
}

bool RvLoginHelper::onVerifyST(const Message& message) {
    if (!answered(Asked::DirVerify, message)) {
        return true;
    }
    auto& loop = m_manager.environment().mainLoop;
    // DirServer::unpack() has already removed the sub-command byte, so the first byte here is the
    // result and 0 means accepted. An empty payload counts as a refusal.
    if (message.payload.empty() || message.payload.front() != 0) {
        loop.cancelTimers(this, kDirTimer);
        dropDirServer();
        record(kLoginChainFailed, "目录服务器验证失败");
        report(kLoginChainFailed, "服务器验证失败(1)");
        return true;
    }
    if (!queryProxyServerIp()) {
        loop.cancelTimers(this, kDirTimer);
        dropDirServer();
        record(kLoginChainFailed, "目录服务器拉取代理IP请求发送失败");
        report(kLoginChainFailed, "服务器异常(1)");
    }
    return true;
}

bool RvLoginHelper::onQueryProxyServerIp(const Message& message) {
    if (!answered(Asked::DirQuery, message)) {
        return true;
    }
    m_manager.environment().mainLoop.cancelTimers(this, kDirTimer);
    dropDirServer();
    dir_interface::GetInterfaceListProto reply;
    if (!pb::parseFrom(reply, message.payload)) {
        record(kLoginChainFailed, "代理拉取代理服务器响应解析失败");
        report(kLoginChainFailed, "服务器异常(2)");
        return true;
    }
    if (reply.subcmd() != dir_interface::SUB_CMD_GET_INTERFACE_BY_TYPE) {
        return false;
    }
    if (reply.result() != 0) {
        record(kLoginChainFailed, "代理查询IP列表失败");
        report(kLoginChainFailed, "查询IP列表失败(1)");
        return true;
    }
    // Addresses and ports from all results are flattened into two separate lists. A port is not
    // tied to the address it came with; connectProxyServer() chooses from each list on its own.
    m_ipList.clear();
    m_portList.clear();
    for (const auto& result : reply.getinterfacebytypersp().inf_res()) {
        for (const auto& server : result.inf_svr()) {
            m_ipList.push_back(ipText(server.ip()));
        }
        for (const auto port : result.inf_port()) {
            m_portList.push_back(port);
        }
    }
    record(0, "代理服务器查询IP列表成功");
    if (!connectProxyServer()) {
        record(kLoginChainFailed, "连接代理服务器失败");
        report(kLoginChainFailed, "连接代理服务器失败(1)");
    }
    return true;
}

// Falls back to the proxy saved in the defaults. With no saved host the time-out is recorded but
// not reported here, which leaves the end to the login timer if it is running.
void RvLoginHelper::onDirQueryTimeOut() {
    auto& env = m_manager.environment();
    dropDirServer();
    const auto host = env.defaults.string("proxy_host");
    if (!host || host->empty()) {
        record(-2, "目录访问超时");
        return;
    }
    record(0, "目录访问超时");
    auto port = static_cast<std::uint32_t>(env.defaults.integer("proxy_port"));
    // A saved host without its port goes to the usual proxy port, never to port 0.
    if (port == 0 || port > 0xFFFF) {
        // The test also catches a negative saved value: -1 becomes 4294967295 in the cast, which
        // is above 65535.
        port = m_manager.settings().defaultProxyPort;
    }
    // Put in front because connectProxyServer() dials the first host. Addresses from an earlier
    // directory answer stay behind it and are passed to setIpList().
    m_ipList.insert(m_ipList.begin(), *host);
    m_portList.insert(m_portList.begin(), port);
    (void)connectProxyServer();
}

// Proxy.

bool RvLoginHelper::connectProxyServer() {
    auto& env = m_manager.environment();
    const auto& settings = m_manager.settings();
    // The last session's channel, still open for its logout notice, is no link for this one: it
    // is already connected, so no connect event would start the proxy login, and its pending close
    // would shut it under the new session.
    m_account.closePendingProxy();
    if (m_proxyServer) {
        // A channel that already exists is kept and given the key of the current signature, since
        // the one it was created with may belong to an earlier login.
        m_proxyServer->changeSTSig(sessionKey());
        m_proxyServer->registDelegate(this);
    } else {
        m_proxyServer = std::make_unique<ProxyServer>(
            env.mainLoop, env.network, sessionKey(), m_uin,
            ProxyServer::Services{env.reportJoinEvents, &env.random, env.cipherRandom,
                                  settings.proxyConnectTimeout});
        m_proxyServer->registDelegate(this);
        m_proxyServer->setConnectionDelegate(&m_account);
    }
    m_manager.setProxyServer(m_proxyServer.get());

    std::string host;
    std::uint32_t port = 0;
    // The first address is dialled and the rest go to the channel's own list. The port is picked
    // at random: with three ports, a random value of 7 selects index 1. An empty port list takes
    // the default port, which also avoids a modulo by zero.
    if (!m_ipList.empty()) {
        m_proxyServer->setIpList(std::vector<std::string>(m_ipList.begin() + 1, m_ipList.end()));
        m_proxyServer->setPortList(m_portList);
        host = m_ipList.front();
        port = m_portList.empty()
                   ? settings.defaultProxyPort
                   : m_portList[env.random.next32() % static_cast<std::uint32_t>(m_portList.size())];
    } else {
        host = settings.lastResortProxy;
        port = settings.lastResortPort;
    }
    m_loginStat.proxyNode().extra = hostPort(host, port);
    return m_proxyServer->connectToProxy(host, port);
}

bool RvLoginHelper::login2proxy() {
    if (!m_proxyServer) {
        return false;
    }
    // Overwrites what connectProxyServer() noted with the host and port the channel itself gives
    // now, since it was also handed other addresses and ports.
    m_loginStat.proxyNode().extra = hostPort(m_proxyServer->proxyHost(), m_proxyServer->proxyPort());
    phonesvr_protos::SLoginReq request;
    request.set_uin(m_uin);
    request.set_machinecode(std::string(kMachineCodeBytes, '\0'));
    Bytes payload;
    // The signature travels in the reserved block and not in the serialized request.
    const Bytes reserved = stBytes();
    const bool sent = pb::serialize(request, payload) == pb::SerializeStatus::Ok &&
                      m_proxyServer->sendDataWithReserve(payload, reserved, kProxyLoginCommand, 1);
    if (sent) {
        asked(Asked::ProxyLogin);
    } else {
        record(kLoginChainFailed, "代理发送登录请求失败");
        report(kLoginChainFailed, "代理服务器异常(2)");
    }
    return sent;
}

// Completes the login. A different sub-command is left unhandled and does not use up the waiting
// bit. On success the account's fields are filled before onLoginSuccess(), and the delegate is
// told last, through report().
bool RvLoginHelper::onLoginToRVProxy(const Message& message) {
    if (message.subcmd != 1) {
        return false;
    }
    if (!answered(Asked::ProxyLogin, message)) {
        return true;
    }
    m_manager.environment().mainLoop.cancelTimers(this);
    phonesvr_protos::SLoginRsp reply;
    if (!pb::parseFrom(reply, message.payload)) {
        record(kLoginProxyFailed, "代理登录解析失败");
        report(kLoginProxyFailed, "服务器异常(4)");
        return true;
    }
    if (reply.result() != 0) {
        // The record keeps the proxy's own code, while the delegate gets the fixed
        // kLoginProxyFailed: a reply of 7 is recorded as 7 and reported as that constant.
        record(static_cast<int>(reply.result()), "代理登录失败");
        report(kLoginProxyFailed, "服务器异常(3)");
        return true;
    }
    auto& own = m_account.accountInfo();
    own.nickname = reply.nickname();
    own.score = static_cast<std::int32_t>(reply.score());
    own.sex = static_cast<std::int32_t>(reply.sex());
    own.headtimestamp = reply.headtimestamp();
    m_account.setHellotime(static_cast<int>(reply.hellotime()));
    own.headlogo = reply.headlogo();
    m_account.onLoginSuccess();
    record(0, "代理登录成功");
    report(0, std::nullopt);
    return true;
}

// On a link that is up, the proxy login is sent at once. Otherwise a connect is started, and the
// connect event leads to the login.
void RvLoginHelper::reConnectProxy() {
    // Logged out, only a login under way has a use for a link.
    if (m_account.getSessionState() == kSessionLoggedOut && !m_loginUnderWay) {
        return;
    }
    if (m_proxyServer && m_proxyServer->isConnected()) {
        (void)login2proxy();
    } else {
        (void)connectProxyServer();
    }
}

void RvLoginHelper::loginAgain() {
    // Has to be set first: for a logged-out account reConnectProxy() returns without doing
    // anything unless a login is under way.
    m_loginUnderWay = true;
    reConnectProxy();
}

bool RvLoginHelper::proxyLoginWaiting() const {
    return m_waiting.test(static_cast<std::size_t>(Asked::ProxyLogin));
}

// Ends the login when the link breaks while the proxy's answer is awaited. Without a waiting proxy
// login it does nothing, so a break at another time is not reported as a failed login.
void RvLoginHelper::proxyLoginLost() {
    if (!proxyLoginWaiting()) {
        return;
    }
    record(kLoginChainFailed, "代理登录时连接断开");
    report(kLoginChainFailed, "连接代理服务器失败(1)");
}

// Asks the proxy whether the session still holds on a link made again. The payload is the uin,
// high byte first, and five zero bytes: 0x01020304 gives 01 02 03 04 00 00 00 00 00.
bool RvLoginHelper::verifyProxyConnection() {
    if (!m_proxyServer) {
        return false;
    }
    const Bytes sig = stBytes();
    Bytes payload{static_cast<std::uint8_t>(m_uin >> 24),
                  static_cast<std::uint8_t>(m_uin >> 16),
                  static_cast<std::uint8_t>(m_uin >> 8),
                  static_cast<std::uint8_t>(m_uin),
                  0,
                  0,
                  0,
                  0,
                  0};
    Bytes extra;
    extra.push_back(static_cast<std::uint8_t>(sig.size()));
    extra.insert(extra.end(), sig.begin(), sig.end());
    const bool sent = m_proxyServer->sendPayloadExtra(payload, extra, kVerifyCommand, kVerifySession);
    if (sent) {
        asked(Asked::SessionCheck);
    }
    // Started even when the send failed, so the account's reconnect timer runs in that case too;
    // an accepted answer cancels it.
    m_account.startReconnectProxyTimer();
    return sent;
}

bool RvLoginHelper::onVerifyProxyConnection(const Message& message) {
    // Acted on with no check under way, a refusal would put the user out of the room and log in
    // again, and a success would rejoin voice and video that never broke.
    if (!answered(Asked::SessionCheck, message)) {
        return true;
    }
    m_account.cancelReconnectProxyTimer();
    // An empty reply carries no success.
    if (!message.payload.empty() && message.payload.front() == 0) {
        m_account.onReconnectProxySuccess();
    } else {
        m_account.onReconnectProxyFail();
    }
    return true;
}

void RvLoginHelper::onLoginTimeOut() {
    // The steps before report() also clear the credentials and log the account out. The record
    // keeps -2, while the delegate gets kLoginChainFailed.
    clearKept();
    dropDirServer();
    (void)m_account.logout();
    record(-2, "登录超时");
    report(kLoginChainFailed, "登录超时");
}

void RvLoginHelper::closeProxy() {
    if (!m_proxyServer) {
        return;
    }
    forgetProxyRequests();
    // The member is empty from here on, so a callback that calls closeProxy() again returns at its
    // first test. The local owner keeps the channel alive for setProxyServer(nullptr), which still
    // touches it.
    auto proxy = std::move(m_proxyServer);
    proxy->disconnect();
    proxy->unregistDelegate(this);
    m_manager.setProxyServer(nullptr);
    // The close runs later on the loop; the channel goes once it has.
    m_manager.environment().mainLoop.post([proxy = std::shared_ptr<ProxyServer>(std::move(proxy))] {});
}

void RvLoginHelper::onLogout() {
    // The proxy stays open a moment for the logout notice: nothing it answers in that time may
    // bring the session back.
    forgetProxyRequests();
    m_pLoginHelper->onLogout();
    // The signature and its account end with the session; the next login brings its own.
    m_stSig.reset();
    m_uin = 0;
}

// Dispatch.

void RvLoginHelper::asked(Asked request) {
    const auto bit = static_cast<std::size_t>(request);
    // A new request also re-enables the warning for stray replies of its kind, so the next
    // unexpected one is logged again.
    m_waiting.set(bit);
    m_loggedStray.reset(bit);
}

void RvLoginHelper::forgetProxyRequests() {
    m_waiting.reset(static_cast<std::size_t>(Asked::ProxyLogin));
    m_waiting.reset(static_cast<std::size_t>(Asked::SessionCheck));
}

// Tells whether a reply was asked for and uses up the waiting bit. Of two replies to one request,
// the first is accepted and the second is dropped. The first stray of a kind is logged and later
// ones are silent until asked() runs again.
bool RvLoginHelper::answered(Asked request, const Message& message) {
    const auto bit = static_cast<std::size_t>(request);
    if (m_waiting.test(bit)) {
        m_waiting.reset(bit);
        return true;
    }
    if (!m_loggedStray.test(bit)) {
        m_loggedStray.set(bit);
        platform::log(platform::LogLevel::warn, kLoginLogTag,
                      "dropped a reply " + std::to_string(message.command) + "/" +
                          std::to_string(message.subcmd) +
                          " that nothing asked for (later ones unlogged until it is asked)");
    }
    return false;
}

// Channels test this before delivering a message, so a command missing here would not reach the
// switch in onReceviceData(); the two must name the same commands.
bool RvLoginHelper::interested(std::uint32_t command) {
    return command == kVerifyCommand || command == kProxyLoginCommand || command == kDirectoryQueryCommand;
}

bool RvLoginHelper::onReceviceData(Message& message) {
    switch (message.command) {
        case kDirectoryQueryCommand:
            return onQueryProxyServerIp(message);
        case kProxyLoginCommand:
            return onLoginToRVProxy(message);
        case kVerifyCommand:
            // Both servers answer with the same verify command. The sub-command tells them apart:
            // 1 is the directory's signature check, 2 the proxy's session check.
            if (message.subcmd == kVerifyST) {
                return onVerifyST(message);
            }
            if (message.subcmd == kVerifySession) {
                return onVerifyProxyConnection(message);
            }
            return false;
        default:
            return false;
    }
}

}  // namespace core
