/*
 * Runs the socket adapter against local TCP and HTTP peers and compares the events it reports, in
 * order and text, with what a login engine would expect. The server list's network type decides
 * whether a call goes to a raw TCP connection or becomes an HTTP POST. Over TCP, tagged reads take
 * bytes from the stream; over HTTP the write starts the exchange and the reply body fills a buffer
 * that the reads draw on. Network events come in while a test runs the manual loop, and time-outs
 * fall due when it advances the loop's clock. The last tests feed the same reply buffer through
 * SVFConnect.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "login/net/RemortServerList.h"
#include "login/net/SVFConnect.h"
#include "login/net/SocketNetworkAdapter.h"
#include "peers/HttpPeer.h"
#include "peers/TcpPeer.h"
#include "peers/UdpPeer.h"
#include "platform/Http.h"
#include "platform/ManualLoop.h"
#include "platform/NetworkService.h"
#include "support/FixedPlatform.h"
#include "support/NetFixtures.h"
#include "testsupport/TempDir.h"

namespace login {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// What the adapter told its user, in order: "connect host:port", "read tag text", "error code
// text", "closed".
class AdapterRecorder final : public SocketNetworkAdapterProtocol {
public:
    std::vector<std::string> events;
    // Kept beside the event text because that text holds only the code and description, while some
    // tests compare netError or domain.
    std::vector<TransportError> errors;
    // Runs after a read event is recorded, as a user's next read would.
    std::function<void(SocketNetworkAdapter&, std::int64_t tag, const Bytes&)> onRead;

    void onSocketDidReadData(SocketNetworkAdapter& sock, Bytes data, std::int64_t tag) override {
        events.push_back("read " + std::to_string(tag) + " " + textOf(data));
        // The hook runs after the event is stored because it may start a read that the buffer can
        // serve at once. That read re-enters this method, and recording first keeps "read 1" ahead
        // of "read 2".
        if (onRead) {
            onRead(sock, tag, data);
        }
    }
    void onSocketDidDisconnectWithError(SocketNetworkAdapter&, const TransportError& error) override {
        events.push_back("error " + std::to_string(error.code) + " " + error.description);
        errors.push_back(error);
    }
    void onSocketDidDisconnect(SocketNetworkAdapter&) override { events.push_back("closed"); }
    void onSocketDidConnectToHost(SocketNetworkAdapter&, const std::string& host,
                                  std::uint16_t port) override {
        events.push_back("connect " + host + ":" + std::to_string(port));
    }
};

// Member order matters. The network parts are built on the resolver, and the server list on info,
// dir and random. The adapter comes last, so it is destroyed first, while the loop and recorder it
// uses still exist.
struct AdapterRig {
    testsupport::TempDir dir;
    testing::FixedPlatformInfo info;
    testing::ScriptedRandom random;
    platform::StaticResolver resolver;
    platform::NetworkService network{platform::NetworkService::Options{&resolver, {}}};
    platform::HttpClient http{resolver};
    platform::ManualLoop loop;
    RemortServerList servers{info, dir.path() / "PfloginConf", random, testing::loopbackTables()};
    AdapterRecorder recorder;
    std::unique_ptr<SocketNetworkAdapter> adapter;

    AdapterRig() {
        // The server list is built from info, and info then has to point back to it. The adapter
        // receives only info, and this link is how a switch of the network type reaches it.
        info.serverList = &servers;
        adapter = std::make_unique<SocketNetworkAdapter>(loop, LoginNetwork{network, http}, info, &recorder);
    }
    void useHttp() {
        // The switch takes no target, so it is called only while the type is still the binary one;
        // calling useHttp() again changes nothing.
        if (servers.wNetworkType() == NETWORK_TYPE_BIN) {
            servers.switchNetworkType();
        }
    }
    bool waitForEvents(std::size_t n) {
        // Returns as soon as at least n events are there. Tests that must rule out extra events
        // run the loop on or compare the whole list afterwards.
        return loop.runUntil([&] { return recorder.events.size() >= n; });
    }
};

// The head read (16 bytes, tag 1) and, from its event, the body read as the engine makes them.
void readFrameLikeTheEngine(AdapterRig& rig, std::size_t bodyLength) {
    // The length is captured by value because the hook outlives this call. The test for tag 1
    // stops the chain: the body's own event, tag 2, must not ask for another body.
    rig.recorder.onRead = [bodyLength](SocketNetworkAdapter& sock, std::int64_t tag, const Bytes&) {
        if (tag == 1) {
            sock.readDataToLength(bodyLength, 10, 2);
        }
    };
    // The hook has to be in place first, since a read served from the buffer delivers its event
    // before this call returns.
    rig.adapter->readDataToLength(16, 10, 1);
}

TEST(SocketNetworkAdapterTcp, ExactReadsCarryTheirTagsAndTimeOut) {
    AdapterRig rig;
    peers::TcpPeer peer;
    ASSERT_TRUE(rig.adapter->connectToHost("127.0.0.1", peer.port(), 5));
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.recorder.events[0], "connect 127.0.0.1:" + std::to_string(peer.port()));
    EXPECT_TRUE(rig.adapter->isConnected());

    rig.adapter->writeData(textBytes("frame"), 5, 7);
    ASSERT_TRUE(peer.waitForReceived(5));
    EXPECT_EQ(textOf(peer.received()), "frame");

    readFrameLikeTheEngine(rig, 4);
    // Twenty bytes arrive for a 16-byte and a 4-byte read: the first must stop at "f" and leave
    // "BODY" for the second. The write before them reported no event, so "read 1" directly follows
    // the connect.
    const auto reply = textBytes("0123456789abcdefBODY");
    ASSERT_TRUE(peer.send(reply, 3));
    ASSERT_TRUE(rig.waitForEvents(3));
    EXPECT_EQ(rig.recorder.events[1], "read 1 0123456789abcdef");
    EXPECT_EQ(rig.recorder.events[2], "read 2 BODY");

    // A read that nothing answers ends the connection after its time-out, on the loop's clock.
    rig.recorder.onRead = nullptr;
    rig.adapter->readDataToLength(4, 2, 3);
    // The read was given 2 seconds. At 1999 ms the list must still hold three events, and the last
    // millisecond brings the time-out.
    rig.loop.advance(1999ms);
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.recorder.events.size(), 3u);
    rig.loop.advance(1ms);
    ASSERT_TRUE(rig.waitForEvents(4));
    ASSERT_EQ(rig.recorder.errors.size(), 1u);
    EXPECT_EQ(rig.recorder.errors[0].netError, platform::NetError::TimedOut);
    EXPECT_EQ(rig.recorder.errors[0].description, platform::describe(platform::NetError::TimedOut));
}

TEST(SocketNetworkAdapterTcp, ARefusedPortArrivesAsADisconnectWithError) {
    AdapterRig rig;
    const auto port = peers::unusedPort(SOCK_STREAM);
    // The call returns true although the port refuses: it only says the attempt has begun, and the
    // outcome arrives as an event.
    EXPECT_TRUE(rig.adapter->connectToHost("127.0.0.1", port, 5));
    ASSERT_TRUE(rig.waitForEvents(1));
    ASSERT_EQ(rig.recorder.errors.size(), 1u);
    EXPECT_EQ(rig.recorder.errors[0].netError, platform::NetError::Refused);
    // For network failures the code is the NetError value itself, unlike the negative codes the
    // adapter gives its own HTTP errors.
    EXPECT_EQ(rig.recorder.errors[0].code, static_cast<int>(platform::NetError::Refused));
}

TEST(SocketNetworkAdapterTcp, DisconnectSendsNoEventAndEndsTheConnection) {
    AdapterRig rig;
    peers::TcpPeer peer;
    // Idle: nothing happens.
    rig.adapter->disconnect();
    ASSERT_TRUE(rig.adapter->connectToHost("127.0.0.1", peer.port(), 5));
    ASSERT_TRUE(rig.waitForEvents(1));
    rig.adapter->readDataToLength(4, 10, 1);
    rig.adapter->disconnect();
    EXPECT_FALSE(rig.adapter->isConnected());
    ASSERT_TRUE(peer.waitForPeerClose());
    // A 10-second read was pending at the disconnect. Moving 20 seconds on shows that its time-out
    // was dropped with the connection and reports nothing.
    rig.loop.advance(20s);
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.recorder.events,
              std::vector<std::string>{"connect 127.0.0.1:" + std::to_string(peer.port())});
}

TEST(SocketNetworkAdapterTcp, DomainSlotsResolveThroughTheGivenResolverOnly) {
    AdapterRig rig;
    peers::TcpPeer peer;
    rig.resolver.add("d1a.login.test", {"127.0.0.1"});
    // The built-in WiFi set: slots 0 and 1 are addresses, the walk reaches the domain slot third.
    ASSERT_TRUE(rig.servers.getRemortHost().has_value());
    ASSERT_TRUE(rig.servers.getNextRemortHost().has_value());
    const auto domain = rig.servers.getNextRemortHost();
    ASSERT_EQ(domain->acHostName, "d1a.login.test");
    // Host and time-out come from the slot, but the port is the peer's, which is known only at run
    // time. The event below names the resolved address, not the domain.
    ASSERT_TRUE(rig.adapter->connectToHost(domain->acHostName, peer.port(), domain->wTimeout));
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.recorder.events[0], "connect 127.0.0.1:" + std::to_string(peer.port()));
    rig.adapter->disconnect();

    // The other domain name is unknown to the resolver, and nothing else is asked.
    const auto other = rig.servers.getNextRemortHost();
    ASSERT_EQ(other->acHostName, "d1b.login.test");
    // An unknown name still lets the call return true; the failure comes as an event. It is the
    // second event overall, because the disconnect added none.
    ASSERT_TRUE(rig.adapter->connectToHost(other->acHostName, peer.port(), other->wTimeout));
    ASSERT_TRUE(rig.waitForEvents(2));
    EXPECT_EQ(rig.recorder.errors.at(0).netError, platform::NetError::NameNotFound);
}

TEST(SocketNetworkAdapterTcp, TheKindIsReadAnewByEveryCall) {
    AdapterRig rig;
    peers::TcpPeer peer;
    ASSERT_TRUE(rig.adapter->connectToHost("127.0.0.1", peer.port(), 5));
    ASSERT_TRUE(rig.waitForEvents(1));
    // Switched after the connect: the write goes out as an HTTP POST to the same host and port.
    rig.useHttp();
    rig.adapter->writeData(textBytes("frame"), 5, 0);
    // The first connection is the TCP one made above. The POST doesn't reuse it but opens a
    // second.
    ASSERT_TRUE(peer.waitForConnections(2));
    ASSERT_TRUE(peer.waitForReceived(5));
    const auto sent = textOf(peer.received());
    // rfind with position 0 matches only at the start, so this checks the request line and prints
    // the whole text if it differs.
    EXPECT_EQ(sent.rfind("POST /cgi-bin/plogin_proxy_login HTTP/1.1\r\n", 0), 0u) << sent;
    rig.adapter->disconnect();
}

struct HttpRig : AdapterRig {
    std::mutex mutex;
    std::vector<peers::HttpReply> replies;  // guarded by mutex
    std::size_t served = 0;                 // guarded by mutex
    // The handler is called by the peer while the test may be adding replies, hence the lock.
    // Replies go out in the order added, and a default one answers once they run out. The peer is
    // declared last so that it stops before the mutex and list it uses are destroyed.
    peers::HttpPeer peer{[this](const peers::HttpRequestRecord&) {
        std::lock_guard lock(mutex);
        return served < replies.size() ? replies[served++] : peers::HttpReply{};
    }};

    void addReply(peers::HttpReply reply) {
        std::lock_guard lock(mutex);
        replies.push_back(std::move(reply));
    }

    HttpRig() { useHttp(); }
    // Over HTTP the connect only takes note of host and port, and the write sends the frame as the
    // POST body. A failed assertion here leaves this helper but not the calling test.
    void exchange(const std::string& frame, double timeout = 10) {
        ASSERT_TRUE(adapter->connectToHost("127.0.0.1", peer.port(), timeout));
        adapter->writeData(textBytes(frame), timeout, 0);
    }
    static peers::HttpReply reply(int status, std::vector<std::string> pieces) {
        peers::HttpReply r;
        r.status = status;
        // More than one piece is sent chunked, which lets a test split the body at a point of its
        // choosing.
        r.chunked = pieces.size() > 1;
        for (const auto& piece : pieces) {
            r.pieces.push_back(textBytes(piece));
        }
        return r;
    }
    [[nodiscard]] std::string connected() const { return "connect 127.0.0.1:" + std::to_string(peer.port()); }
};

TEST(SocketNetworkAdapterHttp, TheReplyServesTheHeadReadAndTheBodyRead) {
    HttpRig rig;
    // The 16-byte head crosses the border between the pieces: 12 bytes from the first and "cdef"
    // from the second. "BODY" then serves the second read and "tail" is left over.
    rig.addReply(HttpRig::reply(200, {"0123456789ab", "cdefBODYtail"}));
    rig.exchange("frame");
    // The connect alone sends nothing.
    EXPECT_TRUE(rig.adapter->isConnected());
    readFrameLikeTheEngine(rig, 4);
    ASSERT_TRUE(rig.waitForEvents(3));
    EXPECT_EQ(rig.recorder.events,
              (std::vector<std::string>{rig.connected(), "read 1 0123456789abcdef", "read 2 BODY"}));
    // One reply ends the HTTP connection, and it does so without a "closed" event: the list above
    // holds just the connect and the two reads.
    EXPECT_FALSE(rig.adapter->isConnected());
    ASSERT_TRUE(rig.peer.waitForRequests(1));
    const auto request = rig.peer.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/cgi-bin/plogin_proxy_login");
    EXPECT_EQ(textOf(request.body), "frame");

    // The bytes left after the reads stay until the next reply head.
    EXPECT_EQ(rig.adapter->bufferedReplyBytes(), 4u);
    rig.adapter->disconnect();
    // A disconnect doesn't empty the buffer, so the four bytes of "tail" are still counted.
    EXPECT_EQ(rig.adapter->bufferedReplyBytes(), 4u);
    rig.addReply(HttpRig::reply(200, {"fedcba9876543210"}));
    rig.recorder.onRead = nullptr;
    rig.exchange("again");
    rig.adapter->readDataToLength(16, 10, 5);
    ASSERT_TRUE(rig.waitForEvents(5));
    // The new reply's head clears the old bytes. If "tail" had stayed, this read would have
    // returned "tailfedcba987654".
    EXPECT_EQ(rig.recorder.events[4], "read 5 fedcba9876543210");
}

TEST(SocketNetworkAdapterHttp, AReadTheBufferServesIsDeliveredBeforeItReturns) {
    HttpRig rig;
    rig.addReply(HttpRig::reply(200, {"0123456789abcdefXY"}));
    rig.exchange("frame");
    rig.adapter->readDataToLength(16, 10, 1);
    ASSERT_TRUE(rig.waitForEvents(2));
    // The loop isn't run between this call and the check, so the event must come from inside the
    // call. Users therefore have to expect their read callback before readDataToLength returns.
    rig.adapter->readDataToLength(2, 10, 2);
    EXPECT_EQ(rig.recorder.events.back(), "read 2 XY");
}

// The expected events leave out the connected one because its text contains the peer's port, which
// is known only once the rig exists; connectedFirst puts it in front.
struct FailureRow {
    const char* name;
    peers::HttpReply reply;
    bool readFirst;
    std::vector<std::string> events;  // after the connected event, when one comes
    bool connectedFirst;
};

TEST(SocketNetworkAdapterHttp, FailedExchangesEndWithTheAdaptersOwnErrors) {
    // Status 500 fails although its 16 bytes would satisfy the read, so the status is judged
    // before the data. Status 299 passes that check and fails only because no read is waiting. The
    // short reply has 15 bytes for a read of 16.
    const std::vector<FailureRow> rows = {
        {"status 500 after the connected event",
         HttpRig::reply(500, {"0123456789abcdef"}),
         true,
         {"error -310 HTTP Response Status Code : 500 Error"},
         true},
        {"status 404",
         HttpRig::reply(404, {}),
         true,
         {"error -310 HTTP Response Status Code : 404 Error"},
         true},
        {"a reply shorter than the head read",
         HttpRig::reply(200, {"0123456789abcde"}),
         true,
         {"error -390 Do not have enough data, datalen=15, readLen=16"},
         true},
        {"a reply while no read waits",
         HttpRig::reply(299, {"0123456789abcdef"}),
         false,
         {"error -375 status error. rspDatalen=16, but rspReadArray=nil"},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HttpRig rig;
        rig.addReply(row.reply);
        rig.exchange("frame");
        if (row.readFirst) {
            rig.adapter->readDataToLength(16, 10, 1);
        }
        std::vector<std::string> expected = row.events;
        if (row.connectedFirst) {
            expected.insert(expected.begin(), rig.connected());
        }
        ASSERT_TRUE(rig.waitForEvents(expected.size()));
        // Runs on after the expected count so that a second error or a "closed" event for the same
        // failure would show up in the comparison.
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.recorder.events, expected);
        EXPECT_EQ(rig.recorder.errors.at(0).domain, "com.orvanta.pfloginsdk");
        EXPECT_FALSE(rig.adapter->isConnected());
    }
}

TEST(SocketNetworkAdapterHttp, AHangingReplyTimesOutAfterOneTimeOut) {
    HttpRig rig;
    peers::HttpReply hang;
    hang.hang = true;
    rig.addReply(hang);
    rig.exchange("frame", 10);
    rig.adapter->readDataToLength(16, 10, 1);
    ASSERT_TRUE(rig.peer.waitForRequests(1));
    rig.loop.advance(9999ms);
    rig.loop.runUntilIdle();
    // The peer has the request, yet no connected event has come: over HTTP it is reported with the
    // reply, not on connecting or sending.
    EXPECT_TRUE(rig.recorder.events.empty());
    rig.loop.advance(1ms);
    // Advancing the clock runs the due timer itself, so no loop run is needed. The write and the
    // read both carried 10 seconds, and together they give one error.
    EXPECT_EQ(rig.recorder.events, std::vector<std::string>{"error -288 HTTP Response Timeout"});
    EXPECT_FALSE(rig.adapter->isConnected());
}

TEST(SocketNetworkAdapterHttp, NoEventAfterDisconnect) {
    HttpRig rig;
    peers::HttpReply gated = HttpRig::reply(200, {"0123456789abcdef", "BODY"});
    gated.gated = true;
    rig.addReply(gated);
    rig.exchange("frame");
    rig.adapter->readDataToLength(16, 10, 1);
    ASSERT_TRUE(rig.waitForEvents(1));
    // The connected event has come and the 16-byte read still waits. Releasing more of the reply
    // and running 30 seconds on, beyond the 10-second time-outs, must not add to the list.
    rig.adapter->disconnect();
    rig.peer.releasePiece();
    rig.loop.advance(30s);
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.recorder.events, std::vector<std::string>{rig.connected()});
}

TEST(SocketNetworkAdapterHttp, ARefusedPortIsPassedOnAsTheClientsError) {
    AdapterRig rig;
    rig.useHttp();
    // This succeeds with no one listening because nothing is contacted until the write. The
    // refusal then arrives as the client's own NetError, with no connected event before it.
    ASSERT_TRUE(rig.adapter->connectToHost("127.0.0.1", peers::unusedPort(SOCK_STREAM), 10));
    rig.adapter->writeData(textBytes("frame"), 10, 0);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.recorder.errors.at(0).netError, platform::NetError::Refused);
}

TEST(SocketNetworkAdapterHttp, TheUrlCarriesThePortOnlyWhenItIsNot80) {
    EXPECT_EQ(loginProxyUrl("127.0.0.1", 80), "http://127.0.0.1/cgi-bin/plogin_proxy_login");
    EXPECT_EQ(loginProxyUrl("d2a.login.test", 8080), "http://d2a.login.test:8080/cgi-bin/plogin_proxy_login");
    // An IPv6 address needs brackets, or its colons couldn't be told from the one before the port.
    EXPECT_EQ(loginProxyUrl("::1", 8080), "http://[::1]:8080/cgi-bin/plogin_proxy_login");
}

// The receiver side of the service channel, driven directly and through a real SVFConnect.
TEST(SocketNetworkAdapterSvf, ReplyBodiesServeThePendingReads) {
    struct Row {
        const char* name;
        std::string body;
        bool readFirst;
        std::vector<std::string> events;
    };
    const std::vector<Row> rows = {
        {"exact length", "0123456789abcdef", true, {"connect h:80", "read 1 0123456789abcdef"}},
        {"no read pending",
         "0123456789abcdef",
         false,
         {"connect h:80", "error -479 status error. rspDatalen=16, but rspReadArray=nil"}},
        {"short",
         "0123",
         true,
         {"connect h:80", "error -495 Do not have enough data, datalen=4, readLen=16"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AdapterRig rig;
        rig.useHttp();
        // Nothing is ever sent on this connection. It serves only as the argument of the
        // callbacks, which the test calls by hand, so the events appear without running the loop.
        SVFConnect connection(rig.loop, rig.http, "http://127.0.0.1:1/cgi-bin/plogin_proxy_login");
        if (row.readFirst) {
            rig.adapter->readDataToLength(16, 10, 1);
        }
        rig.adapter->svfconnectionDidConnectToHost(connection, "h", 80);
        rig.adapter->svfconnectionDidReceiveData(connection, textBytes(row.body));
        // The faults are the same as on the plain HTTP path but the codes differ, -479 and -495
        // here against -375 and -390 there, so a code tells which path failed.
        EXPECT_EQ(rig.recorder.events, row.events);
        // A served read leaves 16 % 16 = 0 bytes, and the short body keeps its 4 % 16 = 4. Without
        // a read all 16 stay buffered, so an error doesn't discard data.
        EXPECT_EQ(rig.adapter->bufferedReplyBytes(), row.readFirst ? row.body.size() % 16 : 16u);
    }
}

TEST(SocketNetworkAdapterSvf, ARealExchangeIgnoresTheStatus) {
    AdapterRig rig;
    rig.useHttp();
    peers::HttpPeer peer([](const peers::HttpRequestRecord&) {
        peers::HttpReply reply;
        // The plain HTTP path turns a status like this into error -310; here the body must be
        // delivered all the same.
        reply.status = 503;
        reply.pieces = {textBytes("0123456789abcdefBODY")};
        return reply;
    });
    SVFConnect connection(rig.loop, rig.http, peer.url(kLoginProxyPath));
    readFrameLikeTheEngine(rig, 4);
    EXPECT_EQ(connection.sendData(textBytes("frame"), 10, rig.adapter.get()), 0);
    // The exchange already started goes on after cancel(0): all three events are still expected.
    connection.cancel(0);
    ASSERT_TRUE(rig.waitForEvents(3));
    EXPECT_EQ(rig.recorder.events,
              (std::vector<std::string>{"connect 127.0.0.1:" + std::to_string(peer.port()),
                                        "read 1 0123456789abcdef", "read 2 BODY"}));
    ASSERT_TRUE(peer.waitForRequests(1));
    EXPECT_EQ(peer.requests()[0].method, "POST");
    EXPECT_EQ(textOf(peer.requests()[0].body), "frame");

    // A failure of the HTTP client reaches the user after a disconnect.
    SVFConnect refused(
        rig.loop, rig.http,
        "http://127.0.0.1:" + std::to_string(peers::unusedPort(SOCK_STREAM)) + kLoginProxyPath);
    rig.recorder.onRead = nullptr;
    // The return value 0 says only that the request was started; the refused port shows up later
    // as the fourth event.
    EXPECT_EQ(refused.sendData(textBytes("frame"), 10, rig.adapter.get()), 0);
    ASSERT_TRUE(rig.waitForEvents(4));
    EXPECT_EQ(rig.recorder.errors.at(0).netError, platform::NetError::Refused);
}

}  // namespace
}  // namespace login
