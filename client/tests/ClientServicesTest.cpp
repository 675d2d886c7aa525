// The whole client made and destroyed again and again against the local servers: bare, after a
// sign-in, and inside a room. Each teardown must leave no task of the statistics or login loops
// running into a destroyed object (the sanitizer builds are the check). And the application's life
// over them: launch, the end in a room, what the statistics hear of it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "client/ClientServices.h"
#include "core/InterfaceManager.h"
#include "core/RoomDirectory.h"
#include "core/Settings.h"
#include "platform/DataRoot.h"
#include "platform/Lifecycle.h"
#include "platform/ThreadLoop.h"
#include "room/Room.h"
#include "servers/Suite.h"
#include "statsserver/StatsServer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

namespace client::servicestest {
namespace {

constexpr auto kDeadline = std::chrono::seconds(20);
constexpr std::uint32_t kFreeRoom = 30001;

// The servers' log as it grows, read while the servers' threads write it.
class LockedText final : public std::streambuf {
public:
    [[nodiscard]] std::string text() const {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

protected:
    int overflow(int c) override {
        if (c != traits_type::eof()) {
            std::lock_guard lock(m_mutex);
            m_text.push_back(static_cast<char>(c));
        }
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(m_mutex);
        m_text.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;  // guarded by m_mutex
};

struct LocalServers {
    testsupport::TempDir dir;
    LockedText logBuffer;
    std::ostream logText{&logBuffer};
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

bool signIn(platform::MainLoop& loop, ClientServices& services) {
    LoginWaiter login;
    return services.manager().loginHelper().login("10001", "demo-pass-1", &login) == 0 &&
           runUntil(loop, [&login] { return login.result.has_value(); }) && login.result == 0;
}

bool joinFreeRoom(platform::MainLoop& loop, ClientServices& services) {
    auto join = std::make_shared<JoinWaiter>();
    core::IRoomList* list = services.manager().roomList();
    if (list == nullptr || !list->joinMainRoom(kFreeRoom, join) ||
        !runUntil(loop, [&join] { return join->result.has_value(); }) || join->result != 0) {
        return false;
    }
    // The session's owner holds the room, typed.
    return services.roomSession().room() != nullptr &&
           services.roomSession().room()->getMainRoomId() == kFreeRoom;
}

ClientServicesOptions optionsAt(const std::filesystem::path& home) {
    ClientServicesOptions options;
    options.engines = room::SpeechEngineFactory{};  // no sound device: the voice runs without an engine
    options.root = platform::DataRoot::at(home);
    return options;
}

// One life of the client, as deep as asked; answers whether each step it took succeeded.
bool liveOnce(const ClientSettings& settings, const std::filesystem::path& home, Depth depth) {
    platform::MainLoop loop;
    ClientServices services(loop, settings, optionsAt(home));
    if (depth == Depth::Bare) {
        return true;
    }
    if (!signIn(loop, services)) {
        return false;
    }
    if (depth == Depth::SignedIn) {
        return true;
    }
    return joinFreeRoom(loop, services);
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

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

// Lines of the servers' log that match.
std::vector<std::string> linesOf(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, pattern)) {
            lines.push_back(line);
        }
    }
    return lines;
}

// One application life in a room: launched, signed in and joined, a switch of the settings file
// changed and events tracked just before the end. The end leaves the room before the proxy's link
// closes, keeps the settings file, and loses none of the events; the start was reported once.
TEST(ClientApplicationLife, TheEndLeavesTheRoomSavesTheSettingsAndLosesNoEvent) {
    LocalServers servers;
    ASSERT_TRUE(servers.settings);
    testsupport::TempDir home;
    const auto documents = platform::DataRoot::at(home.path()).documents();
    {
        core::Config config(documents);
        platform::MainLoop loop;
        ClientServicesOptions options = optionsAt(home.path());
        options.config = &config;
        ClientServices services(loop, *servers.settings, std::move(options));
        EXPECT_TRUE(services.shell().launch());
        EXPECT_TRUE(services.manager().ioThreadRunning());
        ASSERT_TRUE(signIn(loop, services));
        ASSERT_TRUE(joinFreeRoom(loop, services));
        config.setAudio_network_mode(3);
        for (int i = 0; i < 5; ++i) {
            services.manager().dva().trackCustomKeyValueEvent("离开前" + std::to_string(i), std::nullopt);
        }
        services.terminate();
        EXPECT_EQ(services.manager().account().getSessionState(), core::kSessionLoggedIn);
        EXPECT_EQ(services.shell().state(), platform::ApplicationState::Inactive);
    }
    // The client has written its last frames; the proxy's thread reads them on its own time.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (linesOf(servers.logBuffer.text(), std::regex(R"( proxy conn=\d+ closed)")).empty() &&
           std::chrono::steady_clock::now() < deadline) {
        servers.suite->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    servers.suite->poll();
    const std::string log = servers.logBuffer.text();
    EXPECT_EQ(countOf(log, "[启动模式 "), 1u) << log;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(countOf(log, "[离开前" + std::to_string(i) + "]"), 1u) << i;
    }
    const auto exits = linesOf(log, std::regex(R"( proxy conn=\d+ in 385/3 uin=10001 )"));
    ASSERT_EQ(exits.size(), 1u) << log;
    const std::string connection = exits[0].substr(exits[0].find("conn="));
    const auto closes =
        linesOf(log, std::regex(" proxy " + connection.substr(0, connection.find(' ')) + " closed"));
    ASSERT_EQ(closes.size(), 1u) << log;
    EXPECT_LT(log.find(exits[0]), log.find(closes[0])) << "the exit before the link closed";

    core::Config next(documents);
    EXPECT_TRUE(next.load());
    EXPECT_EQ(next.audio_network_mode(), 3) << "read at the next start";
}

// The statistics' online configuration kept from an earlier run cannot be read: the launch reports
// it through the statistics themselves. The gift cache the real services hand to rooms keeps what
// a room's gift list brings.
TEST(ClientApplicationLife, AnUnreadableStoredConfigurationIsReportedAndRoomsKeepTheirGifts) {
    LocalServers servers;
    ASSERT_TRUE(servers.settings);
    testsupport::TempDir home;
    {
        platform::MainLoop loop;
        ClientServices first(loop, *servers.settings, optionsAt(home.path()));
    }
    const platform::DataRoot root = platform::DataRoot::at(home.path());
    const auto database = root.documents() / ".orvanta_analysis.db";
    ASSERT_TRUE(
        testsupport::runPython(home.path(),
                               "import sqlite3, sys\n"
                               "db = sqlite3.connect(sys.argv[1])\n"
                               "db.execute(\"replace into config(type, content, md5sum, version) values(1, "
                               "'not json', '', 7)\")\n"
                               "db.commit()\n",
                               {database.string()})
            .has_value());
    {
        platform::MainLoop loop;
        ClientServices services(loop, *servers.settings, optionsAt(home.path()));
        EXPECT_TRUE(services.shell().launch());
        ASSERT_TRUE(signIn(loop, services));
        ASSERT_TRUE(joinFreeRoom(loop, services));
        room::Room* room = services.roomSession().room();
        ASSERT_NE(room, nullptr);
        ASSERT_TRUE(room->queryRoomGiftsId(kFreeRoom));
        const auto folder = root.caches() / "pic" / "gift";
        EXPECT_TRUE(runUntil(loop,
                             [&] {
                                 std::error_code error;
                                 return std::filesystem::exists(folder / "gift.plist", error) &&
                                        std::distance(std::filesystem::directory_iterator(folder, error),
                                                      std::filesystem::directory_iterator()) > 1;
                             }))
            << "the gifts' descriptions and icons in the cache\n"
            << servers.logBuffer.text();
        services.terminate();
    }
    servers.suite->poll();
    const std::string log = servers.logBuffer.text();
    EXPECT_EQ(countOf(log, "Decode response config JSON error"), 1u) << log;
}

// The statistics library's lines go to the client's log like the login library's: the start, and
// an error such as the end of a timed event never begun (the login's "登陆时长"), which keeps its
// mark but comes as information, not as a warning of the client; its debug lines stay out while
// its debug switch is off (the end's "DVA shutdown.").
TEST(ClientStatistics, TheLibrarysLinesReachTheClientsLogByTheirLevel) {
    LocalServers servers;
    ASSERT_TRUE(servers.settings);
    testsupport::TempDir home;
    const testsupport::LogCapture log(platform::LogLevel::debug);
    {
        platform::MainLoop loop;
        ClientServices services(loop, *servers.settings, optionsAt(home.path()));
        EXPECT_TRUE(services.shell().launch());
        ASSERT_TRUE(signIn(loop, services));
        services.terminate();
    }
    EXPECT_EQ(log.matching("stats", "DVA instance started").size(), 1u);
    const auto unbegun = log.matching("stats", "[ERROR]NULL key 登陆时长");
    ASSERT_EQ(unbegun.size(), 1u);
    EXPECT_EQ(unbegun[0].level, platform::LogLevel::info);
    EXPECT_TRUE(log.matching("stats", "DVA shutdown.").empty());
}

// The screen the window shows on reaches the statistics' description of the device, "sr" of the
// environment event; a client without a screen (the headless one) sends none.
TEST(ClientStatistics, TheScreenSizeGivenReachesTheEnvironmentEvent) {
    struct Row {
        const char* name;
        std::optional<platform::ScreenSize> screen;
        std::optional<std::string> sr;
    };
    const Row rows[] = {
        {"a full HD screen", platform::ScreenSize{1920, 1080}, "1920x1080"},
        {"a screen of 1280 by 1024", platform::ScreenSize{1280, 1024}, "1280x1024"},
        {"no screen", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        statsserver::StatsServer server;
        ClientSettings settings;
        settings.statisticsReportUrl = server.url();
        testsupport::TempDir home;
        platform::MainLoop loop;
        ClientServicesOptions options = optionsAt(home.path());
        options.screenPixels = row.screen;
        ClientServices services(loop, settings, std::move(options));
        const auto environment = [&]() -> std::optional<nlohmann::json> {
            for (const auto& event : server.events()) {
                if (event.value("et", 0) == 2) {
                    return event;
                }
            }
            return std::nullopt;
        };
        ASSERT_TRUE(runUntil(loop, [&] { return environment().has_value(); })) << "no environment event";
        const auto ev = (*environment())["ev"];
        if (row.sr) {
            EXPECT_EQ(ev.value("sr", ""), *row.sr) << ev.dump();
        } else {
            EXPECT_FALSE(ev.contains("sr")) << ev.dump();
        }
        services.terminate();
    }
}

}  // namespace
}  // namespace client::servicestest
