// The headless client's whole session in this process, against the local servers, with the
// network's reachability in the test's hands: what the client does when the network goes and comes
// back, which no end-to-end run can make the machine do.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessClient.h"
#include "client/ClientServices.h"
#include "client/ClientSettings.h"
#include "platform/DataRoot.h"
#include "platform/Reachability.h"
#include "platform/ThreadLoop.h"
#include "servers/Suite.h"
#include "servers/SuiteLog.h"
#include "servers/World.h"
#include "testsupport/TempDir.h"

namespace app::headlesssessiontest {
namespace {

using namespace std::chrono_literals;

// The client's lines as it prints them on its own thread; the test waits for one.
class Lines final : public std::streambuf {
public:
    // Whether the line came within the limit.
    bool waitFor(const std::string& line, std::chrono::seconds limit = 20s) {
        std::unique_lock lock(m_mutex);
        return m_added.wait_for(lock, limit, [&] {
            for (const auto& seen : m_lines) {
                if (seen == line) {
                    return true;
                }
            }
            return false;
        });
    }
    // Whether a line starting with the text came within the limit.
    bool waitForStart(const std::string& start, std::chrono::seconds limit = 20s) {
        std::unique_lock lock(m_mutex);
        return m_added.wait_for(lock, limit, [&] {
            for (const auto& seen : m_lines) {
                if (seen.starts_with(start)) {
                    return true;
                }
            }
            return false;
        });
    }
    [[nodiscard]] std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

protected:
    int_type overflow(int_type ch) override {
        if (ch == traits_type::eof()) {
            return traits_type::not_eof(ch);
        }
        std::lock_guard lock(m_mutex);
        if (ch == '\n') {
            m_lines.push_back(std::exchange(m_open, {}));
            m_added.notify_all();
        } else {
            m_open.push_back(static_cast<char>(ch));
        }
        return ch;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<std::string> m_lines;  // guarded by m_mutex
    std::string m_open;                // guarded by m_mutex
};

// The servers in this process, stopped and started again on the ports they published, and the
// headless client on a thread of its own, on the network the test sets.
struct SessionRig {
    testsupport::TempDir dir;
    std::ostringstream logText;
    servers::SuiteLog log{logText};
    servers::World world;
    std::unique_ptr<servers::Suite> suite;
    std::optional<client::ClientSettings> settings;
    platform::FakeReachability network{platform::NetworkStatus::WiFi};
    Lines lines;
    std::ostream out{&lines};
    std::thread client;
    std::optional<int> status;
    // The room the client joins, none: it stays in the hall.
    std::optional<std::uint32_t> room;

    SessionRig() {
        auto loaded = servers::loadWorld(VR_SERVERS_DEMO_JSON);
        if (!loaded.world) {
            throw std::runtime_error(loaded.error);
        }
        world = *loaded.world;
        startServers();
        settings = client::readClientSettings(suite->writeClientSettings().value()).settings.value();
    }
    ~SessionRig() {
        stopClient();
        suite.reset();
    }

    void startServers() {
        std::string error;
        suite = servers::Suite::start(
            world, {{servers::kSuiteRoles.begin(), servers::kSuiteRoles.end()}, dir.path() / "run"}, log,
            error);
        if (!suite) {
            throw std::runtime_error(error);
        }
    }

    // 10001 signed in, in the hall or the room asked for, for as long as the test lets it.
    void startClient() {
        client = std::thread([this] {
            platform::MainLoop loop;
            client::ClientServicesOptions options;
            options.engines = room::SpeechEngineFactory{};
            options.root = platform::DataRoot::at(dir.path() / "home");
            options.reachability = &network;
            client::ClientServices services(loop, *settings, std::move(options));
            HeadlessOptions session;
            session.account = "10001";
            session.password = "demo-pass-1";
            session.seconds = 600;
            session.noJoin = !room;
            session.room.room = room.value_or(0);
            status = runHeadless(services, loop, session, nullptr, out);
        });
    }
    void stopClient() {
        if (client.joinable()) {
            requestStop();
            client.join();
        }
    }
};

// The link breaks while the network is gone: the client says so and waits; the network comes back
// and the link is made again, with the servers back on their ports.
TEST(HeadlessSession, TheLinkLostWithTheNetworkIsMadeAgainWhenTheNetworkComesBack) {
    SessionRig rig;
    rig.startClient();
    ASSERT_TRUE(rig.lines.waitFor("lists-done"));
    rig.network.set(platform::NetworkStatus::NotReachable);
    rig.suite.reset();
    ASSERT_TRUE(rig.lines.waitFor("channel-break -2"));
    rig.startServers();
    rig.network.set(platform::NetworkStatus::WiFi);
    EXPECT_TRUE(rig.lines.waitFor("channel-restore"));
    rig.stopClient();
    EXPECT_EQ(rig.status, 0);
    const auto lines = rig.lines.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "session-end");
}

// A desktop with no network but its own (no default route) and the servers on it: the room reads
// the reachability the hall watches, that of the last-resort proxy, here on loopback, and so starts
// its voice; the network at large tells nothing of the servers the client speaks to.
TEST(HeadlessSession, WithoutANetworkTheRoomStartsItsVoiceWhenTheHallsProxyIsReachable) {
    SessionRig rig;
    rig.network.set(platform::NetworkStatus::NotReachable);
    rig.network.setForHost(rig.settings->chain.lastResortProxy, platform::NetworkStatus::WiFi);
    rig.room = 30001;
    rig.startClient();
    ASSERT_TRUE(rig.lines.waitFor("room-shown 0 0"));
    EXPECT_TRUE(rig.lines.waitForStart("voice joined ")) << "the room started no voice";
    rig.stopClient();
}

}  // namespace
}  // namespace app::headlesssessiontest
