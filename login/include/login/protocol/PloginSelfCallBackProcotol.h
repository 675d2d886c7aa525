#pragma once
// What the protocol engine calls on its login process: one result per request, the network record
// of each exchange, and the process's ECDH-back state. The process passes results on with itself as
// the sender; the data of a success or a next step stays in the engine's record dictionaries.

#include <cstdint>
#include <vector>

#include "login/protocol/PloginMbPhoneInfo.h"
#include "login/protocol/PloginRecords.h"

namespace login {

class PloginSelfCallBackProcotol {
public:
    virtual ~PloginSelfCallBackProcotol() = default;

    virtual void protocolLoginSuccessSig() = 0;
    virtual void protocolLoginFailed(int result, const PloginErrInfo& info) = 0;
    virtual void protocolLoginError(int result, const PloginErrInfo& info) = 0;
    virtual void protocolShowPicture() = 0;
    virtual void caculateChallenge() = 0;
    // A device-lock SMS code is asked for; the record is read during the call.
    virtual void protocolInputSmsCode(const PloginMbPhoneInfo& phone) = 0;
    virtual void protocolInputSmsCodeBySmsVerifyLogin() = 0;
    virtual void protocolNegotiateSecGUID() = 0;

    // Read during the call.
    virtual void networkInfo(const PloginNetworkInfo& info) = 0;

    // ECDH-back: set when the server refused ECDH and handed out a signature (record 0x172).
    virtual bool isEcdhBack() const = 0;
    virtual std::vector<std::uint8_t> ecdhBackSig() const = 0;
    virtual void setEcdhBackSig(std::vector<std::uint8_t> sig) = 0;
    // Record 0x186 of a success: the account's no-password flag.
    virtual void protocolSetPwdFlag(std::int8_t flag) = 0;
};

}  // namespace login
