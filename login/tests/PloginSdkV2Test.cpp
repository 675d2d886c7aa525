#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "login/Base64.h"
#include "login/EcdhKey.h"
#include "login/client/PloginSdk_v2.h"
#include "login/log/ErrorLogReport.h"
#include "login/log/PloginLog.h"
#include "peers/LoginPeer.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Lifecycle.h"
#include "platform/ManualLoop.h"
#include "platform/NetworkService.h"
#include "platform/ThreadLoop.h"
#include "platform/UrlOpener.h"
#include "support/NetFixtures.h"
#include "support/PlatformRig.h"
#include "testsupport/Hex.h"
#include "testsupport/LogCapture.h"

namespace login {
// Its own namespace: these helpers share names with the core object's tests.
namespace v2test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peers::LoginPeer;
using testsupport::fromHex;
using A = PloginCallbackProtocol_v2::Answers;

constexpr std::uint32_t kAppid = 0x1000B01;
constexpr std::uint32_t kBitmap = 0x2000;
const Bytes kServerPrivate = fromHex("1111111111111111111111111111111111111111111111AA");

// Records each call it receives as a line, with the loop it ran on.
class RecordingDelegate final : public PloginCallbackProtocol_v2 {
public:
    explicit RecordingDelegate(std::uint32_t methods) : m_methods(methods) {}

    std::uint32_t answers() const override { return m_methods; }

    std::vector<std::string> events;
    std::vector<platform::Loop*> loops;
    std::vector<MemSig> sigs;
    PloginUserInfo user;
    PloginErrInfo error;
    std::function<void(PloginSdk_v2&)> onEvent;

    void note(PloginSdk_v2& sender, std::string line) {
        events.push_back(std::move(line));
        loops.push_back(platform::currentLoop());
        if (onEvent) {
            onEvent(sender);
        }
    }

    void showPicture_v2(PloginSdk_v2& s, const OptionalBytes&) override { note(s, "picture"); }
    void showPicture_v2(PloginSdk_v2& s, const OptionalBytes&, const PloginWordings&) override {
        note(s, "picture+wording");
    }
    void showPicture_v2(PloginSdk_v2& s, const OptionalBytes&, const PloginWordings&,
                        std::int64_t tag) override {
        note(s, "picture tag " + std::to_string(tag));
    }
    void loginSuccessSig_v2(PloginSdk_v2& s, const std::vector<MemSig>& got,
                            const PloginUserInfo& info) override {
        sigs = got;
        user = info;
        note(s, "success");
    }
    void loginSuccessSig_v2(PloginSdk_v2& s, const std::vector<MemSig>& got, const PloginUserInfo& info,
                            std::int64_t tag) override {
        sigs = got;
        user = info;
        note(s, "success tag " + std::to_string(tag));
    }
    void loginFailed_v2(PloginSdk_v2& s, int result, const PloginErrInfo& info) override {
        error = info;
        note(s, "failed " + std::to_string(result));
    }
    void loginFailed_v2(PloginSdk_v2& s, int result, const PloginErrInfo& info, std::int64_t tag) override {
        error = info;
        note(s, "failed " + std::to_string(result) + " tag " + std::to_string(tag));
    }
    void SmsVerifyLoginFailed_v2(PloginSdk_v2& s, int result, const PloginErrInfo&) override {
        note(s, "sms failed " + std::to_string(result));
    }
    void SmsVerifyLoginFailed_v2(PloginSdk_v2& s, int result, const PloginErrInfo&,
                                 std::int64_t tag) override {
        note(s, "sms failed " + std::to_string(result) + " tag " + std::to_string(tag));
    }

    void showWebVerify(PloginSdk_v2& s, const std::string& url, std::int64_t tag) override {
        note(s, "web " + url + " tag " + std::to_string(tag));
    }
    void inputSmsCode_v2(PloginSdk_v2& s, const PloginMbPhoneInfo&, std::int64_t tag) override {
        note(s, "sms code tag " + std::to_string(tag));
    }
    void inputSmsCodeBySmsVerifyLogin_V2(PloginSdk_v2& s, std::uint16_t, std::uint16_t,
                                         const std::optional<std::string>&, std::int64_t tag) override {
        note(s, "sms input tag " + std::to_string(tag));
    }
    void SmsCodeSuccessBySmsVerifyLogin_V2(PloginSdk_v2& s, std::int64_t tag) override {
        note(s, "sms ok tag " + std::to_string(tag));
    }

private:
    std::uint32_t m_methods;
};

class RecordingLog final : public PloginSdkLogDelegate {
public:
    void log(std::string_view, std::string_view, int, std::string_view msg) override {
        std::lock_guard lock(mutex);
        lines.emplace_back(msg);
    }
    void loginInfo(const ProcessReportStep& step) override {
        std::lock_guard lock(mutex);
        steps.push_back(step.values.count("type") != 0 ? step.values.at("type") : "?");
    }
    bool saw(const std::string& text) {
        std::lock_guard lock(mutex);
        for (const auto& line : lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::size_t stepCount() {
        std::lock_guard lock(mutex);
        return steps.size();
    }

    std::mutex mutex;
    std::vector<std::string> lines;  // guarded by mutex
    std::vector<std::string> steps;  // guarded by mutex
};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A password login answered with success at once: TGT, ST, TGTGT, user data and priority.
LoginPeer::Plan directSuccess() {
    LoginPeer::Plan plan;
    plan.code = 0;
    plan.extraRecords =
        cat({LoginPeer::tlv(0x10a, LoginPeer::tgt()), LoginPeer::tlv(0x10d, LoginPeer::tgtKey()),
             LoginPeer::tlv(0x114, LoginPeer::stSig()), LoginPeer::tlv(0x10e, LoginPeer::stKey()),
             LoginPeer::tlv(0x106, Bytes(24, 0xA1)), LoginPeer::tlv(0x10c, Bytes(16, 0xC0)),
             // face 0x0102, age 30, gender 1, nick "ann"
             LoginPeer::tlv(0x11a, fromHex("01021E0103616E6E")),
             // exchange time 86400, priority 3, reserved
             LoginPeer::tlv(0x11f, fromHex("00015180000000030000")),
             // lifetimes: TGT 30 days, ST one day
             LoginPeer::tlv(0x138, fromHex("00000002"
                                           "010A00278D0000000000"
                                           "01140001518000000000"))});
    return plan;
}

LoginPeer::Plan noReply() {
    LoginPeer::Plan plan;
    plan.fault = LoginPeer::Fault::NoReply;
    return plan;
}

// A host process: its main loop (a manual loop on the test thread), a fresh library context over a
// temporary home and the fake login server, and one interface object.
struct HostRig {
    platform::ManualLoop main;
    testing::PlatformRig device;
    LoginPeer peer{LoginPeer::Account{}, kServerPrivate};
    platform::StaticResolver resolver;
    std::unique_ptr<platform::NetworkService> network =
        std::make_unique<platform::NetworkService>(platform::NetworkService::Options{&resolver, {}});
    std::unique_ptr<platform::HttpClient> http = std::make_unique<platform::HttpClient>(resolver);
    platform::UrlOpener opener;
    // The host's notifications, delivered on its main loop; handed to the library when asked.
    platform::NotificationCenter notifications{main};
    std::shared_ptr<PloginLibrary> library;
    std::shared_ptr<PloginSdk_v2> sdk;

    // routes: the URL opener shared with another host; hostLoop: the host's main loop when it is not
    // main (a host on its own thread).
    explicit HostRig(std::optional<Bytes> serverKey = std::nullopt,
                     std::shared_ptr<PloginSdkLogDelegate> log = nullptr,
                     platform::UrlOpener* routes = nullptr, platform::Loop* hostLoop = nullptr,
                     bool watchLifecycle = false) {
        UserLoginProcess::resetTagCounterForTesting();
        PloginLibraryServices services;
        services.environment = [this] {
            device.devices.push_back(
                std::make_unique<platform::FixedDeviceIdentity>(device.info, device.interfaces));
            ServerTables tables = testing::loopbackTables();
            tables.binary.defaults = {testing::loopbackEntry("127.0.0.1", peer.tcpPort())};
            tables.http.defaults = {testing::loopbackEntry("127.0.0.1", peer.httpPort())};
            PfloginEnvironment env;
            env.root = device.root;
            env.device = device.devices.back().get();
            env.reachability = &device.reachability;
            env.keychain = &device.keychain;
            env.pasteboards = &device.pasteboards;
            env.random = &device.random;
            env.clock = &device.clock;
            env.host = device.host;
            env.servers = tables;
            return env;
        };
        services.network = network.get();
        services.http = http.get();
        services.urlOpener = routes != nullptr ? routes : &opener;
        services.mainLoop = hostLoop != nullptr ? hostLoop : &main;
        if (watchLifecycle) {
            services.notifications = &notifications;
        }
        services.serverPublicKey = serverKey.value_or(peer.serverPublicKey());
        kept = services;
        library = std::make_shared<PloginLibrary>(std::move(services));
        sdk = log ? PloginSdk_v2::create(library, "1.0.0.0", log) : PloginSdk_v2::create(library, "1.0.0.0");
    }
    ~HostRig() {
        sdk.reset();
        library.reset();
    }
    // The host process ends and starts again over the same home.
    void restart() {
        sdk.reset();
        library.reset();
        library = std::make_shared<PloginLibrary>(kept);
        sdk = PloginSdk_v2::create(library, "1.0.0.0");
    }
    PloginLibraryServices kept;

    // Runs the block on the library's run queue, as the core's reports come.
    void onRunQueue(const std::function<void()>& block) {
        ASSERT_TRUE(library->runQueue().postAndWait(block));
    }
    bool busy(std::int64_t tag = 0) {
        bool value = false;
        onRunQueue([&] { value = sdk->globalPfloginSdk()->customDataByTag(tag)->isInProcoess_v2(); });
        return value;
    }
    std::shared_ptr<PloginCallbackProtocol_v2> delegateOf(std::int64_t tag) {
        std::shared_ptr<PloginCallbackProtocol_v2> value;
        onRunQueue([&] { value = sdk->globalPfloginSdk()->customDataByTag(tag)->loginDelegate(); });
        return value;
    }
    bool waitFor(const RecordingDelegate& delegate, std::size_t n) {
        return main.runUntil([&] { return delegate.events.size() >= n; });
    }
    int login(const std::optional<std::string>& account, const PloginPassword& pwd, int flag,
              const std::shared_ptr<RecordingDelegate>& delegate) {
        return sdk->getUserSigAndBasicInfoByLogin_v2(account, kAppid, kBitmap, pwd, flag, delegate);
    }
};

// The library watches the host's return to the foreground from the host's own loop, the only loop
// the notification centre may be touched on (a context made while the log's watch was set up on the
// run queue tripped the centre's loop check); old log files then go, as at start.
TEST(PloginSdkV2Lifecycle, ReturnToTheForegroundIsWatchedOnTheHostsLoop) {
    constexpr std::int64_t kDaySeconds = 86400;
    HostRig rig(std::nullopt, nullptr, nullptr, nullptr, true);
    const auto folder = rig.device.root.caches() / kLogFolderName;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(rig.device.clock.now()).count();
    const auto stale = folder / *logDayFileName(logDayText(localTimeOf(now - 9 * kDaySeconds)));
    ASSERT_TRUE(platform::makeFolders(folder).ok());
    std::ofstream(stale) << "x";
    // A file's age counts from when it was made, by the real clock: the host's is nine days past it.
    const auto made = platform::SystemWallClock().unixSeconds();
    if (const auto ahead = made + 9 * kDaySeconds - now; ahead > 0) {
        rig.device.clock.advance(std::chrono::duration_cast<platform::Millis>(std::chrono::seconds(ahead)));
    }

    rig.notifications.post(platform::kApplicationWillEnterForeground);
    rig.main.runUntilIdle();
    rig.sdk.reset();
    rig.library.reset();  // the log's file thread finishes its work first
    EXPECT_FALSE(std::filesystem::exists(stale));
}

TEST(PloginSdkV2Login, OneSuccessArrivesOnTheHostLoopAfterTheTagIsFree) {
    HostRig rig;
    auto delegate = std::make_shared<RecordingDelegate>(A::kLoginSuccess | A::kLoginFailed);
    int codeInCallback = -1;
    // From the callback a new request with a wrongly typed password meets the argument check, not the
    // busy check: the tag is free by then.
    delegate->onEvent = [&](PloginSdk_v2& sender) {
        codeInCallback = sender.getUserSigAndBasicInfoByLogin_v2("10001", kAppid, kBitmap, Bytes{1}, 1, {});
    };
    rig.peer.pushPlan(directSuccess());
    ASSERT_EQ(rig.login("  10001 ", std::string("secret"), 1, delegate), 0);
    ASSERT_TRUE(rig.waitFor(*delegate, 1));
    rig.main.runUntilIdle();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"success"}));
    EXPECT_EQ(delegate->loops, (std::vector<platform::Loop*>{&rig.main}));
    EXPECT_EQ(codeInCallback, 16);
    EXPECT_EQ(delegate->user.dwUserUin, 10001u);
    const auto st = std::find_if(delegate->sigs.begin(), delegate->sigs.end(),
                                 [](const MemSig& sig) { return sig.sigName == "ST"; });
    ASSERT_NE(st, delegate->sigs.end());
    EXPECT_EQ(st->sigKey, LoginPeer::stKey());
    EXPECT_EQ(rig.sdk->dwFailedCount(), 0u);
    EXPECT_EQ(rig.sdk->lastLoginUser(), "10001");
    EXPECT_TRUE(rig.sdk->checkLocalSigValid_v2("10001", kAppid, 0x80));
    EXPECT_FALSE(rig.sdk->isNeedLoginWithPasswd_v2(std::string("10001"), kAppid));
    // The TGT's lifetime passes: a password is needed again.
    rig.device.clock.advance(std::chrono::duration_cast<platform::Millis>(std::chrono::hours(24 * 365)));
    EXPECT_TRUE(rig.sdk->isNeedLoginWithPasswd_v2(std::string("10001"), kAppid));
    EXPECT_FALSE(rig.sdk->checkLocalSigValid_v2("10001", kAppid, 0x80));
}

TEST(PloginSdkV2Login, BusyAndArgumentCodes) {
    HostRig rig;
    auto delegate = std::make_shared<RecordingDelegate>(A::kLoginSuccess | A::kLoginFailed);
    EXPECT_EQ(rig.login(std::nullopt, std::string("secret"), 1, delegate), 22);
    rig.peer.pushPlan(noReply());
    ASSERT_EQ(rig.login("10001", std::string("secret"), 1, delegate), 0);
    ASSERT_TRUE(rig.peer.waitForRequests(1));
    EXPECT_TRUE(rig.busy());
    // Busy comes before every argument check.
    EXPECT_EQ(rig.login("10001", std::string("secret"), 1, delegate), 6);
    EXPECT_EQ(rig.login(std::nullopt, std::string("secret"), 1, delegate), 6);
    EXPECT_TRUE(rig.sdk->resetLoginProcess_v2());
    EXPECT_FALSE(rig.busy());

    struct Row {
        const char* name;
        PloginPassword pwd;
        int flag;
        int code;
        std::uint32_t failures;  // the core's refusals counted so far
    };
    const Row rows[] = {
        {"bytes for a typed password", Bytes{1, 2, 3}, 1, 16, 0},
        {"text for the remembered signature", std::string("secret"), 7, 16, 0},
        // Flag 7 reaches the core as 16, which finds no remembered signature to log in with.
        {"remembered signature without one stored", PloginPassword{}, 7, 5, 1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(rig.login("10001", row.pwd, row.flag, delegate), row.code) << row.name;
        EXPECT_EQ(rig.sdk->dwFailedCount(), row.failures) << row.name;
        EXPECT_FALSE(rig.busy()) << row.name;
    }
    rig.main.runUntilIdle();
    EXPECT_TRUE(delegate->events.empty());
}

TEST(PloginSdkV2Login, TaggedFormsWriteTheTagOnlyWhenTheyStart) {
    HostRig rig;
    auto delegate = std::make_shared<RecordingDelegate>(A::kLoginSuccess | A::kLoginSuccessTag);
    std::int64_t tag = -5;
    EXPECT_EQ(
        rig.sdk->getUserSigAndBasicInfoByLogin_v2("10001", kAppid, kBitmap, Bytes{1}, 1, delegate, &tag), 16);
    EXPECT_EQ(tag, -5);
    // More extra appids than places: the first ten are kept.
    std::vector<std::uint32_t> others(12);
    for (std::uint32_t i = 0; i < others.size(); ++i) {
        others[i] = 0x1000 + i;
    }
    rig.peer.pushPlan(directSuccess());
    ASSERT_EQ(rig.sdk->getUserSigAndBasicInfoByLogin_v2("10001", kAppid, kBitmap, std::string("secret"), 1,
                                                        delegate, &tag),
              0);
    EXPECT_EQ(tag, 10);
    ASSERT_TRUE(rig.waitFor(*delegate, 1));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"success tag 10"}));

    rig.peer.pushPlan(noReply());
    ASSERT_EQ(rig.sdk->getUserSigAndBasicInfoByLogin_v2(" 10001", kAppid, kBitmap, 12, others,
                                                        std::string("secret"), 1, delegate, &tag),
              0);
    // The process of the finished login went back to the pool and is lent again.
    EXPECT_EQ(tag, 10);
    EXPECT_TRUE(rig.busy(10));
    // The tagged form has no busy answer: the next request runs on another process.
    EXPECT_FALSE(rig.busy(0));
    std::uint32_t kept = 0;
    std::uint32_t tenth = 0;
    std::string account;
    rig.onRunQueue([&] {
        const auto* data = rig.sdk->globalPfloginSdk()->customDataByTag(10);
        kept = data->dwLoginOtherNum();
        tenth = data->adwLoginOtherAppid[9];
        account = data->loginUserAccount();
    });
    EXPECT_EQ(kept, 10u);
    EXPECT_EQ(tenth, 0x1009u);
    EXPECT_EQ(account, "10001");
}

TEST(PloginSdkV2Picture, ChallengeKeepsTheTagBusyUntilAnsweredOrReset) {
    HostRig rig;
    auto delegate =
        std::make_shared<RecordingDelegate>(A::kShowPictureWording | A::kLoginSuccess | A::kLoginFailed);
    // Without a login waiting there is no picture to refresh.
    EXPECT_EQ(rig.sdk->refreshPictureData_v2({}), 6);
    ASSERT_EQ(rig.login("10001", std::string("secret"), 1, delegate), 0);
    ASSERT_TRUE(rig.waitFor(*delegate, 1));
    EXPECT_EQ(delegate->events.back(), "picture+wording");
    EXPECT_TRUE(rig.busy());
    EXPECT_EQ(rig.login("10001", std::string("secret"), 1, delegate), 6);

    EXPECT_EQ(rig.sdk->refreshPictureData_v2({}), 0);
    ASSERT_TRUE(rig.waitFor(*delegate, 2));
    EXPECT_EQ(delegate->events.back(), "picture+wording");
    EXPECT_EQ(rig.peer.requests().back().subCmd, 3);

    // Reset on a waiting tag: the request and its delegate go, nothing is delivered.
    EXPECT_TRUE(rig.sdk->resetLoginProcess_v2());
    EXPECT_FALSE(rig.busy());
    EXPECT_EQ(rig.delegateOf(0), nullptr);
    rig.main.runUntilIdle();
    EXPECT_EQ(delegate->events.size(), 2u);

    // Reset on an idle tag keeps its delegate; an unknown tag answers false.
    rig.sdk->setLoginDelegate(delegate);
    EXPECT_TRUE(rig.sdk->resetLoginProcess_v2());
    EXPECT_EQ(rig.delegateOf(0), delegate);
    EXPECT_FALSE(rig.sdk->resetLoginProcess_v2(990));

    // A fresh login answered with the right code succeeds through the recorded delegate.
    ASSERT_EQ(rig.login("10001", std::string("secret"), 1, {}), 0);
    ASSERT_TRUE(rig.waitFor(*delegate, 3));
    EXPECT_EQ(rig.sdk->checkPictureAndLogin_v2("abcd", {}), 0);
    ASSERT_TRUE(rig.waitFor(*delegate, 4));
    EXPECT_EQ(delegate->events.back(), "success");
}

// The core's reports, made by hand on the run queue for tag 0 after a request recorded the host's
// loop, the trimmed account and the delegate.
struct ReportRig : HostRig {
    void record(const std::shared_ptr<PloginCallbackProtocol_v2>& delegate) {
        peer.pushPlan(noReply());
        ASSERT_EQ(sdk->getUserSigAndBasicInfoByLogin_v2("\t10001  ", kAppid, kBitmap, std::string("secret"),
                                                        1, delegate),
                  0);
    }
    void report(const std::string& kind) {
        onRunQueue([&] {
            PloginErrInfo info;
            info.wErrorCode = 3;
            info.sErrorMsg = "refused";
            if (kind == "success") {
                sdk->loginSuccessSig({}, PloginUserInfo{}, 0);
            } else if (kind == "failed") {
                sdk->loginFailed(16, info, 0);
            } else if (kind == "picture") {
                sdk->showPicture(Bytes{0x89, 0x50}, PloginWordings{{"pic_reason", "x"}}, 0);
            } else if (kind == "sms failed") {
                sdk->SmsVerifyLoginFailed(18, info, 0);
            }
        });
    }
};

TEST(PloginSdkV2Delivery, PreferenceOrderOfTheDelegateMethods) {
    struct Row {
        const char* report;
        std::uint32_t answers;
        std::vector<std::string> expected;
        bool busyAfter;
    };
    const Row rows[] = {
        {"success", A::kLoginSuccess | A::kLoginSuccessTag, {"success tag 0"}, false},
        {"success", A::kLoginSuccess | A::kLoginFailed, {"success"}, false},
        {"success", A::kLoginFailed, {}, false},
        {"failed", A::kLoginFailed | A::kLoginFailedTag, {"failed 16 tag 0"}, false},
        {"failed", A::kLoginFailed, {"failed 16"}, false},
        {"picture", A::kShowPicture | A::kShowPictureWording | A::kShowPictureTag, {"picture tag 0"}, true},
        {"picture", A::kShowPicture | A::kShowPictureWording, {"picture+wording"}, true},
        {"picture", A::kShowPicture, {"picture"}, true},
        {"sms failed", A::kSmsVerifyLoginFailed, {"sms failed 18"}, false},
        {"sms failed",
         A::kSmsVerifyLoginFailed | A::kSmsVerifyLoginFailedTag,
         {"sms failed 18 tag 0"},
         false},
    };
    for (const auto& row : rows) {
        ReportRig rig;
        auto delegate = std::make_shared<RecordingDelegate>(row.answers);
        rig.record(delegate);
        rig.report(row.report);
        // Busy is cleared as the delivery is submitted, before the host's loop runs it.
        EXPECT_EQ(rig.busy(), row.busyAfter) << row.report << " " << row.answers;
        EXPECT_TRUE(delegate->events.empty());
        rig.main.runUntilIdle();
        EXPECT_EQ(delegate->events, row.expected) << row.report << " " << row.answers;
        for (auto* loop : delegate->loops) {
            EXPECT_EQ(loop, &rig.main);
        }
    }
}

TEST(PloginSdkV2Delivery, TheDelegateIsReadWhenTheDeliveryRuns) {
    ReportRig rig;
    auto first = std::make_shared<RecordingDelegate>(A::kLoginFailed | A::kLoginFailedTag);
    rig.record(first);
    rig.report("failed");
    // The method was chosen for the first delegate; the one set since receives it.
    auto second = std::make_shared<RecordingDelegate>(A::kLoginFailed);
    rig.sdk->setLoginDelegate(second);
    rig.main.runUntilIdle();
    EXPECT_TRUE(first->events.empty());
    EXPECT_EQ(second->events, (std::vector<std::string>{"failed 16 tag 0"}));
    // The error record names the request's trimmed account.
    EXPECT_EQ(second->error.sErrorUserAccount, "10001");
    EXPECT_EQ(second->error.sErrorMsg, "refused");
    EXPECT_EQ(rig.sdk->dwFailedCount(), 1u);

    // A delegate gone by delivery time gets nothing, and nothing else breaks.
    EXPECT_TRUE(rig.sdk->resetLoginProcess_v2());
    auto gone = std::make_shared<RecordingDelegate>(A::kLoginSuccess);
    rig.record(gone);
    rig.report("success");
    std::weak_ptr<RecordingDelegate> watch = gone;
    gone.reset();
    second.reset();
    rig.main.runUntilIdle();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(rig.sdk->dwFailedCount(), 0u);
}

TEST(PloginSdkV2Delivery, ACallerWithoutALoopGetsItsResultsOnTheCallbackLoop) {
    HostRig rig;
    std::mutex mutex;
    std::condition_variable arrived;
    platform::Loop* ranOn = nullptr;  // guarded by mutex
    bool done = false;                // guarded by mutex
    class Waiter final : public PloginCallbackProtocol_v2 {
    public:
        using PloginCallbackProtocol_v2::loginSuccessSig_v2;
        std::function<void()> onSuccess;
        std::uint32_t answers() const override { return kLoginSuccess; }
        void loginSuccessSig_v2(PloginSdk_v2&, const std::vector<MemSig>&, const PloginUserInfo&) override {
            onSuccess();
        }
    };
    auto delegate = std::make_shared<Waiter>();
    const std::weak_ptr<PloginSdk_v2> sdkWatch = rig.sdk;
    long sdkHoldersInCall = 0;  // guarded by mutex
    delegate->onSuccess = [&] {
        std::lock_guard lock(mutex);
        ranOn = platform::currentLoop();
        sdkHoldersInCall = sdkWatch.use_count();
        done = true;
        arrived.notify_all();
    };
    rig.peer.pushPlan(directSuccess());
    int code = -1;
    std::thread([&] {
        code = rig.sdk->getUserSigAndBasicInfoByLogin_v2("10001", kAppid, kBitmap, std::string("secret"), 1,
                                                         delegate);
    }).join();
    ASSERT_EQ(code, 0);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, peers::kEventDeadline, [&] { return done; }));
    EXPECT_EQ(ranOn, &rig.library->callbackLoop());
    // The delivery keeps no reference of its own: the owner's last one ends the object and its context
    // at once, on the owner's thread, before the network it was made over goes.
    EXPECT_EQ(sdkHoldersInCall, 1);
    lock.unlock();
    const std::weak_ptr<PloginLibrary> libraryWatch = rig.library;
    rig.sdk.reset();
    rig.library.reset();
    EXPECT_TRUE(libraryWatch.expired());
}

// ---- SMS code and SMS-verify login

bool holdsText(const Bytes& value, std::string_view text) {
    return std::search(value.begin(), value.end(), text.begin(), text.end()) != value.end();
}

// The answer to an SMS-verify account check: the SMS is sent; random data (version 1, "RAND") for
// the code check, and the account's main uin.
LoginPeer::Plan smsSent(std::uint64_t mainUin) {
    LoginPeer::Plan plan;
    plan.code = 0;
    Bytes uin;
    for (int shift = 56; shift >= 0; shift -= 8) {
        uin.push_back(static_cast<std::uint8_t>(mainUin >> shift));
    }
    plan.extraRecords = cat({LoginPeer::tlv(0x126, fromHex("0001000452414E44")), LoginPeer::tlv(0x183, uin)});
    return plan;
}

// A device-lock demand for an SMS code: the session record and the phone (country 86, 138****0000,
// status 1, 3 messages left, 60 s).
LoginPeer::Plan smsDemand() {
    LoginPeer::Plan plan;
    plan.code = 160;
    plan.extraRecords = cat({LoginPeer::tlv(0x174, fromHex("0102030405060708")),
                             LoginPeer::tlv(0x178, fromHex("0002383600"
                                                           "0B3133382A2A2A2A30303030"
                                                           "00000001"
                                                           "0003003C"))});
    return plan;
}

LoginPeer::Plan replyCode(std::uint8_t code) {
    LoginPeer::Plan plan;
    plan.code = code;
    return plan;
}

// MD5 of the digest followed by the main uin as 8 big-endian bytes, by python's hashlib.
std::string pythonSms2(const Bytes& digest, std::uint64_t mainUin) {
    const std::string command = "python3 -c \"import hashlib; print(hashlib.md5(bytes.fromhex('" +
                                testsupport::toHex(digest) + "') + (" + std::to_string(mainUin) +
                                ").to_bytes(8, 'big')).hexdigest())\"";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

TEST(PloginSdkV2Sms, VerifyLoginFromThePhoneCheckToTheDigestLogin) {
    HostRig rig;
    auto delegate = std::make_shared<RecordingDelegate>(A::kInputSmsCodeBySmsVerifyLoginTag |
                                                        A::kSmsCodeSuccessBySmsVerifyLoginTag |
                                                        A::kLoginSuccess | A::kLoginFailed);
    // Nothing to finish before a code check.
    EXPECT_EQ(rig.sdk->getUserSigAndBasicInfoBySmsVerifyLoginReg_v2("10001", kAppid, kBitmap, delegate), 6);
    EXPECT_TRUE(rig.peer.requests().empty());

    // The phone number's account: the uin the finishing login signs in as.
    constexpr std::uint64_t kMainUin = 10001;
    rig.peer.pushPlan(smsSent(kMainUin));
    ASSERT_EQ(rig.sdk->checkSmsVerifyLoginAccount_v2(" 13800000000 ", kAppid, delegate), 0);
    EXPECT_TRUE(rig.busy());
    ASSERT_TRUE(rig.waitFor(*delegate, 1));
    EXPECT_EQ(delegate->events.back(), "sms input tag 0");
    // The SMS steps keep the tag busy; the finish is refused until the code is accepted.
    EXPECT_TRUE(rig.busy());

    rig.peer.pushPlan(replyCode(0));
    ASSERT_EQ(rig.sdk->checkSmsVerifyLoginCode_v2("654321", delegate), 0);
    ASSERT_TRUE(rig.waitFor(*delegate, 2));
    EXPECT_EQ(delegate->events.back(), "sms ok tag 0");
    EXPECT_FALSE(rig.busy());

    Bytes digest;
    std::string phone;
    unsigned flag = 0;
    rig.onRunQueue([&] {
        auto& platform = rig.library->platformInfo();
        digest = platform.mVerifyLoginPassWordMd5();
        phone = platform.SmsVerifyLoginPhone();
        flag = platform.cSmsVerifyLoginFlag();
    });
    ASSERT_EQ(digest.size(), 16u);
    EXPECT_EQ(phone, "13800000000");
    EXPECT_EQ(flag, 1u);

    auto requests = rig.peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].subCmd, 17);
    EXPECT_EQ(requests[0].problem, "");
    EXPECT_EQ(requests[0].values[0x112], Bytes({'1', '3', '8', '0', '0', '0', '0', '0', '0', '0', '0'}));
    EXPECT_EQ(requests[1].subCmd, 18);
    EXPECT_TRUE(holdsText(requests[1].values[0x127], "654321"));
    EXPECT_TRUE(holdsText(requests[1].values[0x127], "RAND"));
    // The record holds the digest after its 2-byte length.
    const Bytes sms2 = requests[1].values[0x184];
    ASSERT_EQ(sms2.size(), 18u);
    EXPECT_EQ(Bytes(sms2.begin() + 2, sms2.end()), fromHex(pythonSms2(digest, kMainUin)));

    // The finish logs in with flag 32 and the made-up digest as the password's.
    rig.peer.setPasswordMd5(digest);
    rig.peer.pushPlan(directSuccess());
    ASSERT_EQ(rig.sdk->getUserSigAndBasicInfoBySmsVerifyLoginReg_v2("10001", kAppid, kBitmap, delegate), 0);
    ASSERT_TRUE(rig.waitFor(*delegate, 3));
    EXPECT_EQ(delegate->events.back(), "success");
    requests = rig.peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].subCmd, 9);
    EXPECT_EQ(requests[2].problem, "");
}

TEST(PloginSdkV2Sms, TagVariableAndAnswersThatFindNoWaitingLogin) {
    HostRig rig;
    auto delegate = std::make_shared<RecordingDelegate>(A::kLoginFailed);
    // A password login in flight waits for no SMS code yet.
    rig.peer.pushPlan(noReply());
    ASSERT_EQ(rig.login("10001", std::string("secret"), 1, delegate), 0);
    ASSERT_TRUE(rig.peer.waitForRequests(1));
    EXPECT_EQ(rig.sdk->checkSmsCodeAndLogin_v2("1234", delegate), 6);
    EXPECT_EQ(rig.sdk->refreshSmsCode_v2(77, delegate), 6);
    EXPECT_EQ(rig.sdk->checkSmsVerifyLoginAccount_v2("13800000000", kAppid, delegate), 6);
    EXPECT_EQ(rig.sdk->refreshSmsVerifyLoginCode_v2(delegate, 12345), 6);
    EXPECT_TRUE(rig.sdk->resetLoginProcess_v2());

    EXPECT_EQ(rig.sdk->checkSmsVerifyLoginAccount_v2("13800000000", kAppid, delegate, nullptr), 16);
    rig.peer.pushPlan(noReply());
    std::int64_t tag = -1;
    ASSERT_EQ(rig.sdk->checkSmsVerifyLoginAccount_v2("13800000000", kAppid, delegate, &tag), 0);
    EXPECT_EQ(tag, 0);
    EXPECT_TRUE(rig.busy(0));
    rig.peer.pushPlan(noReply());
    std::int64_t fresh = 0;
    ASSERT_EQ(rig.sdk->checkSmsVerifyLoginAccount_v2("13800000000", kAppid, delegate, &fresh), 0);
    EXPECT_GT(fresh, 0);
    EXPECT_EQ(fresh % 10, 0);
    EXPECT_TRUE(rig.busy(fresh));
    EXPECT_EQ(rig.delegateOf(fresh), delegate);
    ASSERT_TRUE(rig.peer.waitForRequests(3));
    for (const auto& request : rig.peer.requests()) {
        EXPECT_EQ(request.problem, "");
    }
}

TEST(PloginSdkV2Sms, SmsCodeDuringALoginIsRefreshedAndChecked) {
    HostRig rig;
    auto delegate =
        std::make_shared<RecordingDelegate>(A::kInputSmsCodeTag | A::kLoginSuccess | A::kLoginFailed);
    rig.peer.pushPlan(smsDemand());
    ASSERT_EQ(rig.login("10001", std::string("secret"), 1, delegate), 0);
    ASSERT_TRUE(rig.waitFor(*delegate, 1));
    EXPECT_EQ(delegate->events.back(), "sms code tag 0");

    rig.peer.pushPlan(smsDemand());
    ASSERT_EQ(rig.sdk->refreshSmsCode_v2(77, delegate), 0);
    ASSERT_TRUE(rig.waitFor(*delegate, 2));
    EXPECT_EQ(delegate->events.back(), "sms code tag 0");

    rig.peer.pushPlan(directSuccess());
    ASSERT_EQ(rig.sdk->checkSmsCodeAndLogin_v2("5678", delegate), 0);
    // Sent: the login waits for the server, not for the user.
    EXPECT_EQ(rig.sdk->refreshSmsCode_v2(77, delegate), 6);
    ASSERT_TRUE(rig.waitFor(*delegate, 3));
    EXPECT_EQ(delegate->events.back(), "success");

    const auto requests = rig.peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].subCmd, 8);
    EXPECT_EQ(requests[1].values.at(0x17a), fromHex("0000004D"));
    EXPECT_EQ(requests[2].subCmd, 7);
    EXPECT_TRUE(holdsText(requests[2].values.at(0x17c), "5678"));
}

// ---- exchange, open-signature and jump logins

// A rig whose account 10001 has logged in once: its TGT for kAppid (priority 3) is stored.
struct LoggedInRig : HostRig {
    std::shared_ptr<RecordingDelegate> delegate =
        std::make_shared<RecordingDelegate>(A::kLoginSuccess | A::kLoginFailed);

    explicit LoggedInRig(Bytes extraRecords = {}) {
        LoginPeer::Plan plan = directSuccess();
        plan.extraRecords.insert(plan.extraRecords.end(), extraRecords.begin(), extraRecords.end());
        peer.pushPlan(plan);
        EXPECT_EQ(login("10001", std::string("secret"), 1, delegate), 0);
        EXPECT_TRUE(waitFor(*delegate, 1));
    }
    // Waits for the next delivery and the request that caused it.
    LoginPeer::Request nextResult(std::string& event) {
        const std::size_t seen = delegate->events.size();
        EXPECT_TRUE(waitFor(*delegate, seen + 1));
        event = delegate->events.size() > seen ? delegate->events.back() : "";
        const auto all = peer.requests();
        return all.empty() ? LoginPeer::Request{} : all.back();
    }
};

TEST(PloginSdkV2WebVerify, TheVerifiedSignatureFinishesTheLogin) {
    HostRig rig;
    auto delegate = std::make_shared<RecordingDelegate>(A::kShowWebVerifyTag | A::kLoginSuccess);
    const Bytes sig = {'w', 'e', 'b', '-', 's', 'i', 'g'};
    EXPECT_EQ(rig.sdk->checkWebVerifyAndLogin_v2(sig, delegate), 6) << "no login waits";
    EXPECT_TRUE(rig.peer.requests().empty());

    LoginPeer::Plan verify;
    verify.extraRecords = LoginPeer::tlv(0x192, Bytes{'h', 't', 't', 'p', ':', '/', '/', 'v'});
    rig.peer.pushPlan(verify);
    rig.peer.pushPlan(directSuccess());
    ASSERT_EQ(rig.login("10001", std::string("secret"), 1, delegate), 0);
    ASSERT_TRUE(rig.waitFor(*delegate, 1));
    EXPECT_EQ(delegate->events, std::vector<std::string>{"web http://v tag 0"});
    // Answered from the host's loop, like any step of a waiting login.
    EXPECT_EQ(rig.sdk->checkWebVerifyAndLogin_v2(sig, PloginSdk_v2::Delegate{}), 0);
    ASSERT_TRUE(rig.waitFor(*delegate, 2));
    EXPECT_EQ(delegate->events.back(), "success");
    const auto requests = rig.peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].subCmd, 2);
    EXPECT_EQ(requests[1].problem, "");
    EXPECT_EQ(requests[1].tags, (std::vector<std::uint16_t>{0x104, 0x193, 0x116}));
}

TEST(PloginSdkV2WebVerify, PasswordSetFlags) {
    HostRig rig;
    EXPECT_TRUE(rig.sdk->IsUserSetPasswd("10001")) << "nothing stored reads as set";
    rig.sdk->SetUserPasswdTest("10001", 0);
    EXPECT_FALSE(rig.sdk->IsUserSetPasswd("10001"));
    EXPECT_TRUE(rig.sdk->IsUserSetPasswd("10002"));
    rig.sdk->SetUserHasPasswd(" 10001 ");
    EXPECT_TRUE(rig.sdk->IsUserSetPasswd("10001"));
    rig.restart();
    rig.sdk->SetUserPasswdTest("10002", 0);
    EXPECT_TRUE(rig.sdk->IsUserSetPasswd("10001")) << "kept in the configuration";
    EXPECT_FALSE(rig.sdk->IsUserSetPasswd("10002"));
}

TEST(PloginSdkV2Exchange, ChoiceOfTheExchangedSignature) {
    LoggedInRig rig;
    constexpr std::uint32_t kOtherAppid = 0x2000001;
    struct Case {
        const char* name;
        std::uint32_t forAppid;
    };
    // The appid's own TGT, then for an appid without one the TGT of the top-priority appid.
    for (const Case& c : {Case{"own TGT", kAppid}, Case{"top-priority TGT", kOtherAppid}}) {
        SCOPED_TRACE(c.name);
        rig.peer.pushPlan(LoginPeer::Plan{});
        ASSERT_EQ(rig.sdk->getUserSigAndBasicInfoByExchage_v2(std::string(" 10001 "), c.forAppid, kBitmap,
                                                              rig.delegate),
                  0);
        std::string event;
        const auto request = rig.nextResult(event);
        EXPECT_EQ(event, "success");
        EXPECT_EQ(request.subCmd, 10);
        EXPECT_EQ(request.problem, "");
        EXPECT_EQ(request.values.count(0x10a) != 0 ? request.values.at(0x10a) : Bytes{}, LoginPeer::tgt());
        ASSERT_FALSE(rig.delegate->sigs.empty());
        EXPECT_EQ(rig.delegate->sigs.front().dwAppid, c.forAppid);
    }
    // A user with no signature at all: 16, nothing sent, the tag idle again.
    const std::size_t sent = rig.peer.requests().size();
    EXPECT_EQ(
        rig.sdk->getUserSigAndBasicInfoByExchage_v2(std::string("20002"), kAppid, kBitmap, rig.delegate), 16);
    EXPECT_EQ(rig.sdk->getUserSigAndBasicInfoByExchage_v2(std::nullopt, kAppid, kBitmap, rig.delegate), 22);
    EXPECT_EQ(rig.peer.requests().size(), sent);
    EXPECT_FALSE(rig.busy());
    // The core refused the first; the second never reached it.
    EXPECT_EQ(rig.sdk->dwFailedCount(), 1u);

    // The open signature: a bitmap of neither kind is only logged; the exchange is for 0x2A9E5427.
    rig.peer.pushPlan(LoginPeer::Plan{});
    ASSERT_EQ(rig.sdk->getOpenSig_v2(std::string("10001"), kAppid, 1234, 0x2000, rig.delegate), 0);
    std::string event;
    const auto request = rig.nextResult(event);
    EXPECT_EQ(event, "success");
    EXPECT_EQ(request.subCmd, 10);
    ASSERT_FALSE(rig.delegate->sigs.empty());
    EXPECT_EQ(rig.delegate->sigs.front().dwAppid, 0x2A9E5427u);
}

TEST(PloginSdkV2Exchange, RememberedSignatureGoesOutOnlyOnceItDecoded) {
    const Bytes noPicture = {'N', 'O', 'P', 'I', 'C'};
    LoggedInRig rig(LoginPeer::tlv(0x16a, noPicture));
    ASSERT_TRUE(rig.sdk->hasPasswordSig_v2("10001"));
    Bytes stored;
    rig.onRunQueue([&] { stored = rig.library->platformInfo().pwdSigUser(10001).value_or(Bytes{}); });
    ASSERT_FALSE(stored.empty());

    // No remembered signature, or one that does not decode: the TGT is exchanged instead.
    const std::vector<std::pair<const char*, Bytes>> remembered = {{"none", {}},
                                                                   {"damaged", Bytes(40, 0x55)}};
    for (const auto& [name, pwdSig] : remembered) {
        SCOPED_TRACE(name);
        rig.onRunQueue([&] { rig.library->platformInfo().setSavePwdSigToConfig(pwdSig, noPicture, 10001); });
        rig.peer.pushPlan(LoginPeer::Plan{});
        ASSERT_EQ(
            rig.sdk->getUserSigAndBasicInfoByExchage_v2(std::string("10001"), kAppid, kBitmap, rig.delegate),
            0);
        std::string event;
        const auto request = rig.nextResult(event);
        EXPECT_EQ(event, "success");
        EXPECT_EQ(request.subCmd, 10);
        EXPECT_EQ(request.values.count(0x16a), 0u);
    }

    // Remembered and no-picture signatures: request 15, whatever by-appid says.
    rig.onRunQueue([&] { rig.library->platformInfo().setSavePwdSigToConfig(stored, noPicture, 10001); });
    const std::size_t sent = rig.peer.requests().size();
    rig.peer.pushPlan(noReply());
    ASSERT_EQ(rig.sdk->getUserSigAndBasicInfoByExchage_v2(std::string("10001"), 0x5555, kAppid, kBitmap, 0,
                                                          {}, rig.delegate),
              0);
    ASSERT_TRUE(rig.peer.waitForRequests(sent + 1));
    auto request = rig.peer.requests().back();
    EXPECT_EQ(request.subCmd, 15);
    EXPECT_EQ(request.values[0x16a], noPicture);
    EXPECT_EQ(request.values[0x106], Bytes(24, 0xA1));
}

TEST(PloginSdkV2Exchange, JumpBufferIsAcceptedForItsOwnUserOnly) {
    LoggedInRig rig;
    EXPECT_FALSE(rig.sdk->getJumpLoginBuff_v2("10001", 0x999).has_value());
    EXPECT_FALSE(rig.sdk->getJumpLoginBuff_v2("20002", kAppid).has_value());
    const auto buffer = rig.sdk->getJumpLoginBuff_v2(" 10001 ", kAppid);
    ASSERT_TRUE(buffer.has_value());

    const std::size_t sent = rig.peer.requests().size();
    EXPECT_EQ(rig.sdk->getUserSigAndBasicInfoByJump_v2(*buffer, std::string("20002"), kAppid, kBitmap, 0, {},
                                                       rig.delegate),
              5);
    EXPECT_EQ(rig.sdk->getUserSigAndBasicInfoByJump_v2(Bytes(buffer->size(), 0x42), std::string("10001"),
                                                       kAppid, kBitmap, 0, {}, rig.delegate),
              5);
    EXPECT_EQ(rig.peer.requests().size(), sent);
    EXPECT_FALSE(rig.sdk->getMemUserSig_v2("10001", kAppid, 0x80).empty());

    rig.peer.pushPlan(LoginPeer::Plan{});
    ASSERT_EQ(rig.sdk->getUserSigAndBasicInfoByJump_v2(*buffer, std::string("10001"), 0x2000001, kBitmap, 0,
                                                       {}, rig.delegate),
              0);
    std::string event;
    const auto request = rig.nextResult(event);
    EXPECT_EQ(event, "success");
    EXPECT_EQ(request.subCmd, 10);
    EXPECT_EQ(request.problem, "");
}

TEST(PloginSdkV2Queries, AnswersForAccountsWithoutData) {
    HostRig rig;
    EXPECT_TRUE(rig.sdk->isNeedLoginWithPasswd_v2(std::nullopt, kAppid));
    EXPECT_TRUE(rig.sdk->isNeedLoginWithPasswd_v2(std::string("   "), kAppid));
    EXPECT_TRUE(rig.sdk->isNeedLoginWithPasswd_v2(std::string("10001"), kAppid));
    EXPECT_FALSE(rig.sdk->hasPasswordSig_v2("10001"));
    EXPECT_FALSE(rig.sdk->checkLocalSigValid_v2("10001", kAppid, 0x80));
    EXPECT_TRUE(rig.sdk->getMemUserSig_v2("10001", kAppid, 0x80).empty());
    EXPECT_FALSE(rig.sdk->getBasicUserInfo_v2("10001"));
    EXPECT_EQ(rig.sdk->lastLoginUser(), std::nullopt);
    EXPECT_TRUE(rig.sdk->clearUserLoginData_v2("10001"));
    const std::string guid = rig.sdk->guidString();
    EXPECT_EQ(guid.size(), 32u);
    EXPECT_EQ(guid.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    std::string spaced = testsupport::toHex(rig.sdk->guid());
    std::erase(spaced, ' ');
    EXPECT_EQ(guid, spaced);
}

TEST(PloginSdkV2Queries, RememberedSignatureAndClearing) {
    HostRig rig;
    auto delegate = std::make_shared<RecordingDelegate>(A::kLoginSuccess);
    rig.peer.pushPlan(directSuccess());
    ASSERT_EQ(rig.login("10001", std::string("secret"), 1, delegate), 0);
    ASSERT_TRUE(rig.waitFor(*delegate, 1));
    const auto sigs = rig.sdk->getMemUserSig_v2(" 10001 ", kAppid, 0x80);
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_EQ(sigs[0].sigName, "ST");
    EXPECT_TRUE(rig.sdk->clearUserLoginData_v2(" 10001"));
    EXPECT_TRUE(rig.sdk->getMemUserSig_v2("10001", kAppid, 0x80).empty());
    EXPECT_FALSE(rig.sdk->hasPasswordSig_v2("10001"));
    EXPECT_TRUE(rig.sdk->isNeedLoginWithPasswd_v2(std::string("10001"), kAppid));
}

// The server's pair as a SEC1 DER private key and the DER head of a compressed secp192k1 public
// key, both written by a separate script (python3 for the SEC1 bytes, openssl ec -pubout for the head).
const char* const kServerSec1Der =
    "302602010104181111111111111111111111111111111111111111111111aaa00706052b8104001f";
const char* const kCompressedSpkiHead = "302e301006072a8648ce3d020106052b8104001f031a00";

void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(PloginSdkV2Creation, KeyPairAgreesWithTheCommandLineAndIsSharedBySecondObjects) {
    HostRig rig;
    Bytes publicKey;
    Bytes shareKey;
    std::uint32_t enabled = 0;
    rig.onRunQueue([&] {
        publicKey = rig.library->platformInfo().ecdhCliPubKey();
        shareKey = rig.library->platformInfo().ecdhShareKey();
        enabled = rig.library->platformInfo().dwEcdhSvrEnable();
    });
    ASSERT_EQ(publicKey.size(), 25u);
    EXPECT_EQ(enabled, 1u);

    const auto dir = rig.device.dir.path();
    writeBytes(dir / "server.der", fromHex(kServerSec1Der));
    Bytes spki = fromHex(kCompressedSpkiHead);
    spki.insert(spki.end(), publicKey.begin(), publicKey.end());
    writeBytes(dir / "client.der", spki);
    const std::string command = "openssl pkeyutl -derive -keyform DER -inkey '" +
                                (dir / "server.der").string() + "' -peerform DER -peerkey '" +
                                (dir / "client.der").string() + "' -out '" + (dir / "secret.bin").string() +
                                "' && openssl dgst -md5 -binary -out '" + (dir / "md5.bin").string() + "' '" +
                                (dir / "secret.bin").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(readBytes(dir / "secret.bin").size(), 24u);
    EXPECT_EQ(shareKey, readBytes(dir / "md5.bin"));

    auto second = PloginSdk_v2::create(rig.library, "2.0.0.0");
    EXPECT_EQ(second->globalPfloginSdk(), rig.sdk->globalPfloginSdk());
    rig.onRunQueue([&] { EXPECT_EQ(rig.library->platformInfo().ecdhCliPubKey(), publicKey); });
    // Results of the core still reach a delegate when the first object is gone.
    rig.sdk.reset();
    auto delegate = std::make_shared<RecordingDelegate>(A::kLoginSuccess);
    rig.peer.pushPlan(directSuccess());
    ASSERT_EQ(second->getUserSigAndBasicInfoByLogin_v2("10001", kAppid, kBitmap, std::string("secret"), 1,
                                                       delegate),
              0);
    ASSERT_TRUE(rig.waitFor(*delegate, 1));
    second.reset();
}

// The key set-up fails (the server key given is no point of the curve): the fallback pair of the
// settings stands in and logins go out under it; without one nothing is sent, and the log says so.
TEST(PloginSdkV2Creation, AFailedKeySetUpFallsBackToThePairOfTheSettings) {
    for (const bool withFallback : {false, true}) {
        SCOPED_TRACE(withFallback ? "a fallback pair" : "no fallback pair");
        const testsupport::LogCapture log(platform::LogLevel::info);
        HostRig rig;
        const auto client = EcdhKeyPair::generate();
        ASSERT_TRUE(client);
        const auto share = client->shareKey(rig.peer.serverPublicKey());
        ASSERT_TRUE(share);
        rig.kept.serverPublicKey = Bytes{0x02, 0x01};
        if (withFallback) {
            rig.kept.ecdhFallback = EcdhFallbackPair{client->publicKey(), *share};
        }
        rig.restart();

        std::uint32_t enabled = 0;
        Bytes publicKey;
        rig.onRunQueue([&] {
            enabled = rig.library->platformInfo().dwEcdhSvrEnable();
            publicKey = rig.library->platformInfo().ecdhCliPubKey();
        });
        auto delegate = std::make_shared<RecordingDelegate>(A::kLoginSuccess | A::kLoginFailed);
        const auto said = [&](const std::string& text) { return !log.matching("login", text).empty(); };
        if (withFallback) {
            EXPECT_EQ(enabled, 1u);
            EXPECT_EQ(publicKey, client->publicKey());
            EXPECT_TRUE(said("the fallback key pair of the settings is used"));
            // The server derives the same share key from the fallback public key.
            rig.peer.pushPlan(directSuccess());
            ASSERT_EQ(rig.login("10001", std::string("secret"), 1, delegate), 0);
            ASSERT_TRUE(rig.waitFor(*delegate, 1));
            EXPECT_EQ(delegate->events, std::vector<std::string>{"success"});
            EXPECT_EQ(rig.peer.requests().at(0).problem, "");
        } else {
            EXPECT_EQ(enabled, 0u);
            EXPECT_TRUE(said("no fallback key pair is set"));
            EXPECT_EQ(rig.login("10001", std::string("secret"), 1, delegate), 4);
            EXPECT_FALSE(rig.busy());
            EXPECT_TRUE(rig.peer.requests().empty());
        }
    }
}

TEST(PloginSdkV2Log, LevelsAndTheLogDelegate) {
    auto log = std::make_shared<RecordingLog>();
    HostRig rig(std::nullopt, log);
    auto delegate = std::make_shared<RecordingDelegate>(A::kLoginSuccess);
    // At the starting level 2 information lines stay away from the host.
    rig.peer.pushPlan(directSuccess());
    ASSERT_EQ(rig.login("10001", std::string("secret"), 1, delegate), 0);
    ASSERT_TRUE(rig.waitFor(*delegate, 1));
    EXPECT_FALSE(log->saw("loginSuccessSig_v2 return and call(Old)"));
    EXPECT_TRUE(rig.sdk->isNeedLoginWithPasswd_v2(std::nullopt, kAppid));
    rig.sdk->setLogLevel(3);
    rig.peer.pushPlan(directSuccess());
    ASSERT_EQ(rig.login("10001", std::string("secret"), 1, delegate), 0);
    ASSERT_TRUE(rig.waitFor(*delegate, 2));
    EXPECT_TRUE(log->saw("loginSuccessSig_v2 return and call(Old)"));
    // Errors pass at every level.
    EXPECT_EQ(rig.login(std::nullopt, {}, 1, delegate), 22);
    EXPECT_TRUE(log->saw("Input error, userAccount=nil!"));
    // Closed steps of the login-process report reach the same delegate.
    EXPECT_GE(log->stepCount(), 1u);
    rig.sdk->setLogLevel(2);
}

// The client side's own lines (the core, the platform information, the signature store) take the
// library's two ways: the daily log at every level, the host's delegate up to the console level.
TEST(PloginSdkV2Log, ClientLinesReachTheDailyLogAlwaysAndTheDelegateByLevel) {
    class FileLines final : public PloginFileLogSink {
    public:
        void writeLog(std::int64_t, std::string_view, int, std::string_view, std::string msg) override {
            std::lock_guard lock(mutex);
            lines.push_back(std::move(msg));
        }
        bool saw(const std::string& text) {
            std::lock_guard lock(mutex);
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.find(text) != std::string::npos; });
        }
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    struct Row {
        int level;
        bool information;  // "__loginWithPasswd return", level 3
        bool debug;        // "is uin account", level 4
    };
    const Row rows[] = {{2, false, false}, {3, true, false}, {4, true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        auto log = std::make_shared<RecordingLog>();
        HostRig rig(std::nullopt, log);
        auto file = std::make_shared<FileLines>();
        PloginLog::shared().setFileSink(file);
        rig.sdk->setLogLevel(row.level);
        auto delegate = std::make_shared<RecordingDelegate>(A::kLoginSuccess);
        rig.peer.pushPlan(directSuccess());
        ASSERT_EQ(rig.login("10001", std::string("secret"), 1, delegate), 0);
        ASSERT_TRUE(rig.waitFor(*delegate, 1));
        rig.sdk->setLogLevel(2);
        EXPECT_EQ(log->saw("__loginWithPasswd return"), row.information);
        EXPECT_EQ(log->saw("10001 is uin account"), row.debug);
        EXPECT_TRUE(file->saw("__loginWithPasswd return"));
        EXPECT_TRUE(file->saw("10001 is uin account"));
        PloginLog::shared().setFileSink(nullptr);
    }
}

TEST(PloginSdkV2AccountBoard, LoginPublishesTheAccountAndDeleteTakesItOff) {
    HostRig rig;
    EXPECT_EQ(rig.sdk->readUserListFromPasteboard_v2(), std::nullopt);
    auto delegate = std::make_shared<RecordingDelegate>(A::kLoginSuccess | A::kLoginFailed);
    rig.peer.pushPlan(directSuccess());
    ASSERT_EQ(
        rig.sdk->getUserSigAndBasicInfoByLogin_v2("10001", 16, kBitmap, std::string("secret"), 1, delegate),
        0);
    ASSERT_TRUE(rig.waitFor(*delegate, 1));
    ASSERT_EQ(delegate->events, (std::vector<std::string>{"success"}));
    const auto users = rig.sdk->readUserListFromPasteboard_v2();
    ASSERT_TRUE(users.has_value());
    ASSERT_EQ(users->size(), 1u);
    EXPECT_EQ(users->front().sNickName, "ann");
    rig.onRunQueue(
        [&] { ASSERT_TRUE(rig.library->platformInfo().setNameToConfig("low@example.test", 9999)); });

    struct Case {
        const char* name;
        std::optional<std::string> account;
        int result;
    };
    const Case cases[] = {
        {"no account", std::nullopt, kBoardNoAccount},
        {"name without uin", "someone@example.test", kBoardNameWithoutUin},
        // Four digits are a name account: the uin 9999 comes as five digits or through a name.
        {"uin below 10000", "09999", kBoardUinTooSmall},
        {"name of a uin below 10000", "low@example.test", kBoardUinTooSmall},
        {"another uin", "10000", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rig.sdk->deleteUserFromPasteboard_v2(c.account), c.result);
        const auto left = rig.sdk->readUserListFromPasteboard_v2();
        ASSERT_TRUE(left.has_value());
        EXPECT_EQ(left->size(), 1u);
    }
    EXPECT_EQ(rig.sdk->deleteUserFromPasteboard_v2(std::string(" 10001 ")), 0);
    const auto left = rig.sdk->readUserListFromPasteboard_v2();
    ASSERT_TRUE(left.has_value());
    EXPECT_TRUE(left->empty());
}

// A device whose list was never written holds no account: forgetting one (as every logout does)
// finds nothing to take off, writes nothing and warns of nothing.
TEST(PloginSdkV2AccountBoard, NoListHasNobodyToDelete) {
    HostRig rig;
    testsupport::LogCapture lines;
    EXPECT_EQ(rig.sdk->deleteUserFromPasteboard_v2(std::string("10001")), 0);
    EXPECT_FALSE(rig.device.pasteboards.data(kAccountListPasteboard, kAccountListType).has_value());
    for (const auto& line : lines.lines()) {
        EXPECT_LT(line.level, platform::LogLevel::warn) << line.message;
    }
}

TEST(PloginSdkV2AccountBoard, UndecodableListIsLeftAsItIs) {
    HostRig rig;
    const Bytes damaged(40, 0x5A);
    ASSERT_TRUE(rig.device.pasteboards.setData(kAccountListPasteboard, kAccountListType, damaged).ok());
    EXPECT_EQ(rig.sdk->readUserListFromPasteboard_v2(), std::nullopt);
    EXPECT_EQ(rig.sdk->deleteUserFromPasteboard_v2(std::string("10001")), kBoardDeleteRefused);
    EXPECT_EQ(rig.device.pasteboards.data(kAccountListPasteboard, kAccountListType), damaged);
}

// Quick login, asking side: the request URL that opens the provider, and the provider's reply.
struct QuickLoginRequester {
    HostRig rig;
    std::vector<std::string> opened;

    QuickLoginRequester() {
        rig.opener.registerScheme("didirezevi", rig.main,
                                  [this](const std::string& url) { opened.push_back(url); });
    }
    // The provider's reply: the package's Base64 text enciphered under the key the request carried.
    std::string reply(const Bytes& package) {
        const auto params = PloginSdk::quickLoginUrlParameters(opened.at(0));
        const auto cipher = RSAPublicKeyWrapper::encryptWithPubKey(
            params.at("key"), *Base64::base64EncodedDataToString(package));
        EXPECT_TRUE(cipher.has_value());
        std::string data = *Base64::base64EncodedDataToString(cipher.value_or(Bytes{}));
        return "myapp://localhost/path;action=1&result=0&quicktype=1&data=" + data;
    }
};

// Package: TLV 1 (uin 10001, appid, the signature TLVs of reply TLV 0x169), TLV 2 (a GUID).
Bytes quickLoginPackage(const Bytes& guid) {
    const Bytes sigs = cat(
        {fromHex("0002"), LoginPeer::tlv(0x106, Bytes(24, 0xA1)), LoginPeer::tlv(0x10c, Bytes(16, 0xC0))});
    Bytes tlv1 = fromHex("0000000000002711");
    const Bytes appid = fromHex("01000B01");
    tlv1.insert(tlv1.end(), appid.begin(), appid.end());
    tlv1.push_back(static_cast<std::uint8_t>(sigs.size() >> 8));
    tlv1.push_back(static_cast<std::uint8_t>(sigs.size()));
    tlv1.insert(tlv1.end(), sigs.begin(), sigs.end());
    Bytes tlv2{static_cast<std::uint8_t>(guid.size() >> 8), static_cast<std::uint8_t>(guid.size())};
    tlv2.insert(tlv2.end(), guid.begin(), guid.end());
    return cat({fromHex("0002"), LoginPeer::tlv(1, tlv1), LoginPeer::tlv(2, tlv2)});
}

TEST(PloginSdkV2QuickLogin, RequestUrlCarriesTheAppAndTheOwnKey) {
    QuickLoginRequester q;
    EXPECT_FALSE(q.rig.sdk->canQuickLogin_v2("other"));
    q.rig.opener.registerScheme("other", q.rig.main, [](const std::string&) {});
    EXPECT_TRUE(q.rig.sdk->canQuickLogin_v2("other"));
    q.rig.opener.unregisterScheme("didirezevi");
    EXPECT_FALSE(q.rig.sdk->canQuickLogin_v2("other"));
    q.rig.opener.registerScheme("didirezevi", q.rig.main,
                                [&](const std::string& url) { q.opened.push_back(url); });

    EXPECT_FALSE(q.rig.sdk->quickLogin_v2(0, 1, std::string("myapp")));
    EXPECT_FALSE(q.rig.sdk->quickLogin_v2(kAppid, 1, std::nullopt));
    // An unknown provider is refused after the key pair was made.
    EXPECT_FALSE(q.rig.sdk->quickLogin_v2(kAppid, 1, std::string("myapp"), 3));
    const auto folder = q.rig.device.root.library() / "PfloginConf";
    EXPECT_TRUE(std::filesystem::exists(folder / kRsaPrivateKeyFile));
    ASSERT_TRUE(q.rig.sdk->quickLogin_v2(kAppid, 7, std::string("myapp")));
    q.rig.main.runUntilIdle();
    ASSERT_EQ(q.opened.size(), 1u);
    EXPECT_EQ(
        q.opened[0].rfind("didirezevi://QLogin/myapp/path;appid=16780033&subappid=7&scheme=myapp&key=", 0),
        0u)
        << q.opened[0];
    const auto params = PloginSdk::quickLoginUrlParameters(q.opened[0]);
    EXPECT_EQ(params.at("ssover"), "5");
    EXPECT_TRUE(params.contains("appver"));
    EXPECT_GT(params.at("key").size(), 200u);
}

TEST(PloginSdkV2QuickLogin, ReplyIsTakenOnlyForOurPendingRequestOfType1) {
    QuickLoginRequester q;
    int action = -1;
    std::uint64_t uin = 99;
    EXPECT_EQ(q.rig.sdk->quickLoginResult_v2("myapp://localhost/path;action=2", nullptr, &uin), 17);
    // Cancelled: nothing touched, not even the key pair.
    EXPECT_EQ(q.rig.sdk->quickLoginResult_v2("myapp://localhost/path;action=2", &action, &uin), 0);
    EXPECT_EQ(action, 2);
    EXPECT_EQ(uin, 0u);
    EXPECT_FALSE(std::filesystem::exists(q.rig.device.root.library() / "PfloginConf" / kRsaPrivateKeyFile));
    // A reply without a request of ours is refused.
    EXPECT_EQ(q.rig.sdk->quickLoginResult_v2("myapp://localhost/path;action=1&result=0&quicktype=1&data=AAAA",
                                             &action, &uin),
              17);
    ASSERT_TRUE(q.rig.sdk->quickLogin_v2(kAppid, 0, std::string("myapp")));
    q.rig.main.runUntilIdle();
    ASSERT_EQ(q.opened.size(), 1u);
    // A pushed account (type 2) is refused; a nonzero result comes back as it is.
    EXPECT_EQ(q.rig.sdk->quickLoginResult_v2("myapp://localhost/path;action=1&result=0&quicktype=2&data=AAAA",
                                             &action, &uin),
              17);
    EXPECT_EQ(q.rig.sdk->quickLoginResult_v2("myapp://localhost/path;action=1&result=5", &action, &uin), 5);
    EXPECT_FALSE(q.rig.sdk->hasPasswordSig_v2("10001"));

    // A new request, and its reply without "quicktype" (type 1) whose data lost its padding.
    ASSERT_TRUE(q.rig.sdk->quickLogin_v2(kAppid, 0, std::string("myapp")));
    const Bytes guid(16, 0x3C);
    std::string url = q.reply(quickLoginPackage(guid));
    url.replace(url.find("&quicktype=1"), 12, "");
    while (url.back() == '=') {
        url.pop_back();
    }
    EXPECT_EQ(q.rig.sdk->quickLoginResult_v2(url, &action, &uin), 0);
    EXPECT_EQ(action, 1);
    EXPECT_EQ(uin, 10001u);
    EXPECT_TRUE(q.rig.sdk->hasPasswordSig_v2("10001"));
    EXPECT_EQ(q.rig.sdk->lastLoginUser(), "10001");
    Bytes nowGuid;
    q.rig.onRunQueue([&] { nowGuid = q.rig.library->platformInfo().guid(); });
    EXPECT_EQ(nowGuid, guid);
    // The same reply again finds no request pending.
    EXPECT_EQ(q.rig.sdk->quickLoginResult_v2(url, &action, &uin), 17);

    // The stored signature goes out in the remembered-signature login (the fixture's signature is no
    // real A1 block, so the fake server refuses it).
    auto delegate = std::make_shared<RecordingDelegate>(A::kLoginSuccess | A::kLoginFailed);
    ASSERT_EQ(
        q.rig.sdk->getUserSigAndBasicInfoByLogin_v2("10001", kAppid, kBitmap, PloginPassword{}, 16, delegate),
        0);
    ASSERT_TRUE(q.rig.peer.waitForRequests(1));
    const auto sent = q.rig.peer.requests().front();
    EXPECT_EQ(sent.subCmd, 9);
    EXPECT_EQ(sent.values.at(0x106), Bytes(24, 0xA1));
    ASSERT_TRUE(q.rig.waitFor(*delegate, 1));
}

TEST(PloginSdkV2QuickLogin, RestartedHostTakesItsOwnReplyOnce) {
    QuickLoginRequester q;
    ASSERT_TRUE(q.rig.sdk->quickLogin_v2(kAppid, 0, std::string("myapp")));
    q.rig.main.runUntilIdle();
    const std::string url = q.reply(quickLoginPackage(Bytes(16, 0x3C)));
    // The host was ended while the provider was on screen.
    q.rig.restart();
    int action = -1;
    std::uint64_t uin = 0;
    EXPECT_EQ(q.rig.sdk->quickLoginResult_v2(url, &action, &uin), 0);
    EXPECT_EQ(uin, 10001u);
    EXPECT_TRUE(q.rig.sdk->hasPasswordSig_v2("10001"));
    // A replay after another restart finds no request pending; so does a reply after a cancel.
    q.rig.restart();
    EXPECT_EQ(q.rig.sdk->quickLoginResult_v2(url, &action, &uin), 17);
    ASSERT_TRUE(q.rig.sdk->quickLogin_v2(kAppid, 0, std::string("myapp")));
    EXPECT_EQ(q.rig.sdk->quickLoginResult_v2("myapp://localhost/path;action=2", &action, &uin), 0);
    q.rig.restart();
    EXPECT_EQ(q.rig.sdk->quickLoginResult_v2(url, &action, &uin), 17);
}

// ---- quick login, providing side

// The provider host's delegate; its calls arrive on other threads (the host's own loop, the callback
// loop), so it keeps them under a lock. The reply URL it gets is opened through routes, as the
// provider's host opens it.
class ProviderDelegate final : public PloginCallbackProtocol_v2 {
public:
    explicit ProviderDelegate(platform::UrlOpener* routes = nullptr) : m_routes(routes) {}
    using PloginCallbackProtocol_v2::loginFailed_v2;
    using PloginCallbackProtocol_v2::loginSuccessSig_v2;

    std::uint32_t answers() const override {
        return A::kQuickLoginEndTag | A::kQuickLoginFailedTag | A::kLoginSuccessTag | A::kLoginFailedTag;
    }
    void quickLoginEnd_v2(PloginSdk_v2&, const std::string& url, std::int64_t tag) override {
        record("end tag " + std::to_string(tag), url);
        if (m_routes != nullptr) {
            (void)m_routes->open(url);
        }
    }
    void quickLoginFailed_v2(PloginSdk_v2&, int result, const PloginErrInfo&, std::int64_t tag) override {
        record("failed " + std::to_string(result) + " tag " + std::to_string(tag), "");
    }
    void loginSuccessSig_v2(PloginSdk_v2&, const std::vector<MemSig>&, const PloginUserInfo&,
                            std::int64_t) override {
        record("success", "");
    }
    void loginFailed_v2(PloginSdk_v2&, int result, const PloginErrInfo&, std::int64_t) override {
        record("login failed " + std::to_string(result), "");
    }

    // Waits (at most 10 s of real time) until n calls arrived.
    bool waitFor(std::size_t n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_events.size() >= n; });
    }
    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<std::string> urls() const {
        std::lock_guard lock(m_mutex);
        return m_urls;
    }
    std::vector<platform::Loop*> loops() const {
        std::lock_guard lock(m_mutex);
        return m_loops;
    }

private:
    void record(std::string event, std::string url) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        m_urls.push_back(std::move(url));
        m_loops.push_back(platform::currentLoop());
        m_changed.notify_all();
    }

    platform::UrlOpener* m_routes;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;     // guarded by m_mutex
    std::vector<std::string> m_urls;       // guarded by m_mutex
    std::vector<platform::Loop*> m_loops;  // guarded by m_mutex
};

// A request URL of an asking application "myapp"; without is a parameter left out.
std::string providerRequestUrl(const std::string& without = "") {
    const std::vector<std::pair<std::string, std::string>> params = {
        {"appid", "16780033"},       {"subappid", "7"}, {"scheme", "myapp"},
        {"key", "TUlHZk1BMEdDU3FH"}, {"ssover", "5"},   {"appver", "2.1"}};
    std::string url = "didirezevi://QLogin/myapp/path;";
    for (const auto& [key, value] : params) {
        if (key != without) {
            url += (url.back() == ';' ? "" : "&") + key + "=" + value;
        }
    }
    return url;
}

TEST(PloginSdkV2QuickLoginProvider, StartsRefusedBeforeAProcessIsTaken) {
    HostRig rig;
    auto delegate = std::make_shared<ProviderDelegate>();
    struct Row {
        const char* name;
        std::optional<std::string> url;
        std::optional<std::string> account;
        bool withDelegate;
    };
    const std::vector<Row> rows = {
        {"no url", std::nullopt, "10001", true},
        {"no account", providerRequestUrl(), std::nullopt, true},
        {"no delegate", providerRequestUrl(), "10001", false},
        {"name without uin", providerRequestUrl(), "bob", true},
        {"no appid", providerRequestUrl("appid"), "10001", true},
        {"no subappid", providerRequestUrl("subappid"), "10001", true},
        {"no scheme to answer to", providerRequestUrl("scheme"), "10001", true},
        {"no key to encipher under", providerRequestUrl("key"), "10001", true},
        {"no parameters", std::string("didirezevi://QLogin/myapp/path"), "10001", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::int64_t tag = 99;
        EXPECT_EQ(rig.sdk->quickLoginStart_v2(row.url, row.account, std::string("com.example.asker"),
                                              row.withDelegate ? delegate : nullptr, &tag),
                  16);
        EXPECT_EQ(tag, 99);
    }
    // The interface passes a tag output of its own; the core wants one.
    rig.onRunQueue([&] {
        EXPECT_EQ(rig.sdk->globalPfloginSdk()->quickLoginStart(providerRequestUrl(), std::string("10001"),
                                                               std::nullopt, delegate, nullptr),
                  16);
    });
    // Pushing an account to an application that did not ask is not offered.
    std::int64_t tag = 99;
    EXPECT_EQ(rig.sdk->quickLoginActiveStart_v2(std::string("10001"), 16, 1, kAppid, 7,
                                                std::string("com.example.asker"), std::string("myapp"),
                                                delegate, &tag),
              16);
    EXPECT_EQ(tag, 99);
    EXPECT_TRUE(rig.peer.requests().empty());
    EXPECT_EQ(delegate->count(), 0u);
}

TEST(PloginSdkV2QuickLoginProvider, StartWithoutRememberedSignatureReportsOnTheCallbackLoop) {
    HostRig rig;
    auto delegate = std::make_shared<ProviderDelegate>();
    std::int64_t tag = 99;
    EXPECT_EQ(
        rig.sdk->quickLoginStart_v2(providerRequestUrl(), std::string("10001"), std::nullopt, delegate, &tag),
        5);
    EXPECT_NE(tag, 99);
    ASSERT_TRUE(delegate->waitFor(1));
    EXPECT_EQ(delegate->events(), std::vector<std::string>{"failed 5 tag " + std::to_string(tag)});
    // The caller's loop is recorded only after the core returned: the report went to the callback loop.
    EXPECT_EQ(delegate->loops()[0], &rig.library->callbackLoop());
    EXPECT_FALSE(rig.busy(tag));
    EXPECT_TRUE(rig.peer.requests().empty());
}

TEST(PloginSdkV2QuickLoginProvider, CancelledReplyGoesToTheMainLoop) {
    HostRig rig;
    auto delegate = std::make_shared<ProviderDelegate>();
    std::int64_t tag = 99;
    EXPECT_EQ(rig.sdk->quickLoginCancelled_v2(std::nullopt, delegate, &tag), 16);
    EXPECT_EQ(tag, 99);
    ASSERT_EQ(rig.sdk->quickLoginCancelled_v2(providerRequestUrl(), delegate, &tag), 0);
    EXPECT_NE(tag, 99);
    EXPECT_FALSE(rig.busy(tag));
    ASSERT_TRUE(rig.main.runUntil([&] { return delegate->count() >= 1; }));
    EXPECT_EQ(delegate->events(), std::vector<std::string>{"end tag " + std::to_string(tag)});
    EXPECT_EQ(delegate->urls()[0], "myapp://localhost/path;action=2");
    EXPECT_EQ(delegate->loops()[0], &rig.main);
    EXPECT_TRUE(rig.peer.requests().empty());
}

// Two hosts in one process, joined by one URL router: the asking application (on the test thread's
// loop) and the provider (on a thread of its own), each over its own home and login server.
TEST(PloginSdkV2QuickLoginRouter, ProviderAnswersTheAskingApplicationThroughTheRouter) {
    platform::UrlOpener router;
    platform::ThreadLoop providerHost("provider_host");
    // Made first: the asking host's main loop, made after it, is then the test thread's current loop.
    HostRig provider(std::nullopt, nullptr, &router, &providerHost);
    HostRig asker(std::nullopt, nullptr, &router);

    // The provider's user logged in there; the server renewed the A1 block, which is remembered.
    LoginPeer::Plan renewed;
    renewed.code = 0;
    renewed.renewA1 = true;
    renewed.extraRecords =
        cat({LoginPeer::tlv(0x10a, LoginPeer::tgt()), LoginPeer::tlv(0x10d, LoginPeer::tgtKey()),
             LoginPeer::tlv(0x114, LoginPeer::stSig()), LoginPeer::tlv(0x10e, LoginPeer::stKey())});
    provider.peer.pushPlan(renewed);
    auto providerLogin = std::make_shared<ProviderDelegate>();
    ASSERT_EQ(provider.sdk->getUserSigAndBasicInfoByLogin_v2("10001", kAppid, kBitmap, std::string("secret"),
                                                             1, providerLogin),
              0);
    // Called from the test thread, whose loop receives the result.
    ASSERT_TRUE(asker.main.runUntil([&] { return providerLogin->count() >= 1; }));
    ASSERT_EQ(providerLogin->events(), std::vector<std::string>{"success"});
    ASSERT_TRUE(provider.sdk->hasPasswordSig_v2("10001"));

    // The provider's host answers a request URL by starting, or by the user's cancel.
    auto providerDelegate = std::make_shared<ProviderDelegate>(&router);
    std::atomic<bool> userCancels{false};
    std::atomic<int> startResult{-1};
    std::atomic<std::int64_t> providerTag{-1};
    router.registerScheme("didirezevi", providerHost, [&](const std::string& url) {
        std::int64_t tag = -1;
        startResult = userCancels ? provider.sdk->quickLoginCancelled_v2(url, providerDelegate, &tag)
                                  : provider.sdk->quickLoginStart_v2(url, std::string(" 10001 "),
                                                                     std::string("com.example.asker"),
                                                                     providerDelegate, &tag);
        providerTag = tag;
    });
    struct Reply {
        int result = -1;
        int action = -1;
        std::uint64_t uin = 99;
        std::string url;
    };
    std::vector<Reply> replies;
    router.registerScheme("myapp", asker.main, [&](const std::string& url) {
        Reply reply;
        reply.url = url;
        reply.result = asker.sdk->quickLoginResult_v2(url, &reply.action, &reply.uin);
        replies.push_back(reply);
    });
    const auto nextReply = [&] {
        const std::size_t seen = replies.size();
        EXPECT_TRUE(asker.main.runUntil([&] { return replies.size() > seen; }));
        return replies.size() > seen ? replies.back() : Reply{};
    };

    ASSERT_TRUE(asker.sdk->quickLogin_v2(kAppid, 7, std::string("myapp")));
    const Reply signedIn = nextReply();
    EXPECT_EQ(startResult, 0);
    EXPECT_EQ(signedIn.result, 0);
    EXPECT_EQ(signedIn.action, 1);
    EXPECT_EQ(signedIn.uin, 10001u);
    EXPECT_EQ(signedIn.url.rfind("myapp://localhost/path;action=1&result=0&quicktype=1&data=", 0), 0u);
    EXPECT_EQ(providerDelegate->events(), std::vector<std::string>{"end tag " + std::to_string(providerTag)});
    EXPECT_EQ(providerDelegate->loops().at(0), &providerHost);
    EXPECT_FALSE(provider.busy(providerTag));

    // Request 13 went out with the remembered A1 block and, among the device records, the asking
    // application's record.
    const auto sent = provider.peer.requests().back();
    EXPECT_EQ(sent.subCmd, 13);
    EXPECT_EQ(sent.problem, "");
    // name "com.example.asker", SSO version 5, appid 0x01000B01, sub-appid 7, version "2.1", signature
    ASSERT_TRUE(sent.deviceValues.contains(0x148));
    EXPECT_EQ(sent.deviceValues.at(0x148), fromHex("0011636F6D2E6578616D706C652E61736B6572"
                                                   "00000005"
                                                   "01000B01"
                                                   "00000007"
                                                   "0003322E31"
                                                   "0011636F6D2E6578616D706C652E61736B6572"));

    // The asking side keeps the signature issued for it, the no-picture signature and the GUID.
    Bytes askerGuid, providerGuid, noPicSig, pwdSig;
    asker.onRunQueue([&] {
        askerGuid = asker.library->platformInfo().guid();
        noPicSig = asker.library->platformInfo().noPicSigUser(10001).value_or(Bytes{});
        pwdSig = asker.library->platformInfo().pwdSigUser(10001).value_or(Bytes{});
    });
    provider.onRunQueue([&] { providerGuid = provider.library->platformInfo().guid(); });
    EXPECT_EQ(askerGuid, providerGuid);
    EXPECT_EQ(noPicSig, LoginPeer::quickLoginNoPicSig());
    EXPECT_EQ(asker.sdk->lastLoginUser(), "10001");

    // The user cancels the next request: action 2 answers 0 and touches nothing.
    userCancels = true;
    ASSERT_TRUE(asker.sdk->quickLogin_v2(kAppid, 7, std::string("myapp")));
    const Reply cancelled = nextReply();
    EXPECT_EQ(cancelled.url, "myapp://localhost/path;action=2");
    EXPECT_EQ(cancelled.result, 0);
    EXPECT_EQ(cancelled.action, 2);
    EXPECT_EQ(cancelled.uin, 0u);
    Bytes pwdSigAfter;
    asker.onRunQueue(
        [&] { pwdSigAfter = asker.library->platformInfo().pwdSigUser(10001).value_or(Bytes{}); });
    EXPECT_EQ(pwdSigAfter, pwdSig);
    // A refusal of the provider's own comes back as it is.
    ASSERT_TRUE(router.open("myapp://localhost/path;action=1&result=5"));
    EXPECT_EQ(nextReply().result, 5);

    // The asking side's password login with the remembered signature now succeeds, carrying the A1
    // block the provider's server issued.
    asker.peer.pushPlan(directSuccess());
    auto askerLogin = std::make_shared<RecordingDelegate>(A::kLoginSuccess | A::kLoginFailed);
    ASSERT_EQ(asker.login("10001", PloginPassword{}, 16, askerLogin), 0);
    ASSERT_TRUE(asker.waitFor(*askerLogin, 1));
    EXPECT_EQ(askerLogin->events, std::vector<std::string>{"success"});
    const auto login = asker.peer.requests().back();
    EXPECT_EQ(login.subCmd, 9);
    EXPECT_EQ(login.problem, "");
    EXPECT_EQ(login.values.at(0x106), sent.values.at(0x106));
}

}  // namespace
}  // namespace v2test
}  // namespace login
