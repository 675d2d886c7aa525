/*
 * Registers an account through a chain of requests over a transfer channel, in two protocol
 * versions that share a base class. A public call checks m_regState, builds a command and hands it
 * to sendRequest, which makes it the current command once the channel has taken it. The reply is
 * decoded into that same command, and onReply then picks the next state and the delegate callback
 * from the command number and reply code. Later steps copy the server's token out of the current
 * command, so the steps depend on their order. The request calls and the channel's callbacks must
 * run on the loop.
 */
#include "login/register/PloginRegisterSdk.h"

#include <atomic>
#include <string>
#include <utility>

#include "client/ClientLog.h"
#include "login/PfloginPlatformData.h"
#include "login/PloginText.h"
#include "platform/Loop.h"
#include "register/RegisterUrl.h"

namespace login {

namespace {

// The picture type outlives registration objects: a host sets it once for the process.
std::atomic<std::uint8_t> g_regPicType{0};

// A starting capacity for the request buffer and not a limit, since the vector grows when a
// request is longer.
constexpr std::size_t kRequestCapacity = 512;
constexpr std::size_t kUplinkDigits = 6;
constexpr std::size_t kSmsVerifyPasswordLength = 16;

// Keeps the value modulo 256 where the protocol has one byte: 300 becomes 44 and -1 becomes 255.
std::uint8_t lowByte(std::int64_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// Writes the command number without leading zeros for the log. For 0x10a the top digit is skipped,
// 1 ends the run of leading zeros, and the inner 0 is kept, giving "0x10a". The test for shift 0
// makes zero come out as "0x0" and not as a bare prefix.
std::string hexCmd(std::uint16_t cmd) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "0x";
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const int digit = (cmd >> shift) & 0xF;
        if (digit != 0 || !leading || shift == 0) {
            out.push_back(kDigits[digit]);
            leading = false;
        }
    }
    return out;
}

// The network failures of the transfer channel: connection lost, or no server.
std::int32_t failureCode(std::int32_t result) {
    return result == kTranFailConnection || result == kTranSendNoServer ? kRegFailNetwork : kRegFailBadReply;
}

}  // namespace

// Shared state and steps ------------------------------------------------------------------------

PloginRegisterBase::PloginRegisterBase(platform::Loop& loop, PfloginPlatformData& platform,
                                       const PloginTranClientFactory& factory, std::int32_t country,
                                       std::int32_t lang, std::uint32_t appid, std::uint16_t wVer,
                                       PloginRegisterSettings settings)
    : m_loop(loop),
      m_platform(platform),
      m_settings(settings),
      m_wVer(wVer),
      m_regCountry(lowByte(country)),
      m_regLang(lowByte(lang)),
      m_regAppid(appid) {
    m_loop.assertOnLoop();
    // The derived part of the object does not exist yet, so the factory may keep this reference,
    // but a virtual call made on it before the constructors finish would not reach the derived
    // class.
    m_regTranSdk = factory(*this);
}

// The channel was created with a reference to this object, so its work is reset before the object
// goes away.
PloginRegisterBase::~PloginRegisterBase() {
    if (m_regTranSdk) {
        m_regTranSdk->resetTranProcess();
    }
}

// Affects only commands built from now on, because each command receives its own language and
// country when it is filled in.
void PloginRegisterBase::setCountry(std::int32_t country, std::int32_t language) {
    m_loop.assertOnLoop();
    m_regCountry = lowByte(country);
    m_regLang = lowByte(language);
}

// Needs no loop assertion because the value is atomic. Relaxed order is enough, as the byte does
// not announce any other data. The phone number requests read it when they are built, so a change
// does not reach one already sent.
void PloginRegisterBase::setPicType(std::int32_t type) {
    g_regPicType.store(lowByte(type), std::memory_order_relaxed);
}

std::uint8_t PloginRegisterBase::picType() {
    return g_regPicType.load(std::memory_order_relaxed);
}

// Forgets the registration in progress but keeps country, language and app ID. Dropping the
// current command also drops the token, so steps that need one are refused until a new request has
// brought one. A reply that still arrives finds no command and is ignored.
void PloginRegisterBase::resetRegProcess() {
    m_loop.assertOnLoop();
    m_regAccount.clear();
    m_regSmsCode.clear();
    m_regNowCmd.reset();
    m_regPhoneNo.clear();
    m_regState = kRegStateIdle;
    m_regType = 0;
    m_regTranSdk->resetTranProcess();
}

// Demands one exact state, so a step meant for idle is also refused while a picture code or an
// uplink SMS is awaited.
bool PloginRegisterBase::stateAllows(std::uint32_t required) const {
    if (m_regState != required) {
        LOGIN_CLIENT_LOG(2, "Has in Process, return error, state=" + std::to_string(m_regState));
        return false;
    }
    return true;
}

// The token has no member of its own: it is whatever the current command holds, which is why each
// follow-up request copies it into the new command before that one takes over.
bool PloginRegisterBase::hasToken() const {
    if (!m_regNowCmd || m_regNowCmd->tokenData().empty()) {
        LOGIN_CLIENT_LOG(2, "Token error, return error");
        return false;
    }
    return true;
}

// Takes ownership of the command, and destroys it if it cannot be encoded or sent. An empty
// inFlight leaves the state as it is while the request runs. Returns kRegResultOk,
// kRegResultNotBuilt when encoding fails, or the channel's own code when the send is refused.
std::int32_t PloginRegisterBase::sendRequest(std::unique_ptr<RegisterCmd> cmd,
                                             std::optional<std::uint32_t> inFlight) {
    const std::uint32_t before = m_regState;
    // The version and the random source have to be in place before encode turns the command into
    // bytes.
    cmd->setWVer(m_wVer);
    cmd->setRandomSource(m_platform.random());
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kRequestCapacity);
    // Nothing in this object has changed at this point, so a failed encoding needs no rollback.
    if (cmd->encode(bytes) != 0) {
        LOGIN_CLIENT_LOG(1, "Reg encode failed, cmd=" + hexCmd(cmd->wCmd()));
        return kRegResultNotBuilt;
    }
    // Set before the send and put back if the channel refuses, so a failed call leaves the state
    // as it found it.
    if (inFlight) {
        m_regState = *inFlight;
    }
    // The current request changes only once the transfer took it, so a refused send loses nothing
    // (the server's token in particular).
    const std::int32_t rc = m_regTranSdk->sendToPfloginTranECDH(kRegTransferAppid, kRegTransferRole, bytes);
    if (rc != kTranSendOk) {
        LOGIN_CLIENT_LOG(2, "Reg send failed, rc=" + std::to_string(rc));
        m_regState = before;
        return rc;
    }
    m_regNowCmd = std::move(cmd);
    return kRegResultOk;
}

// Shared by both versions, whose callers have already checked the state. The query type is what
// the server sees, while the type is kept at full width for later decisions.
std::int32_t PloginRegisterBase::checkAccount(const std::string& account, std::uint8_t queryType,
                                              std::uint32_t type) {
    auto cmd = std::make_unique<RegisterCmd_0x7>();
    cmd->setCQueryType(queryType);
    cmd->setQueryStr(account);
    cmd->setDwAppid(m_regAppid);
    const std::int32_t rc = sendRequest(std::move(cmd), kRegStateCheckAccount);
    // Recorded only after a successful send, so a refused check does not disturb an earlier one.
    // m_regAccount is not set here: it waits for the reply, in takeCheckedAccount.
    if (rc == kRegResultOk) {
        m_regType = type;
        m_regPhoneNo = account;
    }
    return rc;
}

std::int32_t PloginRegisterBase::registerResendSms() {
    m_loop.assertOnLoop();
    if (!stateAllows(kRegStateIdle) || !hasToken()) {
        return kRegResultRefused;
    }
    auto cmd = std::make_unique<RegisterCmd_0x4>();
    // Copied while the earlier command is still current, because sendRequest replaces it on
    // success.
    cmd->setTokenData(m_regNowCmd->tokenData());
    return sendRequest(std::move(cmd), kRegStateResend);
}

std::int32_t PloginRegisterBase::registerSubmitSmsCode(const std::string& code) {
    m_loop.assertOnLoop();
    if (!stateAllows(kRegStateIdle) || !hasToken()) {
        return kRegResultRefused;
    }
    auto cmd = std::make_unique<RegisterCmd_0x5>();
    cmd->setTokenData(m_regNowCmd->tokenData());
    cmd->setMsgCode(code);
    const std::int32_t rc = sendRequest(std::move(cmd), kRegStateSmsOrAccount);
    // Version 1 on the wire is PloginRegisterSdk_v2, which later sends the code from this member.
    // The first version reads it back from the current command instead.
    if (rc == kRegResultOk && m_wVer == 1) {
        m_regSmsCode = code;
    }
    return rc;
}

// Dereferences the current command, so callers must have passed hasToken first.
std::unique_ptr<RegisterCmd_0x3> PloginRegisterBase::upSmsStateCmd(const std::string& phoneNo) const {
    auto cmd = std::make_unique<RegisterCmd_0x3>();
    cmd->setTokenData(m_regNowCmd->tokenData());
    cmd->setPhoneNo(phoneNo);
    return cmd;
}

// Fills in what every account request shares and leaves the token and the message code to the
// caller, since the versions find them in different places. The command receives a pointer to the
// platform data and not a copy, so that object must outlive it.
std::unique_ptr<RegisterCmd_0x6> PloginRegisterBase::getAccountCmd(const std::string& password) const {
    auto cmd = std::make_unique<RegisterCmd_0x6>();
    cmd->setCLang(m_regLang);
    cmd->setUserPwd(password);
    cmd->setRegAccount(m_regAccount);
    cmd->setCForceFlag(lowByte(m_regType));
    cmd->setNoTokenKey(m_settings.noTokenKey);
    cmd->setPlatform(&m_platform);
    return cmd;
}

void PloginRegisterBase::tranSuccessWithData(std::span<const std::uint8_t> data) {
    m_loop.assertOnLoop();
    // A reply that comes after resetRegProcess has no command to decode into and is dropped
    // without a callback.
    if (!m_regNowCmd) {
        return;
    }
    ReadCursor cur(data);
    // Decoding into the command that made the request keeps the sent values and the answer
    // together. That is how the account name, the password and the message code can be read back
    // after the reply.
    if (m_regNowCmd->decode(cur) != 0) {
        LOGIN_CLIENT_LOG(1, "Reg rsp decode failed, len=" + std::to_string(data.size()));
        // Idle comes before the report, so the delegate can start a new request from inside the
        // callback. No notice text is passed on, because the reply could not be decoded.
        m_regState = kRegStateIdle;
        reportFailed(kRegFailUndecodable, std::nullopt);
        return;
    }
    LOGIN_CLIENT_LOG(3, "Reg rsp cmd=" + hexCmd(m_regNowCmd->wCmd()) +
                            ", replyCode=" + std::to_string(m_regNowCmd->cReplayCode()));
    onReply();
}

// The common end for reply codes that onReply does not handle. The current command must exist,
// which tranSuccessWithData has checked, and it stays current, so a token it holds remains usable.
void PloginRegisterBase::failReply() {
    m_regState = kRegStateIdle;
    reportFailed(kRegFailBadReply, m_regNowCmd->noticeInfo());
}

// Takes the name from the answered command and not from the last call's arguments. If the current
// command is of another type, the account becomes empty, and a phone number submitted after a
// typed check is then refused.
void PloginRegisterBase::takeCheckedAccount() {
    const auto* check = dynamic_cast<const RegisterCmd_0x7*>(m_regNowCmd.get());
    m_regAccount = check != nullptr ? check->queryStr() : std::string();
}

// Does nothing unless the current command is an account request, so it must run before a callback
// that could start another request.
void PloginRegisterBase::storeKsid(const std::string& account) {
    const auto* cmd = dynamic_cast<const RegisterCmd_0x6*>(m_regNowCmd.get());
    if (cmd != nullptr) {
        m_platform.setKsidToConfig(cmd->freeSigData(), account);
    }
}

// First version -------------------------------------------------------------------------------

PloginRegisterSdk::PloginRegisterSdk(platform::Loop& loop, PfloginPlatformData& platform,
                                     const PloginTranClientFactory& factory, std::int32_t country,
                                     std::int32_t lang, std::uint32_t appid, PloginRegisterDelegate* delegate,
                                     PloginRegisterSettings settings)
    : PloginRegisterBase(loop, platform, factory, country, lang, appid, 0, settings), m_delegate(delegate) {}

// The type is passed on twice: its low byte goes to the server, and the whole value becomes
// m_regType.
std::int32_t PloginRegisterSdk::registerCheckAccount(const std::string& account, std::int32_t type) {
    m_loop.assertOnLoop();
    if (!stateAllows(kRegStateIdle)) {
        return kRegResultRefused;
    }
    return checkAccount(account, lowByte(type), static_cast<std::uint32_t>(type));
}

std::int32_t PloginRegisterSdk::registerSubmitPhoneNo(const std::string& phoneNo,
                                                      const std::string& /*appName*/,
                                                      const std::string& appVer) {
    m_loop.assertOnLoop();
    if (!stateAllows(kRegStateIdle)) {
        return kRegResultRefused;
    }
    // The type is set when a check is sent and the account when it is answered, so a type without
    // an account means the check brought no usable answer. Type 0 passes, which allows registering
    // with a phone number alone.
    if (m_regType != 0 && m_regAccount.empty()) {
        LOGIN_CLIENT_LOG(2, "check phone and ID account fail");
        return kRegResultRefused;
    }
    // When the account itself is a phone number, the SMS has to go to that same number.
    if (m_regType == kRegTypePhone && phoneNo != m_regAccount) {
        LOGIN_CLIENT_LOG(2, "phone and account are not the same");
        return kRegResultRefused;
    }
    auto cmd = std::make_unique<RegisterCmd_0x1>();
    cmd->setPhoneNo(phoneNo);
    cmd->setAppVer(appVer);
    // The bundle identifier is sent in place of the caller's app name, which this version ignores.
    cmd->setAppName(m_platform.appMainBundleIndentify().value_or(std::string()));
    cmd->setOsVer(m_platform.iosVer());
    cmd->setCCountry(m_regCountry);
    cmd->setCLang(m_regLang);
    cmd->setCSigType(picType());
    cmd->setDwAppid(m_regAppid);
    const std::int32_t rc = sendRequest(std::move(cmd), kRegStatePhoneNo);
    // After an account check this member already holds the checked text, which is kept.
    if (rc == kRegResultOk && m_regPhoneNo.empty()) {
        m_regPhoneNo = phoneNo;
    }
    return rc;
}

// Works only after a reply with code 1. The token and the picture signature both come from that
// reply, so the typed code is matched with the picture the user saw. The state stays at
// kRegStateNeedPic until the answer, and another code 1 brings a new picture and allows a new try.
std::int32_t PloginRegisterSdk::registerCheckPicCode(const std::string& code, std::uint8_t type) {
    m_loop.assertOnLoop();
    if (!stateAllows(kRegStateNeedPic) || !hasToken()) {
        return kRegResultRefused;
    }
    auto cmd = std::make_unique<RegisterCmd_0x2>();
    cmd->setTokenData(m_regNowCmd->tokenData());
    cmd->setPicSigData(m_regNowCmd->picSigData());
    cmd->setVerifyCode(code);
    cmd->setCType(type);
    return sendRequest(std::move(cmd), std::nullopt);
}

std::int32_t PloginRegisterSdk::registerCheckUpSmsState(const std::string& phoneNo) {
    m_loop.assertOnLoop();
    if (!stateAllows(kRegStateUpSms) || !hasToken()) {
        return kRegResultRefused;
    }
    return sendRequest(upSmsStateCmd(phoneNo), std::nullopt);
}

// Unlike the second version, this one refuses to run without a token.
std::int32_t PloginRegisterSdk::registerGetAccount(const std::string& password) {
    m_loop.assertOnLoop();
    if (!stateAllows(kRegStateIdle) || !hasToken()) {
        return kRegResultRefused;
    }
    auto cmd = getAccountCmd(password);
    cmd->setTokenData(m_regNowCmd->tokenData());
    // The message code is in whichever command came last: the submitted SMS code, the uplink
    // check, or an earlier account request. The last case lets a retry after a rejected password
    // keep the code, as the earlier request has by then replaced the SMS command.
    if (const auto* sms = dynamic_cast<const RegisterCmd_0x5*>(m_regNowCmd.get())) {
        cmd->setMsgCode(sms->msgCode());
    } else if (const auto* up = dynamic_cast<const RegisterCmd_0x3*>(m_regNowCmd.get())) {
        cmd->setMsgCode(up->msgCode());
    } else if (const auto* account = dynamic_cast<const RegisterCmd_0x6*>(m_regNowCmd.get())) {
        cmd->setMsgCode(account->msgCode());
    }
    return sendRequest(std::move(cmd), kRegStateSmsOrAccount);
}

void PloginRegisterSdk::reportFailed(std::int32_t code, const std::optional<std::string>& msg) {
    if (m_delegate != nullptr) {
        m_delegate->regFailed(code, msg);
    }
}

// Every transfer failure is reported with the same code and without text, so the actual result is
// found only in the log.
void PloginRegisterSdk::tranFailed(std::int32_t result, const std::optional<std::string>& /*msg*/) {
    m_loop.assertOnLoop();
    LOGIN_CLIENT_LOG(2, "Reg tranFailed, result=" + std::to_string(result));
    m_regState = kRegStateIdle;
    reportFailed(kRegFailBadReply, std::nullopt);
}

// Each handled branch sets the state before it calls the delegate, which may therefore start the
// next step from the callback. Such a step replaces m_regNowCmd and destroys the object behind
// cmd, so cmd must not be used after a callback. Codes that no branch takes leave the switch and
// end in failReply.
void PloginRegisterSdk::onReply() {
    const RegisterCmd& cmd = *m_regNowCmd;
    const std::uint8_t code = cmd.cReplayCode();
    PloginRegisterDelegate* d = m_delegate;
    const auto finish = [this](std::uint32_t state) { m_regState = state; };
    switch (cmd.wCmd()) {
        case kRegCmdPhoneNo:
        case kRegCmdPicCode:
        case kRegCmdUpSmsState:
        case kRegCmdResendSms: {
            // At most one of these is set, and neither for the phone number and picture commands.
            // The waiting times exist only on these types, so for other commands the delegate gets
            // zeros.
            const auto* up = dynamic_cast<const RegisterCmd_0x3*>(&cmd);
            const auto* resend = dynamic_cast<const RegisterCmd_0x4*>(&cmd);
            switch (code) {
                case 0:
                    finish(kRegStateIdle);
                    if (d)
                        d->regStep1_secc(cmd.returnInfo());
                    return;
                case 1:
                    // Only this state lets registerCheckPicCode through.
                    finish(kRegStateNeedPic);
                    if (d)
                        d->regStep1_needPic(cmd.picData());
                    return;
                case 2:
                    finish(kRegStateUpSms);
                    if (d)
                        d->regStep1_upSms(cmd.upSmsNo(), cmd.upSmsMsg());
                    return;
                case 3:
                    finish(kRegStateIdle);
                    if (d)
                        d->regStep1_jumpUrl(cmd.jumpUrl());
                    return;
                case 4:
                    // Remains in the uplink state, so that registerCheckUpSmsState can ask again
                    // after the reported time.
                    finish(kRegStateUpSms);
                    if (d)
                        d->regStep1_notRecvUpSms(up ? up->wNextCheckTime() : 0,
                                                 up ? up->wTotalTimeOver() : 0);
                    return;
                case 5:
                    finish(kRegStateIdle);
                    if (d) {
                        d->regStep1_nextResentTime(resend ? resend->wNextResendTime() : 0,
                                                   resend ? resend->wTotalTimeOver() : 0);
                    }
                    return;
                default:
                    break;
            }
            break;
        }
        case kRegCmdSmsCode:
            if (code == 0) {
                finish(kRegStateIdle);
                if (d)
                    d->regStep2_secc();
                return;
            }
            if (code == 118) {
                // Back to idle, so the user can submit another code as long as the current command
                // holds a token.
                finish(kRegStateIdle);
                if (d)
                    d->regStep2_codeFailed(cmd.noticeInfo());
                return;
            }
            break;
        case kRegCmdGetAccount: {
            const auto* account = dynamic_cast<const RegisterCmd_0x6*>(&cmd);
            if (code == 0 && account != nullptr) {
                // An account checked earlier keeps its own name. Without one, the new number
                // becomes the name: type 0 and number 12345 give "12345".
                const std::string name = m_regType != 0 ? m_regAccount : std::to_string(account->llUin());
                storeKsid(name);
                finish(kRegStateIdle);
                if (d)
                    d->regStep3_secc(name, account->userPwd());
                return;
            }
            if (code == 1 || code == 2 || code == 3 || code == 126) {
                finish(kRegStateIdle);
                if (d)
                    d->regStep3_pwdFailed(cmd.noticeInfo());
                return;
            }
            break;
        }
        case kRegCmdCheckAccount:
            if (code == 0 || code == 1 || code == 5) {
                // The account is kept for the two refusals as well as for success, so m_regAccount
                // being filled does not mean that the server accepted it.
                takeCheckedAccount();
                finish(kRegStateIdle);
                if (d == nullptr) {
                    return;
                }
                if (code == 0) {
                    d->regStep0_secc();
                } else {
                    // The delegate sees different numbers from the server's: reply code 1 becomes
                    // 22, and reply code 5 becomes 21.
                    d->regStep0_accountFailed(cmd.noticeInfo(), code == 1 ? 22 : 21);
                }
                return;
            }
            break;
        default:
            break;
    }
    failReply();
}

// Second version ------------------------------------------------------------------------------

PloginRegisterSdk_v2::PloginRegisterSdk_v2(platform::Loop& loop, PfloginPlatformData& platform,
                                           const PloginTranClientFactory& factory, std::int32_t country,
                                           std::int32_t lang, std::uint32_t appid,
                                           PloginRegisterDelegate_v2* delegate,
                                           PloginRegisterSettings settings)
    : PloginRegisterBase(loop, platform, factory, country, lang, appid, 1, settings), m_delegate(delegate) {}

// Read when an account request is built, so it has to be set before registerGetAccount or
// registerGetSmsVerifyLoginAccount.
void PloginRegisterSdk_v2::setRegDevLockFlag(std::uint32_t flag) {
    LOGIN_CLIENT_LOG(3, "dwAutoOpenDevLockFlag=" + std::to_string(flag));
    m_dwAutoOpenDevLockFlag = flag;
}

bool PloginRegisterSdk_v2::checkEmailFormat(std::string_view text) {
    return reg::matchesEmailPattern(text);
}

std::int32_t PloginRegisterSdk_v2::registerCheckAccount(const std::string& account, std::int32_t type) {
    m_loop.assertOnLoop();
    if (!stateAllows(kRegStateIdle)) {
        return kRegResultRefused;
    }
    // A malformed address is turned away before anything is stored or sent, and with its own
    // result code so that the host can tell it from a busy state.
    if (type == static_cast<std::int32_t>(kRegTypeEmail) && !checkEmailFormat(account)) {
        LOGIN_CLIENT_LOG(2, "email format error");
        return kRegResultBadEmail;
    }
    // Kept so that tranFailed can repeat the check. In that repeat the argument is this very
    // member, and assigning a std::string to itself leaves the text unchanged.
    m_retryAccount = account;
    m_retryType = type;
    // Type 4 names the account by its number, as type 1 does for the server.
    const std::uint8_t queryType = type == 4 ? 1 : lowByte(type);
    // m_regType still becomes 4 although the server is sent 1, and onGetAccountReply relies on
    // that difference.
    return checkAccount(account, queryType, static_cast<std::uint32_t>(type));
}

// Adds what is known about the last login to the phone number request. Fields 2 and 3 need an
// account with a stored "TGT" entry for this app ID, while field 4, the device GUID, is added in
// any case.
void PloginRegisterSdk_v2::addLastAccountTlvs(RegisterCmd_0xa& cmd) const {
    std::optional<std::string> uin = m_platform.lastLoginUserAccount();
    // A platform-name account is replaced by the text stored for it in the name dictionary. With
    // no entry, or one that is not a string, the account is dropped and fields 2 and 3 are left
    // out.
    if (uin && !uin->empty() && PfloginPlatformData::isPlatNameAccount(*uin)) {
        const auto& names = m_platform.nameDictionary();
        const auto it = names.find(*uin);
        const auto* text = it != names.end() ? it->second.as<std::string>() : nullptr;
        uin = text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
    }
    if (uin && !uin->empty()) {
        const auto& store = m_platform.sigDictionary();
        const auto user = store.find(*uin);
        const MemSig* tgt = user != store.end() ? user->second.sigByAppid(m_regAppid, "TGT") : nullptr;
        if (tgt != nullptr) {
            cmd.setTlv(2, RegisterCmd::Bytes(uin->begin(), uin->end()));
            // The account alone is still sent when its entry has no signature bytes.
            if (tgt->sig && !tgt->sig->empty()) {
                cmd.setTlv(3, *tgt->sig);
            }
        }
    }
    cmd.setTlv(4, m_platform.guid());
}

// Differs from the first version in using the caller's app name, adding the last-login fields, and
// accepting a phone number that is not the checked account.
std::int32_t PloginRegisterSdk_v2::registerSubmitPhoneNo(const std::string& phoneNo,
                                                         const std::string& appName,
                                                         const std::string& appVer) {
    m_loop.assertOnLoop();
    if (!stateAllows(kRegStateIdle)) {
        return kRegResultRefused;
    }
    if (m_regType != 0 && m_regAccount.empty()) {
        LOGIN_CLIENT_LOG(2, "check phone and ID account fail");
        return kRegResultRefused;
    }
    auto cmd = std::make_unique<RegisterCmd_0xa>();
    cmd->setPhoneNo(phoneNo);
    cmd->setAppVer(appVer);
    cmd->setAppName(appName);
    cmd->setOsVer(m_platform.iosVer());
    cmd->setCCountry(m_regCountry);
    cmd->setCLang(m_regLang);
    cmd->setCSigType(picType());
    cmd->setDwAppid(m_regAppid);
    addLastAccountTlvs(*cmd);
    const std::int32_t rc = sendRequest(std::move(cmd), kRegStatePhoneNo);
    if (rc == kRegResultOk && m_regPhoneNo.empty()) {
        m_regPhoneNo = phoneNo;
    }
    return rc;
}

std::int32_t PloginRegisterSdk_v2::registerCheckUpSmsState(const std::string& phoneNo) {
    m_loop.assertOnLoop();
    if (!stateAllows(kRegStateUpSms) || !hasToken()) {
        return kRegResultRefused;
    }
    auto cmd = upSmsStateCmd(phoneNo);
    // The digits live in the command that is about to be replaced. Without this copy, a second
    // check after a "not received" reply would go out without them.
    cmd->setUpSmsMsg(m_regNowCmd->upSmsMsg());
    return sendRequest(std::move(cmd), std::nullopt);
}

std::int32_t PloginRegisterSdk_v2::registerGetAccount(const std::string& password) {
    m_loop.assertOnLoop();
    if (!stateAllows(kRegStateIdle)) {
        return kRegResultRefused;
    }
    auto cmd = getAccountCmd(password);
    // The token goes along only when there is an SMS code to go with it. A registration without an
    // SMS step can therefore proceed with neither, and no token is demanded up front.
    if (!m_regSmsCode.empty() && m_regNowCmd) {
        cmd->setTokenData(m_regNowCmd->tokenData());
    }
    cmd->setMsgCode(m_regSmsCode);
    cmd->setAppUrl(m_regAppUrl);
    cmd->setUserNick(m_regUserNick);
    cmd->setDwOpenDevLockFlag(m_dwAutoOpenDevLockFlag);
    return sendRequest(std::move(cmd), kRegStateSmsOrAccount);
}

// Requests an account that can log in through the verified SMS, with no password from the user:
// the user password stays empty and a random one of 16 characters travels in its own field. If no
// random characters can be had, the call ends before anything has changed.
std::int32_t PloginRegisterSdk_v2::registerGetSmsVerifyLoginAccount(std::uint32_t subAppid) {
    m_loop.assertOnLoop();
    if (!stateAllows(kRegStateIdle)) {
        return kRegResultRefused;
    }
    const auto password = random_alnum_string(m_platform.random(), kSmsVerifyPasswordLength);
    if (!password) {
        return kRegResultNotBuilt;
    }
    auto cmd = getAccountCmd(std::string());
    if (!m_regSmsCode.empty() && m_regNowCmd) {
        cmd->setTokenData(m_regNowCmd->tokenData());
    }
    cmd->setMsgCode(m_regSmsCode);
    cmd->setAppUrl(m_regAppUrl);
    cmd->setUserNick(m_regUserNick);
    cmd->setDwOpenDevLockFlag(m_dwAutoOpenDevLockFlag);
    cmd->setCSmsVerifyLoginFlag(1);
    cmd->setDwSubAppid(subAppid);
    cmd->setMGuid(m_platform.guid());
    cmd->setMPassWord(RegisterCmd::Bytes(password->begin(), password->end()));
    cmd->setAppName(m_platform.appMainBundleIndentify().value_or(std::string()));
    // The converted phone number replaces the account that getAccountCmd put in, with the plain
    // text as fallback. m_regAccount itself is not converted, so the delegate later gets the name
    // as it was checked.
    const std::string account = PfloginPlatformData::PhoneNoConvert(m_regAccount).value_or(m_regAccount);
    cmd->setRegAccount(account);
    // Done before the send, so the stored mapping is cleared even if the request is then refused.
    m_platform.clearNameToUin(account);
    return sendRequest(std::move(cmd), kRegStateSmsOrAccount);
}

// Finishes an email registration when its activation link is opened, without contacting the
// server. The link supplies the number and the address, while the password comes from the account
// request, which must still be the current command. Sending any other request or resetting in
// between makes this return false.
bool PloginRegisterSdk_v2::registerEmailHandleOpenURL(std::string_view url) {
    m_loop.assertOnLoop();
    const auto parts = reg::parseActivationUrl(url);
    if (!parts.hostMatches) {
        LOGIN_CLIENT_LOG(2, "url host is not reg_end, return NO");
        return false;
    }
    if (!parts.uin || !parts.email) {
        LOGIN_CLIENT_LOG(2, "url uin or email missing, return NO");
        return false;
    }
    const auto* cmd = dynamic_cast<const RegisterCmd_0x6*>(m_regNowCmd.get());
    if (cmd == nullptr) {
        LOGIN_CLIENT_LOG(2, "regNowCmd is not RegisterCmd_0x6 return NO");
        return false;
    }
    if (cmd->cReplayCode() != 0 || m_regType != kRegTypeEmail) {
        LOGIN_CLIENT_LOG(2, "regNowCmd.cReplayCode " + std::to_string(cmd->cReplayCode()) + ", regType " +
                                std::to_string(m_regType) + ",  return NO");
        return false;
    }
    // Fetched before the callback, because the delegate may start a request that replaces the
    // command.
    const std::string password = cmd->userPwd();
    if (m_delegate != nullptr) {
        m_delegate->regGetAcctount_secc(*parts.email, *parts.uin, password);
    }
    return true;
}

void PloginRegisterSdk_v2::reportFailed(std::int32_t code, const std::optional<std::string>& msg) {
    if (m_delegate != nullptr) {
        m_delegate->regFailed(code, msg);
    }
}

void PloginRegisterSdk_v2::tranFailed(std::int32_t result, const std::optional<std::string>& msg) {
    m_loop.assertOnLoop();
    // Idle has to come first, since the repeated check below goes through registerCheckAccount,
    // which is refused in any other state.
    m_regState = kRegStateIdle;
    if (result != kTranFailEcdhRefused) {
        reportFailed(failureCode(result), msg);
        return;
    }
    const std::uint16_t cmd = m_regNowCmd ? m_regNowCmd->wCmd() : 0;
    LOGIN_CLIENT_LOG(2, "tranFailed ecdh disabled,regNowCmd.wCmd=" + std::to_string(cmd) +
                            ", retryTimes=" + std::to_string(m_retryTimes));
    // The resend travels with its frame key in the clear, which keys the reply too: only the
    // account check, which carries nothing secret, may go that way.
    if (m_retryTimes != 0 || cmd != kRegCmdCheckAccount) {
        reportFailed(kRegFailBadReply, msg);
        return;
    }
    // Raised before the repeat, so that a second refusal is reported and does not cause another
    // round. onReply lowers it again.
    m_retryTimes = 1;
    const std::int32_t rc = registerCheckAccount(m_retryAccount, m_retryType);
    // A repeat that was not sent brings no callback from the channel, so the delegate has to be
    // told here.
    if (rc != kRegResultOk) {
        reportFailed(failureCode(rc), msg);
    }
}

// Shared by the replies that send the user to a web page. The delegate's regAnswers bits say
// whether it implements the form with the notice text, and without the bit it gets the link alone.
void PloginRegisterSdk_v2::jumpOutcome() {
    m_regState = kRegStateIdle;
    if (m_delegate == nullptr) {
        return;
    }
    const RegisterCmd& cmd = *m_regNowCmd;
    if ((m_delegate->regAnswers() & PloginRegisterDelegate_v2::kAnswersJumpUrlWithMsg) != 0) {
        m_delegate->regReqFailed_jumpUrl(cmd.jumpUrl(), cmd.noticeInfo());
    } else {
        m_delegate->regReqFailed_jumpUrl(cmd.jumpUrl());
    }
}

// Chooses by registration type which name the key data is stored under and which callback follows.
// Email gets only the activation link, as its account is handed over later by
// registerEmailHandleOpenURL.
void PloginRegisterSdk_v2::onGetAccountReply(const RegisterCmd_0x6& cmd) {
    m_regState = kRegStateIdle;
    const std::string number = std::to_string(cmd.llUin());
    const std::string password = cmd.userPwd();
    PloginRegisterDelegate_v2* d = m_delegate;
    if (m_regType == kRegTypeEmail) {
        storeKsid(m_regAccount);
        if (d)
            d->regEmailActivation_secc(cmd.jumpEmailUrl());
        return;
    }
    // There is no separate account name for these types, so the number serves as both name and
    // number.
    if (m_regType == 0 || m_regType == 4) {
        storeKsid(number);
        if (d)
            d->regGetAcctount_secc(number, number, password);
        return;
    }
    storeKsid(m_regAccount);
    // The type and the signature are read before the first callback, because the delegate may
    // reset or start a registration in it, which changes m_regType and destroys cmd. The phone
    // callback then comes second, and only if the delegate declares it.
    const bool phone = m_regType == kRegTypePhone;
    const auto validSig = cmd.msgValidSig();
    if (d)
        d->regGetAcctount_secc(m_regAccount, number, password);
    if (phone && d && (d->regAnswers() & PloginRegisterDelegate_v2::kAnswersPhoneNoActivation) != 0) {
        d->regPhoneNoActivation_secc(validSig);
    }
}

void PloginRegisterSdk_v2::onReply() {
    // Any decoded reply, even one reporting an error, makes the single repeat in tranFailed
    // available again.
    m_retryTimes = 0;
    RegisterCmd& cmd = *m_regNowCmd;
    const std::uint8_t code = cmd.cReplayCode();
    PloginRegisterDelegate_v2* d = m_delegate;
    const auto finish = [this](std::uint32_t state) { m_regState = state; };
    switch (cmd.wCmd()) {
        case kRegCmdCheckAccount:
            // Codes 0 and 2 count as success and pass 1 and 0 to the delegate. Codes 1 and 3 count
            // as failure with kind 1 and 0. The account is kept for all four, so a phone number
            // can be submitted after each of them.
            if (code <= 3) {
                takeCheckedAccount();
                finish(kRegStateIdle);
                if (d == nullptr) {
                    return;
                }
                if (code == 0 || code == 2) {
                    d->regCheck_secc(code == 0 ? 1 : 0);
                    return;
                }
                const std::int32_t kind = code == 1 ? 1 : 0;
                if ((d->regAnswers() & PloginRegisterDelegate_v2::kAnswersCheckAccountFailedWithCode) != 0) {
                    d->regCheck_accountFailed(kind, code, cmd.noticeInfo());
                } else {
                    d->regCheck_accountFailed(kind, cmd.noticeInfo());
                }
                return;
            }
            break;
        case kRegCmdPhoneNoTlv:
        case kRegCmdResendSms:
            if (code == 0) {
                finish(kRegStateIdle);
                if (d)
                    d->regReqSmsCode_secc(cmd.returnInfo());
                return;
            }
            if (code == 2) {
                // The text the user must send is made up here and not by the server. It goes into
                // the command for the next uplink check, and into m_regSmsCode, which the account
                // request sends as its message code. Without random digits the reply is treated as
                // failed.
                const auto digits = random_digit_string(m_platform.random(), kUplinkDigits);
                if (!digits) {
                    break;
                }
                cmd.setUpSmsMsg(*digits);
                m_regSmsCode = *digits;
                // Only the length is logged, which keeps the code itself out of the log.
                LOGIN_CLIENT_LOG(3, "Up SMS msg, len=" + std::to_string(digits->size()));
                finish(kRegStateUpSms);
                if (d)
                    d->regReqSmsCode_needUpSms(cmd.upSmsNo(), *digits);
                return;
            }
            if (code == 3) {
                jumpOutcome();
                return;
            }
            if (code == 5) {
                // Only the resend command carries waiting times, so a phone number reply with this
                // code passes zeros.
                const auto* resend = dynamic_cast<const RegisterCmd_0x4*>(&cmd);
                finish(kRegStateIdle);
                if (d) {
                    d->regReqSmsCode_nextResentTime(resend ? resend->wNextResendTime() : 0,
                                                    resend ? resend->wTotalTimeOver() : 0);
                }
                return;
            }
            break;
        case kRegCmdUpSmsState: {
            const auto* up = dynamic_cast<const RegisterCmd_0x3*>(&cmd);
            if (code == 0) {
                finish(kRegStateIdle);
                if (d)
                    d->regCheckUpSms_secc();
                return;
            }
            if (code == 3) {
                jumpOutcome();
                return;
            }
            if (code == 4) {
                // Stays in the uplink state so that the check can be repeated, whereas code 118
                // below returns to idle and ends the checking.
                finish(kRegStateUpSms);
                if (d)
                    d->regCheckUpSms_notRecv(up ? up->wNextCheckTime() : 0, up ? up->wTotalTimeOver() : 0);
                return;
            }
            if (code == 118) {
                finish(kRegStateIdle);
                if (d)
                    d->regCheckUpSms_codeFailed(cmd.noticeInfo());
                return;
            }
            break;
        }
        case kRegCmdSmsCode:
            if (code == 0) {
                finish(kRegStateIdle);
                if (d)
                    d->regCheckSmsCode_secc();
                return;
            }
            if (code == 3) {
                jumpOutcome();
                return;
            }
            if (code == 118) {
                // Idle allows another submission, which overwrites the rejected code in
                // m_regSmsCode once it has been sent.
                finish(kRegStateIdle);
                if (d)
                    d->regCheckSmsCode_codeFailed(cmd.noticeInfo());
                return;
            }
            break;
        case kRegCmdGetAccount: {
            const auto* account = dynamic_cast<const RegisterCmd_0x6*>(&cmd);
            if (code == 0 && account != nullptr) {
                onGetAccountReply(*account);
                return;
            }
            // These codes are reported as password problems. The state is idle again, and
            // m_regSmsCode is untouched, so a new attempt sends the same message code.
            if (code == 1 || code == 2 || code == 3 || code == 126) {
                finish(kRegStateIdle);
                if (d)
                    d->regGetAcctount_pwdFailed(cmd.noticeInfo());
                return;
            }
            break;
        }
        default:
            break;
    }
    failReply();
}

}  // namespace login
