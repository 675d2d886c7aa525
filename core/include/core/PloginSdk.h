#pragma once
// The seam in front of the login library's client object: the calls the login chain makes on it
// and the callbacks it answers with. The library's facade implements IPloginSdk; tests fake it.
//
// Calls come from the main loop; the library delivers every callback later on that loop.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "login/MemSig.h"
#include "login/PloginUserInfo.h"
#include "login/protocol/PloginRecords.h"

namespace core {

using Bytes = std::vector<std::uint8_t>;

// Immediate results of a login call.
inline constexpr int kPloginOk = 0;
inline constexpr int kPloginBusy = 6;
inline constexpr int kPloginWrongPasswordForm = 16;
inline constexpr int kPloginNoAccount = 22;
// Result of a login whose exchange with the login server ended without an answer the library could
// read: the link failed, the server closed it on the request, or its answer did not decipher (the
// answer to a public key that is not the server's). An unreachable network has a code of its own.
inline constexpr int kPloginNetworkFailed = 1;
// The error record's code (PloginErrInfo::wErrorCode) of such a failure where an answer came and
// could not be read: it did not decipher with the keys the library holds, or its records did not
// decode.
inline constexpr std::uint16_t kPloginReplyUnreadable = 6;

// Login flags: a password text, or the remembered password signature (no text).
inline constexpr int kLoginFlagPassword = 1;
inline constexpr int kLoginFlagPasswordSig = 7;

// The library's callbacks; each is optional.
class PloginCallbackProtocol_v2 {
public:
    virtual ~PloginCallbackProtocol_v2() = default;
    virtual void loginSuccessSig_v2(const std::string& /*account*/,
                                    const std::vector<login::MemSig>& /*sigs*/,
                                    const login::PloginUserInfo& /*user*/) {}
    virtual void showPicture_v2(const std::string& /*account*/, const Bytes& /*picture*/,
                                const std::optional<std::string>& /*wording*/) {}
    virtual void loginFailed_v2(const std::string& /*account*/, int /*result*/,
                                const login::PloginErrInfo& /*info*/) {}
    virtual void loginFailedWithMsg_v2(const std::string& /*account*/, int /*result*/,
                                       const std::optional<std::string>& /*message*/) {}
    virtual void inputPassword_v2(const std::string& /*account*/) {}
    virtual void inputSmsCode_v2(const std::string& /*account*/) {}
};

class IPloginSdk {
public:
    virtual ~IPloginSdk() = default;
    virtual void setLogLevel(int level) = 0;
    // Where the callbacks of logins started without a per-call delegate go; none clears it.
    virtual void setLoginDelegate(PloginCallbackProtocol_v2* delegate) = 0;
    // 0 when queued (the outcome follows through the delegate), else an immediate result code.
    virtual int getUserSigAndBasicInfoByLogin_v2(const std::string& account, std::uint32_t appid,
                                                 std::uint32_t sigBitmap,
                                                 const std::optional<std::string>& password, int flag,
                                                 PloginCallbackProtocol_v2* delegate) = 0;
    [[nodiscard]] virtual bool hasPasswordSig_v2(const std::string& account) = 0;
    [[nodiscard]] virtual std::optional<std::string> lastLoginUser() = 0;
    virtual void clearUserLoginData_v2(const std::string& account) = 0;
    virtual void resetLoginProcess_v2() = 0;
    virtual int checkPictureAndLogin_v2(const std::string& code, PloginCallbackProtocol_v2* delegate) = 0;
    virtual int refreshPictureData_v2(PloginCallbackProtocol_v2* delegate) = 0;
};

}  // namespace core
