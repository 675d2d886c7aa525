#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "login/client/PloginSdk_v2.h"
#include "peers/LoginPeer.h"
#include "platform/Http.h"
#include "platform/ManualLoop.h"
#include "platform/NetworkService.h"
#include "support/NetFixtures.h"
#include "support/PlatformRig.h"
#include "testsupport/Hex.h"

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

// The answer to a picture refresh: a new picture demand.
LoginPeer::Plan newPicture() {
    LoginPeer::Plan plan;
    plan.code = 2;
    plan.extraRecords = LoginPeer::tlv(0x105, fromHex("00077069632D736967000489504E47"));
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
    std::shared_ptr<PloginLibrary> library;
    std::shared_ptr<PloginSdk_v2> sdk;

    explicit HostRig(std::optional<Bytes> serverKey = std::nullopt,
                     std::shared_ptr<PloginSdkLogDelegate> log = nullptr) {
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
        services.serverPublicKey = serverKey.value_or(peer.serverPublicKey());
        library = std::make_shared<PloginLibrary>(std::move(services));
        sdk = log ? PloginSdk_v2::create(library, "1.0.0.0", log) : PloginSdk_v2::create(library, "1.0.0.0");
    }
    ~HostRig() {
        sdk.reset();
        library.reset();
    }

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

    rig.peer.pushPlan(newPicture());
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

TEST(PloginSdkV2Creation, WithoutAUsableServerKeyLoginsFailAtOnce) {
    HostRig rig(Bytes{0x02, 0x01});
    auto delegate = std::make_shared<RecordingDelegate>(A::kLoginSuccess | A::kLoginFailed);
    std::uint32_t enabled = 1;
    rig.onRunQueue([&] { enabled = rig.library->platformInfo().dwEcdhSvrEnable(); });
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(rig.login("10001", std::string("secret"), 1, delegate), 4);
    EXPECT_FALSE(rig.busy());
    EXPECT_TRUE(rig.peer.requests().empty());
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

}  // namespace
}  // namespace v2test
}  // namespace login
