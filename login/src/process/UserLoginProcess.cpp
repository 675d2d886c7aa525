/*
 * Runs one login for a delegate on top of a PloginProtocol it owns, and keeps the report of the
 * steps taken. Each request entry first notes its function and arguments, then calls the protocol;
 * if the server answers with kResultEcdhRefused, protocolLoginFailed repeats the noted request
 * once before the delegate hears of it. The other protocol events are passed on with the process
 * itself added. Beside this, at most two report steps are held open, a current and a later one;
 * networkInfo adds traffic figures to the current step, and closing it moves the later one up.
 */
#include "login/process/UserLoginProcess.h"

#include <atomic>
#include <cstdio>
#include <limits>

#include "login/PfloginPlatformInfo.h"
#include "login/log/PloginLog.h"

namespace login {

namespace {

// One counter for the whole process: tags stay unique across pools. It never hands out the
// default processes' tag, which every pool has (a library made again in the same process finds
// its untagged requests under it).
constexpr std::int64_t kFirstCountedTag = 10;
std::atomic<std::int64_t> g_nextTag{kFirstCountedTag};

// Hands out 10, 20, 30 and so on, and may be called from several threads: if another one takes the
// tag first, the failed exchange reloads tag and next is worked out again.
std::uint32_t takeTag() {
    std::int64_t tag = g_nextTag.load();
    std::int64_t next = 0;
    do {
        // Restart before the counter could overflow.
        next = tag > std::numeric_limits<std::int64_t>::max() - 20 ? kFirstCountedTag : tag + 10;
    } while (!g_nextTag.compare_exchange_weak(tag, next));
    return static_cast<std::uint32_t>(tag);
}

}  // namespace

void UserLoginProcess::resetTagCounterForTesting() {
    g_nextTag = kFirstCountedTag;
}

// Takes its tag from the shared counter; the constructor below is given one by its caller.
UserLoginProcess::UserLoginProcess(PloginProtocolServices services, std::uint16_t clientVer,
                                   std::string appVer, std::uint32_t pubNo, std::uint32_t clientType,
                                   UserLoginProcessDelegate* delegate)
    : UserLoginProcess(std::move(services), clientVer, std::move(appVer), pubNo, clientType, delegate,
                       takeTag()) {}

UserLoginProcess::UserLoginProcess(PloginProtocolServices services, std::uint16_t clientVer, std::string,
                                   std::uint32_t pubNo, std::uint32_t clientType,
                                   UserLoginProcessDelegate* delegate, std::uint32_t tag)
    : m_platform(services.platform),
      m_clockLoop(services.runQueue),
      m_wallClock(services.wallClock),
      m_theDelegate(delegate),
      m_dwProcessIndex(tag) {
    // Made last, when the members are set, because the protocol receives this as the receiver of
    // its events.
    m_ploginProtocol = std::make_unique<PloginProtocol>(services, clientVer, pubNo, clientType, this);
}

UserLoginProcess::~UserLoginProcess() = default;

// Returns the process to its state before a login: protocol, account, secrets, custom data and
// retry notes. The tag, the delegate and open report steps are kept.
void UserLoginProcess::resetLoginProcess() {
    m_ploginProtocol->resetProtocol();
    m_tmpUserAccount.clear();
    tmpUserPasswd = std::monostate{};
    tmpNoPicSig.reset();
    tmpTGT.reset();
    tmpD2.reset();
    tmpTGTGT = MemSig{};
    hasNewTGTGT = false;
    // A new object rather than cleared fields, so pointers to the old custom data must not be kept
    // across a reset.
    m_customUserData = std::make_unique<PfloginCustomDataForV2>();
    iLoginState = 0;
    iInProcess = 0;
    m_isInUse = false;
    m_isEcdhBack = false;
    m_ecdhBackSig.clear();
    clearResendState();
}

// Also makes the single automatic retry available again. m_cRetryFlag may stay, as resend reads it
// only together with m_retryPara, which is emptied here.
void UserLoginProcess::clearResendState() {
    m_retryTimes = 0;
    m_nowCltFunction = CltFunction::None;
    m_retryPara.reset();
    m_retryPara2.reset();
    m_retryParaD2.reset();
    m_retryCalUsed = 0;
}

int UserLoginProcess::loginWithPasswd(const MemSig& tgtgt,
                                      const std::optional<std::vector<std::uint8_t>>& noPicSig,
                                      std::uint8_t loginFlag) {
    // Local copies, because the arguments may refer to members that change during the call, such
    // as the retry notes. Those are written before the protocol is called, so a refusal reported
    // from inside the call already finds the right request.
    const MemSig signature = tgtgt;
    const auto noPicture = noPicSig;
    m_nowCltFunction = CltFunction::LoginWithPasswd;
    m_retryPara = signature;
    m_retryPara2 = noPicture;
    m_cRetryFlag = loginFlag;
    return m_ploginProtocol->loginWithPasswd(signature, noPicture, loginFlag);
}

int UserLoginProcess::checkPic() {
    // Requests without arguments need only their function noted; the protocol holds the rest.
    m_nowCltFunction = CltFunction::CheckPic;
    return m_ploginProtocol->checkPic();
}

int UserLoginProcess::refreshPic() {
    m_nowCltFunction = CltFunction::RefreshPic;
    return m_ploginProtocol->refreshPic();
}

int UserLoginProcess::checkSmsCode() {
    m_nowCltFunction = CltFunction::CheckSms;
    return m_ploginProtocol->checkSmsCode();
}

int UserLoginProcess::refreshSmsCode() {
    m_nowCltFunction = CltFunction::RefreshSms;
    return m_ploginProtocol->refreshSmsCode();
}

int UserLoginProcess::nameToUin() {
    m_nowCltFunction = CltFunction::NameToUin;
    return m_ploginProtocol->nameToUin();
}

int UserLoginProcess::exchangeSig(const MemSig& sig) {
    const MemSig signature = sig;
    // The three exchangeSig forms note different functions, so that resend can pick the same
    // overload again.
    m_nowCltFunction = CltFunction::ExchangeSig;
    m_retryPara = signature;
    return m_ploginProtocol->exchangeSig(signature);
}

int UserLoginProcess::exchangeSig(const MemSig& sig,
                                  const std::optional<std::vector<std::uint8_t>>& noPicSig) {
    const MemSig signature = sig;
    const auto noPicture = noPicSig;
    m_nowCltFunction = CltFunction::ExchangeSigA1;
    m_retryPara = signature;
    m_retryPara2 = noPicture;
    return m_ploginProtocol->exchangeSig(signature, noPicture);
}

int UserLoginProcess::exchangeSig(const MemSig& tgt, const MemSig& d2) {
    const MemSig tgtSig = tgt;
    const MemSig d2Sig = d2;
    // This form needs both signatures for a repeat; resend gives -1 if either is absent.
    m_nowCltFunction = CltFunction::ExchangeSigD2;
    m_retryPara = tgtSig;
    m_retryParaD2 = d2Sig;
    return m_ploginProtocol->exchangeSig(tgtSig, d2Sig);
}

int UserLoginProcess::checkChallenge(std::uint32_t calUsedMs) {
    m_nowCltFunction = CltFunction::CheckChallenge;
    // Kept so that a repeat reports the original calculation time.
    m_retryCalUsed = calUsedMs;
    return m_ploginProtocol->checkChallenge(calUsedMs);
}

int UserLoginProcess::quickLogin(const MemSig& sig,
                                 const std::optional<std::vector<std::uint8_t>>& noPicSig) {
    const MemSig signature = sig;
    const auto noPicture = noPicSig;
    m_nowCltFunction = CltFunction::QuickLogin;
    m_retryPara = signature;
    m_retryPara2 = noPicture;
    return m_ploginProtocol->quickLogin(signature, noPicture);
}

int UserLoginProcess::checkSmsVerifyLoginAccount() {
    m_nowCltFunction = CltFunction::SmsVerifyLoginCheckAccount;
    return m_ploginProtocol->checkSmsVerifyLoginAccount();
}

int UserLoginProcess::checkSmsVerifyLoginCode() {
    m_nowCltFunction = CltFunction::SmsVerifyLoginCheckCode;
    return m_ploginProtocol->checkSmsVerifyLoginCode();
}

int UserLoginProcess::refreshSmsVerifyLoginCode() {
    m_nowCltFunction = CltFunction::SmsVerifyLoginRefreshCode;
    return m_ploginProtocol->refreshSmsVerifyLoginCode();
}

int UserLoginProcess::negotiateSecGUID() {
    m_nowCltFunction = CltFunction::NegotiateSecGuid;
    return m_ploginProtocol->negotiateSecGUID();
}

void UserLoginProcess::setPkgHeadUin(std::uint32_t uin) {
    m_ploginProtocol->setPkgHeadUin(uin);
    // The value goes into the current report step and is dropped if none is open.
    setCurrentStepValue("uin", std::to_string(uin));
}

void UserLoginProcess::setSrcAppid(std::uint32_t srcAppid, std::uint32_t srcSubAppid, std::uint32_t dstAppid,
                                   std::uint32_t dstSubAppid) {
    m_ploginProtocol->setSrcAppid(srcAppid, srcSubAppid, dstAppid, dstSubAppid);
    // "0x", eight hex digits and the closing zero take 11 characters, so 16 are enough for a
    // 32-bit id. Only the destination ids enter the report.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", dstAppid);
    setCurrentStepValue("app", text);
    std::snprintf(text, sizeof text, "0x%x", dstSubAppid);
    setCurrentStepValue("subapp", text);
}

// Forgets the signature and the noted request together, so a following refusal has nothing to
// repeat until another request is made.
void UserLoginProcess::resetEcdhBackSig() {
    m_isEcdhBack = false;
    m_ecdhBackSig.clear();
    clearResendState();
}

void UserLoginProcess::setEcdhBackSig(std::vector<std::uint8_t> sig) {
    m_isEcdhBack = true;
    m_ecdhBackSig = std::move(sig);
}

// Repeats the last noted request through its public entry, which notes it again but leaves
// m_retryTimes alone; the count therefore still stops a second repeat. Gives -1 when nothing is
// noted or a needed signature is missing, otherwise the protocol's own result.
int UserLoginProcess::resend() {
    // Copies: each entry keeps its arguments anew.
    const auto sig = m_retryPara;
    const auto second = m_retryPara2;
    const auto d2 = m_retryParaD2;
    switch (m_nowCltFunction) {
        case CltFunction::LoginWithPasswd:
            return sig ? loginWithPasswd(*sig, second, m_cRetryFlag) : -1;
        case CltFunction::CheckPic:
            return checkPic();
        case CltFunction::RefreshPic:
            return refreshPic();
        case CltFunction::NameToUin:
            return nameToUin();
        case CltFunction::ExchangeSig:
            return sig ? exchangeSig(*sig) : -1;
        case CltFunction::ExchangeSigA1:
            return sig ? exchangeSig(*sig, second) : -1;
        case CltFunction::CheckChallenge:
            return checkChallenge(m_retryCalUsed);
        case CltFunction::CheckSms:
            return checkSmsCode();
        case CltFunction::RefreshSms:
            return refreshSmsCode();
        case CltFunction::ExchangeSigD2:
            return sig && d2 ? exchangeSig(*sig, *d2) : -1;
        case CltFunction::QuickLogin:
            return sig ? quickLogin(*sig, second) : -1;
        case CltFunction::SmsVerifyLoginCheckAccount:
            return checkSmsVerifyLoginAccount();
        case CltFunction::SmsVerifyLoginCheckCode:
            return checkSmsVerifyLoginCode();
        case CltFunction::SmsVerifyLoginRefreshCode:
            return refreshSmsVerifyLoginCode();
        case CltFunction::NegotiateSecGuid:
            return negotiateSecGUID();
        case CltFunction::None:
            break;
    }
    return -1;
}

namespace {

// The request names of the resend lines.
const char* cltFunctionName(CltFunction function) {
    switch (function) {
        case CltFunction::LoginWithPasswd:
            return "LOGIN_WITH_PASSWD";
        case CltFunction::CheckPic:
            return "CHECH_PIC";
        case CltFunction::RefreshPic:
            return "REFRESH_PIC";
        case CltFunction::NameToUin:
            return "NAME_TO_UIN";
        case CltFunction::ExchangeSig:
            return "EXCHANGE_SIG";
        case CltFunction::ExchangeSigA1:
            return "EXCHANGE_SIG_A1";
        case CltFunction::CheckChallenge:
            return "CHECK_ChALLENGE";
        case CltFunction::CheckSms:
            return "CHECK_SMS";
        case CltFunction::RefreshSms:
            return "REFRESH_SMS";
        case CltFunction::ExchangeSigD2:
            return "EXCHANGE_SIG_D2";
        case CltFunction::QuickLogin:
            return "QUICK_LOGIN";
        case CltFunction::SmsVerifyLoginCheckAccount:
            return "SMS_VERIRY_LOGIN_CHECK_ACCOUNT";
        case CltFunction::SmsVerifyLoginCheckCode:
            return "SMS_VERIRY_LOGIN_CHECK_CODE";
        case CltFunction::SmsVerifyLoginRefreshCode:
            return "SMS_VERIRY_LOGIN_REFRESH_CODE";
        case CltFunction::NegotiateSecGuid:
            return "NEGOTIATE_SEC_GUID";
        case CltFunction::None:
            break;
    }
    // Null is left for None and tells protocolLoginFailed that there is nothing to repeat.
    return nullptr;
}

}  // namespace

// Absorbs the first kResultEcdhRefused. With m_retryTimes at 0 it becomes 1 and the request is
// sent again, without a word to the delegate; a second refusal finds 1, clears the retry notes and
// is passed on. Other results go straight to the delegate and leave the notes as they are.
void UserLoginProcess::protocolLoginFailed(int result, const PloginErrInfo& info) {
    if (result == kResultEcdhRefused) {
        const char* name = cltFunctionName(m_nowCltFunction);
        if (name != nullptr && m_retryTimes == 0) {
            // Raised before resend, as a refusal reported from inside that call would otherwise
            // start another repeat.
            m_retryTimes = 1;
            PLOGIN_LOG(2, "%s  trying %u times", name, static_cast<unsigned>(m_retryTimes));
            // Any other result means no reply will come for the repeat, so the original failure
            // has to reach the delegate.
            if (resend() == kRequestSent) {
                return;
            }
        } else if (name == nullptr) {
            PLOGIN_LOG(2, "Error function name.");
        }
        PLOGIN_LOG(2, "PROTOCOL_CLT_RETRY retry ERROR!!!");
        // Cleared before the delegate is told, so that a request it makes from the callback starts
        // with its own retry.
        clearResendState();
    }
    if (m_theDelegate != nullptr) {
        m_theDelegate->protocolLoginFailed(*this, result, info);
    }
}

// This and the events below add the process as first argument, so one delegate can serve several
// processes and tell them apart.
void UserLoginProcess::protocolLoginSuccessSig() {
    if (m_theDelegate != nullptr) {
        m_theDelegate->protocolLoginSuccessSig(*this);
    }
}

void UserLoginProcess::protocolLoginError(int result, const PloginErrInfo& info) {
    if (m_theDelegate != nullptr) {
        m_theDelegate->protocolLoginError(*this, result, info);
    }
}

void UserLoginProcess::protocolShowPicture() {
    if (m_theDelegate != nullptr) {
        m_theDelegate->protocolShowPicture(*this);
    }
}

void UserLoginProcess::caculateChallenge() {
    if (m_theDelegate != nullptr) {
        m_theDelegate->caculateChallenge(*this);
    }
}

void UserLoginProcess::protocolInputSmsCode(const PloginMbPhoneInfo& phone) {
    if (m_theDelegate != nullptr) {
        m_theDelegate->protocolInputSmsCode(*this, phone);
    }
}

void UserLoginProcess::protocolInputSmsCodeBySmsVerifyLogin() {
    if (m_theDelegate != nullptr) {
        m_theDelegate->protocolInputSmsCodeBySmsVerifyLogin(*this);
    }
}

void UserLoginProcess::protocolNegotiateSecGUID() {
    if (m_theDelegate != nullptr) {
        m_theDelegate->protocolNegotiateSecGUID(*this);
    }
}

void UserLoginProcess::setReportServices(const ProcessReportServices& services) {
    // Without a factory there is no store: steps are still kept and given to the log delegate, but
    // nothing is written.
    m_processLog = services.makeStore ? services.makeStore() : nullptr;
    m_logDelegate = services.logDelegate;
}

bool UserLoginProcess::setProcessBegin(const std::string& name) {
    // -1 and no account leave "ltype" and "email" out of the step.
    return setProcessBegin(name, -1, std::nullopt);
}

bool UserLoginProcess::setProcessBegin(const std::string& name, std::int32_t loginType,
                                       const std::optional<std::string>& account) {
    auto step = std::make_shared<ProcessReportStep>();
    const auto now = m_clockLoop.clock().now();
    // The first step opened becomes the current one; one begun while it is open waits as the later
    // step with its own start time. The last network result is reset only for a new current step,
    // since the running one still needs it.
    if (m_nowLoginDic) {
        m_nextLoginDic = step;
        m_nextStartTime = now;
    } else {
        m_nowLoginDic = step;
        m_nowStartTime = now;
        m_nowRst = 0;
    }
    if (m_processLog) {
        // The store is given the shared step itself, not a copy; the values are filled in
        // afterwards and keep changing until the step is closed.
        m_processLog->addObject(step);
    }
    const auto carrier = m_platform.crtCarrierName();
    step->values["type"] = name;
    // A missing and an empty carrier name are both reported as "Unknown".
    step->values["oper"] = carrier && !carrier->empty() ? *carrier : "Unknown";
    if (loginType != -1) {
        step->values["ltype"] = std::to_string(static_cast<std::uint32_t>(loginType));
    }
    if (account) {
        step->values["email"] = *account;
    }
    step->values["start"] = std::to_string(m_wallClock.unixSeconds());
    step->log.clear();
    return true;
}

// Finds the open step to work on. No name means the current step; a name is compared with "type",
// the current step first, so it wins if both have the same one. Null means that no open step fits.
ProcessReportStep* UserLoginProcess::openStep(const std::optional<std::string>& name, bool& isLater) const {
    isLater = false;
    if (!m_nowLoginDic) {
        return nullptr;
    }
    const auto typeIs = [&](const ProcessReportStep& step) {
        const auto it = step.values.find("type");
        return it != step.values.end() && it->second == *name;
    };
    // The test for a missing name must stand first, as typeIs reads the name without checking it.
    if (!name || typeIs(*m_nowLoginDic)) {
        return m_nowLoginDic.get();
    }
    if (m_nextLoginDic && typeIs(*m_nextLoginDic)) {
        isLater = true;
        return m_nextLoginDic.get();
    }
    return nullptr;
}

void UserLoginProcess::recordStep(ProcessReportStep& step, std::int16_t result) {
    // Durations run from the current step's start, also for the later step.
    const auto used = m_clockLoop.clock().now() - m_nowStartTime;
    step.values["used"] = std::to_string(static_cast<std::uint32_t>(used.count()));
    // rst1 is the caller's result for the step, rst2 the result of the latest network exchange
    // noted by networkInfo.
    step.values["rst1"] = std::to_string(result);
    step.values["rst2"] = std::to_string(m_nowRst);
}

// Records an interim result and writes the report, leaving the step open; a later step or end
// overwrites the same three values.
bool UserLoginProcess::setProcessStep(const std::optional<std::string>& name, std::int16_t result) {
    bool isLater = false;
    ProcessReportStep* step = openStep(name, isLater);
    if (step == nullptr) {
        return false;
    }
    recordStep(*step, result);
    writeReport();
    return true;
}

// Closes a step, then moves the remaining one up. With A current and B later, ending B swaps them,
// records and writes B, and makes A current again; ending A simply lets B follow. False means that
// no step matched and nothing was changed.
bool UserLoginProcess::setProcessEnd(const std::optional<std::string>& name, std::int16_t result) {
    bool isLater = false;
    if (openStep(name, isLater) == nullptr) {
        return false;
    }
    if (isLater) {
        // The later step is closed in the current place; the current one stays open as the later.
        std::swap(m_nowLoginDic, m_nextLoginDic);
    }
    recordStep(*m_nowLoginDic, result);
    if (m_logDelegate != nullptr) {
        // Called while the step is still held, as the reference ends with the release below unless
        // the store shares it.
        m_logDelegate->loginInfo(*m_nowLoginDic);
    }
    writeReport();
    // The next step must not report the network result of the one just closed.
    m_nowRst = 0;
    m_nowLoginDic.reset();
    m_nowStartTime = platform::Millis{0};
    if (m_nextLoginDic) {
        m_nowLoginDic = std::move(m_nextLoginDic);
        m_nowStartTime = m_nextStartTime;
        m_nextLoginDic.reset();
    }
    return true;
}

void UserLoginProcess::reportLoginInfoWithSdk() {
    if (m_processLog) {
        m_processLog->reportLog(m_tmpUserAccount, dwTmpAppid);
    }
}

std::int32_t UserLoginProcess::uploadLog() {
    if (m_processLog) {
        m_processLog->reportErrorLog(m_tmpUserAccount, dwTmpAppid);
    }
    // The result is 0 whether or not there was a store to report through.
    return 0;
}

void UserLoginProcess::setCurrentStepValue(const std::string& key, const std::string& value) {
    if (m_nowLoginDic) {
        m_nowLoginDic->values[key] = value;
    }
}

void UserLoginProcess::writeReport() {
    if (m_processLog) {
        m_processLog->writeTofile();
    }
}

namespace {

std::string hexWord(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Reads a running total kept as text. A missing key, text that is no number and a value too large
// all count as 0, so a total can start from nothing.
std::uint64_t numberOf(const std::map<std::string, std::string>& values, const char* key) {
    const auto it = values.find(key);
    if (it == values.end()) {
        return 0;
    }
    try {
        return std::stoull(it->second);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

void UserLoginProcess::networkInfo(const PloginNetworkInfo& info) {
    // Noted even without an open step, though opening a new current step sets it back to 0.
    m_nowRst = info.wRst;
    if (!m_nowLoginDic) {
        return;
    }
    std::map<std::string, std::string> entry;
    entry["cmd"] = hexWord(info.wCmd);
    entry["sub"] = hexWord(info.wSubCmd);
    entry["rst2"] = std::to_string(info.wRst);
    entry["used"] = std::to_string(info.dwUsed);
    entry["slen"] = std::to_string(info.wSendDataLen);
    entry["rlen"] = std::to_string(info.wResvDataLen);
    // Keys whose value would be zero or empty are left out, which keeps the entry short; their
    // absence means none.
    if (info.wTry != 0) {
        entry["try"] = std::to_string(info.wTry);
    }
    // Address and network fields are written only with a non-zero cConn.
    if (info.cConn != 0) {
        entry["conn"] = std::to_string(info.cConn);
        entry["port"] = std::to_string(info.wPort);
        entry["ip"] = info.acHostIp;
        entry["net"] = std::to_string(info.cNetType);
        entry["wap"] = std::to_string(info.cNetwork);
        // The name is added only where it tells more than the address already does.
        if (info.acHostName != info.acHostIp) {
            entry["host"] = info.acHostName;
        }
    }
    if (!info.acErrorStr.empty()) {
        entry["str"] = info.acErrorStr;
    }
    if (info.dwCalUsed != 0) {
        entry["cal"] = std::to_string(info.dwCalUsed);
    }
    auto& values = m_nowLoginDic->values;
    // The totals add up over the exchanges of one step: "tslen" at 100 and 50 more bytes sent give
    // 150. The lengths are added as 64-bit numbers, then stored as text again.
    values["tslen"] = std::to_string(numberOf(values, "tslen") + info.wSendDataLen);
    values["trlen"] = std::to_string(numberOf(values, "trlen") + info.wResvDataLen);
    m_nowLoginDic->log.push_back(std::move(entry));
}

// A flag of -1 is thus stored as 255, under the account this process is logging in. The result of
// storing it is deliberately ignored and does not affect the login.
void UserLoginProcess::protocolSetPwdFlag(std::int8_t flag) {
    // The flag is the reply's byte; it is stored as its unsigned value.
    (void)m_platform.setNoPwdFlagToConfig(static_cast<std::uint8_t>(flag), m_tmpUserAccount);
}

}  // namespace login
