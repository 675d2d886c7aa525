/*
 * Gives hosts a blocking front for the login core. A public call runs a block on the library's run
 * queue through sync and returns what the block left in a local. Logins start in startRequest and
 * are continued through answerStep; both keep the caller's loop, account and delegate in custom
 * data found by tag. The core's reports look up that data, pick the delegate form it answers and
 * post the call to the recorded loop. A tag stays busy from a sent request until an ending report
 * frees it, and start must have set m_core before other calls.
 */
#include "login/client/PloginSdk_v2.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "client/Utf8.h"
#include "login/Base64.h"
#include "login/client/QuickLoginPackage.h"
#include "login/log/PloginLog.h"
#include "platform/Loop.h"

// Levels: 1 error, 2 warning, 3 information, 4 debug; a line reaches the host at its level and below.
#define FACADE_LOG(level, ...) \
    ::login::PloginLog::shared().write((level)-1, __FILE__, __LINE__, __func__, __VA_ARGS__)

namespace login {

namespace {

using Answers = PloginCallbackProtocol_v2::Answers;

// Requests without a tag of their own share this slot. startRequest refuses a second one with
// kSdkBusy while the first is in progress, and several methods use its data without a null test,
// so the core must keep data under this tag.
constexpr std::int64_t kDefaultTag = 0;
// getOpenSig_v2 exchanges for this appid; the openid its caller names travels as the login sub
// appid instead.
constexpr std::uint32_t kOpenSigAppid = 0x2A9E5427;
// getOpenSig_v2 logs an error line for a bitmap other than this value or the next and then goes on
// with the request.
constexpr std::uint32_t kGetOpenKey = 0x4000;
constexpr std::uint32_t kGetToken = 0x8000;

bool isNone(const PloginSdk_v2::Delegate& delegate) {
    // An empty weak pointer is no delegate; one whose object is gone counts as none too.
    return delegate.expired();
}

// Flag 1 takes a text, every other flag bytes; none passes.
bool passwordFits(const PloginPassword& pwd, int flag) {
    if (std::holds_alternative<std::monostate>(pwd)) {
        return true;
    }
    // The test uses the host's flag as passed, before mappedFlag changes it. A flag of 7 therefore
    // lands in the bytes branch below, and a text given with it is refused.
    if (flag == static_cast<int>(kLoginFlagPassword)) {
        if (!std::holds_alternative<std::string>(pwd)) {
            FACADE_LOG(1, "Argc andPasswd:(id)userPasswd should be the type of NSString !!!!!");
            return false;
        }
        return true;
    }
    if (!std::holds_alternative<std::vector<std::uint8_t>>(pwd)) {
        FACADE_LOG(1, "Argc andPasswd:(id)userPasswd should be the type of NSData !!!!!");
        return false;
    }
    return true;
}

// Hosts may pass 7 for what the core knows as kLoginFlagPwdSig; other values go through unchanged.
// Apply it after passwordFits, which expects the host's number.
std::uint32_t mappedFlag(int flag) {
    return flag == 7 ? kLoginFlagPwdSig : static_cast<std::uint32_t>(flag);
}

// The result is within the list's real length as well as the storage limit, so taking
// first(result) of the list stays in range. A stated count of 5 with a list of 3 gives 3, and a
// count of 0 gives 0 whatever the list holds.
std::uint32_t keptOtherCount(std::uint32_t count, std::span<const std::uint32_t> list) {
    // The cast of count gives the three values one type, which the initializer-list form of
    // std::min needs.
    return static_cast<std::uint32_t>(
        std::min({static_cast<std::size_t>(count), list.size(), PfloginCustomDataForV2::kMaxOtherAppids}));
}

// No tag handed out by a provider's start.
constexpr std::int64_t kNoQuickLoginTag = -1;

// from_chars leaves type untouched when it finds no number or one too large, so empty, non-numeric
// or overflowing text gives 0. Text after the digits is ignored: "1x" gives 1.
int quickTypeOf(const std::string& text) {
    int type = 0;
    (void)std::from_chars(text.data(), text.data() + text.size(), type);
    return type;
}

// Writes two upper-case hex digits for a byte with no separators, so the bytes 0x0A 0xFF become
// "0AFF". An empty guid gives an empty text.
std::string guidText(const std::vector<std::uint8_t>& guid) {
    std::string text;
    for (const std::uint8_t byte : guid) {
        // Room for two digits and the terminating zero that snprintf writes.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

// Characters that may stand in a URL stay; every other byte is escaped as UTF-8 "%XX". "=", "+" and
// "/" of the Base64 data stay as they are.
std::string percentEscapedUrl(std::string_view url) {
    // "%" is not in the list, so a text that is already escaped is escaped once more: "%20"
    // becomes "%2520". Pass in the plain URL, and pass it once.
    static constexpr std::string_view kKept = "!$&'()*+,-./:;=?@_~";
    std::string out;
    out.reserve(url.size());
    for (const char c : url) {
        // Plain char may be signed. Without the conversion a byte such as 0xE4 would reach
        // snprintf as a negative int and print as more than two digits; this way it gives "%E4".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            kKept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            // The percent sign, two digits and the terminating zero fill it exactly.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            out += escape;
        }
    }
    return out;
}

// The whole text must be a decimal number that fits 32 bits. Empty text, a leading blank or sign,
// "12a" and "4294967296" all give no value.
std::optional<std::uint32_t> uinOf(const std::string& text) {
    std::uint32_t uin = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), uin);
    // from_chars reports no error for "12a", it just stops at the letter. Comparing the end
    // pointer is what turns such text away.
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return uin;
}

}  // namespace

// ---- creation

PloginSdk_v2::PloginSdk_v2(std::shared_ptr<PloginLibrary> library) : m_library(std::move(library)) {
    // Delegate calls waiting on other loops hold the gate, not this object. They reach the object
    // through this pointer, which the destructor sets to null.
    m_gate->sender = this;
}

// Works in two steps: the object is fully built first, then start hands a reference to it to the
// library.
std::shared_ptr<PloginSdk_v2> PloginSdk_v2::create(std::shared_ptr<PloginLibrary> library,
                                                   std::string_view appVersion) {
    std::shared_ptr<PloginSdk_v2> sdk(new PloginSdk_v2(std::move(library)));
    sdk->start(appVersion);
    return sdk;
}

// The log delegate is set before start, so it is already in place when the library looks up or
// builds the core for this object.
std::shared_ptr<PloginSdk_v2> PloginSdk_v2::create(std::shared_ptr<PloginLibrary> library,
                                                   std::string_view appVersion,
                                                   std::shared_ptr<PloginSdkLogDelegate> logDelegate) {
    std::shared_ptr<PloginSdk_v2> sdk(new PloginSdk_v2(std::move(library)));
    // A raw pointer is enough here, because sync waits for the block and sdk holds the library all
    // that time.
    auto* context = sdk->m_library.get();
    (void)sdk->sync([&] { context->setLogDelegate(std::move(logDelegate)); });
    sdk->start(appVersion);
    return sdk;
}

// Sets m_core on the run queue. The methods below use that pointer without testing it, so an
// object must not be handed to a host before this has run. The view appVersion needs no copy for
// the block, since sync waits.
void PloginSdk_v2::start(std::string_view appVersion) {
    m_dwFailedCount = 0;
    (void)sync([&] { m_core = &m_library->coreFor(*this, appVersion); });
}

// The order matters: first the gate is closed so that calls already posted find no sender, then
// the default tag's login is reset, and last the library lets go of this object.
PloginSdk_v2::~PloginSdk_v2() {
    {
        // submitTo keeps this mutex locked during a delegate call, so taking it here waits for a
        // call that is running on another thread. Afterwards no posted call can reach the object.
        std::lock_guard lock(m_gate->mutex);
        m_gate->sender = nullptr;
    }
    (void)sync([&] {
        // The object can be destroyed without a core, for instance when the block in start could
        // not run.
        if (m_core != nullptr) {
            (void)m_core->resetLoginProcess(kDefaultTag);
        }
        // Comes after the reset, which still uses the core that the library handed out for this
        // object.
        m_library->release(*this);
    });
}

// Waiting for the block is what lets the callers capture locals, spans and views by reference. The
// result is false when the block did not run; callers that ignore it return the value they preset.
// The report methods further down touch m_core without sync, so they have to be on the run queue
// already.
bool PloginSdk_v2::sync(const std::function<void()>& block) {
    return m_library->runQueue().postAndWait(block);
}

// Call it before sync, on the caller's own thread: inside a block the current loop is the run
// queue and the answer would be null. A null handle is stored like any other and makes submit fall
// back to the library's callback loop.
std::shared_ptr<platform::LoopHandle> PloginSdk_v2::callerLoop() const {
    platform::Loop* loop = platform::currentLoop();
    // Results never go to the run queue: a delegate calling back in from there would wait for itself.
    if (loop == nullptr || loop == &m_library->runQueue()) {
        return nullptr;
    }
    return loop->handle();
}

// ---- delegates

void PloginSdk_v2::setLoginDelegate(Delegate delegate) {
    (void)sync([&] {
        // Kept in two places: as the fallback for requests that name no delegate, and in the
        // default tag's data, so that a login already under way there reports to the new delegate.
        m_defaultDeleaget = delegate;
        if (auto* data = m_core->customDataByTag(kDefaultTag)) {
            data->setLoginDelegate(delegate);
        }
    });
}

// Changes this one tag and leaves the default delegate alone. A tag without data is passed over,
// and the missing debug line is the one sign of it.
void PloginSdk_v2::setLoginDelegate(Delegate delegate, std::int64_t tag) {
    (void)sync([&] {
        if (auto* data = m_core->customDataByTag(tag)) {
            data->setLoginDelegate(delegate);
            FACADE_LOG(4, "set delegate tag %ld", static_cast<long>(tag));
        }
    });
}

// The delegate given with the call wins, then the one the tag already has, then the default. A
// call without a delegate thus keeps the tag's present one instead of replacing it by the default.
void PloginSdk_v2::applyDelegate(PfloginCustomDataForV2& data, const Delegate& delegate) {
    if (!isNone(delegate)) {
        data.setLoginDelegate(delegate);
    } else if (data.loginDelegate() == nullptr) {
        data.setLoginDelegate(m_defaultDeleaget);
    }
}

// Keeps what the reports need later: the loop to post to, the account that loginFailed copies into
// its record, and the delegate. loginWithPasswd_v2 also reads the appid, bitmap and other appids
// back from here. otherNum must already be cut to the list's length, as keptOtherCount does.
void PloginSdk_v2::recordRequest(PfloginCustomDataForV2& data,
                                 const std::shared_ptr<platform::LoopHandle>& from,
                                 const std::string& account, std::uint32_t appid, std::uint32_t bitmap,
                                 std::uint32_t otherNum, std::span<const std::uint32_t> otherList,
                                 const Delegate& delegate) {
    // A null handle is stored too, so the loop of an earlier request under the same tag does not
    // linger.
    data.fromQueue = from;
    data.setLoginUserAccount(account);
    data.setDwLoginAppid(appid);
    data.setDwLoginBitmap(bitmap);
    data.setLoginOtherAppids(otherNum, otherList);
    applyDelegate(data, delegate);
    FACADE_LOG(4, "%s", data.description().c_str());
}

// ---- accessors off the run queue

PloginSdk* PloginSdk_v2::globalPfloginSdk() const {
    // Hands out the pointer without ownership. Calls made through it do not pass through sync, so
    // the caller has to see to the run queue, and the pointer must not be used once this object is
    // destroyed.
    return m_core;
}

// Reads the library's device guid on the caller's thread, without a trip to the run queue.
PloginSdk_v2::Bytes PloginSdk_v2::guid() const {
    return m_library->deviceGuid();
}

std::string PloginSdk_v2::guidString() const {
    return guidText(m_library->deviceGuid());
}

// The counter is atomic because it is read here on the caller's thread while the run queue changes
// it. Requests refused by the core in startRequest and reports such as loginFailed add one; a
// login success sets it back to 0.
std::uint32_t PloginSdk_v2::dwFailedCount() const {
    return m_dwFailedCount.load();
}

// ---- settings and queries

std::optional<std::string> PloginSdk_v2::lastLoginUser() const {
    // The last user changes with every login on the run queue: read it there.
    std::optional<std::string> user;
    (void)m_library->runQueue().postAndWait([&] { user = m_library->platformInfo().lastLoginUserAccount(); });
    return user;
}

// The facade's own log is one shared object, so a level set here also governs the lines of other
// instances.
void PloginSdk_v2::setLogLevel(int level) {
    (void)sync([&] {
        m_core->setLogLevel(level);
        PloginLog::shared().setLogLevel(level);
    });
}

// The core takes eight bits, so the low byte is what arrives: 257 reaches it as 1.
void PloginSdk_v2::setFaceImgType(std::uint16_t type) {
    (void)sync([&] { m_core->setFaceImgType(static_cast<std::uint8_t>(type)); });
}

void PloginSdk_v2::setPfloginTimeout(std::uint16_t seconds) {
    (void)sync([&] { m_core->setPfloginTimeout(seconds); });
}

void PloginSdk_v2::setRemortServer(const std::optional<std::string>& host, std::uint16_t port) {
    (void)sync([&] { m_core->setRemortServer(host, port); });
}

// Zero means no choice and leaves the core's present language as it is.
void PloginSdk_v2::setLanguage(int language) {
    (void)sync([&] {
        if (language != 0) {
            m_core->setLanguage(static_cast<std::uint32_t>(language));
        }
    });
}

// getOpenSig_v2 writes the same setting with its openid, so a value set here does not outlast an
// open-signature request.
void PloginSdk_v2::setLoginSubAppid(std::uint32_t subAppid) {
    (void)sync([&] { m_core->setLoginSubAppid(subAppid); });
}

void PloginSdk_v2::setCanWebVerify(bool can) {
    (void)sync([&] { m_library->platformInfo().setCCanWebVerify(can ? 1 : 0); });
}

// In this and the following queries the value set before sync is also the answer when the block
// does not run: false here, 0 for the codes and the time, an empty list for the history.
bool PloginSdk_v2::addSKeyDomain(const std::optional<std::string>& domain) {
    bool added = false;
    (void)sync([&] { added = m_core->addSKeyDomain(domain); });
    return added;
}

void PloginSdk_v2::clearSKeyDomainList() {
    (void)sync([&] { m_core->clearSKeyDomainList(); });
}

std::uint8_t PloginSdk_v2::serverReplyErrorCode() {
    std::uint8_t code = 0;
    (void)sync([&] { code = m_core->serverReplyErrorCode(); });
    return code;
}

int PloginSdk_v2::serverReplyErrorActionType() {
    int type = 0;
    (void)sync([&] { type = m_core->serverReplyErrorActionType(); });
    return type;
}

bool PloginSdk_v2::isNameAccount(std::string_view account) {
    bool name = false;
    (void)sync([&] { name = m_core->isNameAccount(account); });
    return name;
}

std::uint32_t PloginSdk_v2::serverTime() {
    std::uint32_t time = 0;
    (void)sync([&] { time = m_core->serverTime(); });
    return time;
}

std::vector<std::string> PloginSdk_v2::loginUserHistory() {
    std::vector<std::string> users;
    (void)sync([&] { users = m_library->platformInfo().loginUserList(); });
    return users;
}

std::optional<PloginSdk_v2::Bytes> PloginSdk_v2::ksid() {
    std::optional<Bytes> value;
    (void)sync([&] { value = m_library->platformInfo().ksidFromKeyChain(); });
    return value;
}

// Blanks are trimmed as in startRequest, so an account typed with spaces around it finds the entry
// made for the trimmed one.
bool PloginSdk_v2::hasPasswordSig_v2(std::string_view account) {
    bool has = false;
    (void)sync([&] { has = m_library->queries().hasRememberPwdSig(client::trimBlanks(account)); });
    return has;
}

void PloginSdk_v2::clearPasswordSig_v2(std::string_view account) {
    (void)sync([&] { m_library->queries().clearRememberPwdSig(client::trimBlanks(account)); });
}

// Starts from "password needed" and looks for a reason to drop it. The first is an unexpired TGT
// signature for the appid in memory. The second is a non-empty no-picture signature stored for the
// uin, which counts only if a stored password signature, when there is one to check against the
// user's memory store, can be decoded.
bool PloginSdk_v2::isNeedLoginWithPasswd_v2(const std::optional<std::string>& account, std::uint32_t appid) {
    if (!account) {
        return true;
    }
    // Stays true on the early returns below, so a failed lookup or decoding asks for the password.
    bool need = true;
    (void)sync([&] {
        auto& platform = m_library->platformInfo();
        std::string uinText = client::trimBlanks(*account);
        if (m_core->isNameAccount(uinText)) {
            // Signatures are filed under the uin text, so a name account must first be turned into
            // its uin. A name the core does not know ends the search.
            const auto uin = m_core->sdkNameDictionary(uinText);
            if (!uin) {
                return;
            }
            FACADE_LOG(3, "Find name account in Mem for %s", uinText.c_str());
            uinText = *uin;
        }
        const auto& sigs = platform.sigDictionary();
        const auto it = sigs.find(uinText);
        // Null when nothing is in memory for this uin. The decoding below needs a store and is
        // skipped without one.
        const MemUserAppidSig* store = it == sigs.end() ? nullptr : &it->second;
        if (store != nullptr && store->sigByAppid(appid, "TGT") != nullptr) {
            // The expiry test gives the answer directly: an unexpired signature makes need false
            // and ends the search below, while an expired one leaves the stored signatures still
            // to be tried.
            need = store->hasExpireBySigType(0x10a, appid, platform, m_library->wallClock());
            if (need) {
                FACADE_LOG(3, "Sig in Mem for Appid %u is INVAILED", appid);
            } else {
                FACADE_LOG(3, "Find Sig in Mem for Appid %u", appid);
            }
        } else {
            FACADE_LOG(3, "CAN NOT Sig in Mem for Appid %u %s", appid, uinText.c_str());
        }
        // The stored signatures are looked up by number. A text that is not a 32-bit uin cannot
        // have any, and the method returns with need as it stands.
        const auto uin = uinOf(uinText);
        if (!need || !uin) {
            return;
        }
        const auto pwdSig = platform.pwdSigUser(*uin);
        if (pwdSig && store != nullptr) {
            // Decoding serves as a test: its status counts and decoded is not read afterwards. A
            // missing key or a nonzero status means the stored password signature is no use, so
            // the password stays required.
            const auto key = platform.tgtgtKeyFromKeyChain();
            MemSig decoded;
            if (!key || store->decodeUserPwdSigData(*pwdSig, appid, *key, decoded, platform) != 0) {
                FACADE_LOG(1, "decode ERROR");
                return;
            }
        }
        // Reached when memory held no valid TGT and the password signature, if checked, decoded
        // well. A missing or empty value here leaves need true.
        const auto noPicSig = platform.noPicSigUser(*uin);
        if (noPicSig && !noPicSig->empty()) {
            need = false;
        }
    });
    return need;
}

// True needs three things in a row: the account resolves to a uin, a signature of this type is in
// memory for the appid, and it has not expired. A failure at any of them leaves valid false and,
// from the second on, writes a log line saying which.
bool PloginSdk_v2::checkLocalSigValid_v2(std::string_view account, std::uint32_t appid,
                                         std::uint32_t sigType) {
    bool valid = false;
    (void)sync([&] {
        auto& platform = m_library->platformInfo();
        const auto uinText = m_library->queries().resolveAccount(client::trimBlanks(account));
        // The same sigType is translated twice: into the name the memory store is searched by
        // here, and into the number the expiry test takes below. A new type needs both
        // translations.
        const auto name = sigTypeToName(sigType);
        if (!uinText || !name) {
            return;
        }
        const auto& sigs = platform.sigDictionary();
        const auto it = sigs.find(*uinText);
        if (it == sigs.end() || it->second.sigByAppid(appid, *name) == nullptr) {
            // The name is a view that need not end in a zero byte, so its length goes along with
            // the pointer, as the int that "%.*s" requires.
            FACADE_LOG(3, "CAN NOT Find Sig %.*s in Mem for Appid %u %s", static_cast<int>(name->size()),
                       name->data(), appid, uinText->c_str());
            return;
        }
        if (it->second.hasExpireBySigType(sigTypeToTlvT(sigType), appid, platform, m_library->wallClock())) {
            FACADE_LOG(3, "Sig %.*s in Mem for Appid %u is INVAILED", static_cast<int>(name->size()),
                       name->data(), appid);
            return;
        }
        FACADE_LOG(3, "Find Sig in Mem for Appid %u", appid);
        valid = true;
    });
    return valid;
}

std::vector<MemSig> PloginSdk_v2::getMemUserSig_v2(std::string_view account, std::uint32_t appid,
                                                   std::uint32_t sigBitmap) {
    return getMemUserSig_v2(account, appid, sigBitmap, 0, {});
}

// Asks with kNoExpiryTest, whereas checkLocalSigValid_v2 does test expiry. A host that needs a
// signature still in force should ask there as well.
std::vector<MemSig> PloginSdk_v2::getMemUserSig_v2(std::string_view account, std::uint32_t appid,
                                                   std::uint32_t sigBitmap, std::uint32_t otherAppidNum,
                                                   std::span<const std::uint32_t> otherAppidList) {
    std::vector<MemSig> sigs;
    sigs.reserve(5);
    // Cut to the list's length but not to kMaxOtherAppids as in keptOtherCount, because nothing is
    // stored in the custom data. A stated 4 with a list of 2 gives 2.
    const auto count =
        static_cast<std::uint32_t>(std::min<std::size_t>(otherAppidNum, otherAppidList.size()));
    (void)sync([&] {
        // The returned flag decides just the log line. Whatever the query put into sigs goes back
        // to the caller in both cases.
        if (m_library->queries().userSigArray(sigs, client::trimBlanks(account), appid, sigBitmap, count,
                                              otherAppidList, kNoExpiryTest)) {
            FACADE_LOG(3, "has sig in mem, and return directly");
        }
    });
    return sigs;
}

std::vector<MemSig> PloginSdk_v2::getMemOpenSig_v2(std::string_view account, std::uint32_t appidNum,
                                                   std::span<const std::uint32_t> appidList) {
    std::vector<MemSig> sigs;
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(appidNum, appidList.size()));
    (void)sync([&] {
        if (m_library->queries().userOpenSigArray(sigs, client::trimBlanks(account), count, appidList)) {
            FACADE_LOG(3, "has sig in mem, and return directly");
        }
    });
    return sigs;
}

std::vector<MemSig> PloginSdk_v2::getMemSKeySig_v2(std::string_view account,
                                                   std::span<const std::string> domainList) {
    std::vector<MemSig> sigs;
    (void)sync([&] {
        if (m_library->queries().userSKeySigArray(sigs, client::trimBlanks(account), domainList)) {
            FACADE_LOG(3, "has sig in mem, and return directly");
        }
    });
    return sigs;
}

std::optional<PloginUserInfo> PloginSdk_v2::getBasicUserInfo_v2(std::string_view account) {
    std::optional<PloginUserInfo> user;
    (void)sync([&] { user = m_core->getBasicUserInfo(account); });
    return user;
}

// Clears the core's login data for the account and no more. clearUserLoginData_v2 makes the same
// core call but first removes the remembered password signature too.
bool PloginSdk_v2::switchUser_v2(std::string_view account) {
    int result = 0;
    (void)sync([&] { result = m_core->clearUserLoginData(client::trimBlanks(account)); });
    return result != 0;
}

// ---- password and picture-code login

int PloginSdk_v2::getUserSigAndBasicInfoByLogin_v2(const std::optional<std::string>& account,
                                                   std::uint32_t appid, std::uint32_t sigBitmap,
                                                   std::uint32_t otherAppidNum,
                                                   std::span<const std::uint32_t> otherAppidList,
                                                   const PloginPassword& pwd, int loginFlag,
                                                   Delegate delegate) {
    // The overloads without a tag parameter run on the default tag, so they can come back with
    // kSdkBusy while another such login is in progress.
    return passwordLogin(account, appid, sigBitmap, otherAppidNum, otherAppidList, pwd, loginFlag, delegate,
                         nullptr, false);
}

int PloginSdk_v2::getUserSigAndBasicInfoByLogin_v2(const std::optional<std::string>& account,
                                                   std::uint32_t appid, std::uint32_t sigBitmap,
                                                   const PloginPassword& pwd, int loginFlag,
                                                   Delegate delegate) {
    return passwordLogin(account, appid, sigBitmap, 0, {}, pwd, loginFlag, delegate, nullptr, false);
}

int PloginSdk_v2::getUserSigAndBasicInfoByLogin_v2(const std::optional<std::string>& account,
                                                   std::uint32_t appid, std::uint32_t sigBitmap,
                                                   std::uint32_t otherAppidNum,
                                                   std::span<const std::uint32_t> otherAppidList,
                                                   const PloginPassword& pwd, int loginFlag,
                                                   Delegate delegate, std::int64_t* tag) {
    // tagged is true even if the pointer is null. The login then still gets its own tag; the
    // number is just not written back here and reaches the host through the tagged delegate calls.
    return passwordLogin(account, appid, sigBitmap, otherAppidNum, otherAppidList, pwd, loginFlag, delegate,
                         tag, true);
}

int PloginSdk_v2::getUserSigAndBasicInfoByLogin_v2(const std::optional<std::string>& account,
                                                   std::uint32_t appid, std::uint32_t sigBitmap,
                                                   const PloginPassword& pwd, int loginFlag,
                                                   Delegate delegate, std::int64_t* tag) {
    return passwordLogin(account, appid, sigBitmap, 0, {}, pwd, loginFlag, delegate, tag, true);
}

// Fills in the two steps that startRequest leaves open: the check compares the password's type
// with the host's flag, and the core step sends with the mapped flag.
int PloginSdk_v2::passwordLogin(const std::optional<std::string>& account, std::uint32_t appid,
                                std::uint32_t sigBitmap, std::uint32_t otherAppidNum,
                                std::span<const std::uint32_t> otherAppidList, const PloginPassword& pwd,
                                int loginFlag, const Delegate& delegate, std::int64_t* tag, bool tagged) {
    const std::uint32_t flag = mappedFlag(loginFlag);
    // The lambdas may capture everything by reference, because startRequest has finished with them
    // when it returns.
    return startRequest(
        account, appid, sigBitmap, otherAppidNum, otherAppidList, delegate, tag, tagged,
        [&](const std::string&) { return passwordFits(pwd, loginFlag) ? kSdkSent : kSdkBadArgument; },
        [&](const std::string& trimmed, std::span<const std::uint32_t> others, std::int64_t* newTag) {
            // Tested in the core step, after the busy and argument tests and, for an untagged
            // login, after the request has been recorded. startRequest therefore counts
            // kSdkNotEncoded as a failed request, unlike kSdkBadArgument.
            if (!m_library->hasEcdhKeys()) {
                return kSdkNotEncoded;
            }
            const auto count = static_cast<std::uint32_t>(others.size());
            return tagged
                       ? m_core->loginWithPasswd(trimmed, appid, pwd, sigBitmap, count, others, flag, newTag)
                       : m_core->loginWithPasswd(trimmed, appid, pwd, sigBitmap, count, others, flag);
        });
}

// Logs in again on the default tag with the appid, bitmap and other appids its data already holds;
// the caller brings just the account, password, flag and perhaps a delegate. An earlier untagged
// request normally put those values there through recordRequest.
int PloginSdk_v2::loginWithPasswd_v2(std::string_view account, const PloginPassword& pwd, int loginFlag,
                                     Delegate delegate) {
    if (!passwordFits(pwd, loginFlag)) {
        return kSdkBadArgument;
    }
    const std::uint32_t flag = mappedFlag(loginFlag);
    const auto from = callerLoop();
    // This is the answer when the block does not run. Once it runs, the value is replaced either
    // by the core's code or by kSdkNotEncoded.
    int result = kSdkNoServer;
    (void)sync([&] {
        PfloginCustomDataForV2& data = *m_core->customDataByTag(kDefaultTag);
        data.fromQueue = from;
        data.setLoginUserAccount(std::string(account));
        applyDelegate(data, delegate);
        // Caps the stored count before first() takes that many entries from the stored array.
        const std::uint32_t otherNum = std::min<std::uint32_t>(data.dwLoginOtherNum(), 10);
        result = m_library->hasEcdhKeys()
                     ? m_core->loginWithPasswd(data.loginUserAccount(), data.dwLoginAppid(), pwd,
                                               data.dwLoginBitmap(), otherNum,
                                               std::span(data.adwLoginOtherAppid).first(otherNum), flag)
                     : kSdkNotEncoded;
    });
    return result;
}

// Continues the login that showPicture reported under this tag. The account comes from the tag's
// data, so the host passes just the tag it was given.
int PloginSdk_v2::refreshPictureData_v2(Delegate delegate, std::int64_t tag) {
    return answerStep(tag, delegate,
                      [&](const std::string& account) { return m_core->refreshPictureData(account, tag); });
}

int PloginSdk_v2::checkPictureAndLogin_v2(const std::string& code, Delegate delegate, std::int64_t tag) {
    return answerStep(tag, delegate, [&](const std::string& account) {
        return m_core->checkPictureAndLogin(account, code, tag);
    });
}

int PloginSdk_v2::checkWebVerifyAndLogin_v2(std::span<const std::uint8_t> sig, Delegate delegate,
                                            std::int64_t tag) {
    return answerStep(tag, delegate, [&](const std::string& account) {
        return m_core->checkWebVerifyAndLogin(account, sig, tag);
    });
}

// The flags live in the platform information's configuration, which the run queue owns.
bool PloginSdk_v2::IsUserSetPasswd(std::string_view account) {
    // Preset to 1, so an account counts as having a password when the block does not run.
    std::uint32_t flag = 1;
    (void)sync([&] { flag = m_library->platformInfo().getNoPwdFlagForUser(std::string(account)); });
    FACADE_LOG(4, "Account=%.*s, Flag=%u", static_cast<int>(account.size()), account.data(), flag);
    return flag != 0;
}

void PloginSdk_v2::SetUserHasPasswd(std::string_view account) {
    (void)sync([&] { (void)m_library->platformInfo().setNoPwdFlagToConfig(1, std::string(account)); });
    FACADE_LOG(4, "SetUserHasPasswd Account=%.*s, Flag=1", static_cast<int>(account.size()), account.data());
}

// Writes a flag of the caller's choice through the setter that SetUserHasPasswd uses with 1.
// IsUserSetPasswd takes any nonzero flag as yes.
void PloginSdk_v2::SetUserPasswdTest(std::string_view account, std::uint32_t flag) {
    (void)sync([&] { (void)m_library->platformInfo().setNoPwdFlagToConfig(flag, std::string(account)); });
}

// The common path for answers to a login already under way: picture, web and SMS. It neither tests
// nor sets the busy flag, since the login being answered is expected to be busy. An unknown tag,
// or a block that does not run, gives kSdkBusy without calling step.
int PloginSdk_v2::answerStep(std::int64_t tag, const Delegate& delegate,
                             const std::function<int(const std::string& account)>& step) {
    const auto from = callerLoop();
    int result = kSdkBusy;
    (void)sync([&] {
        PfloginCustomDataForV2* data = m_core->customDataByTag(tag);
        if (data == nullptr) {
            return;
        }
        // The answer may come from another loop than the start did. From here on the results
        // follow the latest caller.
        data->fromQueue = from;
        applyDelegate(*data, delegate);
        result = step(data->loginUserAccount());
    });
    return result;
}

// ---- exchange, open-signature, D2 and jump logins

namespace {
// startRequest by itself refuses just a missing account. This check adds the one that is empty
// after trimming, such as a text of blanks, and answers with the same code 22.
int emptyAccountCheck(const std::string& trimmed) {
    if (trimmed.empty()) {
        FACADE_LOG(1, "Input error, userAccount=nil!");
        return 22;
    }
    return kSdkSent;
}
}  // namespace

// Common path of the password, exchange, D2 and jump logins. An untagged request is tested for
// busy, recorded in the default tag's data and then sent. A tagged one is sent first, because the
// core hands out its tag while sending, and is recorded afterwards. The result is kSdkBusy, 22,
// the check's refusal, the core's own code, or kSdkNoServer when the block did not run. Refusals
// before the core step do not raise the failed count.
int PloginSdk_v2::startRequest(const std::optional<std::string>& account, std::uint32_t appid,
                               std::uint32_t sigBitmap, std::uint32_t otherAppidNum,
                               std::span<const std::uint32_t> otherAppidList, const Delegate& delegate,
                               std::int64_t* tag, bool tagged, const ArgumentCheck& check,
                               const CoreRequest& core) {
    // Cut once at the top, so that the span taken next, the recorded list and the core call all
    // agree on the count.
    const std::uint32_t otherNum = keptOtherCount(otherAppidNum, otherAppidList);
    const auto others = otherAppidList.first(otherNum);
    const auto from = callerLoop();
    int result = kSdkBusy;
    const bool ran = sync([&] {
        // A tagged request has no data yet and so no busy test; several tagged logins can run side
        // by side.
        PfloginCustomDataForV2* data = tagged ? nullptr : m_core->customDataByTag(kDefaultTag);
        if (data != nullptr && data->isInProcoess_v2()) {
            return;
        }
        // Comes after the busy test: while the default tag is busy, even a missing account is
        // answered with kSdkBusy.
        if (!account) {
            FACADE_LOG(1, "Input error, userAccount=nil!");
            result = 22;
            return;
        }
        const std::string trimmed = client::trimBlanks(*account);
        // An empty check function means no further test, so an account that is blank after
        // trimming goes on to the core in that case.
        if (const int refused = check ? check(trimmed) : kSdkSent; refused != kSdkSent) {
            result = refused;
            return;
        }
        if (!tagged) {
            // Recorded before the send, because the next line passes the other appids from the
            // data's own array, and a report made during the send must find the new account and
            // delegate.
            recordRequest(*data, from, trimmed, appid, sigBitmap, otherNum, others, delegate);
            result = core(trimmed, std::span(data->adwLoginOtherAppid).first(otherNum), nullptr);
            // The flag is set just for a request the core took. A refused one leaves the default
            // tag free for the next call.
            if (result == kSdkSent) {
                data->setIsInProcoess_v2(true);
            } else {
                ++m_dwFailedCount;
            }
            return;
        }
        std::int64_t newTag = 0;
        result = core(trimmed, others, &newTag);
        if (result != kSdkSent) {
            ++m_dwFailedCount;
            return;
        }
        // The pointer is used without a test: a core that answers kSdkSent must have made data
        // under the tag it handed out.
        PfloginCustomDataForV2* tagData = m_core->customDataByTag(newTag);
        tagData->setIsInProcoess_v2(true);
        // Sending and recording stay in one block, so a later block on the run queue finds the tag
        // complete.
        recordRequest(*tagData, from, trimmed, appid, sigBitmap, otherNum, others, delegate);
        if (tag != nullptr) {
            *tag = newTag;
        }
    });
    // Without this test a block that did not run would look like a busy tag, since result starts
    // as kSdkBusy.
    return ran ? result : kSdkNoServer;
}

// forAppid is recorded as the login's appid, while byAppid goes to the core alone. No check is
// passed, so just a missing account is refused before the core sees the request.
int PloginSdk_v2::getUserSigAndBasicInfoByExchage_v2(const std::optional<std::string>& account,
                                                     std::uint32_t byAppid, std::uint32_t forAppid,
                                                     std::uint32_t sigBitmap, std::uint32_t otherAppidNum,
                                                     std::span<const std::uint32_t> otherAppidList,
                                                     Delegate delegate) {
    return startRequest(
        account, forAppid, sigBitmap, otherAppidNum, otherAppidList, delegate, nullptr, false, {},
        [&](const std::string& trimmed, std::span<const std::uint32_t> others, std::int64_t*) {
            return m_core->loginByExchangeSig(trimmed, byAppid, forAppid, sigBitmap,
                                              static_cast<std::uint32_t>(others.size()), others);
        });
}

// The tagged form also refuses an account that is blank after trimming, through emptyAccountCheck.
int PloginSdk_v2::getUserSigAndBasicInfoByExchage_v2(const std::optional<std::string>& account,
                                                     std::uint32_t byAppid, std::uint32_t forAppid,
                                                     std::uint32_t sigBitmap, std::uint32_t otherAppidNum,
                                                     std::span<const std::uint32_t> otherAppidList,
                                                     Delegate delegate, std::int64_t* tag) {
    return startRequest(
        account, forAppid, sigBitmap, otherAppidNum, otherAppidList, delegate, tag, true, emptyAccountCheck,
        [&](const std::string& trimmed, std::span<const std::uint32_t> others, std::int64_t* newTag) {
            return m_core->loginByExchangeSig(trimmed, byAppid, forAppid, sigBitmap,
                                              static_cast<std::uint32_t>(others.size()), others, newTag,
                                              true);
        });
}

int PloginSdk_v2::getUserSigAndBasicInfoByExchage_v2(const std::optional<std::string>& account,
                                                     std::uint32_t appid, std::uint32_t sigBitmap,
                                                     Delegate delegate) {
    return getUserSigAndBasicInfoByExchage_v2(account, 0, appid, sigBitmap, 0, {}, std::move(delegate));
}

int PloginSdk_v2::getUserSigAndBasicInfoByExchage_v2(const std::optional<std::string>& account,
                                                     std::uint32_t appid, std::uint32_t sigBitmap,
                                                     Delegate delegate, std::int64_t* tag) {
    return getUserSigAndBasicInfoByExchage_v2(account, 0, appid, sigBitmap, 0, {}, std::move(delegate), tag);
}

// An exchange for a fixed appid in which openid travels as the login sub appid. That setting has
// to be made before the exchange is queued, and it is not set back here afterwards. The sub appid
// is a setting of the core and not part of the tag's data, so tagged requests made close together
// share it.
int PloginSdk_v2::getOpenSig_v2(const std::optional<std::string>& account, std::uint32_t byAppid,
                                std::uint32_t openid, std::uint32_t sigBitmap, Delegate delegate,
                                std::int64_t* tag) {
    if (sigBitmap != kGetOpenKey && sigBitmap != kGetToken) {
        FACADE_LOG(1, "tagopen dwBitmap: 0x%x != PLOGIN_GET_OPENKEY && != PLOGIN_GET_TOKEN", sigBitmap);
    }
    FACADE_LOG(3, "tagopen byAppid: 0x%x dwBitmap: 0x%x", byAppid, sigBitmap);
    // Shared state: set on the run queue like every other setting.
    (void)sync([&] { m_core->setLoginSubAppid(openid); });
    // The pointer itself chooses the form: without one the request runs on the default tag.
    if (tag != nullptr) {
        return getUserSigAndBasicInfoByExchage_v2(account, byAppid, kOpenSigAppid, sigBitmap, 0, {},
                                                  std::move(delegate), tag);
    }
    return getUserSigAndBasicInfoByExchage_v2(account, byAppid, kOpenSigAppid, sigBitmap, 0, {},
                                              std::move(delegate));
}

int PloginSdk_v2::getUserSigAndBasicInfoBySVF_v2(const MemSig& tgt, const MemSig& d2,
                                                 const std::optional<std::string>& account,
                                                 std::uint32_t appid, std::uint32_t sigBitmap,
                                                 std::uint32_t otherAppidNum,
                                                 std::span<const std::uint32_t> otherAppidList,
                                                 Delegate delegate, std::int64_t* tag) {
    // Null means the default tag here too. This differs from the overloads that pass tagged as
    // true and use the pointer just for writing the tag back.
    const bool tagged = tag != nullptr;
    return startRequest(
        account, appid, sigBitmap, otherAppidNum, otherAppidList, delegate, tag, tagged, {},
        [&](const std::string& trimmed, std::span<const std::uint32_t> others, std::int64_t* newTag) {
            return m_core->loginByExchangeSig(tgt, d2, trimmed, appid, sigBitmap,
                                              static_cast<std::uint32_t>(others.size()), others, newTag,
                                              tagged);
        });
}

// Logs in from a buffer the caller hands over. It has no tagged form, so an untagged login in
// progress makes it return kSdkBusy.
int PloginSdk_v2::getUserSigAndBasicInfoByJump_v2(std::span<const std::uint8_t> buffer,
                                                  const std::optional<std::string>& account,
                                                  std::uint32_t appid, std::uint32_t sigBitmap,
                                                  std::uint32_t otherAppidNum,
                                                  std::span<const std::uint32_t> otherAppidList,
                                                  Delegate delegate) {
    return startRequest(
        account, appid, sigBitmap, otherAppidNum, otherAppidList, delegate, nullptr, false, {},
        [&](const std::string& trimmed, std::span<const std::uint32_t> others, std::int64_t*) {
            return m_core->loginByExchangeSig(buffer, trimmed, appid, sigBitmap,
                                              static_cast<std::uint32_t>(others.size()), others);
        });
}

std::optional<PloginSdk_v2::Bytes> PloginSdk_v2::getJumpLoginBuff_v2(std::string_view account,
                                                                     std::uint32_t appid) {
    std::optional<Bytes> buffer;
    (void)sync([&] { buffer = m_core->userSigBuff(account, appid); });
    return buffer;
}

// ---- SMS code and SMS-verify login

int PloginSdk_v2::refreshSmsCode_v2(std::uint32_t smsAppId, Delegate delegate, std::int64_t tag) {
    return answerStep(tag, delegate, [&](const std::string& account) {
        return m_core->refreshSmsCode(account, smsAppId, tag);
    });
}

int PloginSdk_v2::checkSmsCodeAndLogin_v2(const std::string& code, Delegate delegate, std::int64_t tag) {
    return answerStep(tag, delegate, [&](const std::string& account) {
        return m_core->checkSmsCodeAndLogin(account, code, tag);
    });
}

int PloginSdk_v2::refreshSmsVerifyLoginCode_v2(Delegate delegate, std::int64_t tag) {
    return answerStep(tag, delegate, [&](const std::string& account) {
        return m_core->refreshSmsVerifyLoginCode(account, tag);
    });
}

int PloginSdk_v2::checkSmsVerifyLoginCode_v2(const std::string& code, Delegate delegate, std::int64_t tag) {
    return answerStep(tag, delegate, [&](const std::string& account) {
        return m_core->checkSmsVerifyLoginCode(account, code, tag);
    });
}

// First step of the SMS-verify login. The core then reports through inputSmsCodeBySmsVerifyLogin,
// the host answers with checkSmsVerifyLoginCode_v2, and after SmsCodeSuccessBySmsVerifyLogin it
// finishes with getUserSigAndBasicInfoBySmsVerifyLoginReg_v2. It keeps its own copy of the busy,
// record and count steps because there is no bitmap or appid list to pass through startRequest.
int PloginSdk_v2::checkSmsVerifyLoginAccount_v2(std::string_view phone, std::uint32_t appid,
                                                Delegate delegate) {
    const auto from = callerLoop();
    int result = kSdkBusy;
    (void)sync([&] {
        PfloginCustomDataForV2* data = m_core->customDataByTag(kDefaultTag);
        // The same rule as in startRequest: a busy default tag is left untouched, with its
        // recorded account and delegate.
        if (data->isInProcoess_v2()) {
            return;
        }
        data->fromQueue = from;
        data->setLoginUserAccount(client::trimBlanks(phone));
        data->setDwLoginAppid(appid);
        applyDelegate(*data, delegate);
        result = m_core->checkSmsVerifyLoginAccount(phone, appid);
        if (result == kSdkSent) {
            data->setIsInProcoess_v2(true);
        } else {
            ++m_dwFailedCount;
        }
    });
    return result;
}

// Here tag is read as well as written: its value goes to the core, which may replace it. The
// caller must therefore give the variable a value before the call.
int PloginSdk_v2::checkSmsVerifyLoginAccount_v2(std::string_view phone, std::uint32_t appid,
                                                Delegate delegate, std::int64_t* tag) {
    // Since the value is read, a null pointer cannot stand for "tag not wanted" as it does in
    // startRequest.
    if (tag == nullptr) {
        FACADE_LOG(1, "checkSmsVerifyLoginAccount_v2 without a tag variable");
        return kSdkBadArgument;
    }
    const auto from = callerLoop();
    int result = kSdkBusy;
    (void)sync([&] {
        // The core works on a copy. The caller's variable changes after a sent check and keeps its
        // old value after a refused one.
        std::int64_t chosen = *tag;
        result = m_core->checkSmsVerifyLoginAccount(phone, appid, chosen);
        if (result != kSdkSent) {
            ++m_dwFailedCount;
            return;
        }
        *tag = chosen;
        // Looked up after the send, because the core settles the tag during the call. As in
        // startRequest, a sent request must have data under its tag.
        PfloginCustomDataForV2* data = m_core->customDataByTag(chosen);
        data->setIsInProcoess_v2(true);
        data->fromQueue = from;
        data->setLoginUserAccount(std::string(phone));
        applyDelegate(*data, delegate);
    });
    return result;
}

int PloginSdk_v2::getUserSigAndBasicInfoBySmsVerifyLoginReg_v2(std::string_view account, std::uint32_t appid,
                                                               std::uint32_t sigBitmap,
                                                               std::uint32_t otherAppidNum,
                                                               std::span<const std::uint32_t> otherAppidList,
                                                               Delegate delegate) {
    return smsVerifyFinish(account, appid, sigBitmap, otherAppidNum, otherAppidList, delegate, nullptr,
                           false);
}

int PloginSdk_v2::getUserSigAndBasicInfoBySmsVerifyLoginReg_v2(std::string_view account, std::uint32_t appid,
                                                               std::uint32_t sigBitmap,
                                                               std::uint32_t otherAppidNum,
                                                               std::span<const std::uint32_t> otherAppidList,
                                                               Delegate delegate, std::int64_t* tag) {
    return smsVerifyFinish(account, appid, sigBitmap, otherAppidNum, otherAppidList, delegate, tag, true);
}

int PloginSdk_v2::getUserSigAndBasicInfoBySmsVerifyLoginReg_v2(std::string_view account, std::uint32_t appid,
                                                               std::uint32_t sigBitmap, Delegate delegate) {
    return smsVerifyFinish(account, appid, sigBitmap, 0, {}, delegate, nullptr, false);
}

int PloginSdk_v2::getUserSigAndBasicInfoBySmsVerifyLoginReg_v2(std::string_view account, std::uint32_t appid,
                                                               std::uint32_t sigBitmap, Delegate delegate,
                                                               std::int64_t* tag) {
    return smsVerifyFinish(account, appid, sigBitmap, 0, {}, delegate, tag, true);
}

// Last step of the SMS-verify login: takes the password MD5 kept in the platform information and
// logs in with it like an ordinary password. It goes to the run queue twice, once to copy the MD5
// out and once inside passwordLogin.
int PloginSdk_v2::smsVerifyFinish(std::string_view account, std::uint32_t appid, std::uint32_t sigBitmap,
                                  std::uint32_t otherAppidNum, std::span<const std::uint32_t> otherAppidList,
                                  const Delegate& delegate, std::int64_t* tag, bool tagged) {
    Bytes password;
    (void)sync([&] {
        PfloginPlatformData& platform = m_library->platformInfo();
        // Both must hold: the flag is 1 and an MD5 is present. Otherwise password stays empty,
        // which is how the code after the block learns of the refusal.
        if (platform.cSmsVerifyLoginFlag() != 1 || platform.mVerifyLoginPassWordMd5().empty()) {
            FACADE_LOG(1, "Phone err %s vs %s, flag %u lenth %zu", std::string(account).c_str(),
                       platform.SmsVerifyLoginPhone().c_str(),
                       static_cast<unsigned>(platform.cSmsVerifyLoginFlag()),
                       platform.mVerifyLoginPassWordMd5().size());
            return;
        }
        password = platform.mVerifyLoginPassWordMd5();
        if (!tagged) {
            platform.clearNameToUin(std::string(account));
        }
        FACADE_LOG(3, "login usercount %s ddwMUin %llu.", std::string(account).c_str(),
                   static_cast<unsigned long long>(platform.ddwSmsVerifyLoginMUin()));
    });
    // The login is started after the block and not inside it. passwordLogin asks for the caller's
    // loop, and on the run queue it would get none, so the results would go to the callback loop
    // instead.
    if (password.empty()) {
        return kSdkBusy;
    }
    // The MD5 goes along as bytes, the type passwordFits asks for with flags other than
    // kLoginFlagPassword.
    return passwordLogin(std::string(account), appid, sigBitmap, otherAppidNum, otherAppidList, password,
                         static_cast<int>(kLoginFlagSmsVerifyMd5), delegate, tag, tagged);
}

// Turns the core's number into a yes or no: nonzero is true, and a block that does not run gives
// false.
bool PloginSdk_v2::resetLoginProcess_v2(std::int64_t tag) {
    int result = 0;
    (void)sync([&] { result = m_core->resetLoginProcess(tag); });
    return result != 0;
}

// Forgets the remembered password signature as well as the core's login data, both under the
// trimmed account. The core's answer is not passed on.
bool PloginSdk_v2::clearUserLoginData_v2(std::string_view account) {
    const std::string trimmed = client::trimBlanks(account);
    (void)sync([&] {
        m_library->queries().clearRememberPwdSig(trimmed);
        (void)m_core->clearUserLoginData(trimmed);
    });
    return true;
}

bool PloginSdk_v2::canQuickLogin_v2(std::string_view scheme) {
    bool can = false;
    (void)sync([&] { can = m_core->canQuickLogin(scheme); });
    return can;
}

bool PloginSdk_v2::quickLogin_v2(std::uint32_t appid, std::uint32_t subAppid,
                                 const std::optional<std::string>& scheme, int useApp) {
    bool opened = false;
    (void)sync([&] { opened = m_core->quickLogin(appid, subAppid, scheme, useApp); });
    return opened;
}

int PloginSdk_v2::quickLoginResult_v2(std::string_view url, int* outAction, std::uint64_t* outUin) {
    // The caller gets this value back when the block does not run.
    int rst = 17;
    (void)sync([&] { rst = m_core->quickLoginResult(url, outAction, outUin); });
    return rst;
}

// The delegate goes straight to the core and not through applyDelegate. quickLoginProvide adds the
// default one afterwards if the tag has none.
int PloginSdk_v2::quickLoginStart_v2(const std::optional<std::string>& url,
                                     const std::optional<std::string>& account,
                                     const std::optional<std::string>& sourceApplication, Delegate delegate,
                                     std::int64_t* tag) {
    return quickLoginProvide(tag, false, [&](std::int64_t* coreTag) {
        return m_core->quickLoginStart(url, account, sourceApplication, delegate, coreTag);
    });
}

int PloginSdk_v2::quickLoginActiveStart_v2(const std::optional<std::string>& account, std::uint32_t selfAppid,
                                           std::uint32_t selfSubAppid, std::uint32_t dstAppid,
                                           std::uint32_t dstSubAppid,
                                           const std::optional<std::string>& dstSourceApplication,
                                           const std::optional<std::string>& dstScheme, Delegate delegate,
                                           std::int64_t* tag) {
    return quickLoginProvide(tag, false, [&](std::int64_t* coreTag) {
        return m_core->quickLoginActiveStart(account, selfAppid, selfSubAppid, dstAppid, dstSubAppid,
                                             dstSourceApplication, dstScheme, delegate, coreTag);
    });
}

// Uses the same path as the starts but passes cancelled as true, so the end is reported at once,
// with no further step from the host.
int PloginSdk_v2::quickLoginCancelled_v2(const std::optional<std::string>& url, Delegate delegate,
                                         std::int64_t* tag) {
    return quickLoginProvide(tag, true, [&](std::int64_t* coreTag) {
        return m_core->quickLoginCancelled(url, delegate, coreTag);
    });
}

// Common path for the starts and the cancel of the providing side. It runs the core call, and if a
// tag was handed out it writes that tag back, stores the caller's loop and fills in a missing
// delegate. Without a tag there is nothing to record, and the core's result is returned as it is.
int PloginSdk_v2::quickLoginProvide(std::int64_t* tag, bool cancelled,
                                    const std::function<int(std::int64_t* coreTag)>& core) {
    const auto from = callerLoop();
    int result = kSdkBadArgument;
    (void)sync([&] {
        std::int64_t handedOut = kNoQuickLoginTag;
        // A refusal may still hand out a tag, so the code below goes by the tag and not by the
        // result when it decides whether there is data to fill in.
        result = core(&handedOut);
        PfloginCustomDataForV2* data =
            handedOut == kNoQuickLoginTag ? nullptr : m_core->customDataByTag(handedOut);
        if (data == nullptr) {
            return;
        }
        if (tag != nullptr) {
            *tag = handedOut;
        }
        // A start refused after the tag was handed out has reported already and freed its process:
        // the tag is not left busy.
        data->setIsInProcoess_v2(result == kSdkSent);
        // Has to be in place before the login goes on: reports that pass through submit take their
        // loop from here.
        data->fromQueue = from;
        if (data->loginDelegate() == nullptr) {
            data->setLoginDelegate(m_defaultDeleaget);
        }
        if (cancelled) {
            const auto& dict = data->quickLoginDict();
            const auto scheme =
                dict == nullptr || !dict->contains("scheme") ? std::string() : dict->at("scheme");
            deliverQuickLoginEnd(*data, scheme + "://localhost/path;action=2", handedOut);
            // The cancel is complete once its URL is posted, so the tag is freed even though the
            // core returned kSdkSent.
            data->setIsInProcoess_v2(false);
        }
    });
    return result;
}

std::optional<std::vector<PloginUserInfo>> PloginSdk_v2::readUserListFromPasteboard_v2() {
    std::optional<std::vector<PloginUserInfo>> users;
    (void)sync([&] { users = m_library->m_accountBoard->readUserListFromPasteboard(); });
    return users;
}

int PloginSdk_v2::deleteUserFromPasteboard_v2(const std::optional<std::string>& account) {
    int rst = kBoardNoPasteboard;
    (void)sync([&] { rst = m_library->m_accountBoard->deleteUser(account); });
    return rst;
}

// Runs on the caller's thread without sync, as it passes on just its arguments and the quick-login
// service held by the library.
std::map<std::string, std::string> PloginSdk_v2::getQuickLoginAdUrl(std::string_view account,
                                                                    std::string_view bundleId) const {
    return quickLoginAdUrls(m_library->m_services.quickLoginAd, account, bundleId);
}

// Works from the text alone and touches no state of this object, so it needs no run queue.
int PloginSdk_v2::getQuickLoginBuffInfo_v2(std::string_view base64, PloginUserInfo& user) const {
    return readQuickLoginBuffInfo(base64, user);
}

// ---- result delivery

void PloginSdk_v2::submit(const PfloginCustomDataForV2& data,
                          std::function<void(PloginCallbackProtocol_v2&, PloginSdk_v2&)> call) {
    submitTo(data.fromQueue ? data.fromQueue : m_library->callbackLoop().handle(), data, std::move(call));
}

// Posts the call and returns without waiting. The lambda owns the delegate slot, the gate and the
// call itself, and holds neither this object nor data, so both may be gone when it runs. What call
// uses must be captured by value for the same reason.
void PloginSdk_v2::submitTo(const std::shared_ptr<platform::LoopHandle>& to,
                            const PfloginCustomDataForV2& data,
                            std::function<void(PloginCallbackProtocol_v2&, PloginSdk_v2&)> call) {
    (void)to->post([slot = data.loginDelegateSlot(), gate = m_gate, call = std::move(call)] {
        // The delegate as set now: one changed since the report receives the call, one gone gets nothing.
        const auto delegate = slot->lock();
        // Held through the delegate call, so the destructor on another thread has to wait until
        // the call is over. The delegate pointer is declared before the lock and so released after
        // it: if it was the last owner, the delegate's own destructor runs with the gate unlocked.
        std::lock_guard lock(gate->mutex);
        if (delegate && gate->sender != nullptr) {
            call(*delegate, *gate->sender);
        }
    });
}

// Ends a login. A delegate that answers the tagged form gets that one alone; the older form
// without a tag is the fallback. If neither is answered the result is just logged, and the tag is
// freed all the same.
void PloginSdk_v2::loginSuccessSig(const std::vector<MemSig>& sigs, const PloginUserInfo& baseInfo,
                                   std::int64_t tag) {
    PfloginCustomDataForV2* data = m_core->customDataByTag(tag);
    if (data == nullptr) {
        return;
    }
    FACADE_LOG(4, "%s", data->description().c_str());
    // A success ends the row of failures. A report for an unknown tag returns above and leaves the
    // count alone.
    m_dwFailedCount = 0;
    const auto delegate = data->loginDelegate();
    if (delegate && delegate->answers(Answers::kLoginSuccessTag)) {
        FACADE_LOG(3, "loginSuccessSig_v2 return and call, tag:%ld", static_cast<long>(tag));
        // Copies are captured, since the call runs later on another loop when the references
        // passed to this method may no longer be valid.
        submit(*data, [sigs, baseInfo, tag](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
            to.loginSuccessSig_v2(sender, sigs, baseInfo, tag);
        });
    } else if (delegate && delegate->answers(Answers::kLoginSuccess)) {
        FACADE_LOG(3, "loginSuccessSig_v2 return and call(Old)");
        submit(*data, [sigs, baseInfo](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
            to.loginSuccessSig_v2(sender, sigs, baseInfo);
        });
    } else {
        FACADE_LOG(3, "loginSuccessSig_v2 return not call");
    }
    // A delegate that starts a new untagged login from its callback goes through the run queue,
    // which has finished this report by then, so it finds the tag free although the call was
    // posted first.
    data->setIsInProcoess_v2(false);
}

// Ends a login with an error. The delegate gets a copy of info with the account recorded for the
// tag filled in, so a host with several logins can tell which account failed.
void PloginSdk_v2::loginFailed(int result, const PloginErrInfo& info, std::int64_t tag) {
    PfloginCustomDataForV2* data = m_core->customDataByTag(tag);
    if (data == nullptr) {
        return;
    }
    PloginErrInfo record = info;
    record.sErrorUserAccount = data->loginUserAccount();
    ++m_dwFailedCount;
    const auto delegate = data->loginDelegate();
    const std::string msg = record.sErrorMsg.value_or("(null)");
    if (delegate && delegate->answers(Answers::kLoginFailedTag)) {
        FACADE_LOG(1, "loginFailed_v2_1, rst=%d, code=%d, msg=%s, tag=%ld", result, record.wErrorCode,
                   msg.c_str(), static_cast<long>(tag));
        submit(*data, [result, record, tag](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
            to.loginFailed_v2(sender, result, record, tag);
        });
    } else if (delegate && delegate->answers(Answers::kLoginFailed)) {
        FACADE_LOG(1, "loginFailed_v2_2, rst=%d, code=%d, msg=%s", result, record.wErrorCode, msg.c_str());
        submit(*data, [result, record](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
            to.loginFailed_v2(sender, result, record);
        });
    }
    data->setIsInProcoess_v2(false);
}

// Three forms are tried, from the fullest to the plainest: with wording and tag, with wording, and
// with the picture alone. The first one the delegate answers is used and the others are passed
// over.
void PloginSdk_v2::showPicture(const std::optional<Bytes>& picData, const PloginWordings& wording,
                               std::int64_t tag) {
    PfloginCustomDataForV2* data = m_core->customDataByTag(tag);
    // A tag without data and a tag without a delegate are treated alike: nobody can be asked, and
    // the picture is dropped.
    const auto delegate = data == nullptr ? nullptr : data->loginDelegate();
    if (!delegate) {
        return;
    }
    // The login stays busy: it waits for a picture answer or a new picture.
    if (delegate->answers(Answers::kShowPictureTag)) {
        submit(*data, [picData, wording, tag](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
            to.showPicture_v2(sender, picData, wording, tag);
        });
    } else if (delegate->answers(Answers::kShowPictureWording)) {
        submit(*data, [picData, wording](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
            to.showPicture_v2(sender, picData, wording);
        });
    } else if (delegate->answers(Answers::kShowPicture)) {
        submit(*data, [picData](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
            to.showPicture_v2(sender, picData);
        });
    }
}

// There is just the tagged form. The busy flag is left alone, because the login goes on when the
// host answers with checkWebVerifyAndLogin_v2 under the same tag.
void PloginSdk_v2::showWebVerify(const std::string& url, std::int64_t tag) {
    PfloginCustomDataForV2* data = m_core->customDataByTag(tag);
    const auto delegate = data == nullptr ? nullptr : data->loginDelegate();
    if (!delegate || !delegate->answers(Answers::kShowWebVerifyTag)) {
        FACADE_LOG(3, "need showWebVerify.");
        return;
    }
    submit(*data, [url, tag](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
        to.showWebVerify(sender, url, tag);
    });
}

// The login waits, still busy, until the host sends the code with checkSmsCodeAndLogin_v2 or asks
// for another with refreshSmsCode_v2, both under this tag.
void PloginSdk_v2::inputSmsCode(const PloginMbPhoneInfo& phone, std::int64_t tag) {
    PfloginCustomDataForV2* data = m_core->customDataByTag(tag);
    const auto delegate = data == nullptr ? nullptr : data->loginDelegate();
    if (!delegate || !delegate->answers(Answers::kInputSmsCodeTag)) {
        FACADE_LOG(3, "need inputSmsCode_v2.");
        return;
    }
    FACADE_LOG(3, "inputSmsCode_v2, tag:%ld.", static_cast<long>(tag));
    submit(*data, [phone, tag](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
        to.inputSmsCode_v2(sender, phone, tag);
    });
}

// A code error does not end the login. The tag stays busy and the failed count unchanged, so the
// host can answer again under the same tag.
void PloginSdk_v2::inputSmsCodeError(const PloginErrInfo& info, std::int64_t tag) {
    PfloginCustomDataForV2* data = m_core->customDataByTag(tag);
    const auto delegate = data == nullptr ? nullptr : data->loginDelegate();
    if (!delegate || !delegate->answers(Answers::kInputSmsCodeErrorTag)) {
        FACADE_LOG(3, "need inputSmsCodeError_v2.");
        return;
    }
    FACADE_LOG(3, "inputSmsCodeError_v2, tag:%ld.", static_cast<long>(tag));
    submit(*data, [info, tag](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
        to.inputSmsCodeError_v2(sender, info, tag);
    });
}

// The counterpart of inputSmsCode for the SMS-verify login. Its answers are
// checkSmsVerifyLoginCode_v2 and refreshSmsVerifyLoginCode_v2.
void PloginSdk_v2::inputSmsCodeBySmsVerifyLogin(std::uint16_t msgCnt, std::uint16_t timeout,
                                                const std::optional<std::string>& msg, std::int64_t tag) {
    PfloginCustomDataForV2* data = m_core->customDataByTag(tag);
    const auto delegate = data == nullptr ? nullptr : data->loginDelegate();
    if (!delegate || !delegate->answers(Answers::kInputSmsCodeBySmsVerifyLoginTag)) {
        FACADE_LOG(3, "need inputSmsCodeBySmsVerifyLogin_v2.");
        return;
    }
    FACADE_LOG(3, "inputSmsCode_v2, tag:%ld.", static_cast<long>(tag));
    submit(*data, [msgCnt, timeout, msg, tag](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
        to.inputSmsCodeBySmsVerifyLogin_V2(sender, msgCnt, timeout, msg, tag);
    });
}

// Like inputSmsCodeError it leaves the tag busy and the count as it is; an ending failure comes
// through SmsVerifyLoginFailed instead.
void PloginSdk_v2::inputSmsCodeErrorBySmsVerifyLogin(const PloginErrInfo& info, std::int64_t tag) {
    PfloginCustomDataForV2* data = m_core->customDataByTag(tag);
    const auto delegate = data == nullptr ? nullptr : data->loginDelegate();
    if (!delegate || !delegate->answers(Answers::kInputSmsCodeErrorBySmsVerifyLoginTag)) {
        FACADE_LOG(3, "need inputSmsCodeErrorBySmsVerifyLogin_v2.");
        return;
    }
    FACADE_LOG(3, "inputSmsCodeError_v2, tag:%ld.", static_cast<long>(tag));
    submit(*data, [info, tag](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
        to.inputSmsCodeErrorBySmsVerifyLogin_V2(sender, info, tag);
    });
}

void PloginSdk_v2::SmsCodeSuccessBySmsVerifyLogin(std::int64_t tag) {
    PfloginCustomDataForV2* data = m_core->customDataByTag(tag);
    // The code is accepted: the tag is free for the finishing login, tagged or not.
    if (data != nullptr) {
        // If the flag stayed set, startRequest would refuse the untagged finishing login with
        // kSdkBusy. It is cleared ahead of the delegate test, so the tag is freed even when nobody
        // answers the report.
        data->setIsInProcoess_v2(false);
    }
    const auto delegate = data == nullptr ? nullptr : data->loginDelegate();
    if (!delegate || !delegate->answers(Answers::kSmsCodeSuccessBySmsVerifyLoginTag)) {
        FACADE_LOG(3, "need SmsCodeSuccessBySmsVerifyLogin_V2.");
        return;
    }
    FACADE_LOG(3, "SmsCodeSuccessBySmsVerifyLogin_V2, tag:%ld.", static_cast<long>(tag));
    submit(*data, [tag](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
        to.SmsCodeSuccessBySmsVerifyLogin_V2(sender, tag);
    });
}

// Ends an SMS-verify login. It follows the pattern of loginFailed: count, tagged form first, then
// the older one, then free the tag. The difference is that info is passed on without the recorded
// account.
void PloginSdk_v2::SmsVerifyLoginFailed(int result, const PloginErrInfo& info, std::int64_t tag) {
    PfloginCustomDataForV2* data = m_core->customDataByTag(tag);
    if (data == nullptr) {
        return;
    }
    ++m_dwFailedCount;
    const auto delegate = data->loginDelegate();
    const std::string msg = info.sErrorMsg.value_or("(null)");
    if (delegate && delegate->answers(Answers::kSmsVerifyLoginFailedTag)) {
        FACADE_LOG(1, "SmsVerifyLoginFailed_v2, rst=%d, code=%d, msg=%s, tag=%ld", result, info.wErrorCode,
                   msg.c_str(), static_cast<long>(tag));
        submit(*data, [result, info, tag](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
            to.SmsVerifyLoginFailed_v2(sender, result, info, tag);
        });
    } else if (delegate && delegate->answers(Answers::kSmsVerifyLoginFailed)) {
        FACADE_LOG(1, "SmsVerifyLoginFailed_v2, rst=%d, code=%d, msg=%s", result, info.wErrorCode,
                   msg.c_str());
        submit(*data, [result, info](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
            to.SmsVerifyLoginFailed_v2(sender, result, info);
        });
    }
    data->setIsInProcoess_v2(false);
}

// ---- quick login, providing side

void PloginSdk_v2::deliverQuickLoginEnd(const PfloginCustomDataForV2& data, const std::string& url,
                                        std::int64_t tag) {
    // Without a delegate that answers this call the URL is dropped with a log line. The callers
    // free the tag themselves in either case.
    const auto delegate = data.loginDelegate();
    if (!delegate || !delegate->answers(Answers::kQuickLoginEndTag)) {
        FACADE_LOG(3, "need quickLoginEnd_v2.");
        return;
    }
    // Goes to the main loop whichever loop the request came from; the other reports follow
    // data.fromQueue through submit.
    submitTo(m_library->mainLoopHandle(), data,
             [url, tag](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
                 to.quickLoginEnd_v2(sender, url, tag);
             });
}

// Builds the URL that answers a quick-login request. The account package is turned into Base64,
// enciphered under the request's key, turned into Base64 again and put behind the request's
// scheme; the whole URL is then escaped and delivered. The scheme, key and type come from the
// tag's quick-login dictionary.
void PloginSdk_v2::quickLoginSuccess(std::uint64_t uin, std::uint32_t appid,
                                     const std::optional<Bytes>& records, std::int64_t tag) {
    PfloginCustomDataForV2* data = m_core->customDataByTag(tag);
    if (data == nullptr) {
        return;
    }
    const auto& dict = data->quickLoginDict();
    // A missing dictionary or key reads as empty text. A request without "quicktype" thus becomes
    // type 0 and gets no cipher below.
    const auto param = [&](const char* key) {
        return dict == nullptr || !dict->contains(key) ? std::string() : dict->at(key);
    };
    const Bytes guid = m_library->platformInfo().guid();
    FACADE_LOG(4, "tagguid send guid: %s", guidText(guid).c_str());
    const auto package = buildQuickLoginPackage(uin, appid, records.value_or(Bytes{}), guid);
    const int type = quickTypeOf(param("quicktype"));
    std::optional<Bytes> cipher;
    // Only a request's own key is enciphered under: a pushed account (type 2) would need a key pair
    // built into every copy.
    if (package && type == 1) {
        // The Base64 text of the package is what gets enciphered, not its raw bytes, so the
        // receiver has to decode twice: once before deciphering and once after.
        cipher = RSAPublicKeyWrapper::encryptWithPubKey(
            param("key"), Base64::base64EncodedDataToString(*package).value_or(""));
    }
    if (!cipher) {
        FACADE_LOG(1, "quick login package not enciphered, type %d", type);
    }
    const std::string url =
        param("scheme") + "://localhost/path;action=1&result=0&quicktype=" + std::to_string(type) +
        "&data=" + Base64::base64EncodedDataToString(cipher.value_or(Bytes{})).value_or("");
    const std::string escaped = percentEscapedUrl(url);
    FACADE_LOG(3, "url: %s", escaped.c_str());
    deliverQuickLoginEnd(*data, escaped, tag);
    data->setIsInProcoess_v2(false);
}

// Ends a quick login on the providing side. Unlike loginFailed it does not raise the failed count,
// and it has no older form to fall back on.
void PloginSdk_v2::quickLoginFailed(int result, const PloginErrInfo& info, std::int64_t tag) {
    // Logged before the tag is looked up, so an error for an unknown tag leaves a trace too. An
    // info with neither a code nor a message is skipped here.
    if (info.wErrorCode != 0 || info.sErrorMsg) {
        FACADE_LOG(1, "quickLoginFailed result=%d, errCode=%u, info=%s, tag=%ld", result, info.wErrorCode,
                   info.sErrorMsg.value_or("(null)").c_str(), static_cast<long>(tag));
    }
    PfloginCustomDataForV2* data = m_core->customDataByTag(tag);
    if (data == nullptr) {
        return;
    }
    const auto delegate = data->loginDelegate();
    if (delegate && delegate->answers(Answers::kQuickLoginFailedTag)) {
        FACADE_LOG(1, "quickLoginFailed_v2, rst=%d, code=%d, msg=%s", result, info.wErrorCode,
                   info.sErrorMsg.value_or("(null)").c_str());
        submit(*data, [result, info, tag](PloginCallbackProtocol_v2& to, PloginSdk_v2& sender) {
            to.quickLoginFailed_v2(sender, result, info, tag);
        });
    } else {
        FACADE_LOG(3, "need quickLoginFailed_v2.");
    }
    data->setIsInProcoess_v2(false);
}

}  // namespace login
