#pragma once
// The core login object under the public interface: it owns the pool of login processes, starts
// each request on the process named by its tag, is the delegate of every process, and turns the
// processes' results into signature records, user information and the remembered password
// signature, which it keeps in the shared platform information and reports to the result receiver
// (PloginCallbackProtocol) of the process.
//
// Owner: the library's run queue. Every call is made there and returns at once; results arrive
// later, on the same queue, through the receiver.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "login/MemSig.h"
#include "login/PfloginPlatformData.h"
#include "login/PloginUserInfo.h"
#include "login/client/PloginCallbackProtocol.h"
#include "login/log/ErrorLogReport.h"
#include "login/process/UserLoginProcessManager.h"
#include "login/protocol/PloginProtocol.h"
#include "login/transfer/PloginTranCore.h"

namespace platform {
class UrlOpener;
}  // namespace platform

namespace login {

class OpenSSLRSAWrapper;

// A password argument: the typed text (login flag 1), bytes (a password digest or a remembered
// password signature), or none.
using PloginPassword = std::variant<std::monostate, std::string, std::vector<std::uint8_t>>;

// What the core hands to the pieces built on it (the account list shared with the maker's other
// applications, the signatures shared with the host's extensions). Every call defaults to nothing.
class PloginSdkExtensions {
public:
    virtual ~PloginSdkExtensions() = default;
    // A login of appid 16 succeeded: the user joins the shared account list.
    virtual void insertUser2Pasteboard(const PloginUserInfo& user) { (void)user; }
    // The account's data were cleared: it leaves the shared account list.
    virtual void deleteUserFromPasteboard(const std::string& account) { (void)account; }
    virtual void writeExtensionShareSig() {}
};

// Notification posted on the main loop's notification centre when a fixed login server is imposed.
inline constexpr const char* kPloginTestServerNotification = "PloginTestServer";
struct PloginTestServerNotice {
    std::string title;
    std::string text;
    std::string button;
};

// Result codes of the request entries.
inline constexpr int kSdkSent = 0;
inline constexpr int kSdkNotEncoded = 4;
inline constexpr int kSdkNoServer = 5;
inline constexpr int kSdkBusy = 6;
inline constexpr int kSdkBadArgument = 16;
inline constexpr int kSdkChallengeFailed = 17;
inline constexpr int kSdkNoNetwork = 19;
// The result of a login that failed for any other reason.
inline constexpr int kLoginFailedResult = 1;

// Login flags.
inline constexpr std::uint32_t kLoginFlagPassword = 1;
inline constexpr std::uint32_t kLoginFlagPasswordMd5 = 3;
inline constexpr std::uint32_t kLoginFlagPwdSig = 16;
inline constexpr std::uint32_t kLoginFlagSmsVerifyMd5 = 32;

// Login states of a process.
inline constexpr std::int32_t kStateIdle = 0;
inline constexpr std::int32_t kStatePassword = 1;
inline constexpr std::int32_t kStateNameToUin = 2;
inline constexpr std::int32_t kStateExchange = 3;
inline constexpr std::int32_t kStateExchangeD2 = 6;
inline constexpr std::int32_t kStateQuickLogin = 9;
inline constexpr std::int32_t kStateSmsVerifyAccount = 10;
inline constexpr std::int32_t kStateSmsVerifyRefresh = 11;
inline constexpr std::int32_t kStateSmsVerifyCode = 12;

class PloginSdk final : public UserLoginProcessDelegate, public PloginTranCore {
public:
    // initWithBasicInfo: pub no and version number from the host's version text, client type 1
    // whatever clientType says, the pool with this object as every process's delegate and
    // resultReceiver as every process's result receiver. engine.platform must be platform.
    PloginSdk(PloginProtocolServices engine, PfloginPlatformData& platform, std::string_view versionText,
              std::uint32_t clientType, PloginSdkDelegate* resultReceiver,
              PloginSdkExtensions* extensions = nullptr);
    ~PloginSdk() override;
    PloginSdk(const PloginSdk&) = delete;
    PloginSdk& operator=(const PloginSdk&) = delete;

    // The version text read as a dotted address is (inet_network): "1.0.0.0" is 0x01000000; a
    // text that is no dotted number gives 0xFFFFFFFF.
    [[nodiscard]] static std::uint32_t dottedNumber(const std::string& text);

    void setSdkDispatchQueue(platform::Loop& queue);
    [[nodiscard]] PfloginCustomDataForV2* customDataByTag(std::int64_t tag);
    [[nodiscard]] MemUserAppidSig initMemUserAppidSig() const;
    // Maps a send result: 0 marks the process in flight.
    int returnValue(std::uint8_t sendResult, UserLoginProcess& process);
    [[nodiscard]] UserLoginProcessManager& userLoginProcessManager() { return *m_userLoginProcessManager; }

    // Quick login through another application, asking side. The key pair and the URL opener outlive
    // the core; without them no quick login is asked for or answered.
    void setQuickLoginServices(OpenSSLRSAWrapper* rsaWrapper, platform::UrlOpener* urlOpener);
    // Whether the URLs of the scheme and of the instant-messaging application can be opened.
    [[nodiscard]] bool canQuickLogin(std::string_view scheme) const;
    // Opens the provider (useApp 1: instant-messaging application, 2: chat application) with a request
    // carrying the appids, the own scheme and the own public key. True once the URL was handed over.
    bool quickLogin(std::uint32_t appid, std::uint32_t subAppid, const std::optional<std::string>& scheme,
                    int useApp = 1);
    // The provider's reply: 0 (cancelled, or the signature stored as the remembered password signature
    // of *outUin), the reply's nonzero result, or 17 (missing output, no key pair, no request of ours
    // pending, a type other than 1, or a package that does not read).
    int quickLoginResult(std::string_view url, int* outAction, std::uint64_t* outUin);
    // The parameters after the ";" of a quick-login URL's path, percent-decoded.
    [[nodiscard]] static std::map<std::string, std::string> quickLoginUrlParameters(std::string_view url);
    [[nodiscard]] static std::string URLDecodedString(std::string_view text);
    [[nodiscard]] UserLoginProcess* tmpProcess() const { return m_tmpProcess; }

    // Quick login, providing side: a request URL of an asking application and an account logged in
    // here; the tag of the process taken goes to *tag and its delegate gets the outcome. 0: request 13
    // sent, the outcome follows; 16: an argument missing, a name without uin, or a request URL without
    // appids, scheme or key (no process taken); 6: busy; 5: no remembered password signature that
    // decodes; else the mapped send result. 5 and the send results also report quickLoginFailed and
    // free the process at once.
    int quickLoginStart(const std::optional<std::string>& url, const std::optional<std::string>& account,
                        const std::optional<std::string>& sourceApplication,
                        const std::weak_ptr<PloginCallbackProtocol_v2>& delegate, std::int64_t* tag);
    // Pushing an account to an application that did not ask for it: its reply would be enciphered under
    // a key pair built into every copy, which this library does not have. Always 16; nothing is taken.
    int quickLoginActiveStart(const std::optional<std::string>& account, std::uint32_t selfAppid,
                              std::uint32_t selfSubAppid, std::uint32_t dstAppid, std::uint32_t dstSubAppid,
                              const std::optional<std::string>& dstSourceApplication,
                              const std::optional<std::string>& dstScheme,
                              const std::weak_ptr<PloginCallbackProtocol_v2>& delegate, std::int64_t* tag);
    int quickLoginActiveStart(const std::optional<std::string>& account,
                              const std::optional<std::string>& sourceApplication, std::uint32_t appid,
                              std::uint32_t subAppid, const std::optional<std::string>& scheme,
                              const std::weak_ptr<PloginCallbackProtocol_v2>& delegate, std::int64_t* tag);
    // The user declined: an idle process carries the request's parameters for the cancelled reply.
    // 0, or 16 for a missing argument.
    int quickLoginCancelled(const std::optional<std::string>& url,
                            const std::weak_ptr<PloginCallbackProtocol_v2>& delegate, std::int64_t* tag);

    // Reset: 0 when no process has the tag, else 1; a busy process has its report step closed
    // with 18 and is reset, with no result report.
    int resetLoginProcess(std::int64_t tag = 0);

    // Settings.
    void setLogLevel(int level);
    void setDeviceIMEI(const std::string&) {}
    void setLoginSubAppid(std::uint32_t subAppid);
    void setDelegate(PloginSdkDelegate* delegate);
    void setClientPicInfo(std::uint16_t picType, std::uint8_t capType, std::uint8_t picRetType);
    void setFaceImgType(std::uint8_t type);
    void setLanguage(std::uint32_t localeId);
    bool addSKeyDomain(const std::optional<std::string>& domain);
    void clearSKeyDomainList();
    void setRemortServer(const std::optional<std::string>& host, std::uint16_t port);
    void setPfloginTimeout(std::uint16_t seconds);
    [[nodiscard]] std::optional<std::string> ksidString() const;
    void clearKsid();

    // The library's log, told the account of each password login; none: nothing is told.
    void setErrorLogReport(ErrorLogReport* report) { m_errorLogReport = report; }

    // Accounts and stored data, also for the transfer client.
    [[nodiscard]] bool isNameAccount(std::string_view account) const override;
    [[nodiscard]] std::optional<std::string> sdkNameDictionary(std::string_view name) const override;
    [[nodiscard]] const SigDictionary& sdkSigDictionary() const override {
        return m_platform.sigDictionary();
    }
    [[nodiscard]] std::uint32_t serverTime() const override;
    [[nodiscard]] bool isNeedLoginWithPasswd(std::string_view account, std::uint32_t appid);

    // Password login on the default process, on a free process (its tag written to tag), with
    // extra appids (these open the report step before the call).
    int loginWithPasswd(std::string_view account, std::uint32_t appid, const PloginPassword& passwd,
                        std::uint32_t bitmap, std::uint32_t loginFlag);
    int loginWithPasswd(std::string_view account, std::uint32_t appid, const PloginPassword& passwd,
                        std::uint32_t bitmap, std::uint32_t loginFlag, std::int64_t* tag);
    int loginWithPasswd(std::string_view account, std::uint32_t appid, const PloginPassword& passwd,
                        std::uint32_t bitmap, std::uint32_t otherAppidNum,
                        std::span<const std::uint32_t> otherAppidList, std::uint32_t loginFlag);
    int loginWithPasswd(std::string_view account, std::uint32_t appid, const PloginPassword& passwd,
                        std::uint32_t bitmap, std::uint32_t otherAppidNum,
                        std::span<const std::uint32_t> otherAppidList, std::uint32_t loginFlag,
                        std::int64_t* tag);

    // The password login that ends an SMS-verify login, on the process of the tag (6 when there is
    // none); the forms with extra appids open no report step.
    int loginBySmsVerifyLogin(std::string_view account, std::uint32_t appid, const PloginPassword& passwd,
                              std::uint32_t bitmap, std::uint32_t loginFlag, std::int64_t tag = 0);
    int loginBySmsVerifyLogin(std::string_view account, std::uint32_t appid, const PloginPassword& passwd,
                              std::uint32_t bitmap, std::uint32_t otherAppidNum,
                              std::span<const std::uint32_t> otherAppidList, std::uint32_t loginFlag,
                              std::int64_t tag = 0);

    // Answers to a waiting login.
    int refreshPictureData(std::string_view account, std::int64_t tag = 0);
    int checkPictureAndLogin(std::string_view account, const std::string& picInput, std::int64_t tag = 0);
    int checkWebVerifyAndLogin(std::string_view account, std::span<const std::uint8_t> sig,
                               std::int64_t tag = 0);

    // The SMS code a login waits for: a new SMS or the typed code, on the process of the tag; 6 when
    // that process waits for no answer.
    int refreshSmsCode(std::string_view account, std::uint32_t smsAppId, std::int64_t tag = 0);
    int checkSmsCodeAndLogin(std::string_view account, const std::string& code, std::int64_t tag = 0);
    // SMS-verify login: the phone number's check on the default process, or (with a tag variable) on
    // the default process for -1 and on a fresh one otherwise, whose tag is written back; then a new
    // SMS and the typed code on the process of the tag.
    int checkSmsVerifyLoginAccount(std::string_view phone, std::uint32_t appid);
    int checkSmsVerifyLoginAccount(std::string_view phone, std::uint32_t appid, std::int64_t& tag);
    int refreshSmsVerifyLoginCode(std::string_view account, std::int64_t tag = 0);
    int checkSmsVerifyLoginCode(std::string_view phone, const std::string& code, std::int64_t tag = 0);

    // Signatures for another appid without a password: a stored "TGT" (of byAppid; 0 lets the core
    // choose) or the remembered password signature with the no-picture signature is exchanged for
    // forAppid's. On the default process, or on a free one whose tag goes to tag; the forms with
    // extra appids open the report step first.
    int loginByExchangeSig(std::string_view account, std::uint32_t byAppid, std::uint32_t forAppid,
                           std::uint32_t bitmap, std::int64_t* tag = nullptr, bool freeProcess = false);
    int loginByExchangeSig(std::string_view account, std::uint32_t byAppid, std::uint32_t forAppid,
                           std::uint32_t bitmap, std::uint32_t otherAppidNum,
                           std::span<const std::uint32_t> otherAppidList, std::int64_t* tag = nullptr,
                           bool freeProcess = false);
    // A TGT and a D2 obtained elsewhere, exchanged for appid's signatures.
    int loginByExchangeSig(const MemSig& tgt, const MemSig& d2, std::string_view account, std::uint32_t appid,
                           std::uint32_t bitmap, std::uint32_t otherAppidNum,
                           std::span<const std::uint32_t> otherAppidList, std::int64_t* tag = nullptr,
                           bool freeProcess = false);
    // A jump-login buffer of another application (userSigBuff there): its TGT becomes the account's
    // and is exchanged. 5 when the buffer does not decode or names another user than the account.
    int loginByExchangeSig(std::span<const std::uint8_t> jumpBuffer, std::string_view account,
                           std::uint32_t appid, std::uint32_t bitmap, std::uint32_t otherAppidNum,
                           std::span<const std::uint32_t> otherAppidList, std::int64_t* tag = nullptr,
                           bool freeProcess = false);
    // The account's "TGT" of the appid, enciphered with the device GUID; none without it.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> userSigBuff(std::string_view account,
                                                                       std::uint32_t appid);

    // SecGUID: builds it from the last reply's salt (0x402) and seed (0x403) into 0x401.
    bool negotiateSecGUID(UserLoginProcess& process);

    // Stored data.
    int clearUserLoginData(std::string_view account, std::uint32_t appid);
    int clearUserLoginData(std::string_view account);
    [[nodiscard]] std::optional<PloginUserInfo> getBasicUserInfo(std::string_view account) const override;

    // The last reply of the current process: its code and the code's action type; 0 without one.
    [[nodiscard]] std::uint8_t serverReplyErrorCode() const;
    [[nodiscard]] int serverReplyErrorActionType() const;

    // Process reports.
    void caculateChallenge(UserLoginProcess& process) override;
    void protocolLoginSuccessSig(UserLoginProcess& process) override;
    void protocolNegotiateSecGUID(UserLoginProcess& process) override;
    void protocolLoginFailed(UserLoginProcess& process, int result, const PloginErrInfo& info) override;
    void protocolLoginError(UserLoginProcess& process, int result, const PloginErrInfo& info) override;
    void protocolShowPicture(UserLoginProcess& process) override;
    void protocolInputSmsCode(UserLoginProcess& process, const PloginMbPhoneInfo& phone) override;
    void protocolInputSmsCodeBySmsVerifyLogin(UserLoginProcess& process) override;
    void protocolSmsCodeSuccessBySmsVerifyLogin(UserLoginProcess& process);

private:
    int _loginWithPasswd(UserLoginProcess& process, std::string_view account, std::uint32_t appid,
                         const PloginPassword& passwd, std::uint32_t bitmap, std::uint32_t loginFlag,
                         int from);
    [[nodiscard]] UserLoginProcess* processByTag(std::int64_t tag);
    int _refreshPictureData(UserLoginProcess& process);
    int _checkPictureAndLogin(UserLoginProcess& process, const std::string& picInput);
    int _checkWebVerifyAndLogin(UserLoginProcess& process, std::span<const std::uint8_t> sig);
    int _resetLoginProcess(UserLoginProcess& process);
    int _refreshSmsCode(UserLoginProcess& process, std::uint32_t smsAppId);
    int _checkSmsCodeAndLogin(UserLoginProcess& process, const std::string& code);
    int _checkSmsVerifyLoginAccount(UserLoginProcess& process, const std::string& phone, std::uint32_t appid);
    int _refreshSmsVerifyLoginCode(UserLoginProcess& process, const std::string& account);
    int _checkSmsVerifyLoginCode(UserLoginProcess& process, const std::string& phone,
                                 const std::string& code);
    int _quickLoginStart(UserLoginProcess& process, std::string_view account, std::uint32_t byAppid,
                         std::uint32_t bySubAppid, std::uint32_t forAppid, std::uint32_t forSubAppid,
                         int from);
    // The uin text of an account (trimmed; a name through the name table); none for a name without one.
    [[nodiscard]] std::optional<std::string> quickLoginUinText(std::string_view account);
    // A request URL was handed to a provider and its reply has not been taken yet (in the
    // configuration, so that it survives a restart of the host).
    [[nodiscard]] bool quickLoginPending() const;
    void setQuickLoginPending(bool pending);
    int _loginByExchangeSig(UserLoginProcess& process, std::string_view account, std::uint32_t byAppid,
                            std::uint32_t forAppid, std::uint32_t bitmap, int from);
    int _loginByExchangeSigD2(UserLoginProcess& process, const MemSig& tgt, const MemSig& d2,
                              std::string_view account, std::uint32_t appid, std::uint32_t bitmap, int from);
    UserLoginProcess& pickProcess(std::int64_t* tag, bool freeProcess);
    // Maps the send result and records it as the result of the current report step.
    int sentStep(int sendResult, UserLoginProcess& process);
    void _loginFailed(UserLoginProcess& process, int result, const PloginErrInfo& info);
    void _quickloginFailed(UserLoginProcess& process, int result, const PloginErrInfo& info);
    void _smsVerifyLoginFailed(UserLoginProcess& process, int result, const PloginErrInfo& info);
    void _setLanguage(UserLoginProcess& process);
    void _setSKeyDomain(UserLoginProcess& process);
    void _setLocalDA1(UserLoginProcess& process, std::uint32_t uin);

    // Fills the request's TGTGT and sends the login: the engine's result.
    int sendPasswordLogin(UserLoginProcess& process, MemUserAppidSig& store);
    void prepareAppids(UserLoginProcess& process, std::uint32_t appid, std::uint32_t bitmap);
    MemUserAppidSig& storeFor(const std::string& uinText);
    [[nodiscard]] PloginErrInfo failedRecord(std::uint16_t code) const;

    // Success paths.
    void nameToUinSucceeded(UserLoginProcess& process);
    void quickLoginSucceeded(UserLoginProcess& process);
    void loginSucceeded(UserLoginProcess& process);
    void saveNameToUin(UserLoginProcess& process);
    [[nodiscard]] std::uint32_t replyHeadUin(UserLoginProcess& process);

    PloginProtocolServices m_engine;
    PfloginPlatformData& m_platform;
    PloginSdkExtensions m_noExtensions;
    PloginSdkExtensions* m_extensions;
    std::unique_ptr<UserLoginProcessManager> m_userLoginProcessManager;
    UserLoginProcess* m_tmpProcess = nullptr;
    ErrorLogReport* m_errorLogReport = nullptr;
    OpenSSLRSAWrapper* m_rsaWrapper = nullptr;
    platform::UrlOpener* m_urlOpener = nullptr;
};

}  // namespace login
