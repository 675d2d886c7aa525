#pragma once
// The device lock of an account: query its state, ask for an SMS code, switch it on with that code
// (or directly with the key the server handed out) and switch it off. Each request is one
// device-lock packet sent under the account's "ST" signature (transfer role 505); each request
// that returns 0 ends in exactly one delegate callback.
//
// Owner: the loop the object is made on; requests, resets and the transfer client's callbacks all
// come on it. Every object keeps its own state; only the packets' sequence counter is shared.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "login/devlock/DevLockCmd.h"
#include "login/protocol/PloginRecords.h"
#include "login/transfer/PloginTranClient.h"

namespace platform {
class Loop;
}

namespace login {

class PfloginPlatformData;

inline constexpr std::uint32_t kDevLockTransferRole = 505;

// Requests in flight.
inline constexpr std::int32_t kDevLockIdle = 0;
inline constexpr std::int32_t kDevLockQuerying = 1;
inline constexpr std::int32_t kDevLockAskingSms = 2;
inline constexpr std::int32_t kDevLockChecking = 3;
inline constexpr std::int32_t kDevLockClosing = 4;

struct PloginDevLocStatusInfo {
    std::uint32_t dwDevSetup = 0;
    std::int8_t cAllowSet = 0;
    std::string sProtectInfo;
    std::string sWarnTitle;
    std::string sWarnMsg;
    std::uint16_t wWarnInfoType = 0;
    std::string sWarnInfo;
    // None without a bound-phone record in the reply.
    std::optional<std::string> sCountryCode;
    std::optional<std::string> sPhoneNo;
    std::uint32_t dwMbPhoneStatus = 0;
    std::uint16_t wAvailMsgCnt = 0;
    std::uint16_t wTimeLimit = 0;
    std::uint16_t wMbGuideType = 0;
    std::string sMbGuideMsg;
    std::uint16_t wMbGuideInfoType = 0;
    std::string sMbGuideInfo;
};

// Every callback is optional: the interface calls only those declared in devLockAnswers(), and
// sends an outcome whose callback is missing to onDevLockFail (when declared) instead.
class PloginDevLockCallbackProtocol {
public:
    enum Answers : std::uint32_t {
        kAnswersQueryStatusSucc = 1u << 0,
        kAnswersQueryStatusFail = 1u << 1,
        kAnswersAskSmsSucc = 1u << 2,
        kAnswersAskSmsFail = 1u << 3,
        kAnswersOpenDevLockSucc = 1u << 4,
        kAnswersOpenDevLockFail = 1u << 5,
        kAnswersCheckSmsCodeFailed = 1u << 6,
        kAnswersCloseDevLockSucc = 1u << 7,
        kAnswersCloseDevLockFail = 1u << 8,
        kAnswersDevLockFail = 1u << 9,
    };

    virtual ~PloginDevLockCallbackProtocol() = default;
    virtual std::uint32_t devLockAnswers() const { return 0; }

    virtual void onQueryStatusSucc(std::uint32_t /*devSetup*/, const PloginDevLocStatusInfo& /*detail*/) {}
    virtual void onQueryStatusFail(std::int32_t /*result*/, const PloginErrInfo& /*error*/) {}
    virtual void onAskSmsSucc(std::uint16_t /*availMsgCnt*/, std::uint16_t /*timeLimit*/) {}
    virtual void onAskSmsFail(std::int32_t /*result*/, std::uint16_t /*availMsgCnt*/,
                              std::uint16_t /*timeLimit*/, const PloginErrInfo& /*error*/) {}
    virtual void onOpenDevLockSucc() {}
    virtual void onOpenDevLockFail(std::int32_t /*result*/, const PloginErrInfo& /*error*/) {}
    virtual void onCheckSmsCodeFailed(const PloginErrInfo& /*error*/) {}
    virtual void onCloseDevLockSucc() {}
    virtual void onCloseDevLockFail(std::int32_t /*result*/, const PloginErrInfo& /*error*/) {}
    virtual void onDevLockFail(std::int32_t /*result*/, const PloginErrInfo& /*error*/) {}
};

class PloginDevLockSdk final : public PloginTranCallbackProtocol {
public:
    PloginDevLockSdk(platform::Loop& loop, PfloginPlatformData& platform,
                     const PloginTranClientFactory& factory, std::uint32_t appid, std::uint32_t subAppid,
                     std::uint32_t smsAppid, PloginDevLockCallbackProtocol* delegate);
    // Sub-appid 1.
    PloginDevLockSdk(platform::Loop& loop, PfloginPlatformData& platform,
                     const PloginTranClientFactory& factory, std::uint32_t appid, std::uint32_t smsAppid,
                     PloginDevLockCallbackProtocol* delegate);
    ~PloginDevLockSdk() override;
    PloginDevLockSdk(const PloginDevLockSdk&) = delete;
    PloginDevLockSdk& operator=(const PloginDevLockSdk&) = delete;

    void resetDevLockProcess();
    void setProtoCommValue(std::string_view account);

    [[nodiscard]] std::int32_t queryDevLockStatus(std::string_view account);
    [[nodiscard]] std::int32_t askDevLockSms(std::string_view account);
    [[nodiscard]] std::int32_t checkDevLockSms(std::string_view account, const std::string& code);
    [[nodiscard]] std::int32_t checkDevLockSmsSig(std::string_view account,
                                                  const std::vector<std::uint8_t>& key);
    [[nodiscard]] std::int32_t openDevLockDirectly(std::string_view account);
    [[nodiscard]] std::int32_t closeDevLock(std::string_view account);
    // 0, or 6 while a request is in flight. The close type stays 12.
    [[nodiscard]] std::int32_t setMsgType(std::uint16_t queryStatus, std::uint16_t getSms,
                                          std::uint16_t checkSms);

    void tranSuccessWithData(std::span<const std::uint8_t> data) override;
    void tranFailed(std::int32_t result, const std::optional<std::string>& msg) override;

    [[nodiscard]] bool getQueryStatusDetail(std::uint32_t* devSetup, PloginDevLocStatusInfo* detail) const;
    [[nodiscard]] std::int32_t iInDevLockProcess() const { return m_iInDevLockProcess; }
    [[nodiscard]] const DevLockCmd& devLockCmd() const { return m_cmd; }

private:
    using Encoder = std::function<int(DevLockCmd&, std::vector<std::uint8_t>&)>;
    [[nodiscard]] std::int32_t send(std::string_view account, std::int32_t process, const Encoder& encode);
    [[nodiscard]] bool answers(std::uint32_t callback) const;
    void distributeDevLockFail(std::int32_t result, const PloginErrInfo& error);
    void returnDevLockFail(std::int32_t result, const std::string& msg);
    void returnDevLockFail(std::int32_t result, const PloginErrInfo& error);
    void onServerSuccess();

    platform::Loop& m_loop;
    PfloginPlatformData& m_platform;
    std::unique_ptr<PloginTranClient> m_tran;
    PloginDevLockCallbackProtocol* m_delegate;
    DevLockCmd m_cmd;
    std::int32_t m_iInDevLockProcess = kDevLockIdle;
};

}  // namespace login
