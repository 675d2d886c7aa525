#include "login/process/UserLoginProcess.h"

#include <atomic>
#include <limits>

#include "login/PfloginPlatformInfo.h"

namespace login {

namespace {

// One counter for the whole process: tags stay unique across pools.
std::atomic<std::int64_t> g_nextTag{0};

std::uint32_t takeTag() {
    std::int64_t tag = g_nextTag.load();
    std::int64_t next = 0;
    do {
        // Restart before the counter could overflow.
        next = tag > std::numeric_limits<std::int64_t>::max() - 20 ? 10 : tag + 10;
    } while (!g_nextTag.compare_exchange_weak(tag, next));
    return static_cast<std::uint32_t>(tag);
}

}  // namespace

void UserLoginProcess::resetTagCounterForTesting() {
    g_nextTag = 0;
}

UserLoginProcess::UserLoginProcess(PloginProtocolServices services, std::uint16_t clientVer, std::string,
                                   std::uint32_t pubNo, std::uint32_t clientType,
                                   UserLoginProcessDelegate* delegate)
    : m_platform(services.platform), m_theDelegate(delegate), m_dwProcessIndex(takeTag()) {
    m_ploginProtocol = std::make_unique<PloginProtocol>(services, clientVer, pubNo, clientType, this);
}

UserLoginProcess::~UserLoginProcess() = default;

void UserLoginProcess::resetLoginProcess() {
    m_ploginProtocol->resetProtocol();
    m_tmpUserAccount.clear();
    m_customUserData = std::make_unique<PfloginCustomDataForV2>();
    iLoginState = 0;
    iInProcess = 0;
    m_isInUse = false;
    m_isEcdhBack = false;
    m_ecdhBackSig.clear();
    clearResendState();
}

void UserLoginProcess::clearResendState() {
    m_retryTimes = 0;
    m_nowCltFunction = CltFunction::None;
    m_retryPara.reset();
    m_retryPara2.reset();
}

int UserLoginProcess::loginWithPasswd(const MemSig& tgtgt,
                                      const std::optional<std::vector<std::uint8_t>>& noPicSig,
                                      std::uint8_t loginFlag) {
    const MemSig signature = tgtgt;
    const auto noPicture = noPicSig;
    m_nowCltFunction = CltFunction::LoginWithPasswd;
    m_retryPara = signature;
    m_retryPara2 = noPicture;
    m_cRetryFlag = loginFlag;
    return m_ploginProtocol->loginWithPasswd(signature, noPicture, loginFlag);
}

int UserLoginProcess::checkPic() {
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

void UserLoginProcess::resetEcdhBackSig() {
    m_isEcdhBack = false;
    m_ecdhBackSig.clear();
    clearResendState();
}

void UserLoginProcess::setEcdhBackSig(std::vector<std::uint8_t> sig) {
    m_isEcdhBack = true;
    m_ecdhBackSig = std::move(sig);
}

int UserLoginProcess::resend() {
    switch (m_nowCltFunction) {
        case CltFunction::LoginWithPasswd:
            if (!m_retryPara) {
                return -1;
            }
            return loginWithPasswd(MemSig(*m_retryPara), m_retryPara2, m_cRetryFlag);
        case CltFunction::CheckPic:
            return checkPic();
        case CltFunction::RefreshPic:
            return refreshPic();
        case CltFunction::CheckSms:
            return checkSmsCode();
        case CltFunction::RefreshSms:
            return refreshSmsCode();
        default:
            return -1;
    }
}

void UserLoginProcess::protocolLoginFailed(int result, const PloginErrInfo& info) {
    if (result == kResultEcdhRefused && m_nowCltFunction != CltFunction::None && m_retryTimes == 0) {
        m_retryTimes = 1;
        if (resend() == kRequestSent) {
            return;
        }
    }
    if (result == kResultEcdhRefused) {
        clearResendState();
    }
    if (m_theDelegate != nullptr) {
        m_theDelegate->protocolLoginFailed(*this, result, info);
    }
}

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

void UserLoginProcess::networkInfo(const PloginNetworkInfo&) {}

void UserLoginProcess::protocolSetPwdFlag(std::int8_t flag) {
    // The flag is the reply's byte; it is stored as its unsigned value.
    (void)m_platform.setNoPwdFlagToConfig(static_cast<std::uint8_t>(flag), m_tmpUserAccount);
}

}  // namespace login
