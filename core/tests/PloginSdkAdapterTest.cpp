/*
 * Drives the adapter returned by makePloginSdk through whole logins, with a real PloginLibrary
 * behind it and a LoginPeer answering on loopback. A test calls the sdk, checks the immediate
 * return code, then turns the manual main loop until the delegate has recorded enough events. The
 * return code tells only whether a request was accepted; its outcome arrives later as a callback.
 * Each test builds its own rig, so stored signatures and queued peer plans do not carry over
 * between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/PloginSdkAdapter.h"
#include "login/EcdhKey.h"
#include "login/RandomSource.h"
#include "login/client/PloginSdk_v2.h"
#include "login/process/UserLoginProcess.h"
#include "peers/LoginPeer.h"
#include "platform/Device.h"
#include "platform/Http.h"
#include "platform/Keychain.h"
#include "platform/ManualLoop.h"
#include "platform/NetworkService.h"
#include "platform/Pasteboard.h"
#include "platform/Reachability.h"
#include "testsupport/Hex.h"
#include "testsupport/TempDir.h"

namespace core {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peers::LoginPeer;

constexpr std::uint32_t kAppid = 0x1000B01;
constexpr std::uint32_t kBitmap = 0x2000;

// The login chain's side: every callback as a line.
struct ChainDelegate final : PloginCallbackProtocol_v2 {
    // Each callback stores its payload before pushing its line here, so once waitFor sees the
    // expected count, the matching sigs, user, wording or error is already filled in.
    std::vector<std::string> events;
    std::vector<login::MemSig> sigs;
    login::PloginUserInfo user;
    login::PloginErrInfo error;
    std::optional<std::string> wording;

    void loginSuccessSig_v2(const std::string& account, const std::vector<login::MemSig>& s,
                            const login::PloginUserInfo& u) override {
        sigs = s;
        user = u;
        events.push_back("success " + account);
    }
    void showPicture_v2(const std::string& account, const Bytes& picture,
                        const std::optional<std::string>& w) override {
        wording = w;
        // Only the size of the picture is kept: a four-byte picture for 10001 reads "picture 10001
        // 4".
        events.push_back("picture " + account + " " + std::to_string(picture.size()));
    }
    void loginFailed_v2(const std::string& account, int result, const login::PloginErrInfo& info) override {
        error = info;
        events.push_back("failed " + account + " " + std::to_string(result));
    }
};

// The library over a temporary home, the fake login server on loopback and the host's main loop.
struct AdapterRig {
    // Members are destroyed in reverse order, so the loop, declared first, outlives everything
    // else in the rig.
    platform::ManualLoop main;
    testsupport::TempDir dir;
    platform::DataRoot root = platform::DataRoot::at(dir.path());
    platform::FixedDeviceIdentity device{[] {
        platform::DeviceInfo d;
        d.machine = "x86_64";
        d.model = "x86_64";
        d.systemName = "Linux";
        d.systemVersion = "6.1.0";
        d.deviceName = "desk";
        d.vendorId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
        return d;
    }()};
    platform::FakeReachability reachability{platform::NetworkStatus::WiFi};
    platform::Keychain keychain{root.keychain()};
    platform::Pasteboards pasteboards{root.runtime() / "pasteboards"};
    platform::ManualWallClock clock{std::chrono::seconds(1'400'000'000)};
    LoginPeer peer{LoginPeer::Account{},
                   testsupport::fromHex("1111111111111111111111111111111111111111111111AA")};
    platform::StaticResolver resolver;
    // The service is given the resolver's address, so the resolver has to be declared before it
    // and outlive it.
    platform::NetworkService network{platform::NetworkService::Options{&resolver, {}}};
    platform::HttpClient http{resolver};
    std::shared_ptr<login::PloginLibrary> library;
    std::unique_ptr<IPloginSdk> sdk;

    // The login server's public key as the client is set up with it; the server's own when none.
    explicit AdapterRig(std::optional<Bytes> serverKey = std::nullopt) {
        // The counter is static and survives from one test to the next in the same process.
        // Resetting it gives each rig the same starting point, whatever ran before.
        login::UserLoginProcess::resetTagCounterForTesting();
        login::PloginLibraryServices services;
        // The environment is built when the library asks for it, not here. The lambda captures
        // this and hands out addresses of rig members, so the rig must stay in place for as long
        // as the library may call it.
        services.environment = [this] {
            login::PfloginEnvironment env;
            env.root = root;
            env.device = &device;
            env.reachability = &reachability;
            env.keychain = &keychain;
            env.pasteboards = &pasteboards;
            env.random = &login::secureRandomSource();
            env.clock = &clock;
            env.host = {"com.example.voicerooms", "2.1", "2.1.0.7", "Rooms"};
            const login::HostEntry tcp{"127.0.0.1", peer.tcpPort(), login::kServerSetTimeout};
            const login::HostEntry web{"127.0.0.1", peer.httpPort(), login::kServerSetTimeout};
            // The same entry fills all three lists, so whichever one the library picks for the
            // current network, the connection ends at the peer. The web lists below follow the
            // same rule with the HTTP port.
            for (auto* list :
                 {&env.servers.binary.defaults, &env.servers.binary.mobile, &env.servers.binary.unicom}) {
                *list = {tcp};
            }
            for (auto* list :
                 {&env.servers.http.defaults, &env.servers.http.mobile, &env.servers.http.unicom}) {
                *list = {web};
            }
            return env;
        };
        services.network = &network;
        services.http = &http;
        services.serverPublicKey = serverKey.value_or(peer.serverPublicKey());
        library = std::make_shared<login::PloginLibrary>(std::move(services));
        sdk = makePloginSdk(login::PloginSdk_v2::create(library, "1.0.0.0"));
    }
    // The body runs before any member is destroyed, so the adapter and then the rig's library
    // reference are let go while the network, HTTP client, peer and environment members still
    // exist.
    ~AdapterRig() {
        sdk.reset();
        library.reset();
    }
    // The count is a running total since the delegate was created, not the number of new events: a
    // test waits for 1 and then for 2. Events that have already arrived satisfy it too.
    bool waitFor(const ChainDelegate& delegate, std::size_t n) {
        return main.runUntil([&] { return delegate.events.size() >= n; });
    }
};

TEST(PloginSdkAdapter, PictureThenSuccessReachTheChainOnItsLoop) {
    AdapterRig rig;
    ChainDelegate chain;
    rig.sdk->setLogLevel(2);
    rig.sdk->setLoginDelegate(&chain);
    EXPECT_FALSE(rig.sdk->hasPasswordSig_v2("10001"));
    ASSERT_EQ(rig.sdk->getUserSigAndBasicInfoByLogin_v2("10001", kAppid, kBitmap, std::string("secret"), 1,
                                                        nullptr),
              kPloginOk);
    ASSERT_TRUE(rig.waitFor(chain, 1));
    EXPECT_EQ(chain.events[0], "picture 10001 4");
    ASSERT_TRUE(chain.wording);
    EXPECT_FALSE(chain.wording->empty());
    // While the picture waits, a new login is busy.
    EXPECT_EQ(rig.sdk->getUserSigAndBasicInfoByLogin_v2("10001", kAppid, kBitmap, std::string("secret"), 1,
                                                        nullptr),
              kPloginBusy);
    // The call names no account; the answer goes to the login still waiting on its picture, and
    // the success event then carries 10001.
    ASSERT_EQ(rig.sdk->checkPictureAndLogin_v2("abcd", nullptr), kPloginOk);
    ASSERT_TRUE(rig.waitFor(chain, 2));
    EXPECT_EQ(chain.events[1], "success 10001");
    EXPECT_EQ(chain.user.dwUserUin, 10001u);
    const auto st = std::find_if(chain.sigs.begin(), chain.sigs.end(),
                                 [](const login::MemSig& sig) { return sig.sigName == "ST"; });
    // Stops the test here when no ST signature was delivered, since the next line dereferences the
    // iterator.
    ASSERT_NE(st, chain.sigs.end());
    EXPECT_EQ(st->sigKey, LoginPeer::stKey());
    EXPECT_EQ(rig.sdk->lastLoginUser(), "10001");
}

TEST(PloginSdkAdapter, ArgumentCodesAndAClearedDelegate) {
    AdapterRig rig;
    ChainDelegate chain;
    rig.sdk->setLoginDelegate(&chain);
    // The remembered signature takes no password text.
    EXPECT_EQ(rig.sdk->getUserSigAndBasicInfoByLogin_v2("10001", kAppid, kBitmap, std::string("x"),
                                                        kLoginFlagPasswordSig, nullptr),
              kPloginWrongPasswordForm);
    // A chain that cleared its delegate gets nothing for a request made without one.
    rig.sdk->setLoginDelegate(nullptr);
    ASSERT_EQ(rig.sdk->getUserSigAndBasicInfoByLogin_v2("10001", kAppid, kBitmap, std::string("secret"), 1,
                                                        nullptr),
              kPloginOk);
    // Resetting only after the peer has received the request makes sure that the first login
    // really went out, rather than being dropped before it was sent.
    ASSERT_TRUE(rig.peer.waitForRequests(1));
    // Ends the first login, so that the next one is accepted and not answered with kPloginBusy.
    rig.sdk->resetLoginProcess_v2();
    rig.sdk->setLoginDelegate(&chain);
    ASSERT_EQ(rig.sdk->getUserSigAndBasicInfoByLogin_v2("10001", kAppid, kBitmap, std::string("secret"), 1,
                                                        nullptr),
              kPloginOk);
    ASSERT_TRUE(rig.waitFor(chain, 1));
    // Drains whatever is still queued, so a late callback from the refused call or the abandoned
    // login would show up. Comparing the whole list then proves that the second login's picture is
    // the only event.
    rig.main.runUntilIdle();
    EXPECT_EQ(chain.events, (std::vector<std::string>{"picture 10001 4"}));
    rig.sdk->resetLoginProcess_v2();
    rig.sdk->clearUserLoginData_v2("10001");
    // The reset above dropped the login that was waiting on its picture, so there is none to
    // refresh and the call reports kPloginBusy.
    EXPECT_EQ(rig.sdk->refreshPictureData_v2(nullptr), kPloginBusy);
}

// A key that is a point of the curve but not the login server's: the server cannot read the
// request and ends the link, which the library reports as its network failure, the result the chain
// names the key for.
TEST(PloginSdkAdapter, AServerKeyThatIsNotTheServersEndsTheLoginAsANetworkFailure) {
    // A freshly generated pair gives a well-formed public key, so the login gets as far as the
    // server instead of failing on a malformed key.
    const auto other = login::EcdhKeyPair::generate();
    ASSERT_TRUE(other);
    AdapterRig rig(other->publicKey());
    ChainDelegate chain;
    rig.sdk->setLoginDelegate(&chain);
    ASSERT_EQ(rig.sdk->getUserSigAndBasicInfoByLogin_v2("10001", kAppid, kBitmap, std::string("secret"), 1,
                                                        nullptr),
              kPloginOk);
    ASSERT_TRUE(rig.waitFor(chain, 1));
    EXPECT_EQ(chain.events, std::vector<std::string>{"failed 10001 " + std::to_string(kPloginNetworkFailed)});
    // The result code alone cannot tell this case from an undecipherable answer, as both end in
    // kPloginNetworkFailed. The error record separates them.
    EXPECT_NE(chain.error.wErrorCode, kPloginReplyUnreadable) << "no answer came";
}

// A server whose answer does not decipher with the client's keys: the same result, with the error
// record of an answer that could not be read.
TEST(PloginSdkAdapter, AnAnswerThatDoesNotDecipherEndsAsAnUnreadableReply) {
    AdapterRig rig;
    LoginPeer::Plan plan;
    plan.underForeignKey = true;
    // The plan has to be queued before the login starts, so that it is in place when the request
    // reaches the peer.
    rig.peer.pushPlan(plan);
    ChainDelegate chain;
    rig.sdk->setLoginDelegate(&chain);
    ASSERT_EQ(rig.sdk->getUserSigAndBasicInfoByLogin_v2("10001", kAppid, kBitmap, std::string("secret"), 1,
                                                        nullptr),
              kPloginOk);
    ASSERT_TRUE(rig.waitFor(chain, 1));
    EXPECT_EQ(chain.events, std::vector<std::string>{"failed 10001 " + std::to_string(kPloginNetworkFailed)});
    EXPECT_EQ(chain.error.wErrorCode, kPloginReplyUnreadable);
}

}  // namespace
}  // namespace core
