/*
 * Owns what the login interface objects share: one PloginSdk core, its platform data, the ECDH
 * keys, the logs and two thread loops. The constructor builds the services and sets up the keys;
 * coreFor adds the receiver list, the account board and the core on first use. The core reports to
 * Reports, which passes a result on to the interface object registered earliest. shared hands out
 * one library for the whole process. The parts hold raw pointers and references to one another, so
 * the order in which they are made and destroyed matters.
 */
#include <algorithm>
#include <mutex>

#include "login/EcdhKey.h"
#include "login/client/PloginSdk_v2.h"
#include "login/log/ErrorLogReport.h"
#include "login/log/PloginLog.h"
#include "login/log/ProcessLogReport.h"
#include "login/transfer/PloginTranSdk.h"
#include "platform/Http.h"
#include "platform/Lifecycle.h"
#include "platform/Log.h"
#include "platform/NetworkService.h"
#include "platform/ThreadLoop.h"

namespace login {

// The core's result receiver: the first interface object alive. Run queue only.
class PloginLibrary::Reports final : public PloginSdkDelegate {
public:
    // The pointer is borrowed, so release must take the object out before it dies. An object added
    // twice has two entries, and remove erases both.
    void add(PloginSdk_v2& sdk) { m_objects.push_back(&sdk); }
    void remove(PloginSdk_v2& sdk) { std::erase(m_objects, &sdk); }

    // The password signature stops here: interface objects get the signatures, the user
    // information and the tag. With no object registered, this result, like the others below, is
    // dropped.
    void loginSuccessSig(const std::vector<MemSig>& sigs, const PloginUserInfo& baseInfo,
                         const std::optional<std::vector<std::uint8_t>>& /*passwdSig*/,
                         std::int64_t tag) override {
        if (auto* to = target()) {
            to->loginSuccessSig(sigs, baseInfo, tag);
        }
    }
    void loginFailed(int result, const PloginErrInfo& info, std::int64_t tag) override {
        if (auto* to = target()) {
            to->loginFailed(result, info, tag);
        }
    }
    void showPicture(const std::optional<std::vector<std::uint8_t>>& picData, const PloginWordings& wording,
                     std::int64_t tag) override {
        if (auto* to = target()) {
            to->showPicture(picData, wording, tag);
        }
    }
    void showWebVerify(const std::string& url, std::int64_t tag) override {
        if (auto* to = target()) {
            to->showWebVerify(url, tag);
        }
    }
    void inputSmsCode(const PloginMbPhoneInfo& phone, std::int64_t tag) override {
        if (auto* to = target()) {
            to->inputSmsCode(phone, tag);
        }
    }
    void inputSmsCodeError(const PloginErrInfo& info, std::int64_t tag) override {
        if (auto* to = target()) {
            to->inputSmsCodeError(info, tag);
        }
    }
    void inputSmsCodeBySmsVerifyLogin(std::uint16_t msgCnt, std::uint16_t timeout,
                                      const std::optional<std::string>& msg, std::int64_t tag) override {
        if (auto* to = target()) {
            to->inputSmsCodeBySmsVerifyLogin(msgCnt, timeout, msg, tag);
        }
    }
    void inputSmsCodeErrorBySmsVerifyLogin(const PloginErrInfo& info, std::int64_t tag) override {
        if (auto* to = target()) {
            to->inputSmsCodeErrorBySmsVerifyLogin(info, tag);
        }
    }
    void SmsCodeSuccessBySmsVerifyLogin(std::int64_t tag) override {
        if (auto* to = target()) {
            to->SmsCodeSuccessBySmsVerifyLogin(tag);
        }
    }
    void SmsVerifyLoginFailed(int result, const PloginErrInfo& info, std::int64_t tag) override {
        if (auto* to = target()) {
            to->SmsVerifyLoginFailed(result, info, tag);
        }
    }
    void quickLoginSuccess(std::uint32_t uin, std::uint32_t appid,
                           const std::optional<std::vector<std::uint8_t>>& data, std::int64_t tag) override {
        if (auto* to = target()) {
            to->quickLoginSuccess(uin, appid, data, tag);
        }
    }
    void quickLoginFailed(int result, const PloginErrInfo& info, std::int64_t tag) override {
        if (auto* to = target()) {
            to->quickLoginFailed(result, info, tag);
        }
    }

private:
    // When the front object leaves, the next one takes over, also for logins already under way:
    // with A and B added in that order, results go to A until A is removed, then to B.
    PloginSdk_v2* target() const { return m_objects.empty() ? nullptr : m_objects.front(); }

    std::vector<PloginSdk_v2*> m_objects;
};

PloginLibrary::PloginLibrary(PloginLibraryServices services) : m_services(std::move(services)) {
    // env is moved into m_platform further down, so the clock, the random source and both folder
    // paths have to be read from it before that.
    PfloginEnvironment env = m_services.environment();
    m_clock = env.clock;
    m_random = env.random != nullptr ? env.random : &secureRandomSource();
    const std::filesystem::path logFolder = env.root.caches() / kLogFolderName;
    m_rsaWrapper = std::make_unique<OpenSSLRSAWrapper>(env.root.library() / "PfloginConf");
    m_platform = std::make_unique<PfloginPlatformData>(std::move(env));
    m_guid = m_platform->guid();
    m_queries = std::make_unique<SigQueries>(*m_platform, *m_clock);
    m_callbackLoop = std::make_unique<platform::ThreadLoop>("pflogin_callback");
    m_runQueue = std::make_unique<platform::ThreadLoop>("pflogin_run_queue");
    m_uploadTool =
        std::make_unique<UploadLogFile>(*m_services.http, *m_runQueue, m_services.logUpload, *m_random);
    if (m_services.logUpload.serverUrl.empty()) {
        platform::log(platform::LogLevel::info, "login", "log upload is off: no log server is set");
    } else if (!m_services.logUpload.packageKey) {
        // Packages without an ST signature (the daily logs, the report of a failed login) need it.
        platform::log(platform::LogLevel::info, "login", "log upload is off: no log package key is set");
    }
    (void)m_runQueue->postAndWait([&] {
        // The report is made on the run queue, the same queue on which the destructor lets go of
        // it. postAndWait blocks until the lambda is done, so capturing the local logFolder by
        // reference is sound.
        m_errorLog = std::make_shared<ErrorLogReport>(
            ErrorLogServices{*m_runQueue, logFolder, *m_clock, m_uploadTool.get(), nullptr});
    });
    if (m_services.notifications != nullptr) {
        // The observer holds a weak pointer, so it does not keep the error log alive; a
        // notification that comes after the log is gone finds nothing to lock and does nothing.
        m_logForeground = m_services.notifications->observe(
            platform::kApplicationWillEnterForeground,
            [log = std::weak_ptr<ErrorLogReport>(m_errorLog)](const platform::Notification&) {
                if (auto report = log.lock()) {
                    report->onForeground();
                }
            });
    }
    PloginLog::shared().setFileSink(m_errorLog);
    // The platform setting can switch file logging off, but this code does not switch it on: with
    // the setting on, PloginLog keeps the state it had.
    if (!m_platform->fileLogEnabled()) {
        PloginLog::shared().setFileLogEnabled(false);
    }
    // Comes after m_platform is built, because the shared key and the public key are written into
    // it.
    setUpEcdh();
}

PloginLibrary::~PloginLibrary() {
    // The sources of new log work are cut first: the foreground observer, then the file sink. Only
    // after that is the error log itself let go.
    m_logForeground.reset();
    PloginLog::shared().setFileSink(nullptr);
    // PloginLog is shared by the process, so its delegate is cleared only if this library has one
    // of its own set.
    if (m_logDelegate) {
        PloginLog::shared().setLogDelegate(nullptr);
    }
    (void)m_runQueue->postAndWait([&] {
        // The core goes before m_reports and m_errorLog because it was given raw pointers to both.
        // This happens on the run queue, and the wait makes sure it is over before the loops are
        // stopped.
        m_core.reset();
        m_reports.reset();
        m_errorLog.reset();
    });
    m_runQueue->stop();
    m_callbackLoop->stop();
    // The upload tool outlives the error log, which was handed a raw pointer to it, and is dropped
    // once both loops have been stopped.
    m_uploadTool.reset();
}

std::shared_ptr<PloginLibrary> PloginLibrary::shared(const std::function<PloginLibraryServices()>& make) {
    static std::mutex mutex;
    static std::shared_ptr<PloginLibrary> library;
    // The lock is held while make runs, so make must not call shared itself: the mutex is not
    // recursive and the thread would block. Only the call that finds no library uses its make;
    // later callers get the existing library whatever they pass. If make throws, nothing is stored
    // and the next call tries again.
    std::lock_guard lock(mutex);
    if (!library) {
        library = std::make_shared<PloginLibrary>(make());
    }
    return library;
}

platform::Loop& PloginLibrary::runQueue() {
    return *m_runQueue;
}

platform::Loop& PloginLibrary::callbackLoop() {
    return *m_callbackLoop;
}

std::shared_ptr<platform::LoopHandle> PloginLibrary::mainLoopHandle() {
    // Without a main loop in the settings, the callback loop takes its place.
    return m_services.mainLoop != nullptr ? m_services.mainLoop->handle() : m_callbackLoop->handle();
}

void PloginLibrary::setUpEcdh() {
    if (setUpFreshEcdhPair()) {
        return;
    }
    // A pair the set-up could not make never fails the library: the fallback pair stands in when
    // the settings give one.
    if (const auto& fallback = m_services.ecdhFallback) {
        PLOGIN_LOG(0, "ECDH: the fallback pair stands in.");
        platform::log(platform::LogLevel::warn, "login",
                      "ECDH set-up failed: the fallback key pair of the settings is used");
        m_platform->setECDHShareKey(fallback->shareKey, fallback->publicKey);
        m_platform->enableECDH();
        m_ecdhReady = true;
        return;
    }
    platform::log(platform::LogLevel::warn, "login",
                  "ECDH set-up failed and no fallback key pair is set: no login can be sent");
}

bool PloginLibrary::setUpFreshEcdhPair() {
    // Makes a new key pair and derives the shared key from it and the server's public key. The
    // platform gets the shared key together with the public key of the same pair, and only when
    // both steps worked; a failure leaves it untouched for the fallback in setUpEcdh.
    auto pair = EcdhKeyPair::generate();
    if (!pair) {
        PLOGIN_LOG(0, "ECDH: key generation failed.");
        return false;
    }
    const auto shareKey = pair->shareKey(m_services.serverPublicKey);
    if (!shareKey) {
        PLOGIN_LOG(0, "ECDH: Gene ShareKey failed, server key of %zu bytes.",
                   m_services.serverPublicKey.size());
        return false;
    }
    m_platform->setECDHShareKey(*shareKey, pair->publicKey());
    m_platform->enableECDH();
    m_ecdhReady = true;
    return true;
}

void PloginLibrary::setLogDelegate(std::shared_ptr<PloginSdkLogDelegate> delegate) {
    // Stored first, because reportServices reads m_logDelegate. If there is no core yet, coreFor
    // passes the delegate on when it builds one.
    m_logDelegate = std::move(delegate);
    PloginLog::shared().setLogDelegate(m_logDelegate);
    if (m_core) {
        m_core->userLoginProcessManager().setReportServices(reportServices());
    }
}

ProcessReportServices PloginLibrary::reportServices() {
    ProcessReportServices services;
    services.logDelegate = m_logDelegate.get();
    // The store is built when makeStore is called, not here. The lambda dereferences m_core then,
    // so it must run only while this library and its core exist.
    services.makeStore = [this]() -> std::unique_ptr<ProcessReportStore> {
        PloginSdk& core = *m_core;
        PloginTranClientFactory transfer = [this, &core](PloginTranCallbackProtocol& delegate) {
            return std::make_unique<PloginTranSdk>(
                PloginTransportServices{*m_runQueue, LoginNetwork{*m_services.network, *m_services.http},
                                        *m_platform, *m_random, m_services.transferPort},
                core, &delegate);
        };
        return std::make_unique<ProcessLogReport>(ProcessLogReportServices{
            *m_runQueue, m_platform->dataSafeFilePathWithName(kProcessReportStoreName),
            ProcessReportHead::fromPlatform(*m_platform), core, std::move(transfer), *m_services.http,
            m_services.logUpload, *m_clock});
    };
    return services;
}

PloginSdk& PloginLibrary::coreFor(PloginSdk_v2& object, std::string_view appVersion) {
    if (!m_reports) {
        m_reports = std::make_unique<Reports>();
    }
    // Each call registers the object, whether or not the core is new; calling twice for one object
    // adds it twice.
    m_reports->add(object);
    if (!m_accountBoard) {
        m_accountBoard = std::make_unique<PloginAccountBoard>(*m_platform);
    }
    // The core is built once, with the version text of the first caller; a later appVersion has no
    // effect. m_reports and m_accountBoard must exist by now, since the core gets raw pointers to
    // them.
    if (!m_core) {
        PloginProtocolServices engine{*m_runQueue,      LoginNetwork{*m_services.network, *m_services.http},
                                      *m_platform,      m_platform->wording(),
                                      *m_random,        *m_clock,
                                      m_errorLog.get(), m_services.notifications};
        m_core = std::make_unique<PloginSdk>(engine, *m_platform, appVersion, 1, m_reports.get(),
                                             m_accountBoard.get());
        m_core->setErrorLogReport(m_errorLog.get());
        m_core->userLoginProcessManager().setReportServices(reportServices());
    }
    m_core->setSdkDispatchQueue(*m_runQueue);
    m_core->setQuickLoginServices(m_rsaWrapper.get(), m_services.urlOpener);
    return *m_core;
}

void PloginLibrary::release(PloginSdk_v2& object) {
    if (m_reports) {
        // Only the receiver entry goes; the core stays for other objects and for later ones.
        m_reports->remove(object);
    }
}

}  // namespace login
