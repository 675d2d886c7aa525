#pragma once
// Account registration through the transfer channel (role 95, appid 0, under the ECDH body key).
// `PloginRegisterSdk` registers by phone number with an optional picture step;
// `PloginRegisterSdk_v2` adds e-mail registration with an activation URL, a client-chosen uplink
// SMS text, an account for SMS-verified login and one resend of the account check when the server
// refuses the ECDH body key. One request is in flight at a time; each request that returns 0 ends
// in exactly one delegate callback.
//
// Owner: the loop the object is made on. Requests, resets and the transfer client's callbacks all
// come on it. Every object keeps its own registration state, apart from the picture type, which
// the process keeps across objects.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "login/register/RegisterCmd.h"
#include "login/transfer/PloginTranClient.h"

namespace platform {
class Loop;
}

namespace login {

class PfloginPlatformData;

// Results of the request operations.
inline constexpr std::int32_t kRegResultOk = 0;
inline constexpr std::int32_t kRegResultRefused = 6;    // state, missing token or phone-number rule
inline constexpr std::int32_t kRegResultNotBuilt = 17;  // the request cannot be encoded
inline constexpr std::int32_t kRegResultBadEmail =
    18;  // second version: an e-mail account that is no address
// Failure codes of `regFailed`.
inline constexpr std::int32_t kRegFailNetwork = 1;
inline constexpr std::int32_t kRegFailBadReply = 16;
inline constexpr std::int32_t kRegFailUndecodable = 17;

inline constexpr std::uint32_t kRegTransferRole = 95;
inline constexpr std::uint32_t kRegTransferAppid = 0;

// Request states.
inline constexpr std::uint32_t kRegStateIdle = 0;
inline constexpr std::uint32_t kRegStatePhoneNo = 1;
inline constexpr std::uint32_t kRegStateNeedPic = 2;
inline constexpr std::uint32_t kRegStateUpSms = 3;
inline constexpr std::uint32_t kRegStateResend = 4;
inline constexpr std::uint32_t kRegStateSmsOrAccount = 5;
inline constexpr std::uint32_t kRegStateCheckAccount = 7;

// Account types of the account check.
inline constexpr std::uint32_t kRegTypePhone = 1;
inline constexpr std::uint32_t kRegTypeEmail = 3;

struct PloginRegisterSettings {
    // Key of a get-account request that carries no server token.
    std::array<std::uint8_t, 16> noTokenKey = kRegDefaultNoTokenKey;
};

// Delegate of the first version; every callback is required.
class PloginRegisterDelegate {
public:
    virtual ~PloginRegisterDelegate() = default;

    virtual void regStep0_secc() = 0;
    virtual void regStep0_accountFailed(const std::string& notice, std::int32_t errCode) = 0;
    virtual void regStep1_secc(const std::string& returnInfo) = 0;
    virtual void regStep1_needPic(const std::vector<std::uint8_t>& picture) = 0;
    virtual void regStep1_upSms(const std::string& upSmsNo, const std::string& sendMsg) = 0;
    virtual void regStep1_jumpUrl(const std::string& url) = 0;
    virtual void regStep1_notRecvUpSms(std::uint16_t nextCheckTime, std::uint16_t timeOut) = 0;
    virtual void regStep1_nextResentTime(std::uint16_t nextResendTime, std::uint16_t timeOut) = 0;
    virtual void regStep2_secc() = 0;
    virtual void regStep2_codeFailed(const std::string& notice) = 0;
    virtual void regStep3_secc(const std::string& account, const std::string& pwd) = 0;
    virtual void regStep3_pwdFailed(const std::string& notice) = 0;
    virtual void regFailed(std::int32_t code, const std::optional<std::string>& msg) = 0;
};

// Delegate of the second version. The optional callbacks are sent only when declared in
// `regAnswers()`; the forms named beside them are sent otherwise.
class PloginRegisterDelegate_v2 {
public:
    enum Answers : std::uint32_t {
        // regCheck_accountFailed(kind, code, msg) instead of regCheck_accountFailed(kind, msg).
        kAnswersCheckAccountFailedWithCode = 1u << 0,
        // regReqFailed_jumpUrl(url, msg) instead of regReqFailed_jumpUrl(url).
        kAnswersJumpUrlWithMsg = 1u << 1,
        // regPhoneNoActivation_secc after a phone account (nothing otherwise).
        kAnswersPhoneNoActivation = 1u << 2,
    };

    virtual ~PloginRegisterDelegate_v2() = default;

    virtual void regCheck_secc(std::int32_t available) = 0;
    virtual void regCheck_accountFailed(std::int32_t kind, const std::string& notice) = 0;
    virtual void regReqSmsCode_secc(const std::string& returnInfo) = 0;
    virtual void regReqSmsCode_needUpSms(const std::string& upSmsNo, const std::string& sendMsg) = 0;
    virtual void regReqSmsCode_nextResentTime(std::uint16_t nextResendTime, std::uint16_t timeOut) = 0;
    virtual void regCheckUpSms_secc() = 0;
    virtual void regCheckUpSms_notRecv(std::uint16_t nextCheckTime, std::uint16_t timeOut) = 0;
    virtual void regCheckUpSms_codeFailed(const std::string& notice) = 0;
    virtual void regCheckSmsCode_secc() = 0;
    virtual void regCheckSmsCode_codeFailed(const std::string& notice) = 0;
    virtual void regGetAcctount_secc(const std::string& account, const std::string& nnAccount,
                                     const std::string& pwd) = 0;
    virtual void regEmailActivation_secc(const std::string& jumpEmailUrl) = 0;
    virtual void regGetAcctount_pwdFailed(const std::string& notice) = 0;
    virtual void regReqFailed_jumpUrl(const std::string& url) = 0;
    virtual void regFailed(std::int32_t code, const std::optional<std::string>& msg) = 0;

    virtual std::uint32_t regAnswers() const { return 0; }
    virtual void regCheck_accountFailed(std::int32_t /*kind*/, std::int32_t /*code*/,
                                        const std::string& /*notice*/) {}
    virtual void regReqFailed_jumpUrl(const std::string& /*url*/, const std::string& /*notice*/) {}
    virtual void regPhoneNoActivation_secc(const std::vector<std::uint8_t>& /*msgValidSig*/) {}
};

// What both versions share: the registration state, the request steps and the reply decoding.
class PloginRegisterBase : public PloginTranCallbackProtocol {
public:
    ~PloginRegisterBase() override;
    PloginRegisterBase(const PloginRegisterBase&) = delete;
    PloginRegisterBase& operator=(const PloginRegisterBase&) = delete;

    void setCountry(std::int32_t country, std::int32_t language);
    // Kept by the process: later objects send it too.
    static void setPicType(std::int32_t type);
    static std::uint8_t picType();
    // Back to idle; a transfer in flight is dropped without a callback.
    void resetRegProcess();
    [[nodiscard]] const std::string& phoneNoForReg() const { return m_regPhoneNo; }

    [[nodiscard]] std::int32_t registerResendSms();
    [[nodiscard]] std::int32_t registerSubmitSmsCode(const std::string& code);

    void tranSuccessWithData(std::span<const std::uint8_t> data) override;

    // For tests and diagnostics.
    [[nodiscard]] std::uint32_t regState() const { return m_regState; }
    [[nodiscard]] std::uint32_t regType() const { return m_regType; }
    [[nodiscard]] const std::string& regAccount() const { return m_regAccount; }
    [[nodiscard]] const std::string& regSmsCode() const { return m_regSmsCode; }
    [[nodiscard]] const RegisterCmd* regNowCmd() const { return m_regNowCmd.get(); }

protected:
    PloginRegisterBase(platform::Loop& loop, PfloginPlatformData& platform,
                       const PloginTranClientFactory& factory, std::int32_t country, std::int32_t lang,
                       std::uint32_t appid, std::uint16_t wVer, PloginRegisterSettings settings);

    // Steps 1 to 4 of every request: state rule, token rule; 6 when refused.
    [[nodiscard]] bool stateAllows(std::uint32_t required) const;
    [[nodiscard]] bool hasToken() const;
    // Encodes and sends cmd as the new current request, entering inFlight (none: the state stays).
    // On a failure the state is what it was before.
    [[nodiscard]] std::int32_t sendRequest(std::unique_ptr<RegisterCmd> cmd,
                                           std::optional<std::uint32_t> inFlight);
    [[nodiscard]] std::int32_t checkAccount(const std::string& account, std::uint8_t queryType,
                                            std::uint32_t type);
    [[nodiscard]] std::unique_ptr<RegisterCmd_0x3> upSmsStateCmd(const std::string& phoneNo) const;
    // A get-account request with the fields both versions fill.
    [[nodiscard]] std::unique_ptr<RegisterCmd_0x6> getAccountCmd(const std::string& password) const;
    // Finishes a request with the failure outcome: idle, regFailed(16, notice).
    void failReply();
    // The reply, decoded into m_regNowCmd.
    virtual void onReply() = 0;
    virtual void reportFailed(std::int32_t code, const std::optional<std::string>& msg) = 0;
    // The copy of the reply's account check into regAccount.
    void takeCheckedAccount();
    // Stores the new account's free signature as the ksid of account.
    void storeKsid(const std::string& account);

    platform::Loop& m_loop;
    PfloginPlatformData& m_platform;
    PloginRegisterSettings m_settings;
    std::unique_ptr<PloginTranClient> m_regTranSdk;
    std::uint16_t m_wVer;
    std::uint8_t m_regCountry = 0;
    std::uint8_t m_regLang = 0;
    std::uint32_t m_regAppid = 0;
    std::uint32_t m_regState = kRegStateIdle;
    std::uint32_t m_regType = 0;
    std::string m_regAccount;
    std::string m_regPhoneNo;
    std::string m_regSmsCode;
    std::unique_ptr<RegisterCmd> m_regNowCmd;
};

class PloginRegisterSdk final : public PloginRegisterBase {
public:
    PloginRegisterSdk(platform::Loop& loop, PfloginPlatformData& platform,
                      const PloginTranClientFactory& factory, std::int32_t country, std::int32_t lang,
                      std::uint32_t appid, PloginRegisterDelegate* delegate,
                      PloginRegisterSettings settings = {});

    [[nodiscard]] std::int32_t registerCheckAccount(const std::string& account, std::int32_t type);
    // The application name sent is the host's bundle identifier; appName is not used.
    [[nodiscard]] std::int32_t registerSubmitPhoneNo(const std::string& phoneNo, const std::string& appName,
                                                     const std::string& appVer);
    [[nodiscard]] std::int32_t registerCheckPicCode(const std::string& code, std::uint8_t type);
    [[nodiscard]] std::int32_t registerCheckUpSmsState(const std::string& phoneNo);
    [[nodiscard]] std::int32_t registerGetAccount(const std::string& password);

    void tranFailed(std::int32_t result, const std::optional<std::string>& msg) override;

private:
    void onReply() override;
    void reportFailed(std::int32_t code, const std::optional<std::string>& msg) override;

    PloginRegisterDelegate* m_delegate;
};

class PloginRegisterSdk_v2 final : public PloginRegisterBase {
public:
    PloginRegisterSdk_v2(platform::Loop& loop, PfloginPlatformData& platform,
                         const PloginTranClientFactory& factory, std::int32_t country, std::int32_t lang,
                         std::uint32_t appid, PloginRegisterDelegate_v2* delegate,
                         PloginRegisterSettings settings = {});

    void setAppUrl(const std::string& url) { m_regAppUrl = url; }
    void setUserNick(const std::string& nick) { m_regUserNick = nick; }
    void setRegDevLockFlag(std::uint32_t flag);

    [[nodiscard]] static bool checkEmailFormat(std::string_view text);

    [[nodiscard]] std::int32_t registerCheckAccount(const std::string& account, std::int32_t type);
    [[nodiscard]] std::int32_t registerSubmitPhoneNo(const std::string& phoneNo, const std::string& appName,
                                                     const std::string& appVer);
    [[nodiscard]] std::int32_t registerCheckUpSmsState(const std::string& phoneNo);
    [[nodiscard]] std::int32_t registerGetAccount(const std::string& password);
    [[nodiscard]] std::int32_t registerGetSmsVerifyLoginAccount(std::uint32_t subAppid);
    // The activation URL the host was opened with: true when it completed an e-mail registration.
    [[nodiscard]] bool registerEmailHandleOpenURL(std::string_view url);

    void tranFailed(std::int32_t result, const std::optional<std::string>& msg) override;

private:
    void onReply() override;
    void onGetAccountReply(const RegisterCmd_0x6& cmd);
    void reportFailed(std::int32_t code, const std::optional<std::string>& msg) override;
    void jumpOutcome();
    // The TLVs of the phone-number request: the last account and its TGT, the device GUID.
    void addLastAccountTlvs(RegisterCmd_0xa& cmd) const;

    PloginRegisterDelegate_v2* m_delegate;
    std::uint32_t m_dwAutoOpenDevLockFlag = 0;
    std::string m_regAppUrl;
    std::string m_regUserNick;
    std::uint16_t m_retryTimes = 0;
    std::string m_retryAccount;
    std::int32_t m_retryType = 0;
};

}  // namespace login
