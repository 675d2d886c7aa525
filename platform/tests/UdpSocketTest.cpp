#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "peers/UdpPeer.h"
#include "platform/UdpSocket.h"

using namespace platform;
using nettest::bytesOf;

namespace {

struct Received {
    std::string text;
    std::uint16_t fromPort;
    friend bool operator==(const Received&, const Received&) = default;
};

// One UDP socket on the test's manual loop, with what it receives written down.
struct Station {
    Station(Loop& loop, NetworkService& network)
        : socket(loop, network,
                 {[this](std::vector<std::uint8_t> bytes, const Endpoint& from) {
                      received.push_back({std::string(bytes.begin(), bytes.end()), from.port});
                  },
                  [this](NetError error) { errors.push_back(error); }}) {}
    std::uint16_t port() const { return *socket.localPort(); }

    std::vector<Received> received;
    std::vector<NetError> errors;
    UdpSocket socket;
};

class UdpFixture : public ::testing::Test {
protected:
    ManualLoop loop;
    NetworkService network;
    Station a{loop, network};
    Station b{loop, network};
};

TEST_F(UdpFixture, PairExchangesDatagramsThroughConnect) {
    ASSERT_TRUE(a.socket.bind(0, "127.0.0.1").ok());
    ASSERT_TRUE(b.socket.bind(0, "127.0.0.1").ok());
    ASSERT_TRUE(a.socket.connect("127.0.0.1", b.port()).ok());
    ASSERT_TRUE(b.socket.connect("127.0.0.1", a.port()).ok());
    EXPECT_TRUE(a.socket.isConnected());
    a.socket.send(bytesOf("ping"));
    ASSERT_TRUE(loop.runUntil([&] { return !b.received.empty(); }));
    b.socket.send(bytesOf("pong"));
    ASSERT_TRUE(loop.runUntil([&] { return !a.received.empty(); }));
    EXPECT_EQ(b.received, (std::vector<Received>{{"ping", a.port()}}));
    EXPECT_EQ(a.received, (std::vector<Received>{{"pong", b.port()}}));
}

TEST_F(UdpFixture, PairExchangesDatagramsThroughSendToAndRepliesToTheSender) {
    ASSERT_TRUE(b.socket.bind(0, "127.0.0.1").ok());
    a.socket.sendTo(bytesOf("one"), {"127.0.0.1", b.port()});
    a.socket.sendTo(bytesOf("two"), {"127.0.0.1", b.port()});
    ASSERT_TRUE(loop.runUntil([&] { return b.received.size() == 2; }));
    EXPECT_EQ(b.received[0].text, "one");
    EXPECT_EQ(b.received[1].text, "two");
    b.socket.sendTo(bytesOf("back"), {"127.0.0.1", b.received[0].fromPort});
    ASSERT_TRUE(loop.runUntil([&] { return !a.received.empty(); }));
    EXPECT_EQ(a.received, (std::vector<Received>{{"back", b.port()}}));
}

TEST_F(UdpFixture, ReceivingGoesOnAfterAPortUnreachableError) {
    const std::uint16_t silentPort = peers::unusedPort(SOCK_DGRAM);
    ASSERT_TRUE(a.socket.bind(0, "127.0.0.1").ok());
    ASSERT_TRUE(a.socket.connect("127.0.0.1", silentPort).ok());
    a.socket.send(bytesOf("anyone?"));
    ASSERT_TRUE(loop.runUntil([&] { return !a.errors.empty(); }));
    EXPECT_EQ(a.errors[0], NetError::Refused);
    // The peer comes up on the port it was connected to and answers.
    ASSERT_TRUE(b.socket.bind(silentPort, "127.0.0.1").ok());
    b.socket.sendTo(bytesOf("here"), {"127.0.0.1", a.port()});
    ASSERT_TRUE(loop.runUntil([&] { return !a.received.empty(); }));
    EXPECT_EQ(a.received, (std::vector<Received>{{"here", silentPort}}));
}

TEST_F(UdpFixture, NothingArrivesAfterClose) {
    peers::UdpPeer peer;
    ASSERT_TRUE(a.socket.bind(0, "127.0.0.1").ok());
    a.socket.close();
    ASSERT_TRUE(peer.sendTo(a.port(), bytesOf("late")));
    b.socket.sendTo(bytesOf("flush"), {"127.0.0.1", peer.port()});
    ASSERT_TRUE(peer.waitForDatagrams(1));
    loop.runUntilIdle();
    EXPECT_TRUE(a.received.empty());
    EXPECT_TRUE(a.errors.empty());
}

TEST_F(UdpFixture, RejectsAddressesThatAreNotIpv4Literals) {
    EXPECT_EQ(a.socket.connect("peer.test", 4000).error(), NetError::Other);
    EXPECT_EQ(a.socket.bind(0, "::1").error(), NetError::Other);
}

}  // namespace
