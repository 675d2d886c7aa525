#include <gtest/gtest.h>
#include <sys/socket.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "peers/UdpPeer.h"
#include "platform/ManualLoop.h"
#include "platform/TcpSocket.h"
#include "platform/ThreadLoop.h"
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
                 {[this](std::span<const std::uint8_t> bytes, const Endpoint& from) {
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

TEST_F(UdpFixture, CountsThePayloadBytesSentAndReceived) {
    ASSERT_TRUE(a.socket.bind(0, "127.0.0.1").ok());
    ASSERT_TRUE(b.socket.bind(0, "127.0.0.1").ok());
    a.socket.sendTo(bytesOf("ping"), {"127.0.0.1", b.port()});
    a.socket.sendTo(bytesOf("again"), {"127.0.0.1", b.port()});
    ASSERT_TRUE(loop.runUntil([&] { return b.received.size() == 2; }));
    EXPECT_EQ(a.socket.bytesSent(), 9u);
    EXPECT_EQ(b.socket.bytesReceived(), 9u);
    EXPECT_EQ(a.socket.bytesReceived(), 0u);
}

TEST_F(UdpFixture, PairExchangesDatagramsThroughSendToAndRepliesToTheSender) {
    ASSERT_TRUE(b.socket.bind(0, "127.0.0.1").ok());
    a.socket.sendTo(bytesOf("one"), {"127.0.0.1", b.port()});
    a.socket.sendTo(bytesOf("two"), {"127.0.0.1", b.port()});
    ASSERT_TRUE(loop.runUntil([&] { return b.received.size() == 2; }));
    // UDP keeps no order between datagrams, even from one sender over loopback.
    std::vector<std::string> texts{b.received[0].text, b.received[1].text};
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(b.received[0].fromPort, b.received[1].fromPort);
    b.socket.sendTo(bytesOf("back"), {"127.0.0.1", b.received[0].fromPort});
    ASSERT_TRUE(loop.runUntil([&] { return !a.received.empty(); }));
    EXPECT_EQ(a.received, (std::vector<Received>{{"back", b.port()}}));
}

// Sends are written by the owner's loop inside the call, not handed to the network thread; their
// failures still come as events on the loop, after the call.
TEST_F(UdpFixture, ASendIsWrittenWithinTheCallAndItsFailureReportedLater) {
    ASSERT_TRUE(b.socket.bind(0, "127.0.0.1").ok());
    peers::UdpPeer peer;
    a.socket.sendTo(bytesOf("now"), {"127.0.0.1", peer.port()});
    EXPECT_EQ(a.socket.bytesSent(), 3u) << "counted before the loop runs";
    ASSERT_TRUE(b.socket.connect("127.0.0.1", peer.port()).ok());
    b.socket.send(bytesOf("connected"));
    EXPECT_EQ(b.socket.bytesSent(), 9u);
    ASSERT_TRUE(peer.waitForDatagrams(2)) << "without the owner's loop running";
    const auto got = peer.datagrams();
    std::vector<std::string> texts{std::string(got[0].bytes.begin(), got[0].bytes.end()),
                                   std::string(got[1].bytes.begin(), got[1].bytes.end())};
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"connected", "now"}));

    Station lone{loop, network};
    lone.socket.send(bytesOf("nowhere"));  // neither connected nor given an address
    EXPECT_TRUE(lone.errors.empty()) << "never inside the call";
    loop.runUntilIdle();
    EXPECT_EQ(lone.errors, (std::vector<NetError>{NetError::Other}));
    EXPECT_EQ(lone.socket.bytesSent(), 0u);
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
    const std::uint16_t port = a.port();
    a.socket.close();
    ASSERT_TRUE(peer.sendTo(port, bytesOf("late")));
    // Binding runs on the network thread after the close it posted, so once the bind succeeds
    // anything the old socket read is already queued on the loop, ahead of whatever the new
    // socket receives. The check rests on that sequence, not on the order of two datagrams.
    ASSERT_TRUE(b.socket.bind(port, "127.0.0.1").ok());
    ASSERT_TRUE(peer.sendTo(port, bytesOf("flush")));
    ASSERT_TRUE(loop.runUntil([&] { return !b.received.empty(); }));
    loop.runUntilIdle();
    EXPECT_EQ(b.received, (std::vector<Received>{{"flush", peer.port()}}));
    EXPECT_TRUE(a.received.empty());
    EXPECT_TRUE(a.errors.empty());
}

TEST_F(UdpFixture, SocketMovedToAnotherLoopReportsThere) {
    ManualLoop other;
    ASSERT_TRUE(a.socket.moveTo(other));
    ASSERT_TRUE(b.socket.bind(0, "127.0.0.1").ok());
    // From here the new loop makes the calls.
    std::uint16_t aPort = 0;
    other.post([&] {
        ASSERT_TRUE(a.socket.bind(0, "127.0.0.1").ok());
        aPort = *a.socket.localPort();
        EXPECT_FALSE(a.socket.moveTo(loop)) << "not once it is bound";
    });
    other.runUntilIdle();
    b.socket.sendTo(bytesOf("to the voice thread"), {"127.0.0.1", aPort});
    ASSERT_TRUE(other.runUntil([&] { return !a.received.empty(); }));
    EXPECT_EQ(a.received, (std::vector<Received>{{"to the voice thread", b.port()}}));
    EXPECT_EQ(loop.runUntilIdle(), 0u) << "nothing reaches the first loop";
    other.post([&] { a.socket.close(); });
    other.runUntilIdle();
}

TEST_F(UdpFixture, RejectsAddressesThatAreNotIpv4Literals) {
    EXPECT_EQ(a.socket.connect("peer.test", 4000).error(), NetError::Other);
    EXPECT_EQ(a.socket.bind(0, "::1").error(), NetError::Other);
}

// Holds the network thread inside a name look-up until released.
class HoldingResolver final : public Resolver {
public:
    void resolve(const std::string&, Callback done) override {
        entered.set_value();
        release.get_future().wait();
        done(fail(NetError::NameNotFound));
    }
    std::promise<void> entered;
    std::promise<void> release;
};

// Sockets owned by a loop that waits on descriptors are read on that loop's own thread: they
// exchange datagrams, hear errors and go quiet at close while the network thread is held.
TEST(UdpOnAWatchingLoop, WorksOnTheLoopsThreadWithTheNetworkThreadHeld) {
    HoldingResolver resolver;
    NetworkService network({&resolver, {}});
    ManualLoop main;
    TcpSocket holder(main, network, {});
    ASSERT_TRUE(holder.connect("held.test", 1));
    resolver.entered.get_future().wait();

    ThreadLoop loop("voice", ThreadLoop::Waits::TasksAndDescriptors);
    std::optional<Station> a;
    std::optional<Station> b;
    ASSERT_TRUE(loop.postAndWait([&] {
        a.emplace(loop, network);
        b.emplace(loop, network);
        ASSERT_TRUE(a->socket.bind(0, "127.0.0.1").ok());
        ASSERT_TRUE(b->socket.bind(0, "127.0.0.1").ok());
        ASSERT_TRUE(a->socket.connect("127.0.0.1", b->port()).ok());
        a->socket.send(bytesOf("ping"));
    }));
    const auto waitOnLoop = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool met = false;
        while (!met && std::chrono::steady_clock::now() < deadline) {
            EXPECT_TRUE(loop.postAndWait([&] { met = done(); }));
            std::this_thread::yield();
        }
        return met;
    };
    ASSERT_TRUE(waitOnLoop([&] { return !b->received.empty(); }));
    ASSERT_TRUE(loop.postAndWait([&] {
        EXPECT_EQ(b->received, (std::vector<Received>{{"ping", a->port()}}));
        b->socket.sendTo(bytesOf("pong"), {"127.0.0.1", a->port()});
    }));
    ASSERT_TRUE(waitOnLoop([&] { return !a->received.empty(); }));

    // A connected socket hears a port-unreachable, and the next datagram still arrives.
    std::optional<Station> c;
    const std::uint16_t firstPort = b->port();
    const std::uint16_t silentPort = peers::unusedPort(SOCK_DGRAM);
    ASSERT_TRUE(loop.postAndWait([&] {
        c.emplace(loop, network);
        ASSERT_TRUE(c->socket.connect("127.0.0.1", silentPort).ok());
        c->socket.send(bytesOf("anyone?"));
    }));
    ASSERT_TRUE(waitOnLoop([&] { return !c->errors.empty(); }));
    ASSERT_TRUE(loop.postAndWait([&] {
        EXPECT_EQ(c->errors[0], NetError::Refused);
        b.reset();
        ASSERT_TRUE(b.emplace(loop, network).socket.bind(silentPort, "127.0.0.1").ok());
        b->socket.sendTo(bytesOf("here"), {"127.0.0.1", c->port()});
    }));
    ASSERT_TRUE(waitOnLoop([&] { return !c->received.empty(); }));

    // A datagram already waiting when its socket closes is never read.
    ASSERT_TRUE(loop.postAndWait([&] {
        EXPECT_EQ(c->received, (std::vector<Received>{{"here", silentPort}}));
        b->socket.sendTo(bytesOf("late"), {"127.0.0.1", a->port()});
        a->socket.close();
    }));
    ASSERT_TRUE(loop.postAndWait([&] {
        EXPECT_EQ(a->received, (std::vector<Received>{{"pong", firstPort}}));
        EXPECT_TRUE(a->errors.empty());
        a.reset();
        b.reset();
        c.reset();
    }));
    resolver.release.set_value();
}

// A loopback socket that sends to the given port, closed with the test.
struct LoopbackSender {
    LoopbackSender() : descriptor(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
            ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            port = ntohs(local.sin_port);
        }
    }
    ~LoopbackSender() { ::close(descriptor); }
    LoopbackSender(const LoopbackSender&) = delete;
    LoopbackSender& operator=(const LoopbackSender&) = delete;

    bool send(const std::string& text, std::uint16_t to) const {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(to);
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::sendto(descriptor, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
                        sizeof peer) == static_cast<ssize_t>(text.size());
    }

    int descriptor;
    std::uint16_t port = 0;
};

// A burst waiting on a socket of a watching loop, larger than one turn takes, from two senders
// in turn and of mixed sizes: every datagram arrives once, in the order sent, with its own sender
// and length; a turn hands on at most 32 and then lets the loop's tasks run.
TEST(UdpOnAWatchingLoop, ABurstArrivesWholeInOrderAndTasksRunBetweenTurns) {
    NetworkService network;
    ThreadLoop loop("voice", ThreadLoop::Waits::TasksAndDescriptors);
    constexpr int kBurst = 80;
    constexpr int kPerTurn = 32;
    // What the loop saw: each datagram as "text@port", and "task" where a task ran.
    std::vector<std::string> seen;
    std::optional<UdpSocket> socket;
    ASSERT_TRUE(loop.postAndWait([&] {
        socket.emplace(loop, network,
                       UdpSocket::Handler{[&](std::span<const std::uint8_t> bytes, const Endpoint& from) {
                                              if (seen.empty()) {
                                                  loop.post([&] { seen.emplace_back("task"); });
                                              }
                                              seen.push_back(std::string(bytes.begin(), bytes.end()) + "@" +
                                                             std::to_string(from.port));
                                          },
                                          {}});
        ASSERT_TRUE(socket->bind(0, "127.0.0.1").ok());
    }));
    const std::uint16_t port = *socket->localPort();
    const LoopbackSender senders[2];
    ASSERT_NE(senders[0].port, 0);
    ASSERT_NE(senders[1].port, 0);

    // The loop is held while the burst is sent, so that the whole of it waits on the socket.
    std::promise<void> holding;
    std::promise<void> release;
    loop.post([&holding, held = release.get_future().share()] {
        holding.set_value();
        held.wait();
    });
    holding.get_future().wait();
    std::vector<std::string> expected;
    for (int i = 0; i < kBurst; ++i) {
        const LoopbackSender& sender = senders[i % 2];
        const std::string text =
            "d" + std::to_string(i) + std::string(static_cast<std::size_t>(i * 37 % 600), 'x');
        ASSERT_TRUE(sender.send(text, port));
        expected.push_back(text + "@" + std::to_string(sender.port));
    }
    release.set_value();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t count = 0;
    while (count < kBurst + 1 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(loop.postAndWait([&] { count = seen.size(); }));
        std::this_thread::yield();
    }
    ASSERT_TRUE(loop.postAndWait([&] {
        expected.insert(expected.begin() + kPerTurn, "task");
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(socket->bytesReceived(), [&] {
            std::uint64_t total = 0;
            for (int i = 0; i < kBurst; ++i) {
                total += 1 + std::to_string(i).size() + static_cast<std::size_t>(i * 37 % 600);
            }
            return total;
        }());
        socket.reset();
    }));
}

// A manual loop that counts the tasks posted to it, so a test can see what the network thread
// hands over without running any of it.
class CountingLoop final : public Loop {
public:
    void post(Task task) override {
        ++posted;
        inner.post(std::move(task));
    }
    bool isCurrent() const override { return inner.isCurrent(); }
    TimerId startTimer(Millis delay, Task task, TimerTag tag) override {
        return inner.startTimer(delay, std::move(task), tag);
    }
    bool cancelTimer(TimerId id) override { return inner.cancelTimer(id); }
    std::size_t cancelTimers(const void* owner) override { return inner.cancelTimers(owner); }
    std::size_t cancelTimers(const void* owner, std::string_view name) override {
        return inner.cancelTimers(owner, name);
    }
    bool hasTimer(const void* owner, std::string_view name) const override {
        return inner.hasTimer(owner, name);
    }
    const MonotonicClock& clock() const override { return inner.clock(); }

    ManualLoop inner;
    std::atomic<std::size_t> posted{0};
};

TEST(UdpBacklog, DatagramsTheOwnerHasNotTakenAreBoundedAndReceivingGoesOn) {
    CountingLoop loop;
    NetworkService network;
    Station station(loop, network);
    ASSERT_TRUE(station.socket.bind(0, "127.0.0.1").ok());

    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(station.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto sendOne = [&](const std::string& text) {
        return ::sendto(sender, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                        sizeof to) == static_cast<ssize_t>(text.size());
    };
    // Batches small enough for the kernel's receive buffer; up to the bound, each is taken off it
    // before the next is sent.
    constexpr std::size_t kBatch = 50;
    constexpr std::size_t kBound = 512;
    for (std::size_t sent = kBatch; sent <= 1500; sent += kBatch) {
        for (std::size_t i = 0; i < kBatch; ++i) {
            ASSERT_TRUE(sendOne("flood"));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (loop.posted.load() < std::min(sent, kBound) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_GE(loop.posted.load(), std::min(sent, kBound));
    }
    EXPECT_LE(loop.posted.load(), kBound);

    // The kernel may still hold some of the flood, which can crowd out a single probe: the probe
    // is sent again until one arrives.
    EXPECT_TRUE(loop.inner.runUntil([&] {
        EXPECT_TRUE(sendOne("after"));
        return !station.received.empty() && station.received.back().text == "after";
    }));
    ::close(sender);
}

}  // namespace
