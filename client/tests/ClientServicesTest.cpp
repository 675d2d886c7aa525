// The whole client made and destroyed again and again against the local servers: bare, after a
// sign-in, and inside a room. Each teardown must leave no task of the statistics or login loops
// running into a destroyed object (the sanitizer builds are the check).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "client/ClientServices.h"
#include "core/InterfaceManager.h"
#include "core/RoomDirectory.h"
#include "platform/DataRoot.h"
#include "platform/ThreadLoop.h"
#include "room/Room.h"
#include "servers/Suite.h"
#include "testsupport/TempDir.h"

namespace client::servicestest {
namespace {

constexpr auto kDeadline = std::chrono::seconds(20);
constexpr std::uint32_t kFreeRoom = 30001;

struct LocalServers {
    testsupport::TempDir dir;
    std::ostringstream logText;
    servers::SuiteLog log{logText};
    std::unique_ptr<servers::Suite> suite;
    std::optional<ClientSettings> settings;

    LocalServers() {
        auto world = servers::loadWorld(VR_SERVERS_DEMO_JSON);
        EXPECT_TRUE(world.world) << world.error;
        std::string error;
        suite = servers::Suite::start(
            world.world.value_or(servers::World{}),
            {{servers::kSuiteRoles.begin(), servers::kSuiteRoles.end()}, dir.path() / "run"}, log, error);
        EXPECT_TRUE(suite) << error;
        if (suite) {
            if (const auto file = suite->writeClientSettings()) {
                settings = readClientSettings(*file).settings;
            }
        }
        EXPECT_TRUE(settings);
    }
};

// Runs the main loop until the condition holds or the deadline passes.
bool runUntil(platform::MainLoop& loop, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        loop.startTimer(platform::Millis{10}, [&loop] { loop.quit(0); });
        loop.run();
    }
    return done();
}

struct LoginWaiter final : core::RvloginDelegate {
    std::optional<int> result;
    void onLoginResult(int code, const std::optional<std::string>&) override { result = code; }
    void onLoginNeedPicture(const core::Bytes&) override { result = -1; }
};

struct JoinWaiter final : core::JoinDelegate {
    std::optional<int> result;
    void onJoinRoom(int code, const std::optional<std::string>&) override { result = code; }
};

enum class Depth { Bare, SignedIn, InRoom };

// One life of the client, as deep as asked; answers whether each step it took succeeded.
bool liveOnce(const ClientSettings& settings, const std::filesystem::path& home, Depth depth) {
    platform::MainLoop loop;
    ClientServicesOptions options;
    options.engines = room::SpeechEngineFactory{};  // no sound device: the voice runs without an engine
    options.root = platform::DataRoot::at(home);
    ClientServices services(loop, settings, std::move(options));
    if (depth == Depth::Bare) {
        return true;
    }
    core::InterfaceManager& manager = services.manager();
    LoginWaiter login;
    if (manager.loginHelper().login("10001", "demo-pass-1", &login) != 0 ||
        !runUntil(loop, [&login] { return login.result.has_value(); }) || login.result != 0) {
        return false;
    }
    if (depth == Depth::SignedIn) {
        return true;
    }
    auto join = std::make_shared<JoinWaiter>();
    core::IRoomList* list = manager.roomList();
    if (list == nullptr || !list->joinMainRoom(kFreeRoom, join) ||
        !runUntil(loop, [&join] { return join->result.has_value(); }) || join->result != 0) {
        return false;
    }
    // The session's owner holds the room, typed.
    return services.roomSession().room() != nullptr &&
           services.roomSession().room()->getMainRoomId() == kFreeRoom;
}

TEST(ClientServicesLifetime, MadeAndDestroyedAHundredTimesBareSignedInAndInARoom) {
    LocalServers servers;
    ASSERT_TRUE(servers.settings);
    testsupport::TempDir home;
    for (int i = 0; i < 100; ++i) {
        const auto depth = static_cast<Depth>(i % 3);
        ASSERT_TRUE(liveOnce(*servers.settings, home.path(), depth)) << "life " << i;
    }
}

}  // namespace
}  // namespace client::servicestest
