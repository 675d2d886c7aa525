#pragma once
// One login sequence: its protocol engine, the request in progress with its arguments (kept for the
// one resend that an ECDH refusal asks for), the ECDH-back state, and the forwarding of every engine
// event to the client with the process as sender.
//
// Owned by the process pool; every call comes from the library's run queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "login/MemSig.h"
#include "login/process/PfloginCustomDataForV2.h"
#include "login/process/ProcessReport.h"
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

// Where closed report steps go when the host gave the library a log delegate.
class PloginLoginInfoDelegate {
public:
    virtual ~PloginLoginInfoDelegate() = default;
    virtual void loginInfo(const ProcessReportStep& step) = 0;
};

// What the report of each process goes through. Without a store the steps are kept by the process
// alone; without a log delegate closed steps go nowhere else.
struct ProcessReportServices {
    std::function<std::unique_ptr<ProcessReportStore>()> makeStore;
    PloginLoginInfoDelegate* logDelegate = nullptr;
};

// Function numbers of the requests (nowCltFunction).
enum class CltFunction : std::int32_t {
    None = 0,
    LoginWithPasswd = 1,
    CheckPic = 2,
    RefreshPic = 3,
    NameToUin = 4,
    ExchangeSig = 5,
    ExchangeSigA1 = 6,
    CheckChallenge = 7,
    CheckSms = 8,
    RefreshSms = 9,
    ExchangeSigD2 = 10,
    QuickLogin = 11,
    SmsVerifyLoginCheckAccount = 12,
    SmsVerifyLoginCheckCode = 13,
    SmsVerifyLoginRefreshCode = 14,
    NegotiateSecGuid = 15,
};

class UserLoginProcess final : public PloginSelfCallBackProcotol {
public:
    // The tag of every pool's default process: the library's untagged requests are its.
    static constexpr std::uint32_t kDefaultProcessTag = 0;

    // The tag comes from the process-wide counter (10, 20, ...), so that tags stay unique across
    // pools; a pool's default process passes kDefaultProcessTag instead.
    UserLoginProcess(PloginProtocolServices services, std::uint16_t clientVer, std::string appVer,
                     std::uint32_t pubNo, std::uint32_t clientType, UserLoginProcessDelegate* delegate);
    UserLoginProcess(PloginProtocolServices services, std::uint16_t clientVer, std::string appVer,
                     std::uint32_t pubNo, std::uint32_t clientType, UserLoginProcessDelegate* delegate,
                     std::uint32_t tag);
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
    int nameToUin();
    int exchangeSig(const MemSig& sig);
    int exchangeSig(const MemSig& sig, const std::optional<std::vector<std::uint8_t>>& noPicSig);
    int exchangeSig(const MemSig& tgt, const MemSig& d2);
    int checkChallenge(std::uint32_t calUsedMs);
    int quickLogin(const MemSig& sig, const std::optional<std::vector<std::uint8_t>>& noPicSig);
    int checkSmsVerifyLoginAccount();
    int checkSmsVerifyLoginCode();
    int refreshSmsVerifyLoginCode();
    int negotiateSecGUID();

    // Passed to the engine; the head uin and the appids are also noted in the current report step.
    void setPkgHeadUin(std::uint32_t uin);
    std::uint32_t pkgHeadUin() const { return m_ploginProtocol->pkgHeadUin(); }
    void setSrcAppid(std::uint32_t srcAppid, std::uint32_t srcSubAppid, std::uint32_t dstAppid,
                     std::uint32_t dstSubAppid);
    void setOtherAppidList(std::span<const std::uint32_t> appids, std::uint32_t count, std::uint32_t bitmap) {
        m_ploginProtocol->setOtherAppidList(appids, count, bitmap);
    }
    PloginTlv* basicTlvByTag(std::uint16_t tag) const { return m_ploginProtocol->basicTlvByTag(tag); }

    void resetEcdhBackSig();

    // The report. A step opened while one is open becomes the later step (replacing a later one).
    void setReportServices(const ProcessReportServices& services);
    bool setProcessBegin(const std::string& name);
    // loginType -1: none; account: the account name, when there is one.
    bool setProcessBegin(const std::string& name, std::int32_t loginType,
                         const std::optional<std::string>& account);
    // Without a name the current step; with one, the open step of that name. False when none matches.
    bool setProcessStep(const std::optional<std::string>& name, std::int16_t result);
    bool setProcessEnd(const std::optional<std::string>& name, std::int16_t result);
    // After a successful login: the report is sent.
    void reportLoginInfoWithSdk();
    // After a failed login or a login error: the report and the error log are sent. Always 0.
    std::int32_t uploadLog();
    const ProcessReportStepRef& nowLoginDic() const { return m_nowLoginDic; }
    const ProcessReportStepRef& nextLoginDic() const { return m_nextLoginDic; }
    std::int16_t nowRst() const { return m_nowRst; }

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
    std::uint8_t cRetryFlag() const { return m_cRetryFlag; }
    void setCRetryFlag(std::uint8_t flag) { m_cRetryFlag = flag; }

    // The request in progress, as the client keeps it between a request and its answer. The
    // account, password, signatures and the new-TGTGT mark are dropped by a reset; the bitmap, flag
    // and appids stay.
    bool hasNewTGTGT = false;
    MemSig tmpTGTGT;
    std::optional<std::vector<std::uint8_t>> tmpNoPicSig;
    // A typed password, or the bytes of a remembered password signature.
    std::variant<std::monostate, std::string, std::vector<std::uint8_t>> tmpUserPasswd;
    std::uint32_t dwTmpBitmap = 0;
    std::uint32_t tmpflag = 0;
    std::uint32_t dwTmpAppid = 0;
    std::uint32_t dwTmpByAppid = 0;
    std::optional<MemSig> tmpD2;
    std::optional<MemSig> tmpTGT;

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
    // The open step of that name (none: the current one), or null.
    ProcessReportStep* openStep(const std::optional<std::string>& name, bool& isLater) const;
    void recordStep(ProcessReportStep& step, std::int16_t result);
    void setCurrentStepValue(const std::string& key, const std::string& value);
    void writeReport();

    PfloginPlatformInfo& m_platform;
    platform::Loop& m_clockLoop;
    const platform::WallClock& m_wallClock;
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
    // The D2 of an exchange by D2 and the time of a challenge answer.
    std::optional<MemSig> m_retryParaD2;
    std::uint32_t m_retryCalUsed = 0;
    std::uint8_t m_cRetryFlag = 0;
    std::uint16_t m_retryTimes = 0;
    bool m_isEcdhBack = false;
    std::vector<std::uint8_t> m_ecdhBackSig;

    // Report: at most two open steps, the current and a later one.
    std::unique_ptr<ProcessReportStore> m_processLog;
    PloginLoginInfoDelegate* m_logDelegate = nullptr;
    std::int16_t m_nowRst = 0;
    platform::Millis m_nowStartTime{0};
    ProcessReportStepRef m_nowLoginDic;
    platform::Millis m_nextStartTime{0};
    ProcessReportStepRef m_nextLoginDic;
};

}  // namespace login
