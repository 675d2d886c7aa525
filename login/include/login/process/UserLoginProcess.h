#pragma once
// One login sequence: its protocol engine, the request in progress with its arguments (kept for the
// one resend that an ECDH refusal asks for), the ECDH-back state, and the forwarding of every engine
// event to the client with the process as sender.
//
// Owned by the process pool; every call comes from the library's run queue.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "login/MemSig.h"
#include "login/process/PfloginCustomDataForV2.h"
#include "login/protocol/PloginProtocol.h"

namespace login {

class UserLoginProcess;
// The client's reporting delegate; opaque to the processes.
class PloginSdkDelegate;

// The events a process forwards, each with the process as sender.
class UserLoginProcessDelegate {
public:
    virtual ~UserLoginProcessDelegate() = default;
    virtual void caculateChallenge(UserLoginProcess& sender) = 0;
    virtual void protocolLoginSuccessSig(UserLoginProcess& sender) = 0;
    virtual void protocolNegotiateSecGUID(UserLoginProcess& sender) = 0;
    virtual void protocolLoginFailed(UserLoginProcess& sender, int result, const PloginErrInfo& info) = 0;
    virtual void protocolLoginError(UserLoginProcess& sender, int result, const PloginErrInfo& info) = 0;
    virtual void protocolShowPicture(UserLoginProcess& sender) = 0;
    virtual void protocolInputSmsCode(UserLoginProcess& sender, const PloginMbPhoneInfo& phone) = 0;
    virtual void protocolInputSmsCodeBySmsVerifyLogin(UserLoginProcess& sender) = 0;
};

// Function numbers of the requests (nowCltFunction).
enum class CltFunction : std::int32_t {
    None = 0,
    LoginWithPasswd = 1,
    CheckPic = 2,
    RefreshPic = 3,
    NameToUin = 4,
    CheckSms = 8,
    RefreshSms = 9,
};

class UserLoginProcess final : public PloginSelfCallBackProcotol {
public:
    // The tag comes from the process-wide counter: 0 first, then 10, 20, ...
    UserLoginProcess(PloginProtocolServices services, std::uint16_t clientVer, std::string appVer,
                     std::uint32_t pubNo, std::uint32_t clientType, UserLoginProcessDelegate* delegate);
    ~UserLoginProcess() override;
    UserLoginProcess(const UserLoginProcess&) = delete;
    UserLoginProcess& operator=(const UserLoginProcess&) = delete;

    // Tests start the counter again.
    static void resetTagCounterForTesting();

    void resetLoginProcess();

    // Request entries: the engine's result; function and arguments are kept even when it refuses.
    int loginWithPasswd(const MemSig& tgtgt, const std::optional<std::vector<std::uint8_t>>& noPicSig,
                        std::uint8_t loginFlag);
    int checkPic();
    int refreshPic();
    int checkSmsCode();
    int refreshSmsCode();

    void resetEcdhBackSig();

    PloginProtocol& ploginProtocol() { return *m_ploginProtocol; }
    std::uint32_t dwProcessIndex() const { return m_dwProcessIndex; }
    bool isInUse() const { return m_isInUse; }
    void setIsInUse(bool inUse) { m_isInUse = inUse; }
    std::uint16_t retryTimes() const { return m_retryTimes; }
    std::int32_t nowCltFunction() const { return static_cast<std::int32_t>(m_nowCltFunction); }
    PloginSdkDelegate* sdkDelegate() const { return m_sdkDelegate; }
    void setSdkDelegate(PloginSdkDelegate* delegate) { m_sdkDelegate = delegate; }
    std::uint32_t dwTmpSubAppid() const { return m_dwTmpSubAppid; }
    void setDwTmpSubAppid(std::uint32_t subAppid) { m_dwTmpSubAppid = subAppid; }
    const std::string& tmpUserAccount() const { return m_tmpUserAccount; }
    void setTmpUserAccount(std::string account) { m_tmpUserAccount = std::move(account); }
    // The public interface's data of the request; a fresh one after every reset.
    PfloginCustomDataForV2& customUserData() { return *m_customUserData; }
    void addBasicTlv(std::unique_ptr<PloginTlv> record) { m_ploginProtocol->addBasicTlv(std::move(record)); }
    std::int32_t iLoginState = 0;
    std::int32_t iInProcess = 0;

    // From the engine.
    void protocolLoginSuccessSig() override;
    void protocolLoginFailed(int result, const PloginErrInfo& info) override;
    void protocolLoginError(int result, const PloginErrInfo& info) override;
    void protocolShowPicture() override;
    void caculateChallenge() override;
    void protocolInputSmsCode(const PloginMbPhoneInfo& phone) override;
    void protocolInputSmsCodeBySmsVerifyLogin() override;
    void protocolNegotiateSecGUID() override;
    void networkInfo(const PloginNetworkInfo& info) override;
    bool isEcdhBack() const override { return m_isEcdhBack; }
    std::vector<std::uint8_t> ecdhBackSig() const override { return m_ecdhBackSig; }
    void setEcdhBackSig(std::vector<std::uint8_t> sig) override;
    void protocolSetPwdFlag(std::int8_t flag) override;

private:
    void clearResendState();
    // Sends the kept request again; its result.
    int resend();

    PfloginPlatformInfo& m_platform;
    UserLoginProcessDelegate* m_theDelegate;
    std::unique_ptr<PloginProtocol> m_ploginProtocol;
    std::uint32_t m_dwProcessIndex;
    bool m_isInUse = false;
    PloginSdkDelegate* m_sdkDelegate = nullptr;
    std::string m_tmpUserAccount;
    std::uint32_t m_dwTmpSubAppid = 1;
    std::unique_ptr<PfloginCustomDataForV2> m_customUserData = std::make_unique<PfloginCustomDataForV2>();

    // Resend state.
    CltFunction m_nowCltFunction = CltFunction::None;
    std::optional<MemSig> m_retryPara;
    std::optional<std::vector<std::uint8_t>> m_retryPara2;
    std::uint8_t m_cRetryFlag = 0;
    std::uint16_t m_retryTimes = 0;
    bool m_isEcdhBack = false;
    std::vector<std::uint8_t> m_ecdhBackSig;
};

}  // namespace login
