// The login screen over the client's real login chain and library, against the fake login server:
// what the screen shows for answers that only the whole chain produces.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FakeLogin.h"
#include "FakeScreens.h"
#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "core/InterfaceManager.h"
#include "hall/HallRoutes.h"
#include "hall/login/CodeController.h"
#include "hall/login/LoginController.h"
#include "hall/login/LoginPorts.h"
#include "peers/LoginPeer.h"
#include "platform/ManualLoop.h"
#include "testsupport/Hex.h"
#include "testsupport/TempDir.h"

namespace uitest::loginchain {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using peers::LoginPeer;

const Bytes kServerPrivate = testsupport::fromHex("1111111111111111111111111111111111111111111111AA");

std::string hexOf(const Bytes& bytes) {
    std::string text;
    for (const auto b : bytes) {
        text += "0123456789abcdef"[b >> 4];
        text += "0123456789abcdef"[b & 15];
    }
    return text;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The fake login server, the client's services under a home of their own pointed at it, and the
// login screen over the chain's port.
struct ChainRig {
    explicit ChainRig(LoginPeer::Account account) : peer(std::move(account), kServerPrivate) {
        // Without TZ the C library reads the zone again at every local-time conversion, under a lock
        // of its own that the thread sanitizer cannot see: the login library's log and the
        // statistics convert times on different threads as the services start.
        ::setenv("TZ", "UTC", 0);
        const std::string text =
            R"({"login": {"tcp": [{"host": "127.0.0.1", "port": )" + std::to_string(peer.tcpPort()) +
            R"(}], "http": [{"host": "127.0.0.1", "port": )" + std::to_string(peer.httpPort()) +
            R"(}], "public_key": ")" + hexOf(peer.serverPublicKey()) + R"("}})";
        const auto settings = client::parseClientSettings(text);
        if (!settings.settings) {
            throw std::runtime_error(settings.error);
        }
        client::ClientServicesOptions options;
        options.engines = room::SpeechEngineFactory{};
        options.root = platform::DataRoot::at(dir.path() / "home");
        services = std::make_unique<client::ClientServices>(loop, *settings.settings, std::move(options));
        chain = std::make_unique<ports::LoginPorts>(services->manager().loginHelper());
        screen = std::make_unique<hall::LoginController>(
            hall::LoginController::Services{*chain, navigator, alerts}, view, 568);
    }
    ~ChainRig() {
        screen.reset();
        chain.reset();
        services.reset();
    }

    testsupport::TempDir dir;
    LoginPeer peer;
    platform::ManualLoop loop;
    std::unique_ptr<client::ClientServices> services;
    std::unique_ptr<ports::LoginPorts> chain;
    FakeNavigator navigator;
    FakeAlerts alerts;
    FakeLoginView view;
    std::unique_ptr<hall::LoginController> screen;
};

// The login server asks for a secure device identifier and the client cannot agree one: the login
// has failed, so the screen says so and the hall never opens.
TEST(LoginScreenOverTheChain, ADeviceIdentifierThatCannotBeAgreedIsAFailedLogin) {
    struct Row {
        const char* name;
        Bytes records;
        bool askPicture;
    };
    const Bytes salt = LoginPeer::tlv(0x402, testsupport::fromHex("5A5A5A5A"));
    const Bytes seed = LoginPeer::tlv(0x403, testsupport::fromHex("0102030405060708"));
    const Row rows[] = {
        {"no seed", salt, true},
        {"no salt", seed, true},
        {"a salt over 480 bytes", cat({LoginPeer::tlv(0x402, Bytes(481, 0x5A)), seed}), true},
        {"its request cannot be sent", cat({salt, seed}), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoginPeer::Account account;
        account.askPicture = row.askPicture;
        ChainRig rig(account);
        LoginPeer::Plan ask;
        ask.code = 204;
        ask.extraRecords = row.records;
        rig.peer.pushPlan(ask);
        rig.view.accountText = "10001";
        rig.view.passwordText = "secret";
        rig.screen->login();
        ASSERT_TRUE(rig.view.progress);
        ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.view.progress; }, 15000ms));
        ASSERT_EQ(rig.alerts.shown.size(), 1u);
        EXPECT_EQ(rig.alerts.shown[0].rfind("登录失败|", 0), 0u) << rig.alerts.shown[0];
        EXPECT_TRUE(rig.navigator.calls.empty()) << "the hall opened";
        EXPECT_EQ(rig.peer.requests().size(), 1u);
    }
}

// The login server asks for a secure device identifier, the client agrees one, and the server ends
// that request in its own way: the screen shows that ending at once (the refusal's text, the broken
// link's, the picture; a success goes on past the login server and the screen then offers the user
// who signed in), never the chain's time-out, and the next login starts.
TEST(LoginScreenOverTheChain, TheDeviceIdentifierRequestEndsTheLoginWithItsOwnText) {
    enum class Ending { Alert, Picture, SignedIn };
    struct Row {
        const char* name;
        LoginPeer::Plan answer;  // to the device identifier's request
        Ending ending;
        std::string alert;
    };
    LoginPeer::Plan refused;
    refused.code = 1;
    LoginPeer::Plan closed;
    closed.fault = LoginPeer::Fault::CloseAfterRead;
    LoginPeer::Plan picture;
    picture.pictureDemand = true;
    const Row rows[] = {
        {"refused", refused, Ending::Alert, "登录失败|帐号或密码错误，请重新输入。|确定"},
        {"link closed", closed, Ending::Alert, "登录失败|网络错误|确定"},
        {"picture demand, then its answer", picture, Ending::Picture, ""},
        {"success", {}, Ending::SignedIn, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChainRig rig(LoginPeer::Account{});
        LoginPeer::Plan ask;
        ask.code = 204;
        ask.extraRecords = cat({LoginPeer::tlv(0x402, testsupport::fromHex("5A5A5A5A")),
                                LoginPeer::tlv(0x403, testsupport::fromHex("0102030405060708"))});
        rig.peer.pushPlan(ask);
        rig.peer.pushPlan(row.answer);
        rig.view.accountText = "10001";
        rig.view.passwordText = "secret";
        rig.screen->login();
        ASSERT_TRUE(rig.view.progress);
        if (row.ending != Ending::SignedIn) {
            ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.view.progress; }, 15000ms));
        }
        ASSERT_TRUE(rig.peer.waitForRequests(2));
        EXPECT_EQ(rig.peer.requests()[1].subCmd, 20);
        if (row.ending == Ending::Picture) {
            EXPECT_TRUE(rig.alerts.shown.empty());
            ASSERT_EQ(rig.navigator.calls.size(), 1u);
            const auto& shown = rig.navigator.calls[0].as<hall::PicCodeRoute>();
            EXPECT_EQ(shown.picture, Bytes({0x89, 'P', 'N', 'G'}));
            FakeCodeView codeView;
            codeView.codeText = "abcd";
            FakeCodec codec;
            hall::CodeController code({*rig.chain, rig.navigator, rig.alerts, codec}, codeView,
                                      shown.picture);
            code.loginWithCode();
            EXPECT_EQ(rig.alerts.shown, std::vector<std::string>{});
            ASSERT_TRUE(rig.peer.waitForRequests(3));
            EXPECT_EQ(rig.peer.requests()[2].subCmd, 2);
        }
        if (row.ending != Ending::Alert) {
            // Signed in at the login server, the chain goes on to the directory; the login screen
            // offers the user who signed in.
            ASSERT_TRUE(
                rig.loop.runUntil([&] { return rig.chain->getLastLoginUser().has_value(); }, 15000ms));
            rig.view.accountText.clear();
            rig.screen->viewWillAppear();
            EXPECT_EQ(rig.view.accountText, "10001");
            continue;
        }
        EXPECT_EQ(rig.alerts.shown, std::vector<std::string>{row.alert});
        EXPECT_TRUE(rig.navigator.calls.empty()) << "the hall opened";
        // The login is over: the screen's next login reaches the server.
        rig.view.passwordText = "secret";
        rig.screen->login();
        EXPECT_EQ(rig.alerts.shown.size(), 1u);
        EXPECT_TRUE(rig.peer.waitForRequests(3));
    }
}

}  // namespace
}  // namespace uitest::loginchain
