#pragma once
// The login library's public interface and the library context behind it.
//
// PloginLibrary holds what every interface object of one process shares: the platform information,
// the run queue (one serial thread on which all library work runs), the core login object with its
// login processes, the ECDH key pair of the process, the daily log files and the login-process
// report, and a callback loop for callers that run no loop of their own. The application takes the
// process's context with shared(); tests build a fresh one each time.
//
// PloginSdk_v2: every public call runs as one block on the run queue and returns its result, so it
// must not be called from the run queue itself. A request entry that returns 0 delivers exactly one
// result later, asynchronously, to the tag's delegate on the loop the request was made from (the
// callback loop when the caller runs none). Delegates are not held: one that is gone by delivery time
// gets nothing. Objects are made with create() and held by shared pointer; the last reference to an
// object or a context must not be dropped on the run queue or the callback loop.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "login/EcdhKey.h"
#include "login/MemSig.h"
#include "login/PfloginPlatformData.h"
#include "login/PloginUserInfo.h"
#include "login/SigQueries.h"
#include "login/client/OpenSSLRSAWrapper.h"
#include "login/client/PloginAccountBoard.h"
#include "login/client/PloginCallbackProtocol_v2.h"
#include "login/client/PloginSdk.h"
#include "login/log/UploadLogFile.h"
#include "login/transfer/PloginTransport.h"
#include "platform/NotificationCenter.h"

namespace platform {
class HttpClient;
class NetworkService;
class NotificationCenter;
class ThreadLoop;
class Loop;
class UrlOpener;
}  // namespace platform

namespace login {

class ErrorLogReport;
class PloginSdk_v2;

// What a library context is made over. The references outlive the context.
struct PloginLibraryServices {
    // The platform information's environment.
    std::function<PfloginEnvironment()> environment;
    platform::NetworkService* network = nullptr;
    platform::HttpClient* http = nullptr;
    // The main loop's notification centre; none: test-server alerts and tips are not posted.
    platform::NotificationCenter* notifications = nullptr;
    // The login server's ECDH public key (a point of secp192k1, compressed or not). Without a usable
    // one no key pair is set up: the fallback pair stands in when there is one, else every login
    // request returns kSdkNotEncoded.
    std::vector<std::uint8_t> serverPublicKey;
    // None by default: the deployment's login server decides which pair it accepts.
    std::optional<EcdhFallbackPair> ecdhFallback;
    // Where the login-process report and the log files are uploaded; no server and no key by default.
    LogUploadSettings logUpload;
    // The transfer service's port on every login server.
    std::uint16_t transferPort = kTransferPort;
    // Where the quick-login advertisement images are fetched from.
    QuickLoginAdSettings quickLoginAd;
    // Opens other applications' URLs for quick login; none: quick login is not offered.
    platform::UrlOpener* urlOpener = nullptr;
    // The host's main loop, where a quick-login provider's reply URL is delivered; none: the callback
    // loop.
    platform::Loop* mainLoop = nullptr;
};

class PloginLibrary {
public:
    // Makes the context: the platform information, the run and callback loops, the log files
    // registered with the library log, and the process's ECDH key pair. The core follows with the
    // first interface object.
    explicit PloginLibrary(PloginLibraryServices services);
    ~PloginLibrary();
    PloginLibrary(const PloginLibrary&) = delete;
    PloginLibrary& operator=(const PloginLibrary&) = delete;

    // The process's context, made with make() on the first call; later calls return it.
    static std::shared_ptr<PloginLibrary> shared(const std::function<PloginLibraryServices()>& make);

    [[nodiscard]] platform::Loop& runQueue();
    [[nodiscard]] platform::Loop& callbackLoop();
    // Run queue only.
    [[nodiscard]] PfloginPlatformData& platformInfo() { return *m_platform; }
    [[nodiscard]] PloginSdk* core() { return m_core.get(); }
    // Whether the ECDH key pair of the process is set up.
    [[nodiscard]] bool hasEcdhKeys() const { return m_ecdhReady; }
    [[nodiscard]] const std::vector<std::uint8_t>& deviceGuid() const { return m_guid; }
    [[nodiscard]] SigQueries& queries() { return *m_queries; }
    [[nodiscard]] const platform::WallClock& wallClock() const { return *m_clock; }
    // Where deliveries bound for the host's main loop go.
    [[nodiscard]] std::shared_ptr<platform::LoopHandle> mainLoopHandle();

private:
    friend class PloginSdk_v2;
    class Reports;

    void setUpEcdh();
    // A fresh pair agreed with the server's key; false when either cannot be had.
    bool setUpFreshEcdhPair();
    // Run queue from here on.
    // Makes the core on first use; its results go to the first interface object alive.
    PloginSdk& coreFor(PloginSdk_v2& object, std::string_view appVersion);
    void release(PloginSdk_v2& object);
    void setLogDelegate(std::shared_ptr<PloginSdkLogDelegate> delegate);
    ProcessReportServices reportServices();

    PloginLibraryServices m_services;
    const platform::WallClock* m_clock = nullptr;
    RandomSource* m_random = nullptr;
    std::unique_ptr<PfloginPlatformData> m_platform;
    std::unique_ptr<SigQueries> m_queries;
    std::vector<std::uint8_t> m_guid;
    bool m_ecdhReady = false;
    std::unique_ptr<platform::ThreadLoop> m_callbackLoop;
    std::unique_ptr<platform::ThreadLoop> m_runQueue;
    std::unique_ptr<UploadLogFile> m_uploadTool;
    // Made and destroyed on the run queue.
    std::shared_ptr<ErrorLogReport> m_errorLog;
    // Its return to the foreground, watched on the thread that made the context (the notification
    // centre's loop): the centre is touched on its own loop only.
    platform::NotificationCenter::Observation m_logForeground;
    std::shared_ptr<PloginSdkLogDelegate> m_logDelegate;
    std::unique_ptr<Reports> m_reports;
    std::unique_ptr<PloginAccountBoard> m_accountBoard;
    // The own key pair of quick login, in the library's private folder.
    std::unique_ptr<OpenSSLRSAWrapper> m_rsaWrapper;
    std::unique_ptr<PloginSdk> m_core;
};

class PloginSdk_v2 final {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Delegate = std::weak_ptr<PloginCallbackProtocol_v2>;

    // initWithBasicInfo_v2: appVersion is the host's version as a dotted number.
    [[nodiscard]] static std::shared_ptr<PloginSdk_v2> create(std::shared_ptr<PloginLibrary> library,
                                                              std::string_view appVersion);
    // The same with the host's log delegate, which receives log lines and closed report steps.
    [[nodiscard]] static std::shared_ptr<PloginSdk_v2> create(
        std::shared_ptr<PloginLibrary> library, std::string_view appVersion,
        std::shared_ptr<PloginSdkLogDelegate> logDelegate);
    // Aborts the request of tag 0 and leaves the shared core to the other objects.
    ~PloginSdk_v2();
    PloginSdk_v2(const PloginSdk_v2&) = delete;
    PloginSdk_v2& operator=(const PloginSdk_v2&) = delete;

    // Delegates. The default delegate serves requests made without one.
    void setLoginDelegate(Delegate delegate);
    void setLoginDelegate(Delegate delegate, std::int64_t tag);

    // Off the run queue.
    [[nodiscard]] PloginSdk* globalPfloginSdk() const;
    [[nodiscard]] Bytes guid() const;
    // The GUID as upper-case hexadecimal.
    [[nodiscard]] std::string guidString() const;
    [[nodiscard]] std::optional<std::string> lastLoginUser() const;
    [[nodiscard]] std::uint32_t dwFailedCount() const;

    // Settings and queries.
    void setLogLevel(int level);
    void setFaceImgType(std::uint16_t type);
    void setPfloginTimeout(std::uint16_t seconds);
    void setRemortServer(const std::optional<std::string>& host, std::uint16_t port);
    void setLanguage(int language);
    void setLoginSubAppid(std::uint32_t subAppid);
    void setCanWebVerify(bool can);
    bool addSKeyDomain(const std::optional<std::string>& domain);
    void clearSKeyDomainList();
    [[nodiscard]] std::uint8_t serverReplyErrorCode();
    [[nodiscard]] int serverReplyErrorActionType();
    [[nodiscard]] bool isNameAccount(std::string_view account);
    [[nodiscard]] std::uint32_t serverTime();
    [[nodiscard]] std::vector<std::string> loginUserHistory();
    [[nodiscard]] std::optional<Bytes> ksid();
    [[nodiscard]] bool hasPasswordSig_v2(std::string_view account);
    void clearPasswordSig_v2(std::string_view account);
    // True when the caller must ask for a password.
    [[nodiscard]] bool isNeedLoginWithPasswd_v2(const std::optional<std::string>& account,
                                                std::uint32_t appid);
    [[nodiscard]] bool checkLocalSigValid_v2(std::string_view account, std::uint32_t appid,
                                             std::uint32_t sigType);
    [[nodiscard]] std::vector<MemSig> getMemUserSig_v2(std::string_view account, std::uint32_t appid,
                                                       std::uint32_t sigBitmap);
    [[nodiscard]] std::vector<MemSig> getMemUserSig_v2(std::string_view account, std::uint32_t appid,
                                                       std::uint32_t sigBitmap, std::uint32_t otherAppidNum,
                                                       std::span<const std::uint32_t> otherAppidList);
    [[nodiscard]] std::vector<MemSig> getMemOpenSig_v2(std::string_view account, std::uint32_t appidNum,
                                                       std::span<const std::uint32_t> appidList);
    [[nodiscard]] std::vector<MemSig> getMemSKeySig_v2(std::string_view account,
                                                       std::span<const std::string> domainList);
    [[nodiscard]] std::optional<PloginUserInfo> getBasicUserInfo_v2(std::string_view account);
    bool switchUser_v2(std::string_view account);

    // Password login. pwd: text for flag 1, bytes (or none) for the others; flag 7 logs in with the
    // remembered password signature. 0 under way, 6 busy (untagged forms), 22 no account, 16 a
    // password of the wrong form, 4 no ECDH keys, else the core's code.
    int getUserSigAndBasicInfoByLogin_v2(const std::optional<std::string>& account, std::uint32_t appid,
                                         std::uint32_t sigBitmap, std::uint32_t otherAppidNum,
                                         std::span<const std::uint32_t> otherAppidList,
                                         const PloginPassword& pwd, int loginFlag, Delegate delegate);
    int getUserSigAndBasicInfoByLogin_v2(const std::optional<std::string>& account, std::uint32_t appid,
                                         std::uint32_t sigBitmap, const PloginPassword& pwd, int loginFlag,
                                         Delegate delegate);
    // Tagged: the request runs on a free process, whose tag is written to tag on 0.
    int getUserSigAndBasicInfoByLogin_v2(const std::optional<std::string>& account, std::uint32_t appid,
                                         std::uint32_t sigBitmap, std::uint32_t otherAppidNum,
                                         std::span<const std::uint32_t> otherAppidList,
                                         const PloginPassword& pwd, int loginFlag, Delegate delegate,
                                         std::int64_t* tag);
    int getUserSigAndBasicInfoByLogin_v2(const std::optional<std::string>& account, std::uint32_t appid,
                                         std::uint32_t sigBitmap, const PloginPassword& pwd, int loginFlag,
                                         Delegate delegate, std::int64_t* tag);
    // A new password for the request recorded on tag 0.
    int loginWithPasswd_v2(std::string_view account, const PloginPassword& pwd, int loginFlag,
                           Delegate delegate);
    int refreshPictureData_v2(Delegate delegate, std::int64_t tag = 0);
    int checkPictureAndLogin_v2(const std::string& code, Delegate delegate, std::int64_t tag = 0);
    // The signature a verification web page gave, sent like a picture code for the login the tag
    // waits on: 6 when none waits; the busy flag is neither tested nor changed.
    int checkWebVerifyAndLogin_v2(std::span<const std::uint8_t> sig, Delegate delegate, std::int64_t tag = 0);
    // The account's password-set flag: set unless 0 is stored for it.
    [[nodiscard]] bool IsUserSetPasswd(std::string_view account);
    void SetUserHasPasswd(std::string_view account);
    void SetUserPasswdTest(std::string_view account, std::uint32_t flag);

    // The SMS code a login of the tag waits for: a new SMS, or the typed code. 6 when no login of the
    // tag waits; the busy flag is neither tested nor changed.
    int refreshSmsCode_v2(std::uint32_t smsAppId, Delegate delegate, std::int64_t tag = 0);
    int checkSmsCodeAndLogin_v2(const std::string& code, Delegate delegate, std::int64_t tag = 0);
    // SMS-verify login. The account check on tag 0 (6 when busy); the tagged form needs the tag
    // variable: -1 asks for tag 0, any other value for a fresh tag, written back on 0.
    int checkSmsVerifyLoginAccount_v2(std::string_view phone, std::uint32_t appid, Delegate delegate);
    int checkSmsVerifyLoginAccount_v2(std::string_view phone, std::uint32_t appid, Delegate delegate,
                                      std::int64_t* tag);
    int refreshSmsVerifyLoginCode_v2(Delegate delegate, std::int64_t tag = 0);
    int checkSmsVerifyLoginCode_v2(const std::string& code, Delegate delegate, std::int64_t tag = 0);
    // The finishing password login (flag 32) with the digest made by the accepted code check; 6 before
    // any code check. The tag is free again once the code was accepted.
    int getUserSigAndBasicInfoBySmsVerifyLoginReg_v2(std::string_view account, std::uint32_t appid,
                                                     std::uint32_t sigBitmap, std::uint32_t otherAppidNum,
                                                     std::span<const std::uint32_t> otherAppidList,
                                                     Delegate delegate);
    int getUserSigAndBasicInfoBySmsVerifyLoginReg_v2(std::string_view account, std::uint32_t appid,
                                                     std::uint32_t sigBitmap, std::uint32_t otherAppidNum,
                                                     std::span<const std::uint32_t> otherAppidList,
                                                     Delegate delegate, std::int64_t* tag);
    int getUserSigAndBasicInfoBySmsVerifyLoginReg_v2(std::string_view account, std::uint32_t appid,
                                                     std::uint32_t sigBitmap, Delegate delegate);
    int getUserSigAndBasicInfoBySmsVerifyLoginReg_v2(std::string_view account, std::uint32_t appid,
                                                     std::uint32_t sigBitmap, Delegate delegate,
                                                     std::int64_t* tag);

    // Signatures for another appid without a password (exchange of a stored TGT, or of the remembered
    // password signature with the no-picture signature). Untagged: 6 while tag 0 is busy; 22 without
    // an account.
    int getUserSigAndBasicInfoByExchage_v2(const std::optional<std::string>& account, std::uint32_t byAppid,
                                           std::uint32_t forAppid, std::uint32_t sigBitmap,
                                           std::uint32_t otherAppidNum,
                                           std::span<const std::uint32_t> otherAppidList, Delegate delegate);
    int getUserSigAndBasicInfoByExchage_v2(const std::optional<std::string>& account, std::uint32_t byAppid,
                                           std::uint32_t forAppid, std::uint32_t sigBitmap,
                                           std::uint32_t otherAppidNum,
                                           std::span<const std::uint32_t> otherAppidList, Delegate delegate,
                                           std::int64_t* tag);
    int getUserSigAndBasicInfoByExchage_v2(const std::optional<std::string>& account, std::uint32_t appid,
                                           std::uint32_t sigBitmap, Delegate delegate);
    int getUserSigAndBasicInfoByExchage_v2(const std::optional<std::string>& account, std::uint32_t appid,
                                           std::uint32_t sigBitmap, Delegate delegate, std::int64_t* tag);
    // The open-platform signature: an exchange for appid 0x2A9E5427 with openid as sub-appid.
    int getOpenSig_v2(const std::optional<std::string>& account, std::uint32_t byAppid, std::uint32_t openid,
                      std::uint32_t sigBitmap, Delegate delegate, std::int64_t* tag = nullptr);
    // A TGT and a D2 obtained elsewhere.
    int getUserSigAndBasicInfoBySVF_v2(const MemSig& tgt, const MemSig& d2,
                                       const std::optional<std::string>& account, std::uint32_t appid,
                                       std::uint32_t sigBitmap, std::uint32_t otherAppidNum,
                                       std::span<const std::uint32_t> otherAppidList, Delegate delegate,
                                       std::int64_t* tag = nullptr);
    // Another application's jump-login buffer for the account (5 when it does not decode or is
    // another user's), and this device's buffer of the account's TGT for the appid.
    int getUserSigAndBasicInfoByJump_v2(std::span<const std::uint8_t> buffer,
                                        const std::optional<std::string>& account, std::uint32_t appid,
                                        std::uint32_t sigBitmap, std::uint32_t otherAppidNum,
                                        std::span<const std::uint32_t> otherAppidList, Delegate delegate);
    [[nodiscard]] std::optional<Bytes> getJumpLoginBuff_v2(std::string_view account, std::uint32_t appid);

    // False when no process has the tag. A waiting request is dropped without a result.
    bool resetLoginProcess_v2(std::int64_t tag = 0);
    bool clearUserLoginData_v2(std::string_view account);

    // Quick login through another application, asking side (see PloginSdk).
    [[nodiscard]] bool canQuickLogin_v2(std::string_view scheme);
    bool quickLogin_v2(std::uint32_t appid, std::uint32_t subAppid, const std::optional<std::string>& scheme,
                       int useApp = 1);
    int quickLoginResult_v2(std::string_view url, int* outAction, std::uint64_t* outUin);
    // Providing side (see PloginSdk). The tag handed out is written to tag when one is given; the
    // tag's delegate then gets quickLoginEnd_v2 with the reply URL (which the host opens itself) on the
    // main loop, or quickLoginFailed_v2 on the caller's loop. A start refused after a process was taken
    // (5, a send result) also reports quickLoginFailed_v2, on the callback loop, and leaves the tag idle.
    int quickLoginStart_v2(const std::optional<std::string>& url, const std::optional<std::string>& account,
                           const std::optional<std::string>& sourceApplication, Delegate delegate,
                           std::int64_t* tag);
    int quickLoginActiveStart_v2(const std::optional<std::string>& account, std::uint32_t selfAppid,
                                 std::uint32_t selfSubAppid, std::uint32_t dstAppid,
                                 std::uint32_t dstSubAppid,
                                 const std::optional<std::string>& dstSourceApplication,
                                 const std::optional<std::string>& dstScheme, Delegate delegate,
                                 std::int64_t* tag);
    // The user declined: the cancelled reply URL goes to the delegate as quickLoginEnd_v2.
    int quickLoginCancelled_v2(const std::optional<std::string>& url, Delegate delegate, std::int64_t* tag);

    // The account list shared with the maker's other applications: its records (nothing without a
    // list), and an account taken off it (0 or a kBoard code).
    [[nodiscard]] std::optional<std::vector<PloginUserInfo>> readUserListFromPasteboard_v2();
    int deleteUserFromPasteboard_v2(const std::optional<std::string>& account);
    // Quick-login helpers on the caller's thread: the advertisement addresses of the host with that
    // bundle identifier, and a partner application's quick-login information read into user.
    [[nodiscard]] std::map<std::string, std::string> getQuickLoginAdUrl(std::string_view account,
                                                                        std::string_view bundleId) const;
    [[nodiscard]] int getQuickLoginBuffInfo_v2(std::string_view base64, PloginUserInfo& user) const;

    // The core's reports, on the run queue.
    void loginSuccessSig(const std::vector<MemSig>& sigs, const PloginUserInfo& baseInfo, std::int64_t tag);
    void loginFailed(int result, const PloginErrInfo& info, std::int64_t tag);
    void showPicture(const std::optional<Bytes>& picData, const PloginWordings& wording, std::int64_t tag);
    void showWebVerify(const std::string& url, std::int64_t tag);
    void inputSmsCode(const PloginMbPhoneInfo& phone, std::int64_t tag);
    void inputSmsCodeError(const PloginErrInfo& info, std::int64_t tag);
    void inputSmsCodeBySmsVerifyLogin(std::uint16_t msgCnt, std::uint16_t timeout,
                                      const std::optional<std::string>& msg, std::int64_t tag);
    void inputSmsCodeErrorBySmsVerifyLogin(const PloginErrInfo& info, std::int64_t tag);
    void SmsCodeSuccessBySmsVerifyLogin(std::int64_t tag);
    void SmsVerifyLoginFailed(int result, const PloginErrInfo& info, std::int64_t tag);
    // The provider's request succeeded: the package, enciphered under the asking side's key, goes back
    // in the reply URL.
    void quickLoginSuccess(std::uint64_t uin, std::uint32_t appid, const std::optional<Bytes>& data,
                           std::int64_t tag);
    void quickLoginFailed(int result, const PloginErrInfo& info, std::int64_t tag);

private:
    explicit PloginSdk_v2(std::shared_ptr<PloginLibrary> library);
    void start(std::string_view appVersion);

    // Runs the block on the run queue and waits; false when the queue has stopped.
    bool sync(const std::function<void()>& block);
    // The caller's loop, taken on the caller's thread; none for a caller without one (and for the run
    // queue itself), whose results go to the callback loop.
    [[nodiscard]] std::shared_ptr<platform::LoopHandle> callerLoop() const;
    void applyDelegate(PfloginCustomDataForV2& data, const Delegate& delegate);
    // An answer to a waiting login of the tag: caller's loop and delegate recorded, then the core's
    // entry with the tag's account. 6 when no process has the tag.
    int answerStep(std::int64_t tag, const Delegate& delegate,
                   const std::function<int(const std::string& account)>& step);
    // A request of the calling model: busy test of tag 0 (untagged), the account check, the core's
    // call (given the trimmed account, the kept extra appids and where a tagged call writes its tag),
    // then the busy flag, the failure count and the request data of the tag that runs it.
    // The argument check answers 0 or the code to return, before anything is recorded or counted.
    using ArgumentCheck = std::function<int(const std::string& account)>;
    using CoreRequest = std::function<int(const std::string& account, std::span<const std::uint32_t> others,
                                          std::int64_t* newTag)>;
    int startRequest(const std::optional<std::string>& account, std::uint32_t appid, std::uint32_t sigBitmap,
                     std::uint32_t otherAppidNum, std::span<const std::uint32_t> otherAppidList,
                     const Delegate& delegate, std::int64_t* tag, bool tagged, const ArgumentCheck& check,
                     const CoreRequest& core);
    int smsVerifyFinish(std::string_view account, std::uint32_t appid, std::uint32_t sigBitmap,
                        std::uint32_t otherAppidNum, std::span<const std::uint32_t> otherAppidList,
                        const Delegate& delegate, std::int64_t* tag, bool tagged);
    void recordRequest(PfloginCustomDataForV2& data, const std::shared_ptr<platform::LoopHandle>& from,
                       const std::string& account, std::uint32_t appid, std::uint32_t bitmap,
                       std::uint32_t otherNum, std::span<const std::uint32_t> otherList,
                       const Delegate& delegate);
    // Hands one call to the tag's delegate on the tag's loop; it reads the delegate when it runs.
    void submit(const PfloginCustomDataForV2& data,
                std::function<void(PloginCallbackProtocol_v2&, PloginSdk_v2&)> call);
    void submitTo(const std::shared_ptr<platform::LoopHandle>& to, const PfloginCustomDataForV2& data,
                  std::function<void(PloginCallbackProtocol_v2&, PloginSdk_v2&)> call);
    // A provider's start: the core's call with a tag output of its own, then the tag's bookkeeping.
    int quickLoginProvide(std::int64_t* tag, bool cancelled,
                          const std::function<int(std::int64_t* coreTag)>& core);
    // The reply URL to the tag's delegate on the main loop, when it answers quickLoginEnd_v2.
    void deliverQuickLoginEnd(const PfloginCustomDataForV2& data, const std::string& url, std::int64_t tag);
    int passwordLogin(const std::optional<std::string>& account, std::uint32_t appid, std::uint32_t sigBitmap,
                      std::uint32_t otherAppidNum, std::span<const std::uint32_t> otherAppidList,
                      const PloginPassword& pwd, int loginFlag, const Delegate& delegate, std::int64_t* tag,
                      bool tagged);

    // What a queued delivery reaches its sender through. A delivery holds no reference to the object:
    // the owner's last reference ends the object and its context at once, on the owner's thread. The
    // destructor waits for a delivery that is running on another thread, and one that runs later finds
    // no sender. Recursive: a delegate may drop its last reference from inside the call.
    struct DeliveryGate {
        std::recursive_mutex mutex;
        PloginSdk_v2* sender = nullptr;  // guarded by mutex
    };

    std::shared_ptr<PloginLibrary> m_library;
    std::shared_ptr<DeliveryGate> m_gate = std::make_shared<DeliveryGate>();
    // Run queue only.
    PloginSdk* m_core = nullptr;
    Delegate m_defaultDeleaget;
    std::atomic<std::uint32_t> m_dwFailedCount{0};
};

}  // namespace login
