/*
 * Runs the login calls of the client on UserLoginProcess objects, which hold the state of one
 * login each and are found by tag. A password login fills a process, turns a name account into a
 * uin first if needed, and sends the request. When the server asks for a picture or web check, the
 * answer goes out on the same waiting process. iLoginState tells which step a process is in, and
 * iInProcess tells whether a request is in flight; together they refuse calls that come at the
 * wrong time. Signatures and name mappings live in the shared platform data, which the account
 * queries and clearing calls read and change.
 */
#include "login/client/PloginSdk.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>

#include "client/ClientLog.h"
#include "client/ProcessRecords.h"
#include "client/Utf8.h"
#include "login/Md5.h"
#include "login/PloginTlvRecords.h"
#include "login/SigQueries.h"

namespace login {

namespace {

constexpr std::uint16_t kClientVersion = 8001;
constexpr std::uint32_t kClientType = 1;
constexpr std::size_t kMaxSKeyDomains = 5;
constexpr std::size_t kPasswordCodePoints = 16;
// These bits are put into the signature bitmap of every request that goes through prepareAppids,
// whatever the caller asked for.
constexpr std::uint32_t kGetSigAlways = 0xC0;
constexpr std::uint32_t kGetSigSKeyDomains = 0x100000;
constexpr std::int32_t kHostTypeFixed = 20;
// The remembered password signature did not decode: the process is already reset.
constexpr int kDecodeFailed = -5;

// The first count code points of a text; bytes that are no lead byte of a character never start
// one, so a cut never splits a character.
std::string firstCodePoints(const std::string& text, std::size_t count) {
    // Counts bytes whose top two bits are not 10, and cuts at the lead byte that would be one too
    // many. For "aé" (61 C3 A9) and a count of 1, 61 raises seen to 1, C3 finds seen equal to
    // count, and "a" is returned. A text with no more than count characters comes back whole.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) {
            if (seen == count) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

std::uint32_t uinOf(std::string_view text) {
    // from_chars reads leading digits and stops at the first other character: "123abc" gives 123.
    // Text without leading digits, or a number above 4294967295, leaves the 0 set here.
    std::uint32_t uin = 0;
    std::from_chars(text.data(), text.data() + text.size(), uin);
    return uin;
}

}  // namespace

PloginSdk::PloginSdk(PloginProtocolServices engine, PfloginPlatformData& platform,
                     std::string_view versionText, std::uint32_t, PloginSdkDelegate* resultReceiver,
                     PloginSdkExtensions* extensions)
    : m_engine(engine),
      m_platform(platform),
      m_extensions(extensions != nullptr ? extensions : &m_noExtensions) {
    // The platform data gets the client type and version before the process manager is built. The
    // same packed number serves as both public number and version. The unnamed integer argument is
    // ignored.
    const std::string version(versionText);
    const std::uint32_t number = dottedNumber(version);
    m_platform.setDwMyClientType(kClientType);
    m_platform.setDwMyPubNo(number);
    m_platform.setDwMyVer(number);
    m_userLoginProcessManager = std::make_unique<UserLoginProcessManager>(
        engine, kClientVersion, version, number, kClientType, this, resultReceiver);
}

PloginSdk::~PloginSdk() {
    // The process manager goes first, because it was given this object as a raw pointer and must
    // not outlive it.
    m_userLoginProcessManager.reset();
    pflogin_platform_info_release();
}

std::uint32_t PloginSdk::dottedNumber(const std::string& text) {
    return static_cast<std::uint32_t>(inet_network(text.c_str()));
}

void PloginSdk::setSdkDispatchQueue(platform::Loop& queue) {
    m_userLoginProcessManager->setProcessDispatchQueue(queue);
}

PfloginCustomDataForV2* PloginSdk::customDataByTag(std::int64_t tag) {
    // The result points into the process and belongs to it; an unknown tag gives null.
    auto* process = processByTag(tag);
    return process == nullptr ? nullptr : &process->customUserData();
}

MemUserAppidSig PloginSdk::initMemUserAppidSig() const {
    // The store of a new user; the head values travel with the platform information.
    return MemUserAppidSig{};
}

int PloginSdk::returnValue(std::uint8_t sendResult, UserLoginProcess& process) {
    // Turns the result of a send into the code the caller sees. Only 0 marks the process as in
    // flight, which makes waitsForAnswer refuse further answers. 1 and 2 pass through unchanged, 5
    // becomes kSdkNoNetwork, and any other value becomes kSdkBadArgument.
    switch (sendResult) {
        case 0:
            process.iInProcess = 1;
            return kSdkSent;
        case 1:
        case 2:
            return sendResult;
        case 5:
            return kSdkNoNetwork;
        default:
            return kSdkBadArgument;
    }
}

// ---- reset

int PloginSdk::_resetLoginProcess(UserLoginProcess& process) {
    // Cleared whichever process is reset, so serverReplyErrorCode and serverReplyErrorActionType
    // return 0 from here on.
    m_tmpProcess = nullptr;
    process.resetLoginProcess();
    return 1;
}

int PloginSdk::resetLoginProcess(std::int64_t tag) {
    // Returns 0 only for an unknown tag. A process that is idle with nothing in flight counts as
    // reset already and gets no end record; otherwise the end is recorded before the reset.
    auto* process = processByTag(tag);
    if (process == nullptr) {
        return 0;
    }
    if (process->iLoginState == kStateIdle && process->iInProcess == 0) {
        return 1;
    }
    (void)process->setProcessEnd(std::nullopt, 18);
    return _resetLoginProcess(*process);
}

// ---- settings

void PloginSdk::setLogLevel(int level) {
    client::setClientConsoleLevel(level);
}

void PloginSdk::setLoginSubAppid(std::uint32_t subAppid) {
    m_userLoginProcessManager->setDwTmpSubAppid(subAppid);
}

void PloginSdk::setDelegate(PloginSdkDelegate* delegate) {
    m_userLoginProcessManager->setTmpDelegate(delegate);
}

void PloginSdk::setClientPicInfo(std::uint16_t picType, std::uint8_t capType, std::uint8_t picRetType) {
    auto record = std::make_unique<PloginTlv_0x107>();
    record->setWPicType(picType);
    record->setCCapType(capType);
    record->setCPicRetType(picRetType);
    m_userLoginProcessManager->setPublicBasicInfoTlv(std::move(record));
}

void PloginSdk::setFaceImgType(std::uint8_t type) {
    auto record = std::make_unique<PloginTlv_0x166>();
    record->setCImgType(type);
    m_userLoginProcessManager->setPublicBasicInfoTlv(std::move(record));
}

void PloginSdk::setLanguage(std::uint32_t localeId) {
    // 0 means no language in _setLanguage, so a locale of 0 is ignored here and leaves an earlier
    // choice in place.
    if (localeId != 0) {
        m_platform.setLang(static_cast<std::int32_t>(localeId));
    }
}

bool PloginSdk::addSKeyDomain(const std::optional<std::string>& domain) {
    if (!domain || domain->empty()) {
        return false;
    }
    // The limit is checked before adding: with four domains a fifth is taken, with five the call
    // returns false and the list stays as it was.
    if (m_platform.domainList().size() < kMaxSKeyDomains) {
        m_platform.addDomain(*domain);
        return true;
    }
    LOGIN_CLIENT_LOG(3, "Add failed.Domain list full(5): " + *domain);
    return false;
}

void PloginSdk::clearSKeyDomainList() {
    m_platform.RemoveDomainList();
}

void PloginSdk::setRemortServer(const std::optional<std::string>& host, std::uint16_t port) {
    LOGIN_CLIENT_LOG(
        3, "Set SDK Remote Server ip:" + host.value_or("(null)") + "  port " + std::to_string(port));
    RemortServerList& servers = m_platform.stServerinfo();
    if (host) {
        (void)servers.setHostType(kHostTypeFixed, host, port);
    }
    // From here on the fixed host type is selected. Where a notification service exists, a notice
    // with the texts for a test environment is posted on each call.
    servers.setWHostType(kHostTypeFixed);
    if (m_engine.notifications != nullptr) {
        const PloginWordingTable& wording = m_platform.wording();
        m_engine.notifications->post(
            kPloginTestServerNotification,
            PloginTestServerNotice{wording.wording("kWordingTipsFromPFLoginSDK"),
                                   wording.wording("kWordingUsingTestEnv"), wording.wording("kWordingOK")});
    }
}

void PloginSdk::setPfloginTimeout(std::uint16_t seconds) {
    m_platform.stServerinfo().setHostTimeout(seconds);
}

std::optional<std::string> PloginSdk::ksidString() const {
    // Without a stored value the result is empty. The five bytes 01 02 03 04 ff give "<01020304
    // ff>": the blank comes before the byte at index 4, the first nonzero multiple of four.
    const auto ksid = m_platform.ksidFromKeyChain();
    if (!ksid) {
        return std::nullopt;
    }
    // Hexadecimal in angle brackets, a blank after every four bytes.
    std::string text = "<";
    for (std::size_t i = 0; i < ksid->size(); ++i) {
        if (i > 0 && i % 4 == 0) {
            text += ' ';
        }
        // Two hexadecimal digits and the closing zero byte.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", (*ksid)[i]);
        text += pair;
    }
    return text + ">";
}

void PloginSdk::clearKsid() {
    m_platform.resetKeyChain();
}

// ---- accounts

bool PloginSdk::isNameAccount(std::string_view account) const {
    const bool name = PfloginPlatformData::isPlatNameAccount(account);
    LOGIN_CLIENT_LOG(name ? 3 : 4, std::string(account) + (name ? " is Name account" : " is uin account"));
    return name;
}

bool PloginSdk::isNeedLoginWithPasswd(std::string_view account, std::uint32_t appid) {
    // Returns false as soon as a "TGT" signature is found, first under the given appid and then
    // under the store's top priority appid. A name account is looked up by its uin, so a name
    // without a known uin needs the password, as does a user without a store.
    std::string uinText = client::trimBlanks(account);
    if (isNameAccount(uinText)) {
        const auto uin = sdkNameDictionary(uinText);
        if (!uin) {
            return true;
        }
        LOGIN_CLIENT_LOG(4, "Find name account in Mem for " + uinText);
        uinText = *uin;
    }
    const auto& sigs = m_platform.sigDictionary();
    const auto store = sigs.find(uinText);
    if (store == sigs.end()) {
        return true;
    }
    if (store->second.sigByAppid(appid, "TGT") != nullptr) {
        LOGIN_CLIENT_LOG(4, "Find Sig in Mem for Appid " + std::to_string(appid));
        return false;
    }
    const std::uint32_t top = store->second.topPriorityAppid();
    LOGIN_CLIENT_LOG(4, "TopPriorityAppid " + std::to_string(top));
    if (store->second.sigByAppid(top, "TGT") != nullptr) {
        return false;
    }
    LOGIN_CLIENT_LOG(4, "CAN NOT Sig in Mem for Appid " + std::to_string(appid) + " " + uinText);
    return true;
}

// ---- request helpers

void PloginSdk::_setLanguage(UserLoginProcess& process) {
    // A language of 0 means none was set, and the request then goes without this change to record
    // 0x8.
    if (m_platform.lang() == 0) {
        return;
    }
    if (auto* record = client::basicRecord<PloginTlv_0x8>(process, 0x8, process.ploginProtocol().factory())) {
        record->setDwLocaleID(static_cast<std::uint32_t>(m_platform.lang()));
    }
}

void PloginSdk::_setSKeyDomain(UserLoginProcess& process) {
    // Has to run after prepareAppids, which overwrites the bitmap in record 0x100, while this step
    // adds a bit to it. A bitmap of 0x20 is 0xE0 after prepareAppids and 0x1000E0 after this.
    const auto& domains = m_platform.domainList();
    if (domains.empty()) {
        LOGIN_CLIENT_LOG(4, "No domain, jump out 0x16b");
        return;
    }
    const auto& factory = process.ploginProtocol().factory();
    if (auto* record = client::basicRecord<PloginTlv_0x16b>(process, 0x16b, factory)) {
        record->setArray(domains);
    }
    if (auto* record = client::basicRecord<PloginTlv_0x100>(process, 0x100, factory)) {
        record->setDwGetSig(record->dwGetSig() | kGetSigSKeyDomains);
    }
}

void PloginSdk::_setLocalDA1(UserLoginProcess& process, std::uint32_t uin) {
    // The value is made for this uin together with the appid and sub appid of the process, so
    // dwTmpAppid must be set before. If none can be made, record 0x400 is left alone and the login
    // goes on.
    const auto da1 = m_platform.generateSecGUID_DA1(uin, process.dwTmpAppid, process.dwTmpSubAppid());
    if (!da1) {
        LOGIN_CLIENT_LOG(4, "No DA1 in locao, jump out 0x400");
        return;
    }
    if (auto* record =
            client::basicRecord<PloginTlv_Buff>(process, 0x400, process.ploginProtocol().factory())) {
        record->setAcSigBuff(*da1);
    }
}

MemUserAppidSig& PloginSdk::storeFor(const std::string& uinText) {
    // Finds the user's store or creates one with its uin filled in. The reference points into the
    // platform's dictionary, so it must not be used after clearUserLoginData has erased that user.
    auto& sigs = m_platform.sigDictionary();
    auto it = sigs.find(uinText);
    if (it == sigs.end()) {
        it = sigs.emplace(uinText, initMemUserAppidSig()).first;
        it->second.setUserUin(uinOf(uinText));
    }
    return it->second;
}

void PloginSdk::prepareAppids(UserLoginProcess& process, std::uint32_t appid, std::uint32_t bitmap) {
    const std::uint32_t subAppid = process.dwTmpSubAppid();
    process.setSrcAppid(appid, subAppid, appid, subAppid);
    if (auto* record =
            client::basicRecord<PloginTlv_0x100>(process, 0x100, process.ploginProtocol().factory())) {
        // Replaces the old bitmap, so bits left from an earlier request on this process are gone.
        // This is why changes such as the one in _setSKeyDomain have to follow.
        record->setDwGetSig(bitmap | kGetSigAlways);
    }
}

PloginErrInfo PloginSdk::failedRecord(std::uint16_t code) const {
    // Builds the general failure text from the wording table; only the code differs between calls.
    PloginErrInfo info;
    info.wErrorCode = code;
    info.sErrorTitle = m_platform.wording().wording("kWordingLoginFailed");
    info.sErrorMsg = m_platform.wording().wording("kWordingLoginFailedAndTry");
    return info;
}

// ---- password login

int PloginSdk::loginWithPasswd(std::string_view account, std::uint32_t appid, const PloginPassword& passwd,
                               std::uint32_t bitmap, std::uint32_t loginFlag) {
    // The last argument 0 leaves the opening of the process record to _loginWithPasswd. The
    // trimmed text is a temporary that lives until the call returns, so passing it as a view is
    // fine.
    return _loginWithPasswd(m_userLoginProcessManager->defaultUserLoginProcess(), client::trimBlanks(account),
                            appid, passwd, bitmap, loginFlag, 0);
}

int PloginSdk::loginWithPasswd(std::string_view account, std::uint32_t appid, const PloginPassword& passwd,
                               std::uint32_t bitmap, std::uint32_t loginFlag, std::int64_t* tag) {
    UserLoginProcess& process = m_userLoginProcessManager->emptyUserLoginProcess();
    // The tag is handed out before the login is tried, so the caller has it even if the call is
    // then refused.
    if (tag != nullptr) {
        *tag = process.dwProcessIndex();
    }
    return _loginWithPasswd(process, client::trimBlanks(account), appid, passwd, bitmap, loginFlag, 0);
}

int PloginSdk::loginWithPasswd(std::string_view account, std::uint32_t appid, const PloginPassword& passwd,
                               std::uint32_t bitmap, std::uint32_t otherAppidNum,
                               std::span<const std::uint32_t> otherAppidList, std::uint32_t loginFlag) {
    UserLoginProcess& process = m_userLoginProcessManager->defaultUserLoginProcess();
    const std::string trimmed = client::trimBlanks(account);
    (void)process.setProcessBegin("login", loginFlag == kLoginFlagPwdSig ? 2 : 1, trimmed);
    // The other appids must be on the process before _loginWithPasswd, which sends the request
    // itself. The record was opened just above, and the last argument 1 keeps it from being opened
    // a second time.
    process.setOtherAppidList(otherAppidList, otherAppidNum, 0x400);
    return _loginWithPasswd(process, trimmed, appid, passwd, bitmap, loginFlag, 1);
}

int PloginSdk::loginWithPasswd(std::string_view account, std::uint32_t appid, const PloginPassword& passwd,
                               std::uint32_t bitmap, std::uint32_t otherAppidNum,
                               std::span<const std::uint32_t> otherAppidList, std::uint32_t loginFlag,
                               std::int64_t* tag) {
    UserLoginProcess& process = m_userLoginProcessManager->emptyUserLoginProcess();
    if (tag != nullptr) {
        *tag = process.dwProcessIndex();
    }
    const std::string trimmed = client::trimBlanks(account);
    (void)process.setProcessBegin("login", loginFlag == kLoginFlagPwdSig ? 2 : 1, trimmed);
    process.setOtherAppidList(otherAppidList, otherAppidNum, 0x400);
    return _loginWithPasswd(process, trimmed, appid, passwd, bitmap, loginFlag, 1);
}

int PloginSdk::_loginWithPasswd(UserLoginProcess& process, std::string_view account, std::uint32_t appid,
                                const PloginPassword& passwd, std::uint32_t bitmap, std::uint32_t loginFlag,
                                int from) {
    const std::string trimmed = client::trimBlanks(account);
    // The last account is recorded before any check: a refused login still names its user.
    m_platform.setLastLoginUserAccount(trimmed);
    LOGIN_CLIENT_LOG(
        4, "tag: " + std::to_string(process.dwProcessIndex()) + ", LoginFlag " + std::to_string(loginFlag));
    // Written at every login, so a reused process does not keep the SMS flag of an earlier one.
    process.customUserData().setCSmsVerifyLoginFlag(loginFlag == kLoginFlagSmsVerifyMd5 ? 1 : 0);
    if (from == 0) {
        (void)process.setProcessBegin("login", loginFlag == kLoginFlagPwdSig ? 2 : 1, trimmed);
    }

    // The flag and the kind of password have to match: kLoginFlagPassword takes text, every other
    // flag takes bytes. After these checks sendPasswordLogin can rely on the kind it finds.
    if (loginFlag == kLoginFlagPassword) {
        if (std::holds_alternative<std::vector<std::uint8_t>>(passwd)) {
            LOGIN_CLIENT_LOG(1, "Argc andPasswd:(id)userPasswd should be the type of NSString !!!!!");
            return kSdkBadArgument;
        }
    } else if (std::holds_alternative<std::string>(passwd)) {
        LOGIN_CLIENT_LOG(1, "Argc andPasswd:(id)userPasswd should be the type of NSData !!!!!");
        return kSdkBadArgument;
    }
    // A digest login needs the whole 16-byte digest; a shorter one would hash unknown bytes.
    if (loginFlag == kLoginFlagPasswordMd5 || loginFlag == kLoginFlagSmsVerifyMd5) {
        const auto* digest = std::get_if<std::vector<std::uint8_t>>(&passwd);
        if (digest == nullptr || digest->size() < 16) {
            LOGIN_CLIENT_LOG(1, "password digest shorter than 16 bytes");
            return kSdkBadArgument;
        }
    }
    // A login may start on an idle process or on one in the SMS verification state, and only with
    // no request in flight. The request fields are still untouched here, so a refused call does
    // not disturb the login under way.
    if ((process.iLoginState != kStateIdle && process.iLoginState != kStateSmsVerifyCode) ||
        process.iInProcess != 0) {
        LOGIN_CLIENT_LOG(2, "Has in Login Process, return error " + std::to_string(kSdkBusy));
        return kSdkBusy;
    }

    process.iLoginState = kStatePassword;
    // A copy, because text is cut to its first 16 characters before it is kept: of a password with
    // 20 ASCII letters, the first 16 are hashed.
    PloginPassword password = passwd;
    if (auto* text = std::get_if<std::string>(&password)) {
        *text = firstCodePoints(*text, kPasswordCodePoints);
    }
    process.setTmpUserAccount(trimmed);
    if (m_errorLogReport != nullptr) {
        m_errorLogReport->setUserAccount(trimmed);
    }
    // sendPasswordLogin takes the password, appid, flag and bitmap from these fields and not from
    // arguments, so they must all be set before it runs.
    process.tmpUserPasswd = password;
    process.dwTmpAppid = appid;
    process.dwTmpByAppid = appid;
    process.tmpflag = loginFlag;
    process.dwTmpBitmap = bitmap;
    // Idle until a request is prepared: the branches below set kStateNameToUin or kStatePassword
    // themselves.
    process.iLoginState = kStateIdle;

    int result = kSdkSent;
    if (isNameAccount(trimmed)) {
        // The name travels in record 0x112 whether or not its uin is known.
        auto name = std::make_unique<PloginTlv_String>(0x112);
        name->setSString(trimmed);
        process.addBasicTlv(std::move(name));
        const auto uin = sdkNameDictionary(trimmed);
        // With no uin known, the first request asks the server for it, with 0 as the head uin, and
        // no password request is sent from here. returnValue also marks the process as in flight
        // if the request went out.
        if (!uin) {
            process.iLoginState = kStateNameToUin;
            process.setPkgHeadUin(0);
            prepareAppids(process, appid, bitmap);
            _setLanguage(process);
            result = returnValue(static_cast<std::uint8_t>(process.nameToUin()), process);
        } else {
            const std::string uinText = *uin;
            result = sendPasswordLogin(process, storeFor(uinText));
        }
    } else {
        MemUserAppidSig& store = storeFor(trimmed);
        // storeFor sets the uin only on a store it creates, so it is set again here for one that
        // already existed.
        store.setUserUin(uinOf(trimmed));
        result = sendPasswordLogin(process, store);
    }
    // sendPasswordLogin has then reset the process and recorded its end. Returning here keeps the
    // lines below from doing that twice and hides the internal -5 from the caller.
    if (result == kDecodeFailed) {
        return kSdkNoServer;
    }
    if (result != kSdkSent) {
        // A login that was not sent leaves the process idle again, so the same process can be used
        // for the next try; the end record carries the refusal code.
        _resetLoginProcess(process);
        (void)process.setProcessEnd("login", static_cast<std::int16_t>(result));
    } else {
        // Sent: the login waits for the server, so no answer of the user (picture, SMS code) may
        // go out on it before the reply.
        process.iInProcess = 1;
    }
    LOGIN_CLIENT_LOG(3, "__loginWithPasswd return " + std::to_string(result));
    return result;
}

int PloginSdk::sendPasswordLogin(UserLoginProcess& process, MemUserAppidSig& store) {
    // Fills the records of the request, then builds the login data in tmpTGTGT in one of two ways:
    // from a password hash, or by decoding a remembered signature. prepareAppids has to stay ahead
    // of _setSKeyDomain because it overwrites the bitmap.
    const std::uint32_t uin = store.userUin();
    process.setPkgHeadUin(uin);
    prepareAppids(process, process.dwTmpAppid, process.dwTmpBitmap);
    // setFaceImgType puts its record into the process manager, not into the records of this
    // process.
    if (process.dwTmpAppid == 16) {
        setFaceImgType(1);
    }
    _setLanguage(process);
    _setSKeyDomain(process);
    _setLocalDA1(process, uin);
    process.iLoginState = kStatePassword;

    std::optional<std::vector<std::uint8_t>> noPicSig;
    if (process.tmpflag == kLoginFlagPassword || process.tmpflag == kLoginFlagPasswordMd5 ||
        process.tmpflag == kLoginFlagSmsVerifyMd5) {
        std::vector<std::uint8_t> hash;
        if (process.tmpflag == kLoginFlagPassword) {
            // Over every UTF-8 byte of the (cut) password.
            const auto* text = std::get_if<std::string>(&process.tmpUserPasswd);
            // Text is hashed here; for the two digest flags the caller's bytes already are the
            // hash.
            const std::string password = text == nullptr ? std::string() : *text;
            const auto digest = md5_digest(
                std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
            if (digest) {
                hash.assign(digest->begin(), digest->end());
            }
        } else {
            // Neither std::get nor begin() + 16 is checked here: _loginWithPasswd has refused text
            // and digests shorter than 16 bytes for these flags. Bytes after the sixteenth are
            // dropped.
            const auto& bytes = std::get<std::vector<std::uint8_t>>(process.tmpUserPasswd);
            hash.assign(bytes.begin(), bytes.begin() + 16);
        }
        LOGIN_CLIENT_LOG(3, "Gen SIG Login Remember Pwd ddwTGTGTUin " + std::to_string(uin) + " len " +
                                std::to_string(hash.size()));
        const std::uint32_t sigSource = process.tmpflag == kLoginFlagSmsVerifyMd5 ? 3 : 1;
        (void)process.ploginProtocol().genTGTGTbyPasswd(hash, uin, 1, &process.tmpTGTGT, sigSource,
                                                        m_platform.ddwSmsVerifyLoginMUin());
    } else {
        LOGIN_CLIENT_LOG(3, "Login with pwd SIG");
        std::vector<std::uint8_t> sigData;
        // A signature stored for this uin wins over the bytes the caller passed; those are used
        // when nothing is stored or the stored one is empty.
        if (auto stored = m_platform.pwdSigUser(uin); stored && !stored->empty()) {
            LOGIN_CLIENT_LOG(4, "USE config pwdsig to login");
            sigData = std::move(*stored);
        } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&process.tmpUserPasswd)) {
            sigData = *bytes;
        }
        // keyBytes is only a view into key, so key must stay alive until decoding is done. A
        // missing key is passed on as an empty span.
        const auto key = m_platform.tgtgtKeyFromKeyChain();
        const std::span<const std::uint8_t> keyBytes =
            key ? std::span<const std::uint8_t>(*key) : std::span<const std::uint8_t>();
        // Anything but 0 means tmpTGTGT was not filled. The process is reset and its end recorded
        // here, and kDecodeFailed tells _loginWithPasswd that this has been done.
        if (store.decodeUserPwdSigData(sigData, process.dwTmpAppid, keyBytes, process.tmpTGTGT, m_platform) !=
            0) {
            LOGIN_CLIENT_LOG(1, "decode ERROR");
            _resetLoginProcess(process);
            (void)process.setProcessEnd("login", kSdkNoServer);
            return kDecodeFailed;
        }
        noPicSig = m_platform.noPicSigUser(uin);
        LOGIN_CLIENT_LOG(4, "loginWithPasswd:" + std::to_string(noPicSig ? noPicSig->size() : 0));
    }
    // noPicSig is empty for hash logins, since it is only read on the signature path. The result
    // goes back without returnValue; _loginWithPasswd marks the process as in flight when it
    // equals kSdkSent.
    const int result = process.loginWithPasswd(process.tmpTGTGT, noPicSig,
                                               static_cast<std::uint8_t>(process.tmpflag & 0xFF));
    LOGIN_CLIENT_LOG(3, "returnValue " + std::to_string(result));
    return result;
}

// ---- answers to a waiting login

namespace {
bool waitsForAnswer(const UserLoginProcess& process) {
    // True between a reply and the user's answer: a login has begun, but no request is in flight.
    // A second answer is therefore refused while the first is on its way.
    return process.iLoginState != kStateIdle && process.iInProcess == 0;
}
}  // namespace

UserLoginProcess* PloginSdk::processByTag(std::int64_t tag) {
    // Processes are found by 32-bit number, so the range is checked before the cast. Without that,
    // 4294967296 would be cut to 0 and reach the process with that number.
    if (tag < 0 || tag > UINT32_MAX) {
        return nullptr;
    }
    return m_userLoginProcessManager->userLoginProcessByTag(static_cast<std::uint32_t>(tag));
}

int PloginSdk::loginBySmsVerifyLogin(std::string_view account, std::uint32_t appid,
                                     const PloginPassword& passwd, std::uint32_t bitmap,
                                     std::uint32_t loginFlag, std::int64_t tag) {
    // The login goes on in the process the tag names, not in a new one, which is why
    // _loginWithPasswd accepts the SMS verification state. An unknown tag gives kSdkBusy, the same
    // code as a process that is in use.
    auto* process = processByTag(tag);
    if (process == nullptr) {
        return kSdkBusy;
    }
    return _loginWithPasswd(*process, client::trimBlanks(account), appid, passwd, bitmap, loginFlag, 0);
}

int PloginSdk::loginBySmsVerifyLogin(std::string_view account, std::uint32_t appid,
                                     const PloginPassword& passwd, std::uint32_t bitmap,
                                     std::uint32_t otherAppidNum,
                                     std::span<const std::uint32_t> otherAppidList, std::uint32_t loginFlag,
                                     std::int64_t tag) {
    auto* process = processByTag(tag);
    if (process == nullptr) {
        return kSdkBusy;
    }
    if (tag != 0) {
        LOGIN_CLIENT_LOG(3, "loginBySmsVerifyLogin LoginFlag:" + std::to_string(loginFlag) +
                                ", Tag:" + std::to_string(tag));
    }
    // Set on the process before the login is sent. The 1 in the next call means that
    // _loginWithPasswd opens no process record.
    process->setOtherAppidList(otherAppidList, otherAppidNum, 0x400);
    return _loginWithPasswd(*process, client::trimBlanks(account), appid, passwd, bitmap, loginFlag, 1);
}

int PloginSdk::refreshPictureData(std::string_view, std::int64_t tag) {
    // The tag alone picks the process; the account argument is not used, here or in the two calls
    // below.
    auto* process = processByTag(tag);
    return process == nullptr ? kSdkBusy : _refreshPictureData(*process);
}

int PloginSdk::checkPictureAndLogin(std::string_view, const std::string& picInput, std::int64_t tag) {
    auto* process = processByTag(tag);
    return process == nullptr ? kSdkBusy : _checkPictureAndLogin(*process, picInput);
}

int PloginSdk::checkWebVerifyAndLogin(std::string_view, std::span<const std::uint8_t> sig, std::int64_t tag) {
    auto* process = processByTag(tag);
    return process == nullptr ? kSdkBusy : _checkWebVerifyAndLogin(*process, sig);
}

int PloginSdk::_refreshPictureData(UserLoginProcess& process) {
    if (!waitsForAnswer(process)) {
        LOGIN_CLIENT_LOG(2, "Not in Login Process, return error");
        return kSdkBusy;
    }
    _setLanguage(process);
    // If the request went out, returnValue has set iInProcess, so another refresh is refused until
    // that is cleared. The step is recorded with the mapped code, also when sending failed.
    const int result = returnValue(static_cast<std::uint8_t>(process.refreshPic()), process);
    (void)process.setProcessStep(std::nullopt, static_cast<std::int16_t>(result));
    return result;
}

int PloginSdk::_checkPictureAndLogin(UserLoginProcess& process, const std::string& picInput) {
    if (!waitsForAnswer(process)) {
        LOGIN_CLIENT_LOG(2, "Not in Login Process, return error");
        return kSdkBusy;
    }
    const auto* picture = dynamic_cast<const PloginTlv_0x105*>(process.ploginProtocol().basicTlvByTag(0x105));
    auto answer = std::make_unique<PloginTlv_0x2>();
    answer->setWPicSigVer(2);
    answer->setSCode(picInput);
    // The signature that came with the picture in record 0x105 goes back with the typed text,
    // which ties the answer to that picture. Without such a record it is sent empty.
    answer->setAcEncryptKey(picture == nullptr ? std::vector<std::uint8_t>{} : picture->acSig());
    process.addBasicTlv(std::move(answer));
    _setLanguage(process);
    const int result = returnValue(static_cast<std::uint8_t>(process.checkPic()), process);
    (void)process.setProcessStep(std::nullopt, static_cast<std::int16_t>(result));
    return result;
}

int PloginSdk::_checkWebVerifyAndLogin(UserLoginProcess& process, std::span<const std::uint8_t> sig) {
    if (!waitsForAnswer(process)) {
        LOGIN_CLIENT_LOG(2, "Not in Login Process, return error");
        return kSdkBusy;
    }
    // The web answer travels in record 0x193 but is sent by the same checkPic request as a picture
    // answer.
    auto answer = std::make_unique<PloginTlv_Buff>(0x193);
    answer->setAcSigBuff(std::vector<std::uint8_t>(sig.begin(), sig.end()));
    process.addBasicTlv(std::move(answer));
    _setLanguage(process);
    const int result = returnValue(static_cast<std::uint8_t>(process.checkPic()), process);
    (void)process.setProcessStep(std::nullopt, static_cast<std::int16_t>(result));
    return result;
}

// ---- SecGUID

bool PloginSdk::negotiateSecGUID(UserLoginProcess& process) {
    // Reset first, so that a failed attempt leaves no values of an earlier negotiation behind.
    m_platform.resetSecGUIDParam();
    const std::vector<std::uint8_t>* salt = nullptr;
    const std::vector<std::uint8_t>* seed = nullptr;
    // Looks through the result records of all appids for the salt (0x402) and the seed (0x403); if
    // one occurs more than once, the last one visited counts. The pointers lead into those
    // records, so the list must not change until the value has been generated from them.
    for (const auto& [tagText, byAppid] : process.ploginProtocol().reslutSigTlvList()) {
        for (const auto& [appidText, record] : byAppid) {
            const auto* value = dynamic_cast<const PloginTlv_Buff*>(record.get());
            if (value == nullptr) {
                continue;
            }
            if (record->wTlvT() == 0x402) {
                salt = &value->acSigBuff();
            } else if (record->wTlvT() == 0x403) {
                seed = &value->acSigBuff();
            }
        }
    }
    // Both are needed. One that is present but empty passes this check, so the check for an empty
    // result below still matters.
    if (salt == nullptr || seed == nullptr) {
        LOGIN_CLIENT_LOG(2, "SecGUID not complete, RandSeed:" + std::to_string(seed ? seed->size() : 0) +
                                ", Salt:" + std::to_string(salt ? salt->size() : 0));
        return false;
    }
    const auto secG = m_platform.generateSecGUID_SecG(*salt, *seed);
    if (secG.empty()) {
        LOGIN_CLIENT_LOG(2, "SecGUID not built");
        return false;
    }
    // The flag and the tag are set only once the value exists, so a failure above leaves them as
    // the reset did. The tag records which process negotiated.
    m_platform.setDwSecGUIDFlag(1);
    m_platform.setDwSecGUIDTag(process.dwProcessIndex());
    if (auto* record =
            client::basicRecord<PloginTlv_Buff>(process, 0x401, process.ploginProtocol().factory())) {
        record->setAcSigBuff(secG);
    }
    return true;
}

void PloginSdk::protocolNegotiateSecGUID(UserLoginProcess& process) {
    LOGIN_CLIENT_LOG(3, "State " + std::to_string(process.iLoginState));
    // Kept so that serverReplyErrorCode and serverReplyErrorActionType read this process. On
    // failure _resetLoginProcess clears it again, which is why the failure is reported before the
    // reset.
    m_tmpProcess = &process;
    process.resetEcdhBackSig();
    // Without salt and seed the record carries code 0 and the step closes with 0, but the login
    // has failed: a result of 0 would read as a success to every caller.
    int result = 0;
    int reported = kLoginFailedResult;
    if (negotiateSecGUID(process)) {
        result = process.negotiateSecGUID();
        if (result == kRequestSent) {
            // Request 20 finishes the login that the 204 interrupted: the process keeps that login's
            // state and stays in flight, or its refusal and a closed link would go unreported, the
            // answer to its picture be refused, its success skip the last-user steps, and a second
            // login start over it.
            process.iInProcess = 1;
            return;
        }
        // The request was built but not sent, so the caller and the error record both get its real
        // code, unlike the case without salt or seed.
        reported = result;
    }
    _loginFailed(process, reported, failedRecord(static_cast<std::uint16_t>(result)));
    LOGIN_CLIENT_LOG(
        2, "SecGUID协商失败请稍后重试：0x" + [&] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(result));
            return std::string(hex);
        }());
    _resetLoginProcess(process);
    (void)process.setProcessEnd("login", static_cast<std::int16_t>(result));
}

// ---- stored data

int PloginSdk::clearUserLoginData(std::string_view account, std::uint32_t appid) {
    const std::string trimmed = client::trimBlanks(account);
    LOGIN_CLIENT_LOG(3, "clearUserLoginData uin:" + trimmed + ", appid:" + std::to_string(appid) + ".");
    // Takes a name or a uin and drops the signatures of one appid; the store of the user and those
    // of other appids stay. The result is 1 even if nothing was found, and the file is written
    // only when the user has a store.
    const auto uinText = SigQueries(m_platform, m_engine.wallClock).resolveAccount(trimmed);
    if (!uinText) {
        return 1;
    }
    auto& sigs = m_platform.sigDictionary();
    const auto store = sigs.find(*uinText);
    if (store == sigs.end()) {
        return 1;
    }
    store->second.removeSigByAppid(appid);
    (void)m_platform.writeSigDataTofile();
    return 1;
}

int PloginSdk::clearUserLoginData(std::string_view account) {
    const std::string trimmed = client::trimBlanks(account);
    LOGIN_CLIENT_LOG(3, "clearUserLoginData uin:" + trimmed + ".");
    auto& sigs = m_platform.sigDictionary();
    if (PfloginPlatformData::isPlatNameAccount(trimmed)) {
        // The uin is read before the mapping is dropped, because the store is kept under the uin.
        // A name without a mapping erases nothing, but the steps below still run.
        if (const auto uin = sdkNameDictionary(trimmed)) {
            sigs.erase(*uin);
            m_platform.clearNameToUin(trimmed);
        }
    } else {
        sigs.erase(trimmed);
    }
    (void)m_platform.writeSigDataTofile();
    // m_extensions needs no null check: the constructor puts m_noExtensions there when none is
    // given.
    m_extensions->deleteUserFromPasteboard(trimmed);
    m_extensions->writeExtensionShareSig();
    return 1;
}

std::optional<std::string> PloginSdk::sdkNameDictionary(std::string_view name) const {
    const auto& names = m_platform.nameDictionary();
    const auto it = names.find(name);
    // An entry that does not hold a string counts as no entry. The uin is returned as a copy, so
    // it stays good after clearNameToUin.
    const auto* uin = it == names.end() ? nullptr : it->second.as<std::string>();
    return uin == nullptr ? std::nullopt : std::optional<std::string>(*uin);
}

std::uint32_t PloginSdk::serverTime() const {
    return SigQueries(m_platform, m_engine.wallClock).serverTime();
}

std::optional<PloginUserInfo> PloginSdk::getBasicUserInfo(std::string_view account) const {
    // Accepts a name or a uin. The result is empty if the account cannot be resolved or has no
    // store, and otherwise a copy that later changes to the store do not reach.
    const auto uinText = SigQueries(m_platform, m_engine.wallClock).resolveAccount(account);
    if (!uinText) {
        return std::nullopt;
    }
    const auto& sigs = m_platform.sigDictionary();
    const auto store = sigs.find(*uinText);
    if (store == sigs.end()) {
        return std::nullopt;
    }
    return store->second.userInfo();
}

std::uint8_t PloginSdk::serverReplyErrorCode() const {
    // 0 stands both for a reply code of 0 and for no process being remembered, as after any reset.
    return m_tmpProcess == nullptr ? 0 : m_tmpProcess->ploginProtocol().cReplyCode();
}

int PloginSdk::serverReplyErrorActionType() const {
    return m_tmpProcess == nullptr ? 0 : m_tmpProcess->ploginProtocol().replyCodeActionType();
}

}  // namespace login
