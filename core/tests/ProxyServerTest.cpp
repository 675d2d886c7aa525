#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ChannelFixture.h"
#include "core/ProxyServer.h"
#include "login/TeaCipher.h"
#include "peers/ChannelPeer.h"
#include "platform/Random.h"
#include "testsupport/LogCapture.h"

using namespace core;
using namespace coretest;
using namespace std::chrono_literals;
using peers::ChannelPeer;
using testsupport::fromHex;
using testsupport::toHex;

namespace {

const ChannelPeer::Bytes kHelloOk = fromHex("08 00");  // SHelloRsp{result 0}

struct ProxyFixture : ::testing::Test {
    platform::ManualLoop loop;
    platform::NetworkService network{offPort8000()};
    platform::SeededRandom random{7};
    std::vector<platform::Millis> reports;
    std::unique_ptr<ProxyServer> proxy = std::make_unique<ProxyServer>(
        loop, network, kKey, kUin,
        ProxyServer::Services{[this] { reports.push_back(loop.clock().now()); }, &random, nullptr});
    Connection connection;
    Alive alive;
    peers::ProxyPeer peer{kKey};

    void SetUp() override {
        proxy->setConnectionDelegate(&connection);
        proxy->setAliveDelegate(&alive);
    }

    void connect() {
        ASSERT_TRUE(proxy->connectToProxy("127.0.0.1", peer.port()));
        ASSERT_TRUE(loop.runUntil([&] { return proxy->isConnected(); }));
        ASSERT_TRUE(peer.tcp().waitForConnections(1));
    }

    // Runs the loop until the fake has read n frames (socket work arrives in real time).
    void framesArrive(std::size_t n) {
        loop.runUntilIdle();  // posted sends go out
        ASSERT_TRUE(peer.waitForFrames(n));
        loop.runUntilIdle();
    }
};

TEST_F(ProxyFixture, HelloGoesOutAtOnceAndItsReplyStaysWithTheChannel) {
    connect();
    Service greedy;
    greedy.wants = {kHelloCommand};
    proxy->registDelegate(&greedy);
    peer.script(kHelloCommand, kHelloSubcommand,
                {ChannelPeer::Action::Reply, peer.proxyReply(kHelloCommand, 4, kHelloOk, true)});

    proxy->startHello(0);
    EXPECT_EQ(proxy->helloInterval(), 55.0);
    EXPECT_EQ(proxy->waitingHelloCount(), 1) << "sent at once";
    EXPECT_EQ(reports.size(), 1u);
    framesArrive(1);
    const auto hello = peer.frames().at(0);
    ASSERT_EQ(hello.raw.size(), 40u);
    EXPECT_EQ(
        toHex(std::span(hello.raw).first(23)),
        testsupport::normalisedHex("00 28 04 1F 46 31 01 00 01 00 00 27 11 01 00 00 00 01 04 00 00 00 10"));
    EXPECT_EQ(hello.raw.back(), 0x03);
    EXPECT_EQ(toHex(hello.payload), "08 91 4E");
    ASSERT_TRUE(loop.runUntil([&] { return proxy->waitingHelloCount() == 0; }));
    EXPECT_TRUE(greedy.seen.empty()) << "the hello reply reaches no service";
    EXPECT_EQ(alive.asked, 1);
}

TEST_F(ProxyFixture, SilentProxyTimesOutAfterFourHellos) {
    connect();
    proxy->startHello(55);
    for (int i = 1; i <= 3; ++i) {
        framesArrive(static_cast<std::size_t>(i));
        loop.advance(55s);
    }
    framesArrive(4);
    EXPECT_EQ(reports, (std::vector<platform::Millis>{0s, 55s, 110s, 165s}))
        << "one report before each hello";
    EXPECT_EQ(proxy->waitingHelloCount(), 4);
    EXPECT_FALSE(proxy->isConnected());

    loop.advance(55s);  // 220 s: nothing sent, the link closes
    ASSERT_TRUE(loop.runUntil(
        [&] { return !connection.events.empty() && connection.events.back() == "disconnected"; }));
    EXPECT_EQ(reports.size(), 4u);
    EXPECT_EQ(peer.frames().size(), 4u);
    EXPECT_FALSE(proxy->hasHelloTimer());
}

TEST_F(ProxyFixture, TimeOutCountsSecondsSinceTheLastAnswer) {
    connect();
    peer.script(kHelloCommand, kHelloSubcommand,
                {ChannelPeer::Action::Reply, peer.proxyReply(kHelloCommand, 4, kHelloOk, true)}, 1);
    proxy->startHello(55);
    framesArrive(1);
    ASSERT_TRUE(loop.runUntil([&] { return proxy->waitingHelloCount() == 0; }));
    loop.advance(165s);
    EXPECT_EQ(proxy->waitingHelloCount(), 3);
    EXPECT_FALSE(proxy->isHelloTimeout());
    loop.advance(1s);
    EXPECT_TRUE(proxy->isHelloTimeout());
}

TEST_F(ProxyFixture, RestartAfterAStopSendsHellosAgain) {
    connect();
    proxy->startHello(55);
    proxy->stopHello();  // as after a socket error
    loop.advance(120s);
    EXPECT_EQ(reports.size(), 1u) << "paused";
    proxy->reStartHello();
    EXPECT_EQ(reports.size(), 2u) << "fires at once";
    loop.advance(55s);
    EXPECT_EQ(reports.size(), 3u) << "and keeps ticking";
}

TEST_F(ProxyFixture, DispatchOffersInRegistrationOrderAndTheFirstTakerWins) {
    Service refuses;
    refuses.wants = {100};
    refuses.accepts = false;
    Service takes;
    takes.wants = {100, 200};
    Service later;
    later.wants = {100, 200};
    Service added;
    added.wants = {200};
    proxy->registDelegate(&refuses);
    proxy->registDelegate(&refuses);  // listed once
    proxy->registDelegate(&takes);
    proxy->registDelegate(&later);
    takes.inside = [&](Message&) { proxy->registDelegate(&added); };

    struct Row {
        std::uint16_t command;
        int refusesSeen, takesSeen, laterSeen, addedSeen;
    };
    const Row rows[] = {
        {100, 1, 1, 0, 0},  // interested but refusing passes it on
        {200, 1, 2, 0, 0},  // added during the last dispatch: sees only later Messages
        {300, 1, 2, 0, 0},  // nobody takes it
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        Message message;
        message.command = row.command;
        message.flag = 1;  // came enciphered
        proxy->onReceive(message);
        EXPECT_EQ(refuses.seen.size(), static_cast<std::size_t>(row.refusesSeen));
        EXPECT_EQ(takes.seen.size(), static_cast<std::size_t>(row.takesSeen));
        EXPECT_EQ(later.seen.size(), static_cast<std::size_t>(row.laterSeen));
        EXPECT_EQ(added.seen.size(), static_cast<std::size_t>(row.addedSeen));
    }
    EXPECT_EQ(refuses.asked, 3) << "asked once per Message";
    takes.inside = nullptr;
    proxy->unregistDelegate(&takes);
    Message message;
    message.command = 200;
    message.flag = 1;
    proxy->onReceive(message);
    EXPECT_EQ(later.seen.size(), 1u);
    EXPECT_EQ(alive.asked, 4);
}

TEST_F(ProxyFixture, OutgoingBodyEnciphersThePayload) {
    Request request = proxy->createRequest(100, 3);
    EXPECT_EQ(proxy->length(request), 8u + 2 + 16) << "empty payload: length 00 10 and 16 cipher bytes";
    EXPECT_EQ(toHex(std::span(request.payload).first(2)), "00 10");
    EXPECT_EQ(login::tea_decrypt(std::span(request.payload).subspan(2), kKey), std::vector<std::uint8_t>{});

    Request plain = proxy->createRequest(100, 3);
    plain.flag = 0;
    plain.payload = {0xAB};
    plain.reserver = {0x01, 0x02};
    ASSERT_EQ(proxy->length(plain), 11u);
    ByteArrayOutputStream out;
    proxy->pack(plain, out);
    EXPECT_EQ(toHex(out.toByteArray()), "00 00 00 00 01 03 00 02 01 02 AB");
}

TEST_F(ProxyFixture, ReceivedBodiesAndThe403Step) {
    Service all;
    all.wants = {100, 101, kWrappedCommand};
    proxy->registDelegate(&all);
    auto body = [](const std::string& afterSubcmd, std::uint8_t flag = 1) {
        return fromHex("00 00 27 11 0" + std::to_string(flag) + " 00 00 00 01 07 " + afterSubcmd);
    };
    const ChannelPeer::Bytes bigC(10241, 0);
    ChannelPeer::Bytes over;
    for (auto b : fromHex("00 00 27 11 00 00 00 00 01 07 00 00 00 00 00 00 00 00 28 01")) {
        over.push_back(b);
    }
    over.insert(over.end(), bigC.begin(), bigC.end());

    struct Row {
        const char* name;
        ChannelPeer::Bytes frame;
        std::string expected;  // "subcmd:payload" of what a service got, or "" for dropped
    };
    const Row rows[] = {
        {"enciphered", peer.proxyReply(100, 7, {0x01, 0x02}, true), "7:01 02"},
        // Unciphered bodies: only a 403 whose inner block is enciphered under the key is taken.
        {"plain", peer.proxyReply(100, 7, {0x01, 0x02}, false), ""},
        {"plain_hello_reply", peer.proxyReply(kHelloCommand, kHelloSubcommand, {0x08, 0x00}, false), ""},
        {"plain_403_plain_form",
         peer.proxyReply(kWrappedCommand, 0, fromHex("00 00 00 01 00 00 00 00 05 AA"), false), ""},
        {"plain_403_ciphered_form",
         peer.proxyReply(kWrappedCommand, 0, peer.wrapped403({0x09, 0x08}, false, {0xC1}, {0x7A}), false),
         "193:C1 09 08 7A"},
        // The key flag with no ciphertext is no cipher: dropped like a plain body.
        {"cipher_length_0", peer.frame(100, body("00 00 00 00")), ""},
        {"cipher_length_0_403", peer.frame(kWrappedCommand, body("00 00 00 00")), ""},
        {"reserved_block_kept", peer.frame(100, body("00 01 EE 00 10 " + toHex(peer.encipher({})))), "7:"},
        {"403_plain_form",
         peer.proxyReply(kWrappedCommand, 0, fromHex("00 00 00 01 00 00 00 00 05 AA"), true), "5:05 AA"},
        {"403_ciphered_form",
         peer.proxyReply(kWrappedCommand, 0, peer.wrapped403({0x09, 0x08}, false, {0xC1}, {0x7A}), true),
         "193:C1 09 08 7A"},
        {"reserved_past_data", peer.frame(100, body("00 10 01 02")), ""},
        {"cipher_past_data", peer.frame(100, body("00 00 00 20 01 02 03")), ""},
        {"cipher_that_does_not_decipher",
         peer.frame(100, body("00 00 00 10 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10")), ""},
        {"403_too_short", peer.proxyReply(kWrappedCommand, 0, fromHex("00 00 00 00 00"), true), ""},
        {"403_head_past_data",
         peer.proxyReply(kWrappedCommand, 0, fromHex("00 00 00 00 00 05 00 00 01"), true), ""},
        {"403_cipher_past_data",
         peer.proxyReply(kWrappedCommand, 0, fromHex("00 00 00 00 00 00 00 10 01"), true), ""},
        {"403_cipher_over_10240", peer.frame(kWrappedCommand, over), ""},
        {"403_empty_result", peer.proxyReply(kWrappedCommand, 0, fromHex("00 00 00 01 00 00 00 00"), true),
         ""},
        {"403_inner_does_not_decipher",
         peer.proxyReply(kWrappedCommand, 0,
                         fromHex("00 00 00 00 00 00 00 10 "
                                 "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"),
                         true),
         ""},
    };
    const auto next = peer.proxyReply(101, 1, {0x55}, true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        all.seen.clear();
        alive.asked = 0;
        proxy->driver().receive(row.frame);
        proxy->driver().receive(next);
        loop.runUntilIdle();
        const bool dropped = row.expected.empty();
        ASSERT_EQ(all.seen.size(), dropped ? 1u : 2u);
        if (!dropped) {
            const auto& m = all.seen[0];
            EXPECT_EQ(std::to_string(m.subcmd) + ":" + toHex(m.payload), row.expected);
        }
        EXPECT_EQ(all.seen.back().command, 101) << "later frames arrive";
        EXPECT_EQ(alive.asked, dropped ? 1 : 2) << "a dropped Message asks nothing";
    }
}

// Every command that a service of the client reads on this channel, the room's and the voice
// session's among them.
constexpr std::uint16_t kCommandsTheClientReads[] = {
    // The login chain, the account, the anchor and ticket services, the room list.
    378, 379, 380, 381, 384, 392, 398, 536, 544, 593, 0x3100, 12545, 12546, 12803, 12804, 0x3300,
    // The room and its voice session.
    386, 387, 388, 389, 390, 391, 394, 403, 409, 512, 535, 537, 540, 541};

// A body without the session's cipher proves nothing about who wrote it: for every command the
// client reads and every sub-command, a frame whose key flag has no ciphertext behind it, and one
// without the flag, reach no service and keep no link alive. The log has one line for them per
// connection.
TEST_F(ProxyFixture, FramesWithoutTheCipherReachNoService) {
    Service all;
    all.wants.assign(std::begin(kCommandsTheClientReads), std::end(kCommandsTheClientReads));
    proxy->registDelegate(&all);
    testsupport::LogCapture capture;
    struct Form {
        const char* name;
        std::string afterReserved;  // what follows the empty reserved block
    };
    const Form forms[] = {
        {"key flag, cipher length 0", "01 00 00 00 01 @ 00 00 00 00"},
        {"no key flag, no payload", "00 00 00 00 01 @ 00 00"},
        {"no key flag, a payload", "00 00 00 00 01 @ 00 00 08 00"},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        ChannelPeer::Bytes stream;
        for (const std::uint16_t command : kCommandsTheClientReads) {
            for (int subcmd = 0; subcmd < 256; ++subcmd) {
                std::string text = form.afterReserved;
                char sub[3];
                std::snprintf(sub, sizeof sub, "%02X", subcmd);
                text.replace(text.find('@'), 1, sub);
                const auto frame = peer.frame(command, fromHex("00 00 27 11 " + text));
                stream.insert(stream.end(), frame.begin(), frame.end());
            }
        }
        proxy->driver().receive(stream);
        loop.runUntilIdle();
        EXPECT_TRUE(all.seen.empty());
        EXPECT_EQ(alive.asked, 0);
    }
    EXPECT_EQ(capture.matching("proxy", "without the session cipher").size(), 1u);

    // A new connection logs its first one again.
    connect();
    ASSERT_TRUE(peer.send(fromHex("0018041f46017a0000000027110100000001020000000003")));
    ASSERT_TRUE(peer.send(peer.proxyReply(378, 1, {0x00}, false)));
    const auto marker = peer.proxyReply(378, 3, {0x00}, true);
    ASSERT_TRUE(peer.send(marker));
    ASSERT_TRUE(loop.runUntil([&] { return all.seen.size() == 1; }));
    EXPECT_EQ(all.seen[0].subcmd, 3);
    const auto lines = capture.matching("proxy", "without the session cipher");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].message,
              "dropped a frame without the session cipher 378/2 (later ones on this connection unlogged)");
}

// What may come without the cipher: only a 403 whose inner block is enciphered under the key (that
// block proves the sender), whatever sub-command it unwraps to.
TEST_F(ProxyFixture, A403WithAnEncipheredInnerBlockNeedsNoOuterCipher) {
    Service all;
    all.wants = {kWrappedCommand};
    proxy->registDelegate(&all);
    for (int subcmd = 0; subcmd < 256; ++subcmd) {
        const ChannelPeer::Bytes inner{static_cast<std::uint8_t>(subcmd), 0x5A};
        proxy->driver().receive(peer.proxyReply(kWrappedCommand, 0, peer.wrapped403(inner, false), false));
    }
    loop.runUntilIdle();
    ASSERT_EQ(all.seen.size(), 256u);
    for (int subcmd = 0; subcmd < 256; ++subcmd) {
        EXPECT_EQ(all.seen[static_cast<std::size_t>(subcmd)].subcmd, subcmd);
        EXPECT_EQ(toHex(all.seen[static_cast<std::size_t>(subcmd)].payload),
                  toHex(ChannelPeer::Bytes{static_cast<std::uint8_t>(subcmd), 0x5A}));
    }
}

TEST_F(ProxyFixture, ConnectionFallsBackThroughTheAddressLists) {
    // Refused at once (port 0): the next address from the lists.
    proxy->setIpList({"127.0.0.1"});
    proxy->setPortList({peer.port()});
    ASSERT_TRUE(proxy->connectToProxy("127.0.0.1", 0));
    ASSERT_TRUE(loop.runUntil([&] { return proxy->isConnected(); }));
    EXPECT_EQ(proxy->proxyPort(), peer.port());
    EXPECT_EQ(connection.events.at(0), "connected 127.0.0.1:" + std::to_string(peer.port()));
    ASSERT_TRUE(peer.tcp().waitForConnections(1));

    // A second connect while connected changes nothing.
    ASSERT_TRUE(proxy->connectToProxy("127.0.0.1", 0));
    loop.runUntilIdle();
    EXPECT_TRUE(proxy->isConnected());
    EXPECT_EQ(peer.tcp().connections(), 1u);

    // No ports: every fall-back uses 8000 (kept off the network by the connect fault).
    proxy->disconnect();
    proxy->setPortList({});
    ASSERT_TRUE(proxy->connectToProxy("", 0));
    ASSERT_TRUE(loop.runUntil(
        [&] { return connection.events.back() == "disconnected" && connection.events.size() >= 4; }));
    EXPECT_EQ(proxy->proxyPort(), 8000u);
    EXPECT_EQ(connection.events[connection.events.size() - 2], "error 1");

    // No addresses: one attempt only.
    proxy->setIpList({});
    const auto events = connection.events.size();
    ASSERT_TRUE(proxy->connectToProxy("127.0.0.1", 0));
    loop.runUntilIdle();
    EXPECT_EQ(proxy->proxyPort(), 0u);
    EXPECT_EQ(connection.events.size(), events);
    EXPECT_FALSE(proxy->driver().isStarted());
}

TEST_F(ProxyFixture, DisconnectThenConnectRunInCallOrder) {
    connect();
    proxy->disconnect();
    ASSERT_TRUE(proxy->connectToProxy("127.0.0.1", peer.port()));
    ASSERT_TRUE(loop.runUntil([&] { return proxy->isConnected(); }));
    ASSERT_TRUE(peer.tcp().waitForConnections(2));
    EXPECT_EQ(connection.events.size(), 3u) << "connected, disconnected, connected";
}

TEST_F(ProxyFixture, SendWhileDownDetachesAndReportsErrorOne) {
    connect();
    proxy->startHello(55);
    loop.advance(165s);  // four hellos out, none answered: the channel counts as down
    ASSERT_FALSE(proxy->isConnected());
    const std::vector<std::uint8_t> payload = {1};
    EXPECT_FALSE(proxy->sendData(payload, 100, 1));
    EXPECT_EQ(proxy->driver().protocol_delegate(), nullptr) << "detached";
    loop.runUntilIdle();
    EXPECT_EQ(connection.events.back(), "socket error 1");
    EXPECT_EQ(std::count(connection.events.begin(), connection.events.end(), "disconnected"), 0);
    EXPECT_FALSE(proxy->driver().isStarted()) << "closed without a report";

    // Reconnecting attaches the channel again.
    ASSERT_TRUE(proxy->connectToProxy("127.0.0.1", peer.port()));
    ASSERT_TRUE(loop.runUntil([&] { return proxy->driver().isConnected(); }));
    EXPECT_EQ(proxy->driver().protocol_delegate(), proxy.get());
}

// A send queued while its link stood runs after that link broke. Its failure belongs to the broken
// link: it closes nothing that the owner started since, whether the owner reconnected from inside
// the break report (the error comes before the new link starts) or at once after the break (the
// send runs while the new link is being made).
TEST_F(ProxyFixture, ALateSendOnABrokenLinkLeavesTheNextLinkStanding) {
    struct Row {
        const char* name;
        bool reconnectInsideReport;
        std::vector<std::string> events;
    };
    const std::string at = "connected 127.0.0.1:" + std::to_string(peer.port());
    const Row rows[] = {
        {"reconnect inside the break report", true, {"disconnected", "socket error 1", at}},
        {"reconnect right after the break", false, {"disconnected", at}},
    };
    connect();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        connection.events.clear();
        const std::size_t before = peer.tcp().connections();
        connection.inside = [&](const std::string& event) {
            if (row.reconnectInsideReport && event == "disconnected") {
                (void)proxy->connectToProxy("127.0.0.1", peer.port());
            }
        };
        proxy->disconnect();
        if (!row.reconnectInsideReport) {
            ASSERT_TRUE(proxy->connectToProxy("127.0.0.1", peer.port()));
        }
        EXPECT_TRUE(proxy->sendData(std::vector<std::uint8_t>{1}, 100, 1)) << "queued while the link stood";
        EXPECT_TRUE(loop.runUntil([&] { return proxy->isConnected(); }));
        connection.inside = nullptr;
        ASSERT_TRUE(peer.tcp().waitForConnections(before + 1));
        loop.runUntilIdle();
        EXPECT_EQ(connection.events, row.events);
        EXPECT_EQ(peer.tcp().connections(), before + 1) << "one new link";
    }
}

TEST_F(ProxyFixture, SendsThatWouldGoOutWrongAreRefused) {
    connect();
    EXPECT_FALSE(proxy->sendData(std::vector<std::uint8_t>(kMaxEncipheredPayload + 1, 1), 100, 1))
        << "never sent plain instead";
    EXPECT_TRUE(proxy->sendData(std::vector<std::uint8_t>(kMaxEncipheredPayload, 1), 100, 1));
    framesArrive(1);
    const auto f = peer.frames().at(0);
    EXPECT_TRUE(f.deciphered);
    EXPECT_EQ(f.payload.size(), kMaxEncipheredPayload);
    EXPECT_EQ(f.seq, 0) << "only the hello asks a sequence number";
    EXPECT_EQ(f.uin, kUin);
    EXPECT_EQ(f.clientType, 1u);
}

TEST_F(ProxyFixture, ARefusedSendIsLoggedOnceWithItsCommandAndReason) {
    struct Row {
        const char* name;
        bool connected;
        std::size_t payload;
        std::size_t reserved;
        const char* line;  // none: the send goes out and nothing is logged
    };
    const Row rows[] = {
        {"down", false, 4, 0, "send 100/1 failed: not connected"},
        {"cipher too long", true, kMaxEncipheredPayload + 1, 0,
         "send 100/1 failed: payload too long to encipher"},
        {"frame too long", true, 4, 0xFFFF, "send 100/1 failed: frame over 65535 bytes"},
        {"sent", true, 4, 0, nullptr},
    };
    for (const Row& row : rows) {
        if (row.connected && !proxy->isConnected()) {
            connect();
        }
        testsupport::LogCapture capture;
        const std::vector<std::uint8_t> payload(row.payload, 0x5A);
        const std::vector<std::uint8_t> reserved(row.reserved, 0x5A);
        EXPECT_EQ(proxy->sendDataWithReserve(payload, reserved, 100, 1), row.line == nullptr) << row.name;
        loop.runUntilIdle();
        const auto lines = capture.lines();
        if (row.line == nullptr) {
            EXPECT_TRUE(lines.empty()) << row.name;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << row.name;
        EXPECT_EQ(lines[0].level, platform::LogLevel::warn) << row.name;
        EXPECT_EQ(lines[0].component, "proxy") << row.name;
        EXPECT_EQ(lines[0].message, row.line) << row.name;
    }
}

TEST_F(ProxyFixture, SplitWritesUnsolicitedFramesAndAScriptedClose) {
    connect();
    Service all;
    all.wants = {100, 0x3102};
    proxy->registDelegate(&all);
    // A broadcast nobody asked for, with garbage in front, one byte per write.
    ChannelPeer::Bytes bytes = fromHex("FF FF FF");
    const auto broadcast = peer.proxyReply(0x3102, 2, {0x42}, true);
    bytes.insert(bytes.end(), broadcast.begin(), broadcast.end());
    ASSERT_TRUE(peer.send(bytes, 1));
    ASSERT_TRUE(loop.runUntil([&] { return all.seen.size() == 1; }));
    EXPECT_EQ(toHex(all.seen[0].payload), "42");

    // The fake answers 100/1 with a reply, then closes.
    peer.script(100, 1, {ChannelPeer::Action::Close, peer.proxyReply(100, 1, {0x07}, true)});
    EXPECT_TRUE(proxy->sendData(std::vector<std::uint8_t>{1}, 100, 1));
    ASSERT_TRUE(loop.runUntil([&] { return connection.events.back() == "disconnected"; }));
    ASSERT_EQ(all.seen.size(), 2u) << "the reply before the close arrives";
    EXPECT_EQ(toHex(all.seen[1].payload), "07");
}

// A request that awaits its answer is asked again on each link the session is restored on until
// the answer comes, once a link: asked while no link stands it waits for the next one; asked anew
// right after a restore asked it again it does not go out twice; two asks on one link go out as
// asked, and once again after the break.
TEST_F(ProxyFixture, AnAwaitedRequestIsAskedOnEachRestoredLinkUntilItsAnswer) {
    struct Row {
        const char* name;
        // Before the first link (down) or on it.
        int asksBefore;
        bool askWhileDown;
        bool askAfterRestore;
        int breaksBeforeAnswer;
        // How many times each link from the first carried it.
        std::vector<int> carried;
    };
    const Row rows[] = {
        {"two breaks before the answer", 1, false, false, 2, {1, 1, 1, 0}},
        {"asked while no link stood", 0, true, false, 0, {1, 0}},
        {"asked anew right after the restore", 1, false, true, 1, {1, 1, 0}},
        {"asked twice on the link that broke", 2, false, false, 1, {2, 1, 0}},
    };
    const std::vector<std::uint8_t> ask = {0x31};
    Service answers;
    answers.wants = {100, 101};
    proxy->registDelegate(&answers);
    peer.script(101, 1, {ChannelPeer::Action::Reply, peer.proxyReply(101, 1, {0}, true)});
    const auto answered = [&](std::uint16_t command) {
        return std::count_if(answers.seen.begin(), answers.seen.end(),
                             [&](const core::Message& m) { return m.command == command; });
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t first = peer.tcp().connections() + 1;
        const auto onLink = [&](std::size_t link) {
            int n = 0;
            for (const auto& f : peer.frames()) {
                n += f.connection == link && f.command == 100 ? 1 : 0;
            }
            return n;
        };
        // The answer to a marker sent after everything else shows the link carried all it was given.
        const auto settle = [&](std::size_t link) {
            const auto markers = answered(101);
            EXPECT_TRUE(proxy->sendData(std::vector<std::uint8_t>{0}, 101, 1));
            ASSERT_TRUE(loop.runUntil([&] { return answered(101) > markers; }));
            EXPECT_EQ(peer.frames().back().connection, link);
        };
        const auto relink = [&](std::size_t link, bool askAfter) {
            ASSERT_TRUE(proxy->connectToProxy("127.0.0.1", peer.port()));
            ASSERT_TRUE(loop.runUntil([&] { return proxy->isConnected(); }));
            ASSERT_TRUE(peer.tcp().waitForConnections(link));
            proxy->askAgainAfterRestore();  // what the account does once the session check passed
            if (askAfter) {
                EXPECT_TRUE(proxy->sendAwaitingReply(ask, 100, 1));
            }
            settle(link);
        };
        const auto breakLink = [&] {
            proxy->disconnect();
            ASSERT_TRUE(loop.runUntil([&] { return !proxy->driver().isStarted(); }));
        };
        if (row.askWhileDown) {
            EXPECT_TRUE(proxy->sendAwaitingReply(ask, 100, 1)) << "kept for the link";
            loop.runUntilIdle();
            relink(first, false);
        } else {
            relink(first, false);
            for (int i = 0; i < row.asksBefore; ++i) {
                EXPECT_TRUE(proxy->sendAwaitingReply(ask, 100, 1));
            }
            settle(first);
        }
        std::size_t link = first;
        for (int i = 0; i < row.breaksBeforeAnswer; ++i) {
            breakLink();
            relink(++link, row.askAfterRestore && i == 0);
        }
        // The answer on the last link: the next one asks nothing.
        const auto seen = answered(100);
        ASSERT_TRUE(peer.send(peer.proxyReply(100, 1, {0x07}, true)));
        ASSERT_TRUE(loop.runUntil([&] { return answered(100) > seen; }));
        breakLink();
        relink(++link, false);
        std::vector<int> carried;
        for (std::size_t l = first; l <= link; ++l) {
            carried.push_back(onLink(l));
        }
        EXPECT_EQ(carried, row.carried);
        breakLink();
        proxy->forgetAwaited();
    }
}

}  // namespace
