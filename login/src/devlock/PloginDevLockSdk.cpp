/*
 * Runs the device-lock requests (query, ask for an SMS, check a code or key, close) one at a time
 * and reports the outcome to a delegate. A request passes its checks and goes through send, which
 * has m_cmd build the packet and m_tran carry it. The transport comes back through
 * tranSuccessWithData or tranFailed, which free the state and pick a delegate callback by the
 * message type in m_cmd. m_iInDevLockProcess marks the request in flight. Asking for or checking
 * an SMS also needs getQuerySig to give a value.
 */
#include "login/devlock/PloginDevLockSdk.h"

#include <cctype>

#include "client/ClientLog.h"
#include "login/PfloginPlatformData.h"
#include "login/devlock/DevLockTlv.h"
#include "platform/Loop.h"

namespace login {

namespace {

constexpr std::uint32_t kWrongSmsCode = 1209;
// A starting reserve, not a limit: the vector grows if an encoder writes more.
constexpr std::size_t kPackageCapacity = 512;

PloginErrInfo errorWithMessage(std::int32_t code, std::optional<std::string> msg) {
    PloginErrInfo error;
    // The code is cut to its low 16 bits, so -1 becomes 65535 and 65537 becomes 1.
    error.wErrorCode = static_cast<std::uint16_t>(static_cast<std::uint32_t>(code) & 0xFFFF);
    error.sErrorMsg = std::move(msg);
    return error;
}

// Folds a result to the two values the delegate sees: 1 for a failed connection or no server, 16
// for the rest.
std::int32_t delegateResult(std::int32_t result) {
    return result == kTranFailConnection || result == kTranSendNoServer ? 1 : 16;
}

}  // namespace

PloginDevLockSdk::PloginDevLockSdk(platform::Loop& loop, PfloginPlatformData& platform,
                                   const PloginTranClientFactory& factory, std::uint32_t appid,
                                   std::uint32_t subAppid, std::uint32_t smsAppid,
                                   PloginDevLockCallbackProtocol* delegate)
    : m_loop(loop), m_platform(platform), m_delegate(delegate), m_cmd(platform, appid, subAppid, smsAppid) {
    m_loop.assertOnLoop();
    // Made in the body, once the initialiser list has run, because the factory is given this
    // object as the receiver of the transport's callbacks.
    m_tran = factory(*this);
}

PloginDevLockSdk::PloginDevLockSdk(platform::Loop& loop, PfloginPlatformData& platform,
                                   const PloginTranClientFactory& factory, std::uint32_t appid,
                                   std::uint32_t smsAppid, PloginDevLockCallbackProtocol* delegate)
    : PloginDevLockSdk(loop, platform, factory, appid, 1, smsAppid, delegate) {}

PloginDevLockSdk::~PloginDevLockSdk() {
    if (m_tran) {
        // Resets the transport while the object it reports to is still whole.
        m_tran->resetTranProcess();
    }
}

void PloginDevLockSdk::resetDevLockProcess() {
    m_loop.assertOnLoop();
    m_iInDevLockProcess = kDevLockIdle;
    m_tran->resetTranProcess();
    m_cmd.resetProtocol();
}

void PloginDevLockSdk::setProtoCommValue(std::string_view account) {
    const std::string uin = m_cmd.getUinAccount(account);
    // The leading digits, kept to 32 bits as unsigned arithmetic wraps.
    std::uint32_t value = 0;
    for (char c : uin) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            break;
        }
        // "12ab" gives 12, text with no leading digit gives 0, and 4294967297 wraps to 1.
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    m_cmd.dwUin = value;
}

// The delegate declares the callbacks it handles as bits in a mask. A clear bit or a null delegate
// gives false, so m_delegate needs no further null check after a true answer.
bool PloginDevLockSdk::answers(std::uint32_t callback) const {
    return m_delegate != nullptr && (m_delegate->devLockAnswers() & callback) != 0;
}

// Shared tail of the requests; the caller has checked that the state is idle. On kTranSendOk the
// state stays busy until a reply, a failure or a reset, and on any other return it is idle again.
// encode runs before this returns, which is why the callers' lambdas may capture a code or key by
// reference.
std::int32_t PloginDevLockSdk::send(std::string_view account, std::int32_t process, const Encoder& encode) {
    m_iInDevLockProcess = process;
    setProtoCommValue(account);
    std::vector<std::uint8_t> pkg;
    pkg.reserve(kPackageCapacity);
    if (encode(m_cmd, pkg) != 0) {
        m_iInDevLockProcess = kDevLockIdle;
        return 17;
    }
    const std::int32_t rc = m_tran->sendToPfloginTran(account, m_cmd.dwAppId, kDevLockTransferRole, pkg);
    if (rc != kTranSendOk) {
        LOGIN_CLIENT_LOG(2, "devlock send refused, rc=" + std::to_string(rc));
        m_iInDevLockProcess = kDevLockIdle;
    }
    return rc;
}

std::int32_t PloginDevLockSdk::queryDevLockStatus(std::string_view account) {
    m_loop.assertOnLoop();
    if (m_iInDevLockProcess != kDevLockIdle) {
        return 6;
    }
    // Comes after the busy check because it sets the state to idle itself; ahead of it, the check
    // could never refuse a second query.
    resetDevLockProcess();
    return send(account, kDevLockQuerying, [account](DevLockCmd& cmd, std::vector<std::uint8_t>& pkg) {
        return cmd.encodeQueryDevLockStatus(account, pkg);
    });
}

std::int32_t PloginDevLockSdk::askDevLockSms(std::string_view account) {
    m_loop.assertOnLoop();
    // 6 covers both a request still in flight and a missing query signature.
    if (m_iInDevLockProcess != kDevLockIdle || !m_cmd.getQuerySig()) {
        return 6;
    }
    return send(account, kDevLockAskingSms, [account](DevLockCmd& cmd, std::vector<std::uint8_t>& pkg) {
        return cmd.encodeAskDevLockSms(account, pkg);
    });
}

std::int32_t PloginDevLockSdk::checkDevLockSms(std::string_view account, const std::string& code) {
    m_loop.assertOnLoop();
    if (m_iInDevLockProcess != kDevLockIdle || !m_cmd.getQuerySig()) {
        return 6;
    }
    return send(account, kDevLockChecking, [account, &code](DevLockCmd& cmd, std::vector<std::uint8_t>& pkg) {
        // One of the last two arguments is set and the other left empty: the code here, the key in
        // checkDevLockSmsSig.
        return cmd.encodeCheckDevLockSms(account, pkg, code, std::nullopt);
    });
}

std::int32_t PloginDevLockSdk::checkDevLockSmsSig(std::string_view account,
                                                  const std::vector<std::uint8_t>& key) {
    m_loop.assertOnLoop();
    if (m_iInDevLockProcess != kDevLockIdle || !m_cmd.getQuerySig()) {
        return 6;
    }
    return send(account, kDevLockChecking, [account, &key](DevLockCmd& cmd, std::vector<std::uint8_t>& pkg) {
        return cmd.encodeCheckDevLockSms(account, pkg, std::nullopt, key);
    });
}

// Opens the lock with the key m_cmd returns instead of a typed code. The busy and signature checks
// are left to checkDevLockSmsSig.
std::int32_t PloginDevLockSdk::openDevLockDirectly(std::string_view account) {
    m_loop.assertOnLoop();
    const auto key = m_cmd.getSppKey();
    if (!key) {
        return 6;
    }
    return checkDevLockSmsSig(account, *key);
}

std::int32_t PloginDevLockSdk::closeDevLock(std::string_view account) {
    m_loop.assertOnLoop();
    if (m_iInDevLockProcess != kDevLockIdle) {
        return 6;
    }
    return send(account, kDevLockClosing, [account](DevLockCmd& cmd, std::vector<std::uint8_t>& pkg) {
        return cmd.closeDevLockSec(account, pkg);
    });
}

// Replies are matched against these numbers, so they may not change while a request is in flight.
// The type for closing isn't set here.
std::int32_t PloginDevLockSdk::setMsgType(std::uint16_t queryStatus, std::uint16_t getSms,
                                          std::uint16_t checkSms) {
    m_loop.assertOnLoop();
    if (m_iInDevLockProcess != kDevLockIdle) {
        return 6;
    }
    m_cmd.wMsgType_QueryStatus = queryStatus;
    m_cmd.wMsgType_GetSms = getSms;
    m_cmd.wMsgType_CheckSms = checkSms;
    return 0;
}

void PloginDevLockSdk::tranSuccessWithData(std::span<const std::uint8_t> data) {
    m_loop.assertOnLoop();
    // An empty payload is a reply like any other: it fails at its head, and the lock is not left
    // busy.
    m_iInDevLockProcess = kDevLockIdle;
    ReadCursor cur(data);
    // Head and list are read from the same cursor, so their order is fixed. Their results read
    // opposite ways: the head gives 0 on success, the list gives true.
    if (m_cmd.decodeDevLockHead(cur) != 0) {
        returnDevLockFail(17, "decode head error");
        return;
    }
    if (!m_cmd.decodeDevLockTlvList(cur)) {
        returnDevLockFail(17, "decode pkg content error");
        return;
    }
    PloginErrInfo error;
    std::uint32_t result = 0;
    if (!m_cmd.getServerResult(&result, &error)) {
        returnDevLockFail(16, "security server data not complete(need CommResp)!");
        return;
    }
    // Tested ahead of the general failure and whatever the message type is, so this result goes to
    // its own callback and not to onOpenDevLockFail.
    if (result == kWrongSmsCode) {
        if (answers(PloginDevLockCallbackProtocol::kAnswersCheckSmsCodeFailed)) {
            m_delegate->onCheckSmsCodeFailed(error);
        } else {
            returnDevLockFail(17, "need onCheckSmsCodeFailed.");
        }
        return;
    }
    if (result != 0) {
        distributeDevLockFail(16, error);
        return;
    }
    onServerSuccess();
}

// Picks the success callback by message type. The types are fields, not constants, hence the if
// chain. Where two are equal the first match wins: after setMsgType(5, 5, 7) a reply of type 5 is
// treated as a status query.
void PloginDevLockSdk::onServerSuccess() {
    using P = PloginDevLockCallbackProtocol;
    const std::uint16_t type = m_cmd.wMsgType;
    if (type == m_cmd.wMsgType_QueryStatus) {
        PloginDevLocStatusInfo detail;
        std::uint32_t setup = 0;
        // A status reply without its details counts as a failure even though the server result was
        // 0.
        if (!getQueryStatusDetail(&setup, &detail)) {
            returnDevLockFail(16, "security server data not complete(need Details)!");
        } else if (answers(P::kAnswersQueryStatusSucc)) {
            m_delegate->onQueryStatusSucc(setup, detail);
        } else {
            returnDevLockFail(17, "need onQueryStatusSucc.");
        }
    } else if (type == m_cmd.wMsgType_CloseStatus) {
        if (answers(P::kAnswersCloseDevLockSucc)) {
            m_delegate->onCloseDevLockSucc();
        } else {
            returnDevLockFail(17, "need onCloseDevLockSucc.");
        }
    } else if (type == m_cmd.wMsgType_GetSms) {
        std::uint16_t left = 0;
        std::uint16_t limit = 0;
        if (!m_cmd.getSmsInfo(&left, &limit)) {
            returnDevLockFail(16, "security server data not complete(need SMSInfo)!");
        } else if (answers(P::kAnswersAskSmsSucc)) {
            m_delegate->onAskSmsSucc(left, limit);
        } else {
            returnDevLockFail(17, "need onAskSmsSucc.");
        }
    } else if (type == m_cmd.wMsgType_CheckSms) {
        if (answers(P::kAnswersOpenDevLockSucc)) {
            m_delegate->onOpenDevLockSucc();
        } else {
            returnDevLockFail(17, "need onOpenDevLockSucc.");
        }
    } else {
        returnDevLockFail(6, "Unknow command=" + std::to_string(type));
    }
}

void PloginDevLockSdk::tranFailed(std::int32_t result, const std::optional<std::string>& msg) {
    m_loop.assertOnLoop();
    // Idle before the delegate is called, here as in tranSuccessWithData, so the delegate may
    // start its next request from inside the callback.
    m_iInDevLockProcess = kDevLockIdle;
    distributeDevLockFail(delegateResult(result), errorWithMessage(result, msg));
}

// Mirrors onServerSuccess for failures, with one difference: a type that matches none goes to the
// general callback with its own result and error.
void PloginDevLockSdk::distributeDevLockFail(std::int32_t result, const PloginErrInfo& error) {
    using P = PloginDevLockCallbackProtocol;
    const std::uint16_t type = m_cmd.wMsgType;
    if (type == m_cmd.wMsgType_QueryStatus) {
        if (answers(P::kAnswersQueryStatusFail)) {
            m_delegate->onQueryStatusFail(result, error);
        } else {
            returnDevLockFail(17, "need onQueryStatusFail.");
        }
    } else if (type == m_cmd.wMsgType_CloseStatus) {
        if (answers(P::kAnswersCloseDevLockFail)) {
            m_delegate->onCloseDevLockFail(result, error);
        } else {
            returnDevLockFail(17, "need onCloseDevLockFail.");
        }
    } else if (type == m_cmd.wMsgType_GetSms) {
        std::uint16_t left = 0;
        std::uint16_t limit = 0;
        // The counts are extras here: without them the failure is still reported, with 0 and 0.
        if (!m_cmd.getSmsInfo(&left, &limit)) {
            left = 0;
            limit = 0;
        }
        if (answers(P::kAnswersAskSmsFail)) {
            m_delegate->onAskSmsFail(result, left, limit, error);
        } else {
            returnDevLockFail(17, "need onAskSmsFail.");
        }
    } else if (type == m_cmd.wMsgType_CheckSms) {
        if (answers(P::kAnswersOpenDevLockFail)) {
            m_delegate->onOpenDevLockFail(result, error);
        } else {
            returnDevLockFail(17, "need onOpenDevLockFail.");
        }
    } else {
        returnDevLockFail(result, error);
    }
}

void PloginDevLockSdk::returnDevLockFail(std::int32_t result, const std::string& msg) {
    returnDevLockFail(result, errorWithMessage(result, msg));
}

// The log keeps the result as given, while the delegate gets it folded by delegateResult. A finer
// number such as 17 is still found in error.wErrorCode when the message overload built the error.
void PloginDevLockSdk::returnDevLockFail(std::int32_t result, const PloginErrInfo& error) {
    LOGIN_CLIENT_LOG(
        2, "devlock fail, result=" + std::to_string(result) + ", code=" + std::to_string(error.wErrorCode));
    if (answers(PloginDevLockCallbackProtocol::kAnswersDevLockFail)) {
        m_delegate->onDevLockFail(delegateResult(result), error);
    }
}

// Gathers the status details from the decoded TLVs. 0x1, 0x3 and 0xe must be there, 0x4 and 0x12
// are optional, and on false neither output has been touched. dynamic_cast gives null both for an
// absent TLV and for one of another type.
bool PloginDevLockSdk::getQueryStatusDetail(std::uint32_t* devSetup, PloginDevLocStatusInfo* detail) const {
    const auto* setup = dynamic_cast<const Tlv_0x3_DevSetupInfo*>(m_cmd.tlv("0x3"));
    const auto* guide = dynamic_cast<const Tlv_0xE_MbGuideInfo*>(m_cmd.tlv("0xe"));
    if (devSetup == nullptr || detail == nullptr || m_cmd.tlv("0x1") == nullptr || setup == nullptr ||
        guide == nullptr) {
        return false;
    }
    *devSetup = setup->dwDevSetup();
    detail->dwDevSetup = setup->dwDevSetup();
    // Narrowed to a signed byte: 255 reads as -1.
    detail->cAllowSet = static_cast<std::int8_t>(setup->cAllowSet());
    detail->sProtectInfo = setup->sProtectInfo();
    if (const auto* text = dynamic_cast<const DevLockTlv_Buf*>(m_cmd.tlv("0x12"))) {
        const auto& bytes = text->acSigBuff();
        std::string guideText(bytes.begin(), bytes.end());
        // Ends the text at its first zero byte: 'a', 'b', 0, 'c' gives "ab". With no zero byte
        // find returns npos and substr keeps everything. A leading zero leaves the text empty, and
        // sProtectInfo from 0x3 stays.
        guideText = guideText.substr(0, guideText.find('\0'));
        if (!guideText.empty()) {
            detail->sProtectInfo = guideText;
        }
    }
    detail->sWarnTitle = setup->sWarnTitle();
    detail->sWarnMsg = setup->sWarnMsg();
    detail->wWarnInfoType = setup->wWarnInfoType();
    detail->sWarnInfo = setup->sWarnInfo();
    // Without 0x4 the phone fields keep the values the caller passed in.
    if (const auto* phone = dynamic_cast<const Tlv_0x4_MbMobileInfo*>(m_cmd.tlv("0x4"))) {
        detail->sCountryCode = phone->sCountryCode();
        detail->sPhoneNo = phone->sPhoneNo();
        detail->dwMbPhoneStatus = phone->dwMbPhoneStatus();
        detail->wAvailMsgCnt = phone->wAvailMsgCnt();
        detail->wTimeLimit = phone->wTimeLimit();
    }
    detail->wMbGuideType = guide->wMbGuideType();
    detail->sMbGuideMsg = guide->sMbGuideMsg();
    detail->wMbGuideInfoType = guide->wMbGuideInfoType();
    detail->sMbGuideInfo = guide->sMbGuideInfo();
    return true;
}

}  // namespace login
