// The suite's roles on loopback, and the client reading the settings the suite writes.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "client/ClientSettings.h"
#include "peers/TcpPeer.h"
#include "servers/Suite.h"
#include "testsupport/TempDir.h"

#include "SuiteTestKit.h"

namespace servers::suitetest {
namespace {

using testkit::demoWorld;

// The members' order matters: log writes into logText, so the text is built before it and
// destroyed after it. A test declares its rig before the suite it starts, so the suite and its
// roles end while the log and the folder still exist.
struct SuiteRig {
    testsupport::TempDir dir;
    testkit::LogText logText;
    SuiteLog log{logText};

    // Each start on one rig uses the same "run" folder, so a second suite finds what the first one
    // left there. On failure the pointer is null and error holds the reason.
    std::unique_ptr<Suite> start(const World& world, std::set<std::string> roles, std::string& error) {
        return Suite::start(world, {std::move(roles), dir.path() / "run"}, log, error);
    }
};

TEST(SuiteRoles, SettingsTheClientReads) {
    SuiteRig rig;
    std::string error;
    auto suite = rig.start(demoWorld(), {kSuiteRoles.begin(), kSuiteRoles.end()}, error);
    ASSERT_TRUE(suite) << error;
    const auto file = suite->writeClientSettings();
    ASSERT_TRUE(file);

    // The file goes back through the client's own reader, so a setting that the suite writes in a
    // form the client doesn't take fails here.
    const auto read = client::readClientSettings(*file);
    ASSERT_TRUE(read.settings) << read.error;
    const client::ClientSettings& settings = *read.settings;
    EXPECT_EQ(settings.chain.directoryHost, "127.0.0.1");
    EXPECT_EQ(settings.chain.directoryPort, suite->publishedPort("directory"));
    EXPECT_EQ(settings.chain.lastResortProxy, "127.0.0.1");
    EXPECT_EQ(settings.chain.lastResortPort, suite->publishedPort("proxy"));
    // Every network and carrier reaches the suite's login server.
    const login::HostEntry tcp{"127.0.0.1", suite->publishedPort("login"), 20};
    // Each list must equal the one-entry list exactly; a further host beside the suite's own would
    // fail the comparison too.
    for (const auto* list : {&settings.loginServers.binary.defaults, &settings.loginServers.binary.mobile,
                             &settings.loginServers.binary.unicom}) {
        EXPECT_EQ(*list, std::vector<login::HostEntry>{tcp});
    }
    EXPECT_EQ(settings.loginServers.imposedHost, tcp);
    EXPECT_EQ(settings.loginServers.http.defaults.front().wPort, suite->publishedPort("login_http"));
    EXPECT_EQ(settings.loginTransferPort, suite->publishedPort("login_transfer"));
    EXPECT_EQ(settings.loginPublicKey.size(), 25u);
    EXPECT_EQ(settings.statisticsReportUrl,
              "http://127.0.0.1:" + std::to_string(suite->publishedPort("statistics")) + "/mstat/report");
    EXPECT_EQ(settings.joinEvents.port, suite->publishedPort("join_events"));
    // rfind with position 0 can match only at the start, so this is a prefix test: the host is
    // checked, the port and path after it are not.
    EXPECT_EQ(settings.logUpload.serverUrl.rfind("http://127.0.0.1:", 0), 0u);
    const std::string content = "127.0.0.1:" + std::to_string(suite->publishedPort("content"));
    EXPECT_EQ(settings.imageHost, content);
    EXPECT_EQ(settings.logoHost, content);
    // The web pages come from the content role too.
    EXPECT_EQ(settings.announceHost, content);
    EXPECT_EQ(settings.forumHost, content);
    EXPECT_EQ(settings.recoveryHost, content);
    EXPECT_EQ(settings.agreementHost, content);
    EXPECT_EQ(settings.headUploadHost, "127.0.0.1");
    EXPECT_EQ(settings.headUploadPort, suite->publishedPort("head_upload"));
}

TEST(SuiteRoles, BusyPortNamesRoleAndPort) {
    SuiteRig rig;
    std::string error;
    // Stays alive to the end of the test, since its listener is what keeps the port busy.
    auto first = rig.start(demoWorld(), {"proxy"}, error);
    ASSERT_TRUE(first) << error;
    World world = demoWorld();
    const auto port = first->publishedPort("proxy");
    world.ports["proxy"] = port;
    testsupport::TempDir other;
    // The folder is a separate one, so the port can come only from the World given here. Directory
    // is asked for as well, so the error has to pick out the role that failed from two.
    auto second = Suite::start(world, {{"directory", "proxy"}, other.path()}, rig.log, error);
    EXPECT_FALSE(second);
    // Only the start is compared; what follows the last colon is the reason, which this test
    // leaves open.
    EXPECT_EQ(error.rfind("role proxy: port " + std::to_string(port) + ": ", 0), 0u) << error;
}

// A role started again in the same run folder listens on the port it published before.
TEST(SuiteRoles, RestartedRoleTakesItsOldPort) {
    SuiteRig rig;
    std::string error;
    std::uint16_t port = 0;
    {
        // The inner scope ends the first suite, and with it the listener, before the second start
        // asks for the same port.
        auto suite = rig.start(demoWorld(), {"proxy"}, error);
        ASSERT_TRUE(suite) << error;
        port = suite->publishedPort("proxy");
        // Without this, two suites that both published 0 would pass the comparison at the end.
        ASSERT_NE(port, 0);
    }
    auto again = rig.start(demoWorld(), {"proxy"}, error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->publishedPort("proxy"), port);
}

// The roles' listeners take a port chosen by the system, publish it, and bind it again when started
// anew: a connection the old listener closed first still waits out its TIME_WAIT on that port.
TEST(SuiteRoles, AListenerRestartsOnItsPublishedPortAfterItClosedAConnection) {
    std::uint16_t port = 0;
    {
        peers::TcpPeer first;
        port = first.port();
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(client, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // connect returns once the system has completed the handshake, which can be before the
        // peer's thread has accepted. Closing earlier could find no connection to close.
        ASSERT_TRUE(first.waitForConnections(1));
        // TIME_WAIT falls to the side that closes first, so the listener has to close before the
        // client does; the other way round, its port would have nothing waiting on it.
        first.closeConnection();
        char byte = 0;
        EXPECT_EQ(::recv(client, &byte, 1, 0), 0) << "the listener's side closed first";
        ::close(client);
    }
    peers::TcpPeer::Options options;
    options.port = port;
    // Held by pointer so that a constructor that throws leaves it null; the last check then fails
    // without a dereference.
    std::unique_ptr<peers::TcpPeer> again;
    EXPECT_NO_THROW(again = std::make_unique<peers::TcpPeer>(options));
    EXPECT_TRUE(again && again->port() == port);
}

// Atomic because the clock may be read on another thread while the test steps it.
std::atomic<std::int64_t> g_suiteSeconds{0};
std::chrono::steady_clock::time_point suiteClock() {
    return std::chrono::steady_clock::time_point(std::chrono::seconds(g_suiteSeconds.load()));
}

// Told to, the proxy drops every client at its interval, by the suite's clock, and listens on.
TEST(SuiteRoles, TheProxyClosesEveryConnectionAtItsInterval) {
    SuiteRig rig;
    std::string error;
    // Set before the start, so the suite's first reading is 1000 and an interval of 60 seconds
    // isn't over before 1060.
    g_suiteSeconds = 1000;
    SuiteOptions options{{"proxy"}, rig.dir.path() / "run"};
    options.clock = suiteClock;
    options.proxyCloseEvery = std::chrono::seconds(60);
    auto suite = Suite::start(demoWorld(), options, rig.log, error);
    ASSERT_TRUE(suite) << error;
    // Checks with EXPECT because ASSERT returns without a value, which a function that returns the
    // descriptor can't do. The caller closes the descriptor.
    const auto connect = [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(suite->publishedPort("proxy"));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };
    // Counts the log's close lines; searching on from at + 1 keeps a line from being found twice.
    const auto closes = [&] {
        const std::string text = rig.logText.str();
        std::size_t count = 0;
        for (auto at = text.find("closing every connection"); at != std::string::npos;
             at = text.find("closing every connection", at + 1)) {
            ++count;
        }
        return count;
    };
    const int first = connect();
    const int second = connect();
    // 1000 + 59 = 1059, one second short of the interval, so this poll must close nothing.
    g_suiteSeconds += 59;
    suite->poll();
    EXPECT_EQ(closes(), 0u) << "closed before its interval";

    // A connection the proxy's thread has not taken yet is closed at the next interval: step on
    // until both ended.
    for (const int fd : {first, second}) {
        // Real time, unlike the suite's clock: it limits how long the test waits, however far the
        // loop moves the suite's seconds.
        const auto deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            // A whole interval each round, so every poll here has a close due.
            g_suiteSeconds += 60;
            suite->poll();
            pollfd readable{fd, POLLIN, 0};
            char byte = 0;
            // Waits up to 100 ms for the descriptor to turn readable, then reads: 0 is an orderly
            // end and -1 an error such as a reset, and both count as ended. A silent connection
            // makes poll return 0 and the loop steps on.
            ended = ::poll(&readable, 1, 100) == 1 && ::recv(fd, &byte, 1, 0) <= 0;
        }
        EXPECT_TRUE(ended) << "a connection outlived the proxy's close";
        ::close(fd);
    }
    // The number of rounds depends on when the proxy's thread takes the connections, so only a
    // lower bound holds.
    EXPECT_GE(closes(), 1u);
    // The check inside connect is the point: the listener must still accept after its closes.
    const int later = connect();
    ::close(later);
}

}  // namespace
}  // namespace servers::suitetest
