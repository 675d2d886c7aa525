// The core's handling of what a login process reports: success (signatures, user information,
// remembered password signature, files), failures, picture and SMS steps, and the challenge.
#include <charconv>
#include <cstdio>

#include "client/ClientLog.h"
#include "login/Base64.h"
#include "login/PloginTlvRecords.h"
#include "login/client/PloginChallenge.h"
#include "login/client/PloginSdk.h"
#include "platform/Log.h"

namespace login {

namespace {

// Gives lower-case hex without a prefix, so the log lines put "0x" in front themselves: 17 becomes
// "11". Callers cast signed results to unsigned first, which turns -1 into "ffffffff". Sixteen
// chars hold the eight digits of a 32-bit value and the terminator with room to spare.
std::string hexText(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// What a signature record of a reply becomes.
enum class Use {
    Sig,        // the kind's record: signature
    Key,        // the kind's record: key
    NewSt,      // a new "ST" of the appid inside the record
    NewOpen,    // a new "OPENKEY": key = open id, signature = the value
    NewAccess,  // a new "ACCESSTOKEN": key = open id, signature = the token
    TgtgtSig,   // the request's TGTGT: signature
    TgtgtKey,   // the request's TGTGT: key
    Dev,        // the device signature
    NoPic,      // the request's no-picture signature
    Domains,    // one record per domain in the SKEY group
    SuperSkey,  // "SUPER_SKEY" in the SKEY group
    RandSeed,   // the account's SecGUID random seed
};

// Whether a record is also listed for the receiver of loginSuccessSig. No stores it without
// listing it, First lists it unless an earlier record with the same bit was listed, and Always
// lists it every time.
enum class InResult { No, First, Always };

// One reply tag and what loginSucceeded does with it. Supporting another tag that fits an existing
// Use takes just a new row here; a new Use also needs a case in the switch there.
struct SigRow {
    std::uint16_t tag;
    // Marks the kind as listed in kindsInResult. A First row needs a nonzero bit, because a zero
    // bit would never register as seen and each such record would be listed.
    std::uint32_t bit;
    // May be null only where the switch never uses it, as for NoPic, Domains and RandSeed. The
    // other uses that store a named record build a std::string from it, which is undefined for a
    // null pointer.
    const char* name;
    Use use;
    InResult inResult;
};

// A signature and its key arrive under different tags but meet in one stored record, because both
// rows carry the same name: 0x10a brings the "TGT" signature and 0x10d its key. The key rows are
// marked No, so such a pair yields one result entry. Tags must be unique, since sigRow stops at
// the first match.
constexpr SigRow kSigRows[] = {
    {0x101, 0x1, "A4", Use::Sig, InResult::First},
    {0x102, 0x10, "A8", Use::Sig, InResult::First},
    {0x103, 0x20, "ST_WEB", Use::Sig, InResult::First},
    {0x106, 0, "TGTGT", Use::TgtgtSig, InResult::No},
    {0x10a, 0x40, "TGT", Use::Sig, InResult::First},
    {0x10b, 0x2, "A5", Use::Sig, InResult::First},
    {0x10c, 0, "TGTGT", Use::TgtgtKey, InResult::No},
    {0x10d, 0x40, "TGT", Use::Key, InResult::No},
    {0x10e, 0x80, "ST", Use::Key, InResult::No},
    {0x114, 0x80, "ST", Use::Sig, InResult::First},
    {0x115, 0x4, "MINIA2", Use::Sig, InResult::First},
    {0x11c, 0x200, "LSKEY", Use::Sig, InResult::First},
    {0x11d, 0x400, "ST", Use::NewSt, InResult::Always},
    {0x120, 0x1000, "SKEY", Use::Sig, InResult::First},
    {0x121, 0x2000, "SIG64", Use::Sig, InResult::First},
    {0x125, 0x4000, "OPENKEY", Use::NewOpen, InResult::Always},
    {0x132, 0x8000, "ACCESSTOKEN", Use::NewAccess, InResult::Always},
    {0x133, 0x10000, "ST_NEW", Use::Sig, InResult::First},
    {0x134, 0x10000, "ST_NEW", Use::Key, InResult::No},
    {0x135, 0, "DEV", Use::Dev, InResult::No},
    {0x136, 0x20000, "VKEY", Use::Sig, InResult::First},
    {0x143, 0x40000, "D2", Use::Sig, InResult::First},
    {0x164, 0x80000, "SID", Use::Sig, InResult::First},
    {0x16a, 0, nullptr, Use::NoPic, InResult::No},
    {0x16c, 0, nullptr, Use::Domains, InResult::No},
    {0x16d, 0, "SUPER_SKEY", Use::SuperSkey, InResult::No},
    {0x171, 0x200000, "AQSIG", Use::Sig, InResult::First},
    {0x305, 0x40000, "D2", Use::Key, InResult::No},
    {0x403, 0, nullptr, Use::RandSeed, InResult::No},
};

// Linear search over the table. The pointer refers to static data and stays valid; null means the
// tag has no row, and loginSucceeded then skips the record.
const SigRow* sigRow(std::uint16_t tag) {
    for (const auto& row : kSigRows) {
        if (row.tag == tag) {
            return &row;
        }
    }
    return nullptr;
}

// Copies the value out of a buffer record. A record of another type gives an empty vector, so the
// caller can't tell that case from a buffer that is really empty.
std::vector<std::uint8_t> bytesOf(const PloginTlv& record) {
    const auto* value = dynamic_cast<const PloginTlv_Buff*>(&record);
    return value == nullptr ? std::vector<std::uint8_t>{} : value->acSigBuff();
}

// The kind's record updated in place (signature or key, time now), or a new one.
MemSig updated(const MemSig* existing, const char* name, std::uint32_t appid, std::uint32_t now, Use use,
               std::vector<std::uint8_t> bytes) {
    // Works on a copy, so existing may point into the store that the caller then passes the result
    // to. With an existing record just the time and one of signature or key change: a key arriving
    // after its signature leaves that signature in place, and the appid stays the stored one,
    // whatever appid is passed in.
    MemSig record;
    if (existing != nullptr) {
        record = *existing;
    } else {
        record.sigName = name;
        record.sigDesc = name;
        record.dwAppid = appid;
    }
    record.dwSigTime = now;
    // Any use other than Key writes the signature, which is why the SKEY group can pass Use::Sig.
    if (use == Use::Key) {
        record.sigKey = std::move(bytes);
    } else {
        record.sig = std::move(bytes);
    }
    return record;
}

// Builds a record that takes nothing over from a stored one: an absent key or signature stays
// absent instead of keeping an older value. The time and description are not set here; the domain
// records get their description from the caller.
MemSig fresh(const char* name, std::uint32_t appid, std::optional<std::vector<std::uint8_t>> key,
             std::optional<std::vector<std::uint8_t>> sig) {
    MemSig record;
    record.sigName = name;
    record.dwAppid = appid;
    record.sigKey = std::move(key);
    record.sig = std::move(sig);
    return record;
}

}  // namespace

std::uint32_t PloginSdk::replyHeadUin(UserLoginProcess& process) {
    // The user store is keyed by the uin the server put in its reply head.
    return process.ploginProtocol().replyPkgHeadUin();
}

// ---- upward reports

void PloginSdk::_loginFailed(UserLoginProcess& process, int result, const PloginErrInfo& info) {
    // Without a delegate the report is dropped, and the callers carry on with their own cleanup
    // just the same. The process index lets the receiver tell parallel logins apart.
    if (auto* receiver = process.sdkDelegate()) {
        receiver->loginFailed(result, info, process.dwProcessIndex());
    }
}

void PloginSdk::_quickloginFailed(UserLoginProcess& process, int result, const PloginErrInfo& info) {
    if (auto* receiver = process.sdkDelegate()) {
        receiver->quickLoginFailed(result, info, process.dwProcessIndex());
    }
}

void PloginSdk::_smsVerifyLoginFailed(UserLoginProcess& process, int result, const PloginErrInfo& info) {
    if (auto* receiver = process.sdkDelegate()) {
        receiver->SmsVerifyLoginFailed(result, info, process.dwProcessIndex());
    }
}

// ---- success

void PloginSdk::saveNameToUin(UserLoginProcess& process) {
    const auto* name = dynamic_cast<const PloginTlv_String*>(process.ploginProtocol().basicTlvByTag(0x112));
    const auto* uin = dynamic_cast<const PloginTlv_0x113*>(process.ploginProtocol().basicTlvByTag(0x113));
    // The mapping is saved only when the reply holds both the name and the uin; with one of them
    // missing the stored configuration is left as it was.
    if (name != nullptr && uin != nullptr) {
        (void)m_platform.setNameToConfig(name->sString(), uin->dwUin());
    }
}

// The login state, set before the request went out, decides what a successful reply means. The
// states named here are intermediate steps or special logins; every other state, such as a
// password login or an exchange, ends in loginSucceeded. A new multi-step login needs its own
// case, or its first reply would be treated as a finished login.
void PloginSdk::protocolLoginSuccessSig(UserLoginProcess& process) {
    switch (process.iLoginState) {
        case kStateNameToUin:
            nameToUinSucceeded(process);
            return;
        case kStateQuickLogin:
            quickLoginSucceeded(process);
            return;
        case kStateSmsVerifyAccount:
            // The account check only opens the SMS-verify login: the name is saved, the ECDH state
            // of the finished exchange is reset, and the user is then asked for the code. No
            // signatures are stored at this point.
            saveNameToUin(process);
            m_tmpProcess = &process;
            process.resetEcdhBackSig();
            LOGIN_CLIENT_LOG(3, "CHECK_SMS_VERIFY_LOGIN_ACCOUNT succ next REFRESH_SMS_VERIFY_LOGIN_CODE");
            protocolInputSmsCodeBySmsVerifyLogin(process);
            return;
        case kStateSmsVerifyRefresh:
            protocolInputSmsCodeBySmsVerifyLogin(process);
            return;
        case kStateSmsVerifyCode:
            saveNameToUin(process);
            // The uin only: the request's password never reaches a log line.
            LOGIN_CLIENT_LOG(3, "login dwUin " + std::to_string(replyHeadUin(process)));
            protocolSmsCodeSuccessBySmsVerifyLogin(process);
            return;
        default:
            loginSucceeded(process);
            return;
    }
}

// Second half of a login by name: now that the server has supplied the uin, the password login is
// started with the account, password, appid and bitmap kept on the process since the first
// request. The receiver hears nothing unless that start fails.
void PloginSdk::nameToUinSucceeded(UserLoginProcess& process) {
    saveNameToUin(process);
    m_tmpProcess = &process;
    process.resetEcdhBackSig();
    // The process goes back to idle before the password login starts on it, since the name lookup
    // is over and its state must not be taken for that of the new request.
    process.iLoginState = kStateIdle;
    process.iInProcess = 0;
    // Local copies, because the process itself is also handed to the login and may have these
    // fields written while the arguments are still in use.
    const std::string account = process.tmpUserAccount();
    const PloginPassword passwd = process.tmpUserPasswd;
    const int result = _loginWithPasswd(process, account, process.dwTmpAppid, passwd, process.dwTmpBitmap,
                                        process.tmpflag, 1);
    // Sent means the login is still running: its reply arrives later through the protocol
    // callbacks, so the process must not be reset here.
    if (result == kSdkSent) {
        return;
    }
    _loginFailed(process, result, failedRecord(static_cast<std::uint16_t>(result)));
    LOGIN_CLIENT_LOG(2, "Name2Uin失败请稍后重试：0x" + hexText(static_cast<unsigned>(result)));
    _resetLoginProcess(process);
    (void)process.setProcessEnd("login", static_cast<std::int16_t>(result));
}

// A quick login keeps only what is needed for a remembered password login, that is the TGTGT
// signature and key and the no-picture signature. Other signature records are passed over, and the
// receiver gets the uin, the appid and the 0x169 data instead of a signature list.
void PloginSdk::quickLoginSucceeded(UserLoginProcess& process) {
    process.iLoginState = kStateIdle;
    process.iInProcess = 0;
    (void)process.setProcessEnd("quickLogin", 0);
    const std::uint32_t uin = replyHeadUin(process);
    MemUserAppidSig& store = storeFor(std::to_string(uin));
    for (const auto& [tagText, byAppid] : process.ploginProtocol().reslutSigTlvList()) {
        for (const auto& [appidText, record] : byAppid) {
            const std::uint16_t tag = record->wTlvT();
            // The 0x106 and 0x10c records fill two halves of the same temporary TGTGT, so the
            // encoding has to wait until the loop has seen all records.
            if (tag == 0x106) {
                process.tmpTGTGT.sigName = "TGTGT";
                process.tmpTGTGT.dwAppid = process.dwTmpByAppid;
                process.tmpTGTGT.sig = bytesOf(*record);
                process.hasNewTGTGT = true;
            } else if (tag == 0x10c) {
                process.tmpTGTGT.sigKey = bytesOf(*record);
            } else if (tag == 0x16a) {
                process.tmpNoPicSig = bytesOf(*record);
            }
        }
    }
    (void)m_platform.writeSigDataTofile();
    // Without a keychain key or with a failed encoding no password signature is saved, but the
    // quick login is still reported as a success.
    if (const auto key = m_platform.tgtgtKeyFromKeyChain()) {
        std::vector<std::uint8_t> pwdSig;
        pwdSig.reserve(1000);
        if (store.encodeUserPwdSig(process.tmpTGTGT, *key, pwdSig, m_platform)) {
            (void)m_platform.setSavePwdSigToConfig(pwdSig, process.tmpNoPicSig, uin);
        }
    }
    // Stays empty when the reply has no 0x169 record, which the receiver can tell apart from a
    // record with no bytes.
    std::optional<std::vector<std::uint8_t>> quickData;
    if (const auto* r169 = process.ploginProtocol().basicTlvByTag(0x169)) {
        quickData = bytesOf(*r169);
    }
    if (auto* receiver = process.sdkDelegate()) {
        receiver->quickLoginSuccess(uin, process.dwTmpAppid, quickData, process.dwProcessIndex());
    }
    _resetLoginProcess(process);
}

// Ends a login: fills in the user information, sorts the reply's signature records into the store
// by way of kSigRows, saves the remembered password signature, and reports. The store is updated
// before the receiver is called and written to file after it, so the receiver already finds the
// new signatures in memory.
void PloginSdk::loginSucceeded(UserLoginProcess& process) {
    PloginProtocol& engine = process.ploginProtocol();
    const std::uint32_t uin = replyHeadUin(process);
    const std::string uinText = std::to_string(uin);
    MemUserAppidSig& store = storeFor(uinText);
    store.setUserUin(uin);

    // A reference into the store, not a copy. Fields whose record is missing from this reply keep
    // their values from an earlier login, for instance the nickname when 0x11a is absent.
    PloginUserInfo& user = store.mutableUserInfo();
    const auto* r118 = dynamic_cast<const PloginTlv_0x118*>(engine.basicTlvByTag(0x118));
    if (r118 != nullptr && !r118->sName().empty()) {
        user.sUserMainAccount = r118->sName();
        (void)m_platform.setNameToConfig(r118->sName(), uin);
    } else {
        // Without a name from the server the uin in decimal serves as the main account, so 10001
        // gives "10001". No name mapping is saved in that case.
        user.sUserMainAccount = uinText;
    }
    if (const auto* r11a = dynamic_cast<const PloginTlv_0x11a*>(engine.basicTlvByTag(0x11a))) {
        user.cAge = r11a->cAge();
        user.wFaceId = r11a->wFaceId();
        user.sNickName = r11a->sNickName();
        user.cGender = r11a->cGender();
    }
    if (const auto* r167 = dynamic_cast<const PloginTlv_0x167*>(engine.basicTlvByTag(0x167))) {
        user.sFaceUrl = r167->sImgUrl();
    }
    if (const auto* r108 = engine.basicTlvByTag(0x108)) {
        m_platform.setKsidToKeyChain(bytesOf(*r108));
    }
    user.dwUserUin = uin;

    const auto now = static_cast<std::uint32_t>(m_engine.wallClock.unixSeconds());
    // (name, appid) of the records that go into the result, in order.
    std::vector<std::pair<std::string, std::uint32_t>> resultEntries;
    std::uint32_t kindsInResult = 0;
    const auto* r11f = dynamic_cast<const PloginTlv_0x11f*>(engine.basicTlvByTag(0x11f));

    for (const auto& [tagText, byAppid] : engine.reslutSigTlvList()) {
        for (const auto& [appidText, record] : byAppid) {
            const SigRow* row = sigRow(record->wTlvT());
            if (row == nullptr) {
                continue;
            }
            // The appid is the text key of the inner map. from_chars leaves the 0 in place when
            // the text doesn't start with a digit or the number overflows 32 bits.
            std::uint32_t appid = 0;
            std::from_chars(appidText.data(), appidText.data() + appidText.size(), appid);
            std::vector<std::uint8_t> bytes = bytesOf(*record);
            std::string resultName = row->name == nullptr ? std::string() : row->name;
            switch (row->use) {
                case Use::Sig:
                case Use::Key:
                    // The existing record is looked up by appid and name, so signature and key can
                    // arrive in either order and still end in one record. The bytes are copied,
                    // not moved, because the 0x120 branch below needs them again.
                    store.setSig(
                        updated(store.sigByAppid(appid, row->name), row->name, appid, now, row->use, bytes));
                    // Priority and exchange time come from a separate record, 0x11f, and are
                    // attached under the appid of this TGT. A reply without 0x11f leaves them
                    // alone.
                    if (row->tag == 0x10a && r11f != nullptr) {
                        store.setPriority(r11f->dwPriority(), r11f->dwExchangeTime(), appid,
                                          m_engine.wallClock);
                    }
                    // SKEY is kept twice: under its appid with the ordinary signatures, and under
                    // the domain "SKEY" in the group that also holds the per-domain keys.
                    if (row->tag == 0x120) {
                        store.setSKeySig(
                            updated(store.skeySigByDomain("SKEY"), "SKEY", appid, now, Use::Sig, bytes));
                    }
                    break;
                case Use::NewSt:
                    if (const auto* r11d = dynamic_cast<const PloginTlv_0x11d*>(record.get())) {
                        // The record names its own appid, which replaces the one from the map key.
                        // The result entry made after the switch uses it too; with the map's appid
                        // the lookup at the end would miss this "ST".
                        appid = r11d->dwAppid();
                        store.setSig(
                            fresh("ST", appid,
                                  std::vector<std::uint8_t>(r11d->acSigKey().begin(), r11d->acSigKey().end()),
                                  r11d->acSig()));
                    }
                    break;
                case Use::NewOpen:
                    if (const auto* r125 = dynamic_cast<const PloginTlv_0x125*>(record.get())) {
                        store.setSig(fresh(row->name, appid, r125->openId(), bytes));
                    }
                    break;
                case Use::NewAccess:
                    if (const auto* r132 = dynamic_cast<const PloginTlv_0x132*>(record.get())) {
                        store.setSig(fresh(row->name, appid, r132->openId(), r132->accessToken()));
                    }
                    break;
                case Use::TgtgtSig:
                    // The signature is held on the process until the loop is over, because its key
                    // comes in a record of its own. Setting hasNewTGTGT is what triggers the
                    // encoding further down; a key without a signature doesn't.
                    process.tmpTGTGT.sigName = "TGTGT";
                    process.tmpTGTGT.dwAppid = process.dwTmpByAppid;
                    process.tmpTGTGT.sig = std::move(bytes);
                    process.hasNewTGTGT = true;
                    break;
                case Use::TgtgtKey:
                    process.tmpTGTGT.sigKey = std::move(bytes);
                    break;
                case Use::Dev:
                    m_platform.setDeviceSig(fresh(row->name, appid, std::nullopt, std::move(bytes)));
                    break;
                case Use::NoPic:
                    process.tmpNoPicSig = std::move(bytes);
                    break;
                case Use::Domains:
                    if (const auto* r16c = dynamic_cast<const PloginTlv_0x16c*>(record.get())) {
                        for (const auto& [domain, value] : r16c->pskeyDic()) {
                            // The domain itself is the record's name, so each domain has its own
                            // entry and a later login replaces the value for that domain.
                            MemSig entry = fresh(domain.c_str(), appid, std::nullopt, value);
                            entry.sigDesc = domain;
                            store.setSKeySig(entry);
                        }
                    }
                    break;
                case Use::SuperSkey:
                    store.setSKeySig(updated(store.skeySigByDomain(row->name), row->name, appid, now,
                                             Use::Sig, std::move(bytes)));
                    break;
                case Use::RandSeed:
                    (void)m_platform.setSaveRandSeedToConfig(bytes, uin);
                    break;
            }
            // For First rows the bit decides: if 0x10a arrives for two appids, both TGTs are
            // stored, but only the one met first is listed. A No row never sets its bit, so a key
            // seen before its signature doesn't keep the signature out of the list.
            const bool first = row->inResult == InResult::First && (kindsInResult & row->bit) == 0;
            if (first || row->inResult == InResult::Always) {
                kindsInResult |= row->bit;
                resultEntries.emplace_back(resultName, appid);
            }
        }
    }

    if (process.iLoginState == kStatePassword) {
        (void)m_platform.resetLastLoginInfo();
    }
    // Logins in other states leave the remembered last account unchanged.
    if (process.iLoginState == kStatePassword || process.iLoginState == kStateExchange ||
        process.iLoginState == kStateExchangeD2) {
        m_platform.setLastLoginUserAccount(uinText);
    }
    if (process.dwTmpAppid == 16) {
        m_extensions->insertUser2Pasteboard(user);
    }
    LOGIN_CLIENT_LOG(4, "SecGuid flag: " + std::to_string(m_platform.dwSecGUIDFlag()) +
                            ", tag: " + std::to_string(m_platform.dwSecGUIDTag()) + ".");
    // The flag belongs to one login at a time, named by its process index. Another login that
    // succeeds meanwhile neither saves the information nor clears the flag, and after the save the
    // flag is cleared so that it happens once.
    if (m_platform.dwSecGUIDFlag() == 1 && m_platform.dwSecGUIDTag() == process.dwProcessIndex()) {
        (void)m_platform.setSaveSecGUIDInfoToConfig(uin);
        m_platform.setDwSecGUIDFlag(0);
    }
    // Stays empty when there is no new TGTGT, no keychain key, or the encoding fails. The login
    // still succeeds; the receiver just gets nothing to remember.
    std::optional<std::vector<std::uint8_t>> pwdSig;
    if (process.hasNewTGTGT) {
        // Cleared before the attempt, so a later login on this process doesn't encode the same
        // TGTGT again if its reply brings none.
        process.hasNewTGTGT = false;
        if (const auto key = m_platform.tgtgtKeyFromKeyChain()) {
            std::vector<std::uint8_t> buffer;
            buffer.reserve(1000);
            if (store.encodeUserPwdSig(process.tmpTGTGT, *key, buffer, m_platform)) {
                (void)m_platform.setSavePwdSigToConfig(buffer, process.tmpNoPicSig, user.dwUserUin);
                pwdSig = std::move(buffer);
            }
        }
    }

    std::vector<MemSig> sigs;
    sigs.reserve(10);
    for (const auto& [name, appid] : resultEntries) {
        // An entry whose record isn't in the store is left out, for example when a reply record
        // had an unexpected type and the switch stored nothing.
        if (const MemSig* record = store.sigByAppid(appid, name)) {
            sigs.push_back(*record);
        }
    }
    if (auto* receiver = process.sdkDelegate()) {
        receiver->loginSuccessSig(sigs, user, pwdSig, process.dwProcessIndex());
    }
    (void)process.setProcessEnd(std::nullopt, 0);
    process.reportLoginInfoWithSdk();
    _resetLoginProcess(process);
    (void)m_platform.writeSigDataTofile();
}

// ---- failures and steps

void PloginSdk::protocolLoginFailed(UserLoginProcess& process, int result, const PloginErrInfo& info) {
    const std::int32_t state = process.iLoginState;
    // No login is running any more, so nobody is told; only the bookkeeping is closed.
    if (state == kStateIdle) {
        LOGIN_CLIENT_LOG(3, "PROCESS_NONE loginFailed");
        process.iInProcess = 0;
        (void)process.setProcessEnd(std::nullopt, 1);
        return;
    }
    if (state == kStateSmsVerifyAccount || state == kStateSmsVerifyRefresh || state == kStateSmsVerifyCode) {
        LOGIN_CLIENT_LOG(2, "短信登录失败, rst=0x" + hexText(static_cast<unsigned>(result)) + ", code=0x" +
                                hexText(info.wErrorCode) + ", state=" + std::to_string(state));
        process.iLoginState = kStateIdle;
        process.iInProcess = 0;
        (void)process.setProcessEnd("smsverifylogin", static_cast<std::int16_t>(result));
        _smsVerifyLoginFailed(process, result, info);
        _resetLoginProcess(process);
        return;
    }
    if (state == kStateQuickLogin) {
        process.iLoginState = kStateIdle;
        process.iInProcess = 0;
        (void)process.setProcessEnd("quickLogin", static_cast<std::int16_t>(result));
        _quickloginFailed(process, result, info);
        LOGIN_CLIENT_LOG(2, "快速登录失败请稍后重试：0x" + hexText(static_cast<unsigned>(result)) + " 0x" +
                                hexText(info.wErrorCode));
        _resetLoginProcess(process);
        return;
    }

    m_tmpProcess = &process;
    const std::string account = process.tmpUserAccount();
    // On server code 15 the stored login data of this account and appid is dropped before the
    // failure is reported, so a retry from the callback doesn't start from it.
    if (serverReplyErrorCode() == 15) {
        clearUserLoginData(account, process.dwTmpByAppid);
    }
    // A 0x146 record means the server sent texts of its own; the generic log line is then left out
    // for the account, SMS and other results.
    const bool serverTexts = process.ploginProtocol().basicTlvByTag(0x146) != nullptr;
    // Two codes leave this method: stepResult goes into the process record and reported goes to
    // the receiver. A result not listed below, for instance, is recorded as 17 and reported as 1,
    // while a network failure is 1 in both.
    int stepResult = 17;
    int reported = 1;
    const char* logLine = "登录失败请稍后重试：0xff";
    switch (result) {
        case kResultNetwork:
            stepResult = 1;
            logLine = nullptr;
            break;
        case kResultNoConnection:
            stepResult = kSdkNoNetwork;
            reported = kSdkNoNetwork;
            logLine = nullptr;
            break;
        case kResultAccount:
        case kResultSms:
        case kResultOther:
            stepResult = kSdkBadArgument;
            reported = kSdkBadArgument;
            // The saved name-to-uin mapping is dropped, so the next attempt with this name has to
            // ask the server again instead of reusing a uin that was just refused.
            m_platform.clearNameToUin(account);
            logLine = serverTexts ? nullptr
                                  : (result == kResultOther ? "登录失败请稍后重试：0x10"
                                                            : "登录失败请稍后重试：0x11");
            break;
        case 4:
            logLine = "登录失败请稍后重试：0x4";
            break;
        case kResultBadPackage:
            logLine = "登录失败请稍后重试：0x6";
            break;
        default:
            break;
    }
    (void)process.setProcessEnd(std::nullopt, static_cast<std::int16_t>(stepResult));
    _loginFailed(process, reported, info);
    if (logLine != nullptr) {
        LOGIN_CLIENT_LOG(2, logLine);
    }
    (void)process.uploadLog();
    _resetLoginProcess(process);
}

// Pauses the login for a check by the user. A 0x192 record holds a web address and takes
// precedence; otherwise the picture from 0x105 is shown, and the receiver is called even if that
// record is missing.
void PloginSdk::protocolShowPicture(UserLoginProcess& process) {
    m_tmpProcess = &process;
    (void)process.setProcessStep(std::nullopt, 2);
    PloginProtocol& engine = process.ploginProtocol();
    auto* receiver = process.sdkDelegate();
    if (const auto* r192 = engine.basicTlvByTag(0x192)) {
        const auto bytes = bytesOf(*r192);
        const std::string url(bytes.begin(), bytes.end());
        LOGIN_CLIENT_LOG(4, "url=" + url);
        if (receiver != nullptr) {
            receiver->showWebVerify(url, process.dwProcessIndex());
        }
    } else {
        std::optional<std::vector<std::uint8_t>> picture;
        if (const auto* r105 = dynamic_cast<const PloginTlv_0x105*>(engine.basicTlvByTag(0x105))) {
            picture = r105->acPicData();
        }
        PloginWordings wording;
        if (const auto* r165 = dynamic_cast<const PloginTlv_0x165*>(engine.basicTlvByTag(0x165))) {
            wording = r165->picWordings();
        } else {
            // Without wording from the server the platform's own text is supplied under the key
            // "pic_reason".
            wording.emplace("pic_reason", m_platform.wording().wording("kWordingNeedPic"));
        }
        if (receiver != nullptr) {
            receiver->showPicture(picture, wording, process.dwProcessIndex());
        }
    }
    engine.disconnect();
    // Only the request is marked as over. The login state stays, which is how a paused login
    // differs from one that has ended and gone back to idle.
    process.iInProcess = 0;
}

// Pauses the login until the user enters the code. It leaves iLoginState set and iInProcess at 0,
// exactly the combination that refreshing or checking the SMS code requires later.
void PloginSdk::protocolInputSmsCode(UserLoginProcess& process, const PloginMbPhoneInfo& phone) {
    m_tmpProcess = &process;
    (void)process.setProcessStep(std::nullopt, 160);
    if (auto* receiver = process.sdkDelegate()) {
        receiver->inputSmsCode(phone, process.dwProcessIndex());
    }
    process.ploginProtocol().disconnect();
    process.iInProcess = 0;
}

// Shared by the account check and the code refresh, as both end with a code on its way to the
// user. Count and timeout are 0 when the reply has no 0x182 record, and the message is empty
// without 0x181.
void PloginSdk::protocolInputSmsCodeBySmsVerifyLogin(UserLoginProcess& process) {
    m_tmpProcess = &process;
    (void)process.setProcessStep(std::nullopt, 208);
    PloginProtocol& engine = process.ploginProtocol();
    std::uint16_t count = 0;
    std::uint16_t timeout = 0;
    if (const auto* r182 = dynamic_cast<const PloginTlv_0x182*>(engine.basicTlvByTag(0x182))) {
        count = r182->wMsgCnt();
        timeout = r182->wTimeOut();
    }
    std::optional<std::string> message;
    if (const auto* r181 = engine.basicTlvByTag(0x181)) {
        message = Base64::base64EncodedDataToString(bytesOf(*r181));
    }
    if (auto* receiver = process.sdkDelegate()) {
        receiver->inputSmsCodeBySmsVerifyLogin(count, timeout, message, process.dwProcessIndex());
    }
    engine.disconnect();
    process.iInProcess = 0;
}

// Tells the receiver that the code was accepted. No signatures are stored and no password login is
// started here; the digest for that login was already put on the platform when the code was sent.
void PloginSdk::protocolSmsCodeSuccessBySmsVerifyLogin(UserLoginProcess& process) {
    m_tmpProcess = &process;
    (void)process.setProcessStep(std::nullopt, 208);
    if (auto* receiver = process.sdkDelegate()) {
        receiver->SmsCodeSuccessBySmsVerifyLogin(process.dwProcessIndex());
    }
    process.ploginProtocol().disconnect();
    process.iInProcess = 0;
}

void PloginSdk::protocolLoginError(UserLoginProcess& process, int result, const PloginErrInfo& info) {
    m_tmpProcess = &process;
    // Whatever the library's own log level.
    platform::log(platform::LogLevel::warn, "login",
                  "result:" + std::to_string(result) + ", err:" + std::to_string(info.wErrorCode));
    (void)process.setProcessStep(std::nullopt, static_cast<std::int16_t>(result));
    auto* receiver = process.sdkDelegate();
    // Result 216 has its own callback and returns here, so the disconnect, the iInProcess change
    // and the log upload below apply to the other results only.
    if (result == 216) {
        if (receiver != nullptr) {
            receiver->inputSmsCodeErrorBySmsVerifyLogin(info, process.dwProcessIndex());
        }
        return;
    }
    if (receiver != nullptr) {
        receiver->inputSmsCodeError(info, process.dwProcessIndex());
    }
    process.ploginProtocol().disconnect();
    // With the login state kept and iInProcess at 0, the user can enter another code for the same
    // login.
    process.iInProcess = 0;
    (void)process.uploadLog();
}

// ---- challenge

void PloginSdk::caculateChallenge(UserLoginProcess& process) {
    m_tmpProcess = &process;
    PloginProtocol& engine = process.ploginProtocol();
    engine.disconnect();
    LOGIN_CLIENT_LOG(4, "caculateChallenge enter");
    const auto& clock = m_engine.runQueue.clock();
    const auto start = clock.preciseNow();

    // The result reported if there is no 0x122 record or the solver gives no answer; a failed send
    // replaces it with its own code.
    int result = kSdkChallengeFailed;
    const auto* r122 = dynamic_cast<const PloginTlv_0x122*>(engine.basicTlvByTag(0x122));
    const auto answer =
        r122 == nullptr ? std::nullopt : solveChallenge(r122->G(), r122->N(), r122->Y(), r122->S());
    // An answer that didn't match still counts as an answer: it is logged as not solved and sent,
    // leaving the verdict to the server.
    if (answer) {
        LOGIN_CLIENT_LOG(4, std::string("challenge ") + (answer->matched ? "solved" : "not solved") +
                                ", X length " + std::to_string(answer->x.size()));
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.preciseNow() - start);
        auto record = std::make_unique<PloginTlv_0x123>();
        // The server's G, N and Y go back along with the solution X, so the answer carries the
        // puzzle it belongs to.
        record->setG(r122->G());
        record->setN(r122->N());
        record->setY(r122->Y());
        record->setX(answer->x);
        record->setDwCalTime(static_cast<std::uint32_t>(elapsed.count()));
        // Read before the record is moved into the process, because the value is needed again for
        // checkChallenge.
        const std::uint32_t calTime = record->dwCalTime();
        LOGIN_CLIENT_LOG(4, "costtime = " + std::to_string(calTime));
        process.addBasicTlv(std::move(record));
        if (m_platform.lang() != 0) {
            _setLanguage(process);
        }
        result = returnValue(static_cast<std::uint8_t>(process.checkChallenge(calTime)), process);
        // Once the answer is sent the login goes on and the next reply decides; everything after
        // this block is the failure path.
        if (result == kSdkSent) {
            (void)process.setProcessStep(std::nullopt, 0);
            return;
        }
    }
    (void)process.setProcessEnd(std::nullopt, kSdkChallengeFailed);
    _loginFailed(process, result, failedRecord(static_cast<std::uint16_t>(result)));
    LOGIN_CLIENT_LOG(2, "登录失败请稍后重试：0x12");
}

}  // namespace login
