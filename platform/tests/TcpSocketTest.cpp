/*
 * Drives the TCP socket against a fake peer on the loopback interface, with a loop and a clock
 * that the test itself moves. The fixture writes connects and disconnects down as text and keeps
 * read bytes with their tags; a test makes its calls, turns the loop until a condition is met and
 * compares the record. The peer works on a thread of its own, so tests wait for it separately from
 * the loop. Framing, limits, time-outs, closing and destruction are checked this way, while the
 * mapping of errno values is called directly.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "NetErrors.h"
#include "NetTestSupport.h"
#include "peers/TcpPeer.h"
#include "peers/UdpPeer.h"
#include "platform/TcpSocket.h"

using namespace platform;
using namespace std::chrono_literals;
using nettest::bytesOf;

namespace {

// A socket on a manual loop whose events are written down as text, in order.
class TcpFixture : public ::testing::Test {
protected:
    // Names resolve from this table, without any DNS. The second name lists an address that the
    // hook below refuses, then loopback, which makes the fallback case possible.
    TcpFixture() {
        resolver.add("peer.test", {"127.0.0.1"});
        resolver.add("fallback.test", {"192.0.2.1", "127.0.0.1"});
    }
    ~TcpFixture() override { silent.forget(); }

    // Every handler made here writes to the same fixture lists, also when a test makes its own
    // socket in place of the fixture's.
    TcpSocket::Handler recorder() {
        return TcpSocket::Handler{
            [this](const Endpoint& remote) { events.push_back("connected " + remote.address); },
            [this](std::vector<std::uint8_t> bytes, TcpSocket::Tag tag) {
                reads.emplace_back(std::move(bytes), tag);
                if (onRead) {
                    onRead(reads.back().first, tag);
                }
            },
            [this](std::optional<NetError> error) {
                // A close by the owner arrives without an error and becomes "closed"; an error
                // becomes "disconnected" with its description.
                events.push_back(error ? "disconnected " + std::string(describe(*error)) : "closed");
            }};
    }
    // Counts all events in the list, not just new ones: after "connected", waiting for the next
    // one takes n = 2.
    bool waitForEvents(std::size_t n) {
        return loop.runUntil([&] { return events.size() >= n; });
    }

    ManualLoop loop;
    StaticResolver resolver;
    nettest::SilentResolver silent;
    // The hook answers for a target address: an error stands for a failed attempt, and none lets
    // the real connect go ahead. An unreachable network can so be tested without depending on the
    // routes of the machine.
    NetworkService network{
        NetworkService::Options{&resolver, [](const Endpoint& target) -> std::optional<NetError> {
                                    if (target.address == "192.0.2.1") {
                                        return NetError::Unreachable;
                                    }
                                    return std::nullopt;
                                }}};
    std::vector<std::string> events;
    std::vector<std::pair<std::vector<std::uint8_t>, TcpSocket::Tag>> reads;
    std::function<void(const std::vector<std::uint8_t>&, TcpSocket::Tag)> onRead;
    // Declared last, so it is destroyed first, while the loop, the network and the lists its
    // handler writes to still exist.
    TcpSocket socket{loop, network, recorder()};
};

// Limits wide enough for the tests that move frames of several MiB.
TcpSocket::Options largeFrames() {
    TcpSocket::Options options;
    options.maxReadBytes = 64 << 20;
    options.maxWriteQueueBytes = 64 << 20;
    return options;
}

struct FailureCase {
    std::string name;
    std::string host;
    // A function, so that the unused port is looked up when the test runs, just before connecting,
    // and not when the cases are registered; that leaves less time for something else to take it.
    std::function<std::uint16_t()> port;
    std::string expected;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class TcpConnectFailure : public TcpFixture, public ::testing::WithParamInterface<FailureCase> {};

INSTANTIATE_TEST_SUITE_P(
    Kinds, TcpConnectFailure,
    ::testing::Values(FailureCase{"refused", "127.0.0.1", [] { return peers::unusedPort(SOCK_STREAM); },
                                  "disconnected connection refused"},
                      FailureCase{"unreachable", "192.0.2.1", [] { return std::uint16_t{80}; },
                                  "disconnected network or host unreachable"},
                      FailureCase{"name_not_found", "nowhere.test", [] { return std::uint16_t{80}; },
                                  "disconnected host name not found"}),
    [](const auto& info) { return info.param.name; });

TEST_P(TcpConnectFailure, ArrivesAsItsKind) {
    // connect() only says whether the attempt started: it answers true even in these cases, and
    // the failure comes later as an event.
    ASSERT_TRUE(socket.connect(GetParam().host, GetParam().port()));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events, (std::vector<std::string>{GetParam().expected}));
    EXPECT_FALSE(socket.isStarted());
}

TEST_F(TcpFixture, ConnectsByNameThroughTheResolverAndFallsBackPastAnUnreachableAddress) {
    peers::TcpPeer peer;
    ASSERT_TRUE(socket.connect("fallback.test", peer.port()));
    ASSERT_TRUE(waitForEvents(1));
    // One event only: the failed first address is passed over without a report, because a later
    // one answers.
    EXPECT_EQ(events, (std::vector<std::string>{"connected 127.0.0.1"}));
    EXPECT_TRUE(socket.isConnected());
    EXPECT_FALSE(socket.connect("peer.test", peer.port())) << "a second connect while connected";
}

struct SplitCase {
    std::string name;
    std::size_t chunk;  // 0: everything in one write
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class TcpFraming : public TcpFixture, public ::testing::WithParamInterface<SplitCase> {};

INSTANTIATE_TEST_SUITE_P(Splits, TcpFraming,
                         ::testing::Values(SplitCase{"byte_by_byte", 1}, SplitCase{"glued", 0},
                                           SplitCase{"odd_pieces", 3}),
                         [](const auto& info) { return info.param.name; });

// Head (1 length byte) read exactly under tag 1; the body is asked for from inside the head's
// callback under tag 2, as the login transport does.
TEST_P(TcpFraming, HeadThenBodyReadsDeliverEveryFrameInOrder) {
    peers::TcpPeer peer;
    std::vector<std::string> bodies;
    // The first read asks for one length byte; each head then asks for a body of that many bytes
    // and each body for the next head, so one read is pending at a time.
    onRead = [&](const std::vector<std::uint8_t>& bytes, TcpSocket::Tag tag) {
        if (tag == 1) {
            socket.readExactly(bytes[0], kNoTimeout, 2);
        } else {
            bodies.emplace_back(bytes.begin(), bytes.end());
            socket.readExactly(1, kNoTimeout, 1);
        }
    };
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
    socket.readExactly(1, kNoTimeout, 1);
    ASSERT_TRUE(peer.waitForConnections(1));
    // The length bytes are 5, 1 and 11 (0x0b). A hex escape swallows all the hex digits that
    // follow it, so a body written right after one must not begin with 0-9 or a-f.
    const auto stream = bytesOf("\x05hello\x01!\x0bthird frame");
    ASSERT_TRUE(peer.send(stream, GetParam().chunk));
    ASSERT_TRUE(loop.runUntil([&] { return bodies.size() == 3; }));
    EXPECT_EQ(bodies, (std::vector<std::string>{"hello", "!", "third frame"}));
}

TEST_F(TcpFixture, ReadsQueuedWhileConnectingAreServedOnceConnected) {
    peers::TcpPeer peer;
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
    socket.readExactly(3, kNoTimeout, 5);
    socket.read(kNoTimeout, 6);
    ASSERT_TRUE(peer.waitForConnections(1));
    ASSERT_TRUE(peer.send(bytesOf("abcdef")));
    ASSERT_TRUE(loop.runUntil([&] { return reads.size() == 2; }));
    // Tag 5 takes exactly three of the six bytes; the rest must be kept for tag 6, the next read
    // in the queue.
    EXPECT_EQ(reads[0], std::make_pair(bytesOf("abc"), TcpSocket::Tag{5}));
    EXPECT_EQ(reads[1].second, 6);
    EXPECT_EQ(std::string(reads[1].first.begin(), reads[1].first.end()), "def");
}

TEST_F(TcpFixture, QueuedWritesArriveWholeAndInOrderThroughPartialWrites) {
    // The peer does not read at first and keeps a small receive window, so the kernel takes each
    // write only in part; everything must still arrive, in order.
    peers::TcpPeer peer(peers::TcpPeer::Options{64 * 1024, true});
    TcpSocket socket{loop, network, recorder(), largeFrames()};
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
    std::vector<std::uint8_t> expected;
    for (int w = 0; w < 8; ++w) {
        std::vector<std::uint8_t> chunk(1024 * 1024);
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            // Adding w makes the chunks differ from each other at every position, so chunks
            // swapped or sent twice would show.
            chunk[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(w));
        }
        expected.insert(expected.end(), chunk.begin(), chunk.end());
        // The loop has not been turned yet, so the writes must be accepted before the test has
        // seen the connection come up.
        ASSERT_TRUE(socket.write(std::move(chunk)));
    }
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_TRUE(peer.waitForConnections(1));
    peer.resumeReading();
    ASSERT_TRUE(peer.waitForReceived(expected.size()));
    EXPECT_TRUE(peer.received() == expected);
}

TEST_F(TcpFixture, CloseReportsAtOnceAndNothingArrivesAfterIt) {
    peers::TcpPeer peer;
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
    socket.read(kNoTimeout, 1);
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_TRUE(peer.waitForConnections(1));
    ASSERT_TRUE(peer.send(bytesOf("late bytes")));
    // The loop is not turned between the peer's send and this call, so the bytes are on their way
    // but not yet delivered. The event must be there as soon as close() returns.
    socket.close();
    EXPECT_EQ(events, (std::vector<std::string>{"connected 127.0.0.1", "closed"}));
    ASSERT_TRUE(peer.waitForPeerClose());
    loop.runUntilIdle();
    EXPECT_EQ(events.size(), 2u);
    EXPECT_TRUE(reads.empty());
}

TEST_F(TcpFixture, CloseWhileConnectingReportsAtOnceAndTheConnectionNeverAppears) {
    peers::TcpPeer peer;
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
    socket.close();
    EXPECT_EQ(events, (std::vector<std::string>{"closed"}));
    loop.runUntilIdle();
    EXPECT_EQ(events.size(), 1u);
    socket.close();
    EXPECT_EQ(events.size(), 1u) << "closing an idle socket reports nothing";
}

TEST_F(TcpFixture, PeerClosingIsReportedAsClosedByPeer) {
    peers::TcpPeer peer;
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(peer.waitForConnections(1));
    ASSERT_TRUE(waitForEvents(1));
    peer.closeConnection();
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events[1], "disconnected closed by peer");
}

// The fake's close ends the connection it was asked to end and no other: a client that connects
// again at once keeps its new connection, also when the fake's thread accepts it in the same wait
// in which it hears of the close (a client reconnecting under load saw its new link closed).
TEST_F(TcpFixture, PeerClosingLeavesTheNextConnectionStanding) {
    std::mutex gate;
    std::condition_variable turned;
    // hold asks the fake's thread to stop before its next wait, and held says that it has; both
    // are guarded by gate. The hook lets the thread through while hold is false, as it is when the
    // first client connects.
    bool hold = false;
    bool held = false;
    peers::TcpPeer::Options options;
    options.beforeWait = [&] {
        std::unique_lock lock(gate);
        held = hold;
        turned.notify_all();
        turned.wait(lock, [&] { return !hold; });
        held = false;
    };
    peers::TcpPeer peer(options);
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(peer.waitForConnections(1));
    ASSERT_TRUE(waitForEvents(1));

    {
        std::unique_lock lock(gate);
        hold = true;
    }
    peer.resumeReading();  // wakes the fake's thread, which stops before its next wait
    {
        std::unique_lock lock(gate);
        // Only from here on is it certain that the thread takes no notice of the close or the new
        // connection until it is released.
        turned.wait(lock, [&] { return held; });
    }
    std::vector<std::string> next;
    TcpSocket again{loop, network,
                    TcpSocket::Handler{[&](const Endpoint&) { next.push_back("connected"); },
                                       [&](std::vector<std::uint8_t> bytes, TcpSocket::Tag) {
                                           next.emplace_back(bytes.begin(), bytes.end());
                                       },
                                       [&](std::optional<NetError>) { next.push_back("gone"); }}};
    peer.closeConnection();
    // The kernel completes the connection in the listen backlog without the fake accepting it, so
    // the close request and the new connection are both waiting when the thread goes on.
    ASSERT_TRUE(again.connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(loop.runUntil([&] { return !next.empty(); }));  // waiting in the fake's backlog
    {
        std::unique_lock lock(gate);
        hold = false;
    }
    turned.notify_all();

    ASSERT_TRUE(peer.waitForConnections(2));
    again.read(kNoTimeout, 2);
    ASSERT_TRUE(peer.send(bytesOf("up"))) << "the new connection is the current one";
    ASSERT_TRUE(loop.runUntil([&] { return next.size() >= 2; }));
    EXPECT_EQ(next, (std::vector<std::string>{"connected", "up"}));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events[1], "disconnected closed by peer") << "the old one is closed";
}

TEST_F(TcpFixture, AnExactReadLongerThanTheReceiveBacklogIsServed) {
    // Reading pauses once a few MiB wait unread; a read of more than that must still be served.
    peers::TcpPeer peer;
    TcpSocket socket{loop, network, recorder(), largeFrames()};
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_TRUE(peer.waitForConnections(1));
    std::vector<std::uint8_t> frame(6 << 20);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(i * 13);
    }
    socket.readExactly(frame.size(), kNoTimeout, 7);
    // The peer blocks in its write until we read; closing our side ends it on failure.
    std::thread sender([&] { (void)peer.send(frame); });
    // The result is kept and not asserted here: a failed ASSERT returns at once, and destroying a
    // std::thread that is still joinable ends the process. The socket is closed and the thread
    // joined first.
    const bool served = loop.runUntil([&] { return !reads.empty(); });
    socket.close();
    sender.join();
    ASSERT_TRUE(served);
    EXPECT_EQ(reads[0].second, 7);
    EXPECT_TRUE(reads[0].first == frame);
}

TEST_F(TcpFixture, ReadTimeOutFollowsTheLoopClock) {
    peers::TcpPeer peer;
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(waitForEvents(1));
    socket.readExactly(16, 20000ms, 1);
    // The clock is stepped to one millisecond before the limit and then onto it, so the time-out
    // may come neither early nor late, and the test does not sit through 20 real seconds.
    loop.advance(19999ms);
    EXPECT_EQ(events.size(), 1u);
    loop.advance(1ms);
    EXPECT_EQ(events.back(), "disconnected timed out");
}

TEST_F(TcpFixture, WriteThatCannotFinishTimesOutOnTheLoopClock) {
    // A peer that reads nothing cannot take 16 MiB: the kernel's buffers hold a few at most.
    peers::TcpPeer peer(peers::TcpPeer::Options{4096, true});
    TcpSocket socket{loop, network, recorder(), largeFrames()};
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(waitForEvents(1));
    // 16 << 20 bytes are within the 64 MiB queue limit, so the write is accepted and its time-out
    // is what ends the connection.
    ASSERT_TRUE(socket.write(std::vector<std::uint8_t>(16 << 20, 0x55), 10000ms));
    loop.advance(9999ms);
    EXPECT_EQ(events.size(), 1u);
    loop.advance(1ms);
    EXPECT_EQ(events.back(), "disconnected timed out");
}

TEST_F(TcpFixture, SocketMovedToAnotherLoopReportsThere) {
    peers::TcpPeer peer;
    ManualLoop other;
    ASSERT_TRUE(socket.moveTo(other));
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(other.runUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(loop.runUntilIdle(), 0u);
    EXPECT_FALSE(socket.moveTo(loop)) << "not while a connection is started";
    // The fixture's socket outlives this test's local loop, so it has to go back before that loop
    // is destroyed, and moving is refused until the connection is closed.
    socket.close();
    EXPECT_TRUE(socket.moveTo(loop));
}

TEST(TcpTimeOut, ConnectTimeOutCoversNameResolution) {
    ManualLoop loop;
    nettest::SilentResolver silent;
    NetworkService network(NetworkService::Options{&silent, {}});
    std::vector<std::string> events;
    TcpSocket socket(loop, network, {nullptr, nullptr, [&](std::optional<NetError> e) {
                                         events.push_back(e ? describe(*e).data() : "");
                                     }});
    // The resolver gives no answer, so the limit has to run from this call and not from the first
    // connection attempt.
    ASSERT_TRUE(socket.connect("slow.test", 8000, 5000ms));
    loop.advance(5000ms);
    EXPECT_EQ(events, (std::vector<std::string>{"timed out"}));
    silent.forget();
}

TEST_F(TcpFixture, ASocketDestroyedFromItsOwnCallbackReportsNothingMore) {
    peers::TcpPeer peer;
    auto owned = std::make_unique<TcpSocket>(loop, network, TcpSocket::Handler{});
    int readsSeen = 0;
    owned = std::make_unique<TcpSocket>(loop, network,
                                        TcpSocket::Handler{nullptr,
                                                           [&](std::vector<std::uint8_t>, TcpSocket::Tag) {
                                                               ++readsSeen;
                                                               // Destroys the socket while it is calling this
                                                               // handler, so after the callback returns it must not
                                                               // touch its own state or go on to the second queued
                                                               // read.
                                                               owned.reset();
                                                           },
                                                           [&](std::optional<NetError>) {
                                                               ADD_FAILURE()
                                                                   << "no disconnect after destruction";
                                                           }});
    ASSERT_TRUE(owned->connect("127.0.0.1", peer.port()));
    owned->readExactly(1, kNoTimeout, 1);
    owned->readExactly(1, kNoTimeout, 2);
    ASSERT_TRUE(peer.waitForConnections(1));
    // Both bytes are sent together, so the second read could be served too; readsSeen staying at 1
    // shows that it was dropped.
    ASSERT_TRUE(peer.send(bytesOf("xy")));
    ASSERT_TRUE(loop.runUntil([&] { return owned == nullptr; }));
    ASSERT_TRUE(peer.waitForPeerClose());
    loop.runUntilIdle();
    EXPECT_EQ(readsSeen, 1);
}

struct ExactReadCase {
    std::string name;
    std::size_t limit;
    std::size_t length;
    bool served;
};

TEST_F(TcpFixture, AnExactReadPastItsLimitEndsTheConnectionInsteadOfBuffering) {
    const ExactReadCase cases[] = {
        {"frame_announcing_1_gib", TcpSocket::Options{}.maxReadBytes, std::size_t{1} << 30, false},
        {"exactly_the_limit", 1000, 1000, true},
        {"one_past_the_limit", 1000, 1001, false},
    };
    for (const ExactReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        peers::TcpPeer peer;
        // The lists belong to the fixture and outlive each case, so they are emptied here;
        // otherwise the counts below would include the case before.
        events.clear();
        reads.clear();
        TcpSocket::Options options;
        options.maxReadBytes = c.limit;
        TcpSocket socket{loop, network, recorder(), options};
        ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
        ASSERT_TRUE(waitForEvents(1));
        ASSERT_TRUE(peer.waitForConnections(1));
        // The length arrives in a frame head, as a framed protocol's reader takes it.
        onRead = [&](const std::vector<std::uint8_t>& head, TcpSocket::Tag tag) {
            if (tag == 1) {
                ASSERT_EQ(head.size(), 4u);
                socket.readExactly(c.length, kNoTimeout, 2);
            }
        };
        socket.readExactly(4, kNoTimeout, 1);
        ASSERT_TRUE(peer.send(bytesOf("head")));
        // At most 4096 bytes are sent, so in the 1 GiB case the connection has to end on the
        // announced length alone; the cases of 1000 and 1001 bytes send their full length.
        ASSERT_TRUE(peer.send(std::vector<std::uint8_t>(std::min<std::size_t>(c.length, 4096), 0x42)));
        if (c.served) {
            ASSERT_TRUE(loop.runUntil([&] { return reads.size() == 2; }));
            EXPECT_EQ(reads[1].first.size(), c.length);
            EXPECT_EQ(events.size(), 1u);
        } else {
            ASSERT_TRUE(waitForEvents(2));
            EXPECT_EQ(events[1], "disconnected more data than allowed");
            EXPECT_FALSE(socket.isStarted());
        }
        // The lambda refers to this pass's local socket, which is gone after the closing brace.
        onRead = nullptr;
    }
}

TEST_F(TcpFixture, WritesPastTheQueueLimitAreRefusedWhileThePeerDoesNotRead) {
    peers::TcpPeer peer(peers::TcpPeer::Options{4096, true});
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
    const std::size_t limit = TcpSocket::Options{}.maxWriteQueueBytes;
    EXPECT_FALSE(socket.write(std::vector<std::uint8_t>(limit + 1, 1)));
    ASSERT_TRUE(socket.write(std::vector<std::uint8_t>(limit - 1, 1)));
    ASSERT_TRUE(waitForEvents(1));
    // The kernel takes a few hundred KiB at most, and a write leaves the queue only once sent whole.
    EXPECT_TRUE(socket.write({2}));
    EXPECT_FALSE(socket.write({3}));
    EXPECT_EQ(events.size(), 1u) << "a refused write leaves the connection standing";
}

TEST_F(TcpFixture, CountsTheBytesSentAndReceived) {
    peers::TcpPeer peer;
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_TRUE(socket.write(bytesOf("request")));
    ASSERT_TRUE(socket.write(bytesOf("!")));
    ASSERT_TRUE(peer.waitForReceived(8));
    socket.readExactly(5);
    ASSERT_TRUE(peer.send(bytesOf("reply")));
    ASSERT_TRUE(loop.runUntil([&] { return !reads.empty(); }));
    EXPECT_EQ(socket.bytesSent(), 8u);
    EXPECT_EQ(socket.bytesReceived(), 5u);
}

// An owner about to close waits for its last words to go out: as long as the peer takes them, and
// no longer than its limit while the peer does not.
TEST_F(TcpFixture, WaitForWritesHoldsTheOwnerUntilTheBytesAreOutOrTheLimitPasses) {
    peers::TcpPeer peer(peers::TcpPeer::Options{64 * 1024, true});
    TcpSocket socket{loop, network, recorder(), largeFrames()};
    EXPECT_TRUE(socket.waitForWrites(0ms)) << "nothing written: nothing to wait for";
    ASSERT_TRUE(socket.connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(waitForEvents(1));
    const std::size_t size = 8 << 20;
    ASSERT_TRUE(socket.write(std::vector<std::uint8_t>(size, 0x55)));
    EXPECT_FALSE(socket.waitForWrites(20ms)) << "a peer that reads nothing cannot take 8 MiB";
    ASSERT_TRUE(peer.waitForConnections(1));
    peer.resumeReading();
    // The test does not turn the loop here: the bytes must go out while the calling thread is
    // blocked, which is what lets an owner call this just before closing.
    EXPECT_TRUE(socket.waitForWrites(20000ms));
    EXPECT_EQ(socket.bytesSent(), size);
    socket.close();
    // After the close there is nothing left to wait for, so even a limit of zero succeeds.
    EXPECT_TRUE(socket.waitForWrites(0ms));
}

struct ErrnoCase {
    int error;
    NetError kind;
};

TEST(NetErrors, SocketErrnoValuesMapToTheirKinds) {
    // Different errno values can share a kind: a reset connection and a write to one whose other
    // end is gone (EPIPE) both count as closed by the peer. EACCES has no kind of its own here and
    // becomes Other.
    const ErrnoCase cases[] = {{ECONNREFUSED, NetError::Refused},
                               {ENETUNREACH, NetError::Unreachable},
                               {EHOSTUNREACH, NetError::Unreachable},
                               {ETIMEDOUT, NetError::TimedOut},
                               {ECONNRESET, NetError::ClosedByPeer},
                               {EPIPE, NetError::ClosedByPeer},
                               {EACCES, NetError::Other}};
    for (const auto& c : cases) {
        EXPECT_EQ(detail::netErrorFromErrno(c.error), c.kind) << "errno " << c.error;
    }
}

}  // namespace
