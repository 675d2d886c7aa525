// Signatures for an application without a password: exchange of a stored signature, of a TGT and
// D2 from elsewhere, or of a jump-login buffer handed over by another application.

#include <charconv>
#include <cstdio>
#include <string>

#include "client/ClientLog.h"
#include "client/ProcessRecords.h"
#include "client/Utf8.h"
#include "login/PloginTlvRecords.h"
#include "login/client/PloginSdk.h"

namespace login {

namespace {

// Or-ed into the caller's bitmap on both exchange paths, so these bits are requested whatever the
// caller asked for: a bitmap of 0x20 goes out as 0xe0.
constexpr std::uint32_t kExchangeGetSig = 0xC0;

// Reads the leading decimal digits. Text without digits, or a number beyond 32 bits, leaves the
// initial 0.
std::uint32_t exchangeUinOf(std::string_view text) {
    std::uint32_t uin = 0;
    std::from_chars(text.data(), text.data() + text.size(), uin);
    return uin;
}

std::string exchangeHex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

}  // namespace

// Without freeProcess the manager's default process is reused and tag stays unwritten; with it an
// empty process is taken and its index goes to tag, if tag is not null.
UserLoginProcess& PloginSdk::pickProcess(std::int64_t* tag, bool freeProcess) {
    if (!freeProcess) {
        return m_userLoginProcessManager->defaultUserLoginProcess();
    }
    UserLoginProcess& process = m_userLoginProcessManager->emptyUserLoginProcess();
    if (tag != nullptr) {
        *tag = process.dwProcessIndex();
    }
    return process;
}

// Passes from = 0, which leaves setProcessBegin to _loginByExchangeSig; the overloads that already
// called it pass 1.
int PloginSdk::loginByExchangeSig(std::string_view account, std::uint32_t byAppid, std::uint32_t forAppid,
                                  std::uint32_t bitmap, std::int64_t* tag, bool freeProcess) {
    return _loginByExchangeSig(pickProcess(tag, freeProcess), client::trimBlanks(account), byAppid, forAppid,
                               bitmap, 0);
}

int PloginSdk::loginByExchangeSig(std::string_view account, std::uint32_t byAppid, std::uint32_t forAppid,
                                  std::uint32_t bitmap, std::uint32_t otherAppidNum,
                                  std::span<const std::uint32_t> otherAppidList, std::int64_t* tag,
                                  bool freeProcess) {
    const std::string trimmed = client::trimBlanks(account);
    UserLoginProcess& process = pickProcess(tag, freeProcess);
    (void)process.setProcessBegin("exchg");
    process.setOtherAppidList(otherAppidList, otherAppidNum, 0x400);
    return _loginByExchangeSig(process, trimmed, byAppid, forAppid, bitmap, 1);
}

// Claims the process, settles which stored signature backs the exchange, fills the request and
// sends it. The remembered password signature together with a no-picture signature is preferred;
// otherwise the TGT of the chosen appid is used. Once the process is claimed, a return other than
// kSdkSent goes through fail.
int PloginSdk::_loginByExchangeSig(UserLoginProcess& process, std::string_view account, std::uint32_t byAppid,
                                   std::uint32_t forAppid, std::uint32_t bitmap, int from) {
    const std::string trimmed = client::trimBlanks(account);
    LOGIN_CLIENT_LOG(3, "tagexchange userAccount: " + trimmed + " byAppid:" + exchangeHex(byAppid) +
                            " forAppid:" + exchangeHex(forAppid) + " sigBitmap: " + exchangeHex(bitmap));
    if (from == 0) {
        (void)process.setProcessBegin("exchg");
    }
    // A busy process belongs to a login under way, so this returns directly: fail would reset that
    // login's state.
    if (process.iLoginState != kStateIdle || process.iInProcess != 0) {
        LOGIN_CLIENT_LOG(2, "Has in Login Process, return error");
        return kSdkBusy;
    }
    process.tmpflag = 1;
    process.iLoginState = kStateExchange;
    process.setTmpUserAccount(trimmed);
    if (m_errorLogReport != nullptr) {
        m_errorLogReport->setUserAccount(trimmed);
    }
    process.dwTmpAppid = forAppid;
    // Provisional: the appid of the signature actually used replaces it below, before setSrcAppid
    // reads it.
    process.dwTmpByAppid = byAppid;
    process.dwTmpBitmap = bitmap;

    // Resets the claimed process and closes what setProcessBegin opened. Without the reset, the
    // state set above would make the next attempt on this process return kSdkBusy.
    const auto fail = [&](int result) {
        _resetLoginProcess(process);
        (void)process.setProcessEnd("exchg", static_cast<std::int16_t>(result));
        return result;
    };
    std::string uinText = trimmed;
    // The signature store is looked up by uin text, so a name has to be translated first; an
    // unknown name ends the exchange here.
    if (isNameAccount(trimmed)) {
        const auto uin = sdkNameDictionary(trimmed);
        if (!uin) {
            LOGIN_CLIENT_LOG(1, "uinStr NULL, can not proceed.");
            return fail(kSdkBadArgument);
        }
        uinText = *uin;
    }
    MemUserAppidSig& store = storeFor(uinText);
    const std::uint32_t uin = store.userUin();

    // The caller's byAppid wins. When it is 0, the target's own TGT comes first and the store's
    // top-priority appid is the fallback: with forAppid 16, no TGT kept for 16 and a top-priority
    // appid of 7, chosen becomes 7.
    std::uint32_t chosen = byAppid;
    if (chosen == 0) {
        chosen = store.sigByAppid(forAppid, "TGT") != nullptr ? forAppid : store.topPriorityAppid();
    }

    // The remembered password signature goes with the no-picture signature only once it decoded:
    // an empty TGTGT is never sent.
    MemSig tgtgt;
    bool decoded = false;
    if (auto stored = m_platform.pwdSigUser(uin); stored && !stored->empty()) {
        const auto key = m_platform.tgtgtKeyFromKeyChain();
        // Without a keychain key the decoder gets an empty span and its return code decides. The
        // span points into key, so key has to outlive the call.
        const std::span<const std::uint8_t> keyBytes =
            key ? std::span<const std::uint8_t>(*key) : std::span<const std::uint8_t>();
        decoded = store.decodeUserPwdSigData(*stored, forAppid, keyBytes, tgtgt, m_platform) == 0;
        if (!decoded) {
            LOGIN_CLIENT_LOG(1, "decode ERROR");
        }
    }
    // Not looked up after a failed decode, so withNoPicSig also implies that tgtgt was filled.
    const auto noPicSig = decoded ? m_platform.noPicSigUser(uin) : std::nullopt;
    const bool withNoPicSig = noPicSig.has_value() && !noPicSig->empty();
    const MemSig* tgt = nullptr;
    if (withNoPicSig) {
        LOGIN_CLIENT_LOG(
            4, "find TGTGT and NoPicSig and use them for exchange, appid = " + std::to_string(tgtgt.dwAppid));
        // The signature's own appid overrides both byAppid and chosen.
        process.dwTmpByAppid = tgtgt.dwAppid;
    } else {
        process.dwTmpByAppid = chosen;
        tgt = store.sigByAppid(chosen, "TGT");
        // Past this check tgt is non-null whenever withNoPicSig is false, which the dereference in
        // the send relies on.
        if (tgt == nullptr) {
            return fail(kSdkBadArgument);
        }
        LOGIN_CLIENT_LOG(4, "find TGT and use it for exchange");
    }

    process.setPkgHeadUin(uin);
    process.setSrcAppid(process.dwTmpByAppid, 1, forAppid, process.dwTmpSubAppid());
    if (auto* record =
            client::basicRecord<PloginTlv_0x100>(process, 0x100, process.ploginProtocol().factory())) {
        record->setDwGetSig(bitmap | kExchangeGetSig);
    }
    if (forAppid == 16) {
        setFaceImgType(1);
    }
    _setLanguage(process);
    _setSKeyDomain(process);
    _setLocalDA1(process, uin);
    LOGIN_CLIENT_LOG(3, "tagexchange from userLoginProcess. userAccount: " + trimmed +
                            " byAppid:" + exchangeHex(process.dwTmpByAppid) +
                            " forAppid:" + exchangeHex(forAppid) + " sigBitmap: " + exchangeHex(bitmap));
    const int sent = withNoPicSig ? process.exchangeSig(tgtgt, noPicSig) : process.exchangeSig(*tgt);
    const int result = returnValue(static_cast<std::uint8_t>(sent), process);
    // After kSdkSent the process is not reset here, as the answer is still to come; other results
    // give it up.
    return result == kSdkSent ? result : fail(result);
}

int PloginSdk::loginByExchangeSig(const MemSig& tgt, const MemSig& d2, std::string_view account,
                                  std::uint32_t appid, std::uint32_t bitmap, std::uint32_t otherAppidNum,
                                  std::span<const std::uint32_t> otherAppidList, std::int64_t* tag,
                                  bool freeProcess) {
    UserLoginProcess& process = pickProcess(tag, freeProcess);
    (void)process.setProcessBegin("exchgD2");
    process.setOtherAppidList(otherAppidList, otherAppidNum, 0x400);
    return _loginByExchangeSigD2(process, tgt, d2, account, appid, bitmap, 1);
}

// Works from the caller's TGT and D2 and consults neither the signature store nor the name
// dictionary, so the account has to be the uin itself; a name is refused.
int PloginSdk::_loginByExchangeSigD2(UserLoginProcess& process, const MemSig& tgt, const MemSig& d2,
                                     std::string_view account, std::uint32_t appid, std::uint32_t bitmap,
                                     int from) {
    const std::string trimmed = client::trimBlanks(account);
    if (from == 0) {
        (void)process.setProcessBegin("exchgD2");
    }
    if (process.iLoginState != kStateIdle || process.iInProcess != 0) {
        LOGIN_CLIENT_LOG(2, "Has in Login Process, return error");
        return kSdkBusy;
    }
    process.tmpflag = 1;
    process.iLoginState = kStateExchangeD2;
    process.setTmpUserAccount(trimmed);
    if (m_errorLogReport != nullptr) {
        m_errorLogReport->setUserAccount(trimmed);
    }
    process.dwTmpAppid = appid;
    process.tmpD2 = d2;
    process.tmpTGT = tgt;
    process.dwTmpBitmap = bitmap;
    const auto fail = [&](int result) {
        _resetLoginProcess(process);
        (void)process.setProcessEnd("exchgD2", static_cast<std::int16_t>(result));
        return result;
    };
    // A signature is missing when it is unset or holds no bytes, and one missing of the two is
    // enough to refuse. The process is already claimed by then, hence fail.
    const bool missing = [](const MemSig& sig) { return !sig.sig || sig.sig->empty(); }(tgt) ||
                         [](const MemSig& sig) { return !sig.sig || sig.sig->empty(); }(d2);
    if (isNameAccount(trimmed) || missing) {
        return fail(kSdkBadArgument);
    }
    process.setPkgHeadUin(exchangeUinOf(trimmed));
    process.setSrcAppid(process.dwTmpByAppid, 1, appid, process.dwTmpSubAppid());
    if (auto* record =
            client::basicRecord<PloginTlv_0x100>(process, 0x100, process.ploginProtocol().factory())) {
        record->setDwGetSig(bitmap | kExchangeGetSig);
    }
    if (appid == 16) {
        setFaceImgType(1);
    }
    _setLanguage(process);
    _setSKeyDomain(process);
    const int result = returnValue(static_cast<std::uint8_t>(process.exchangeSig(tgt, d2)), process);
    return result == kSdkSent ? result : fail(result);
}

// Takes the account's signature out of the buffer, installs it in the signature dictionary and
// then runs the ordinary exchange from the appid that signature belongs to. Refusals of the buffer
// come before a process is picked, so tag is unwritten then.
int PloginSdk::loginByExchangeSig(std::span<const std::uint8_t> jumpBuffer, std::string_view account,
                                  std::uint32_t appid, std::uint32_t bitmap, std::uint32_t otherAppidNum,
                                  std::span<const std::uint32_t> otherAppidList, std::int64_t* tag,
                                  bool freeProcess) {
    const std::string trimmed = client::trimBlanks(account);
    // Decoding goes into a separate store, so a bad buffer leaves the signatures in the dictionary
    // untouched.
    MemUserAppidSig store = initMemUserAppidSig();
    MemSig record;
    const auto guid = m_platform.guid();
    if (store.decodeUserJumpLoginBuff(jumpBuffer, guid, record, m_platform) != 0) {
        LOGIN_CLIENT_LOG(1, "decode JumpLoginBuff error");
        return kSdkNoServer;
    }
    // The buffer must be the account's own: a buffer of another user would replace that user's
    // signatures.
    const std::string uinText = std::to_string(store.userUin());
    const bool isName = isNameAccount(trimmed);
    const auto knownUin = isName ? sdkNameDictionary(trimmed) : std::optional<std::string>(trimmed);
    // The comparison is by text, so a numeric account 0123 does not match uin 123. A name without
    // a known uin has nothing to compare and passes; the buffer's uin is then saved for it.
    if (store.userUin() == 0 || (knownUin && *knownUin != uinText)) {
        LOGIN_CLIENT_LOG(1, "JumpLoginBuff of uin " + uinText + " is not the account's");
        return kSdkNoServer;
    }
    store.setSig(record);
    // Replaces the whole entry of this uin, signatures of other appids included. The store is
    // moved from here, so uinText has to be taken before.
    m_platform.sigDictionary().insert_or_assign(uinText, std::move(store));
    if (isName) {
        (void)m_platform.setNameToConfig(trimmed, exchangeUinOf(uinText));
    }
    UserLoginProcess& process = pickProcess(tag, freeProcess);
    (void)process.setProcessBegin("exchg");
    process.setOtherAppidList(otherAppidList, otherAppidNum, 0x400);
    return _loginByExchangeSig(process, trimmed, record.dwAppid, appid, bitmap, 1);
}

// Makes the kind of buffer that the jump-login overload of loginByExchangeSig takes in. An unknown
// name, an account without signatures and an encoding error all give no value.
std::optional<std::vector<std::uint8_t>> PloginSdk::userSigBuff(std::string_view account,
                                                                std::uint32_t appid) {
    std::string uinText = client::trimBlanks(account);
    if (isNameAccount(uinText)) {
        const auto uin = sdkNameDictionary(uinText);
        if (!uin) {
            LOGIN_CLIENT_LOG(2, "cannot find name -> uin");
            return std::nullopt;
        }
        uinText = *uin;
    }
    const auto& sigs = m_platform.sigDictionary();
    const auto it = sigs.find(uinText);
    if (it == sigs.end()) {
        LOGIN_CLIENT_LOG(2, "userSig is nil");
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    // This encoder returns true on success, while the decoders above return 0.
    if (!it->second.encodeUserJumpLoginBuff(appid, m_platform.guid(), out, m_platform)) {
        LOGIN_CLIENT_LOG(2, "encodeUserJumpLoginBuff error");
        return std::nullopt;
    }
    return out;
}

}  // namespace login
