// Quick login through another application, asking side: the request URL that opens the provider,
// and the provider's reply, whose package carries the account's signature under our public key.

#include <charconv>
#include <cstdio>

#include "ClientLog.h"
#include "ProcessRecords.h"
#include "Utf8.h"
#include "login/Base64.h"
#include "login/PloginBytes.h"
#include "login/PloginTlvRecords.h"
#include "login/client/OpenSSLRSAWrapper.h"
#include "login/client/PloginSdk.h"
#include "login/client/QuickLoginPackage.h"
#include "platform/UrlOpener.h"
#include "register/RegisterUrl.h"

namespace login {

namespace {

constexpr const char* kQuickLoginImScheme = "didirezevi";
constexpr const char* kQuickLoginChatScheme = "pfloginkelvo";

// The leading integer of a text, as the URL's numbers are read (0 when none).
std::int64_t quickUrlInteger(const std::map<std::string, std::string>& params, const std::string& key) {
    // A missing key reads as 0, the same as text that is no number or does not fit 64 bits, so
    // callers cannot tell these apart.
    const auto it = params.find(key);
    if (it == params.end()) {
        return 0;
    }
    std::string_view text = it->second;
    // from_chars accepts neither leading blanks nor a plus sign, so both are dropped by hand: a
    // blank followed by +42abc gives 42.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    (void)std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A decimal number that is the whole text; none otherwise.
std::optional<std::uint32_t> quickUrlNumber(const std::map<std::string, std::string>& params,
                                            const std::string& key) {
    const auto it = params.find(key);
    if (it == params.end() || it->second.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
    // Both tests are needed: ec catches overflow and text that is no number, end catches trailing
    // characters. 16 passes, while 16a, +16 and 4294967296 give none.
    if (ec != std::errc{} || end != it->second.data() + it->second.size()) {
        return std::nullopt;
    }
    return value;
}

std::string quickUrlText(const std::map<std::string, std::string>& params, const std::string& key) {
    const auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

constexpr std::uint32_t kQuickLoginGetSig = 0x40;
// Configuration key: a request URL went to a provider and its reply was not taken yet. Kept in the
// file so that a host restarted while the provider was on screen still takes its own reply.
constexpr const char* kQuickLoginPendingKey = "QuickLoginPending";
// The providing side asks under this appid: quickLoginStart passes it as byAppid, and the
// remembered password signature is decoded with it.
constexpr std::uint32_t kQuickLoginByAppid = 16;

}  // namespace

// Raw pointers are kept, so both objects have to outlive their use here. While either is null,
// quickLogin returns false.
void PloginSdk::setQuickLoginServices(OpenSSLRSAWrapper* rsaWrapper, platform::UrlOpener* urlOpener) {
    m_rsaWrapper = rsaWrapper;
    m_urlOpener = urlOpener;
}

std::string PloginSdk::URLDecodedString(std::string_view text) {
    // A broken escape or bytes that are not UTF-8 give no text.
    return reg::percentDecode(text).value_or(std::string());
}

// Parameters stand in the path after its first semicolon, not in the query: a path ending in
// ;appid=16&key=ab gives appid = 16 and key = ab. A URL without a path or a semicolon gives an
// empty map.
std::map<std::string, std::string> PloginSdk::quickLoginUrlParameters(std::string_view url) {
    std::map<std::string, std::string> params;
    const std::size_t authority = url.find("://");
    // The search starts past the :// so that its slashes are not taken for the start of the path.
    const std::size_t pathStart = url.find('/', authority == std::string_view::npos ? 0 : authority + 3);
    if (pathStart == std::string_view::npos) {
        return params;
    }
    std::string_view path = url.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t semicolon = path.find(';');
    if (semicolon == std::string_view::npos) {
        return params;
    }
    std::string_view rest = path.substr(semicolon + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        // Moves on before the piece is examined, so that the continue below cannot meet the same
        // piece again.
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            continue;  // a piece without a value carries nothing
        }
        std::string_view value = piece.substr(eq + 1);
        // A value ends at the next equals sign: a=b=c stores b under a. An equals sign that
        // belongs to the value has to arrive as %3D.
        value = value.substr(0, value.find('='));
        // Decoding follows the splitting, so an escaped separator stays within its value. Of
        // duplicate keys the last one wins.
        params[URLDecodedString(piece.substr(0, eq))] = URLDecodedString(value);
    }
    return params;
}

// An absent entry, or one that is not a boolean, counts as no request pending.
bool PloginSdk::quickLoginPending() const {
    const auto* value = m_platform.configObjectForKey(kQuickLoginPendingKey);
    const bool* pending = value == nullptr ? nullptr : value->as<bool>();
    return pending != nullptr && *pending;
}

// Skips the write when nothing changes; since an absent entry reads as false, clearing it stores
// nothing.
void PloginSdk::setQuickLoginPending(bool pending) {
    if (pending != quickLoginPending()) {
        m_platform.setConfigObject(platform::PlistValue(pending), kQuickLoginPendingKey);
    }
}

bool PloginSdk::canQuickLogin(std::string_view scheme) const {
    if (m_urlOpener == nullptr) {
        return false;
    }
    return m_urlOpener->canOpen(std::string(scheme) + "://") &&
           m_urlOpener->canOpen(std::string(kQuickLoginImScheme) + "://");
}

// Makes a key pair, sends the public half to the provider in a URL and marks a request as pending.
// The private half stays with m_rsaWrapper, which quickLoginResult uses to decipher the reply.
bool PloginSdk::quickLogin(std::uint32_t appid, std::uint32_t subAppid,
                           const std::optional<std::string>& scheme, int useApp) {
    if (appid == 0 || !scheme || scheme->empty()) {
        LOGIN_CLIENT_LOG(1, "param err");
        return false;
    }
    if (m_rsaWrapper == nullptr || !m_rsaWrapper->generateRSAKeyPairWithKeySize(1024)) {
        LOGIN_CLIENT_LOG(1, "generateRSAKeyPair failed");
        return false;
    }
    const char* provider = useApp == 1 ? kQuickLoginImScheme : useApp == 2 ? kQuickLoginChatScheme : nullptr;
    if (provider == nullptr) {
        LOGIN_CLIENT_LOG(1, "Error userApp: " + std::to_string(useApp));
        return false;
    }
    const auto key = m_rsaWrapper->publicKeyBase64();
    if (!key || m_urlOpener == nullptr) {
        LOGIN_CLIENT_LOG(1, "generateRSAKeyPair failed");
        return false;
    }
    // What follows the semicolon is laid out for quickLoginUrlParameters: appid 5, sub-appid 1 and
    // scheme app give appid=5&subappid=1&scheme=app and so on. The scheme appears twice, and
    // quickLoginStart reads the parameter, not the path segment.
    const std::string url = std::string(provider) + "://QLogin/" + *scheme +
                            "/path;appid=" + std::to_string(appid) + "&subappid=" + std::to_string(subAppid) +
                            "&scheme=" + *scheme + "&key=" + *key +
                            "&ssover=" + std::to_string(m_platform.pfloginBigVer()) +
                            "&appver=" + m_platform.appBundleShortVersionString().value_or("");
    if (!m_urlOpener->open(url)) {
        LOGIN_CLIENT_LOG(2, "provider not opened");
    }
    setQuickLoginPending(true);
    return true;
}

// Reads action and result, checks that a request is pending, deciphers the package and hands it
// with outUin to applyQuickLoginPackage. A declined request also returns 0, with outAction 2 and
// outUin 0, so the return value alone does not show that an account arrived.
int PloginSdk::quickLoginResult(std::string_view url, int* outAction, std::uint64_t* outUin) {
    if (outAction == nullptr || outUin == nullptr) {
        LOGIN_CLIENT_LOG(1, "quickLoginResult failed: missing output");
        return kQuickLoginRefused;
    }
    *outUin = 0;
    const auto params = quickLoginUrlParameters(url);
    *outAction = static_cast<int>(quickUrlInteger(params, "action"));
    if (*outAction == 2) {
        // The provider's user declined: our request is answered, so no later reply is taken for it.
        setQuickLoginPending(false);
        return 0;
    }
    if (m_rsaWrapper == nullptr) {
        LOGIN_CLIENT_LOG(1, "_rsawrapper=NULL");
        return kQuickLoginRefused;
    }
    if (!m_rsaWrapper->bRSAKeyFlag()) {
        LOGIN_CLIENT_LOG(3, "Process has been restart. generateRSAKeyPairWithKeySize again.");
        if (!m_rsaWrapper->generateRSAKeyPairWithKeySize(1024)) {
            LOGIN_CLIENT_LOG(1, "generateRSAKeyPair failed");
            return kQuickLoginRefused;
        }
    }
    // A provider's error is passed through and ends the request: result=5 clears the pending mark
    // and returns 5. A URL without a result counts as 0 and goes on.
    const auto result = static_cast<int>(quickUrlInteger(params, "result"));
    if (result != 0) {
        setQuickLoginPending(false);
        return result;
    }
    // Without quicktype the reply counts as type 1. A quicktype that is present but holds no
    // number reads as 0 and is refused below.
    int type = 1;
    if (params.contains("quicktype")) {
        type = static_cast<int>(quickUrlInteger(params, "quicktype"));
        LOGIN_CLIENT_LOG(3, "QuickLoginType:" + std::to_string(type));
    } else {
        LOGIN_CLIENT_LOG(3, "use Default QuickLoginType:1");
    }
    // Only a reply to a request of ours, enciphered under our own key, is taken: a pushed account
    // (type 2) would need a private key that every copy holds.
    if (!quickLoginPending()) {
        LOGIN_CLIENT_LOG(1, "quick login reply without a request");
        return kQuickLoginRefused;
    }
    // The pending mark is still set at this point, so a proper reply can follow a refused one.
    if (type != 1) {
        LOGIN_CLIENT_LOG(1, "Invalid dwType: " + std::to_string(type));
        return kQuickLoginRefused;
    }
    // Cleared before deciphering, so one request accepts at most one package, even if that package
    // turns out unreadable; a repeated reply stops at the pending check.
    setQuickLoginPending(false);
    const auto dataParam = params.find("data");
    const auto cipher =
        Base64::dataWithBase64EncodedString(dataParam == params.end() ? "" : dataParam->second);
    std::string joined;
    if (cipher) {
        // The cipher text is deciphered block by block. If a block were 128 bytes, 300 bytes would
        // be cut at 0, 128 and 256, and the min holds the last piece to its 44 bytes instead of
        // reaching past the end.
        for (std::size_t at = 0; at < cipher->size(); at += kRsaBlockSize) {
            const auto block = std::span<const std::uint8_t>(*cipher).subspan(
                at, std::min(kRsaBlockSize, cipher->size() - at));
            joined += m_rsaWrapper->decryptRSAKeyWithType(1, block).value_or("");
        }
    }
    // The deciphered text is Base64 once more and is decoded after joining, since a block boundary
    // may fall within a group of four characters. If decoding fails, applyQuickLoginPackage gets
    // an empty package and its return value decides.
    const auto package = Base64::dataWithBase64EncodedString(joined);
    return applyQuickLoginPackage(m_platform, package.value_or(std::vector<std::uint8_t>{}), outUin);
}

// ---- providing side

std::optional<std::string> PloginSdk::quickLoginUinText(std::string_view account) {
    std::string trimmed = client::trimBlanks(account);
    if (!isNameAccount(trimmed)) {
        return trimmed;
    }
    return sdkNameDictionary(trimmed);
}

// Opens a process for another application's request, keeps the request's parameters and the
// delegate with it and starts the login that obtains the signature. Refusals before the process is
// taken leave tag unwritten.
int PloginSdk::quickLoginStart(const std::optional<std::string>& url,
                               const std::optional<std::string>& account,
                               const std::optional<std::string>& sourceApplication,
                               const std::weak_ptr<PloginCallbackProtocol_v2>& delegate, std::int64_t* tag) {
    if (!url || !account || delegate.expired() || tag == nullptr) {
        LOGIN_CLIENT_LOG(1, "quick login param is nil");
        return kSdkBadArgument;
    }
    const auto uinText = quickLoginUinText(*account);
    if (!uinText) {
        LOGIN_CLIENT_LOG(1, "quick login uinStr is nil");
        return kSdkBadArgument;
    }
    auto params = quickLoginUrlParameters(*url);
    // A request the reply cannot be made for (no appids, no scheme to answer to, no key to encipher
    // under) is refused before any process is taken or the server asked.
    const auto appid = quickUrlNumber(params, "appid");
    // Read strictly, like the appid: 16x is refused here, whereas quickUrlInteger would take it as
    // 16.
    const auto subAppid = quickUrlNumber(params, "subappid");
    if (!appid || !subAppid || quickUrlText(params, "scheme").empty() ||
        quickUrlText(params, "key").empty()) {
        LOGIN_CLIENT_LOG(1, "quick login request url incomplete");
        return kSdkBadArgument;
    }
    UserLoginProcess& process = m_userLoginProcessManager->emptyUserLoginProcess();
    *tag = process.dwProcessIndex();
    PfloginCustomDataForV2& data = process.customUserData();
    data.setLoginDelegate(delegate);
    const std::string source = sourceApplication.value_or("");
    const std::string ssover = quickUrlText(params, "ssover");
    auto r148 = std::make_unique<PloginTlv_0x148>();
    r148->setSAppName(source);
    // A request without ssover gets this side's own version instead of 0.
    r148->setDwSSOVer(ssover.empty() ? m_platform.pfloginBigVer()
                                     : static_cast<std::uint32_t>(quickUrlInteger(params, "ssover")));
    r148->setDwAppId(*appid);
    r148->setDwSubAppId(*subAppid);
    r148->setSAppVer(quickUrlText(params, "appver"));
    r148->setSAppSig(source);
    process.addBasicTlv(std::move(r148));
    // Type 1 is the one quickLoginResult accepts. This has to precede the move below, after which
    // params must not be read.
    params["quicktype"] = "1";
    data.setQuickLoginDict(std::make_shared<PfloginCustomDataForV2::QuickLoginDict>(std::move(params)));
    // The process's sub-appid is read as the asking side's own before _quickLoginStart overwrites
    // it with the requester's.
    return _quickLoginStart(process, *uinText, kQuickLoginByAppid, process.dwTmpSubAppid(), *appid, *subAppid,
                            0);
}

// Refuses without reading its arguments: no process is taken and tag is not written.
int PloginSdk::quickLoginActiveStart(const std::optional<std::string>& /*account*/,
                                     std::uint32_t /*selfAppid*/, std::uint32_t /*selfSubAppid*/,
                                     std::uint32_t /*dstAppid*/, std::uint32_t /*dstSubAppid*/,
                                     const std::optional<std::string>& /*dstSourceApplication*/,
                                     const std::optional<std::string>& /*dstScheme*/,
                                     const std::weak_ptr<PloginCallbackProtocol_v2>& /*delegate*/,
                                     std::int64_t* /*tag*/) {
    // A pushed account is enciphered under a key pair whose private half every copy would hold.
    LOGIN_CLIENT_LOG(1, "quickLoginActiveStart: pushed accounts are not offered");
    return kSdkBadArgument;
}

int PloginSdk::quickLoginActiveStart(const std::optional<std::string>& /*account*/,
                                     const std::optional<std::string>& /*sourceApplication*/,
                                     std::uint32_t /*appid*/, std::uint32_t /*subAppid*/,
                                     const std::optional<std::string>& /*scheme*/,
                                     const std::weak_ptr<PloginCallbackProtocol_v2>& /*delegate*/,
                                     std::int64_t* /*tag*/) {
    LOGIN_CLIENT_LOG(1, "quickLoginActiveStart: pushed accounts are not offered");
    return kSdkBadArgument;
}

// Starts no login. A process is taken to carry the delegate and the URL's parameters under a tag,
// its login state is not set here, and kSdkSent is returned as success. Unlike in quickLoginStart,
// the URL's parameters are not checked for completeness.
int PloginSdk::quickLoginCancelled(const std::optional<std::string>& url,
                                   const std::weak_ptr<PloginCallbackProtocol_v2>& delegate,
                                   std::int64_t* tag) {
    if (!url || delegate.expired() || tag == nullptr) {
        LOGIN_CLIENT_LOG(1, "quick login param is nil");
        return kSdkBadArgument;
    }
    auto params = quickLoginUrlParameters(*url);
    UserLoginProcess& process = m_userLoginProcessManager->emptyUserLoginProcess();
    *tag = process.dwProcessIndex();
    PfloginCustomDataForV2& data = process.customUserData();
    data.setLoginDelegate(delegate);
    data.setQuickLoginDict(std::make_shared<PfloginCustomDataForV2::QuickLoginDict>(std::move(params)));
    return kSdkSent;
}

// Logs in with the remembered password signature for the requesting application. There is no
// fallback to a TGT as in the exchange, so an account without that signature ends with
// kSdkNoServer.
int PloginSdk::_quickLoginStart(UserLoginProcess& process, std::string_view account, std::uint32_t byAppid,
                                std::uint32_t bySubAppid, std::uint32_t forAppid, std::uint32_t forSubAppid,
                                int from) {
    const std::string trimmed = client::trimBlanks(account);
    if (from == 0) {
        (void)process.setProcessBegin("quickLogin");
    }
    // Returns directly, since fail would report and reset a login that is still running.
    if (process.iLoginState != kStateIdle || process.iInProcess != 0) {
        LOGIN_CLIENT_LOG(2, "Has in Login Process, return error");
        return kSdkBusy;
    }
    process.iLoginState = kStateQuickLogin;
    process.setTmpUserAccount(trimmed);
    if (m_errorLogReport != nullptr) {
        m_errorLogReport->setUserAccount(trimmed);
    }
    process.dwTmpByAppid = byAppid;
    process.dwTmpAppid = forAppid;
    process.setDwTmpSubAppid(forSubAppid);

    // The failure is reported while the process still holds the account and appids; the reset
    // comes last because it gives the process up.
    const auto fail = [&](int result) {
        char text[16];
        std::snprintf(text, sizeof text, "ret = 0x%x", static_cast<unsigned>(result));
        LOGIN_CLIENT_LOG(1, text);
        _quickloginFailed(process, result, PloginErrInfo{});
        (void)process.setProcessEnd("quickLogin", static_cast<std::int16_t>(result));
        _resetLoginProcess(process);
        return result;
    };
    // From quickLoginStart the text is already a uin and passes through; the lookup matters when a
    // name is passed in.
    const auto uinText = quickLoginUinText(trimmed);
    if (!uinText) {
        return fail(kSdkBadArgument);
    }
    std::uint32_t uin = 0;
    (void)std::from_chars(uinText->data(), uinText->data() + uinText->size(), uin);
    const auto pwdSig = m_platform.pwdSigUser(uin);
    if (!pwdSig || pwdSig->empty()) {
        LOGIN_CLIENT_LOG(1, "PwdSig = nil");
        return fail(kSdkNoServer);
    }
    MemUserAppidSig& store = storeFor(*uinText);
    const auto key = m_platform.tgtgtKeyFromKeyChain();
    const std::span<const std::uint8_t> keyBytes =
        key ? std::span<const std::uint8_t>(*key) : std::span<const std::uint8_t>();
    // Decodes straight into the process, where the send picks it up. The decoder gets byAppid
    // here, while the exchange gives it forAppid.
    if (store.decodeUserPwdSigData(*pwdSig, byAppid, keyBytes, process.tmpTGTGT, m_platform) != 0) {
        LOGIN_CLIENT_LOG(1, "decode A1 ERROR");
        return fail(kSdkNoServer);
    }
    // Passed on even when absent, whereas the exchange uses the password signature only together
    // with a non-empty one.
    const auto noPicSig = m_platform.noPicSigUser(store.userUin());
    process.setPkgHeadUin(uin);
    process.setSrcAppid(byAppid, bySubAppid, forAppid, forSubAppid);
    if (auto* record =
            client::basicRecord<PloginTlv_0x100>(process, 0x100, process.ploginProtocol().factory())) {
        record->setDwGetSig(kQuickLoginGetSig);
    }
    if (forAppid == 16) {
        setFaceImgType(1);
    }
    _setLanguage(process);
    _setLocalDA1(process, uin);
    const int sent = process.quickLogin(process.tmpTGTGT, noPicSig);
    const int result = returnValue(static_cast<std::uint8_t>(sent), process);
    return result == kSdkSent ? result : fail(result);
}

}  // namespace login
