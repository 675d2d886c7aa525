#pragma once
// What the core login object reports to the object that created it (the public interface), always
// with the tag of the login process the report concerns. Called on the library's run queue; the
// receiver hands each report on to its own caller's loop.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "login/MemSig.h"
#include "login/PloginUserInfo.h"
#include "login/protocol/PloginMbPhoneInfo.h"
#include "login/protocol/PloginRecords.h"

namespace login {

using PloginWordings = std::map<std::string, std::string>;

// The result receiver that every login process names (its sdkDelegate). Each report has an empty
// default, so a receiver answers only what it needs.
class PloginSdkDelegate {
public:
    virtual ~PloginSdkDelegate() = default;

    // sigs: the records of the reply as stored; passwdSig: the new remembered password signature,
    // none when the reply brought no new one.
    virtual void loginSuccessSig(const std::vector<MemSig>& sigs, const PloginUserInfo& baseInfo,
                                 const std::optional<std::vector<std::uint8_t>>& passwdSig,
                                 std::int64_t tag) {
        (void)sigs, (void)baseInfo, (void)passwdSig, (void)tag;
    }
    virtual void loginFailed(int result, const PloginErrInfo& info, std::int64_t tag) {
        (void)result, (void)info, (void)tag;
    }
    virtual void showPicture(const std::optional<std::vector<std::uint8_t>>& picData,
                             const PloginWordings& wording, std::int64_t tag) {
        (void)picData, (void)wording, (void)tag;
    }
    virtual void showWebVerify(const std::string& url, std::int64_t tag) { (void)url, (void)tag; }
    virtual void inputSmsCode(const PloginMbPhoneInfo& phone, std::int64_t tag) { (void)phone, (void)tag; }
    virtual void inputSmsCodeError(const PloginErrInfo& info, std::int64_t tag) { (void)info, (void)tag; }
    virtual void inputSmsCodeBySmsVerifyLogin(std::uint16_t msgCnt, std::uint16_t timeout,
                                              const std::optional<std::string>& msg, std::int64_t tag) {
        (void)msgCnt, (void)timeout, (void)msg, (void)tag;
    }
    virtual void inputSmsCodeErrorBySmsVerifyLogin(const PloginErrInfo& info, std::int64_t tag) {
        (void)info, (void)tag;
    }
    virtual void SmsCodeSuccessBySmsVerifyLogin(std::int64_t tag) { (void)tag; }
    virtual void SmsVerifyLoginFailed(int result, const PloginErrInfo& info, std::int64_t tag) {
        (void)result, (void)info, (void)tag;
    }
    virtual void quickLoginSuccess(std::uint32_t uin, std::uint32_t appid,
                                   const std::optional<std::vector<std::uint8_t>>& data, std::int64_t tag) {
        (void)uin, (void)appid, (void)data, (void)tag;
    }
    virtual void quickLoginFailed(int result, const PloginErrInfo& info, std::int64_t tag) {
        (void)result, (void)info, (void)tag;
    }
};

using PloginCallbackProtocol = PloginSdkDelegate;

}  // namespace login
