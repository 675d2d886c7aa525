#pragma once
// What the host application receives from the login library's public interface. Every method is
// optional: a delegate declares the ones it answers in answers(), and the library sends a result by
// the first method of its preference order that the delegate answers. Calls arrive on the loop from
// which the request was made.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "login/MemSig.h"
#include "login/PloginUserInfo.h"
#include "login/client/PloginCallbackProtocol.h"
#include "login/log/PloginLog.h"
#include "login/process/UserLoginProcess.h"
#include "login/protocol/PloginMbPhoneInfo.h"
#include "login/protocol/PloginRecords.h"

namespace login {

class PloginSdk_v2;

class PloginCallbackProtocol_v2 {
public:
    using Bytes = std::vector<std::uint8_t>;
    using OptionalBytes = std::optional<Bytes>;

    // One bit per optional method.
    enum Answers : std::uint32_t {
        kShowPicture = 1u << 0,         // showPicture_v2(sender, picture)
        kShowPictureWording = 1u << 1,  // showPicture_v2(sender, picture, wording)
        kLoginSuccess = 1u << 2,
        kLoginFailed = 1u << 3,
        kShowPictureTag = 1u << 4,
        kInputSmsCodeTag = 1u << 5,
        kInputSmsCodeErrorTag = 1u << 6,
        kLoginSuccessTag = 1u << 7,
        kLoginFailedTag = 1u << 8,
        kQuickLoginEndTag = 1u << 9,
        kQuickLoginFailedTag = 1u << 10,
        kInputSmsCodeBySmsVerifyLoginTag = 1u << 11,
        kInputSmsCodeErrorBySmsVerifyLoginTag = 1u << 12,
        kSmsVerifyLoginFailedTag = 1u << 13,
        kSmsCodeSuccessBySmsVerifyLoginTag = 1u << 14,
        kShowWebVerifyTag = 1u << 15,
        kSmsVerifyLoginFailed = 1u << 16,
    };

    virtual ~PloginCallbackProtocol_v2() = default;
    [[nodiscard]] virtual std::uint32_t answers() const = 0;
    [[nodiscard]] bool answers(Answers method) const { return (answers() & method) != 0; }

    virtual void showPicture_v2(PloginSdk_v2& /*sender*/, const OptionalBytes& /*picture*/) {}
    virtual void showPicture_v2(PloginSdk_v2& /*sender*/, const OptionalBytes& /*picture*/,
                                const PloginWordings& /*wording*/) {}
    virtual void loginSuccessSig_v2(PloginSdk_v2& /*sender*/, const std::vector<MemSig>& /*sigs*/,
                                    const PloginUserInfo& /*baseInfo*/) {}
    virtual void loginFailed_v2(PloginSdk_v2& /*sender*/, int /*result*/, const PloginErrInfo& /*info*/) {}
    virtual void showPicture_v2(PloginSdk_v2& /*sender*/, const OptionalBytes& /*picture*/,
                                const PloginWordings& /*wording*/, std::int64_t /*tag*/) {}
    virtual void inputSmsCode_v2(PloginSdk_v2& /*sender*/, const PloginMbPhoneInfo& /*phone*/,
                                 std::int64_t /*tag*/) {}
    virtual void inputSmsCodeError_v2(PloginSdk_v2& /*sender*/, const PloginErrInfo& /*info*/,
                                      std::int64_t /*tag*/) {}
    virtual void loginSuccessSig_v2(PloginSdk_v2& /*sender*/, const std::vector<MemSig>& /*sigs*/,
                                    const PloginUserInfo& /*baseInfo*/, std::int64_t /*tag*/) {}
    virtual void loginFailed_v2(PloginSdk_v2& /*sender*/, int /*result*/, const PloginErrInfo& /*info*/,
                                std::int64_t /*tag*/) {}
    virtual void quickLoginEnd_v2(PloginSdk_v2& /*sender*/, const std::string& /*url*/,
                                  std::int64_t /*tag*/) {}
    virtual void quickLoginFailed_v2(PloginSdk_v2& /*sender*/, int /*result*/, const PloginErrInfo& /*info*/,
                                     std::int64_t /*tag*/) {}
    virtual void inputSmsCodeBySmsVerifyLogin_V2(PloginSdk_v2& /*sender*/, std::uint16_t /*msgCnt*/,
                                                 std::uint16_t /*timeout*/,
                                                 const std::optional<std::string>& /*msg*/,
                                                 std::int64_t /*tag*/) {}
    virtual void inputSmsCodeErrorBySmsVerifyLogin_V2(PloginSdk_v2& /*sender*/, const PloginErrInfo& /*info*/,
                                                      std::int64_t /*tag*/) {}
    virtual void SmsVerifyLoginFailed_v2(PloginSdk_v2& /*sender*/, int /*result*/,
                                         const PloginErrInfo& /*info*/, std::int64_t /*tag*/) {}
    virtual void SmsCodeSuccessBySmsVerifyLogin_V2(PloginSdk_v2& /*sender*/, std::int64_t /*tag*/) {}
    virtual void showWebVerify(PloginSdk_v2& /*sender*/, const std::string& /*url*/, std::int64_t /*tag*/) {}
    virtual void SmsVerifyLoginFailed_v2(PloginSdk_v2& /*sender*/, int /*result*/,
                                         const PloginErrInfo& /*info*/) {}
};

// The host's receiver of the library's log lines (console level and below) and of every closed step
// of the login-process report.
class PloginSdkLogDelegate : public PloginLogDelegate, public PloginLoginInfoDelegate {};

}  // namespace login
