/*
 * Drives a DirServer over a loopback connection to a scripted directory peer and checks the frames
 * it sends, the replies it hands on and the way it reports its link. Link events go to Chain and
 * decoded replies to the Service listener, both recorded for comparison. A test turns the loop
 * itself, so it waits for a recorded effect before it checks anything. Connecting goes through the
 * fixture's connect(), which returns only when both ends have the link.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "ChannelFixture.h"
#include "core/DirServer.h"
#include "peers/ChannelPeer.h"
#include "peers/UdpPeer.h"

using namespace core;
using namespace coretest;
using peers::ChannelPeer;
using testsupport::fromHex;
using testsupport::toHex;

namespace {

constexpr std::uint16_t kQueryCommand = 12804;

// Records link events as "connected" and "lost". The hook is the last thing note() does, so it may
// destroy the channel that is calling.
struct Chain : DirServerConnectDelegate {
    std::vector<std::string> events;
    std::function<void(const std::string&)> inside;
    void note(const std::string& event) {
        events.push_back(event);
        if (inside) {
            inside(event);
        }
    }
    void onDirServerDidConnected() override { note("connected"); }
    void onDirServerDisConnect() override { note("lost"); }
};

struct DirFixture : ::testing::Test {
    platform::ManualLoop loop;
    platform::NetworkService network;
    peers::DirectoryPeer peer{kKey};
    std::unique_ptr<DirServer> dir =
        std::make_unique<DirServer>(loop, network, fromHex("AA BB CC DD"), kKey, kUin);
    Chain chain;
    Service listener;
    // Connections the peer has taken so far in this test. The peer is asked for a total, so each
    // connect() has to wait for one more than the last.
    std::size_t accepted = 0;

    void SetUp() override {
        listener.wants = {kVerifyCommand, kQueryCommand};
        dir->regiestDelegate(&listener);
    }
    void connect() {
        // Waiting for more events than before keeps an earlier "connected" from satisfying a
        // second connect().
        const auto before = chain.events.size();
        ASSERT_TRUE(dir->connectToProxy("127.0.0.1", peer.port(), &chain));
        ASSERT_TRUE(loop.runUntil([&] { return chain.events.size() > before; }));
        // The client can see the link up before the peer has accepted it. Without this wait a test
        // could send or close on the peer's side too early.
        ASSERT_TRUE(peer.tcp().waitForConnections(++accepted));
        ASSERT_EQ(chain.events.back(), "connected");
    }
};

TEST_F(DirFixture, VerifyRequestCarriesTheExtraTwice) {
    connect();
    EXPECT_TRUE(dir->sendDataExtra(fromHex("01 00"), fromHex("04 AA BB CC DD"), kVerifyCommand, 1));
    ASSERT_TRUE(peer.waitForFrames(1));
    const auto f = peer.frames()[0];
    ASSERT_EQ(f.raw.size(), 42u);
    // 00 2A is the whole length 42, 01 7A the command 378, 00 00 27 11 the account 10001 and 00 10
    // the 16 bytes of ciphertext. These 15 bytes and the ciphertext make 31, where the extra
    // begins; twice 5 bytes and the end byte 03 complete the 42.
    EXPECT_EQ(toHex(std::span(f.raw).first(15)), "00 2A 02 1F 46 01 7A 00 01 00 00 27 11 00 10");
    EXPECT_EQ(toHex(std::span(f.raw).subspan(31)), "04 AA BB CC DD 04 AA BB CC DD 03");
    EXPECT_EQ(toHex(f.payload), "01 00");
    // Every directory request draws a sequence number.
    EXPECT_TRUE(dir->sendData(fromHex("02"), kQueryCommand, 1));
    ASSERT_TRUE(peer.waitForFrames(2));
    EXPECT_EQ(peer.frames()[1].seq, 2);
}

TEST_F(DirFixture, RepliesBySubcommandAndCommand) {
    connect();
    struct Row {
        const char* name;
        ChannelPeer::Bytes frame;
        std::string expected;  // "command subcmd:payload", or "" when dropped
    };
    // The first two bytes announce 0x20 = 32 bytes of ciphertext, but only two follow.
    ChannelPeer::Bytes pastData = peer.frame(kVerifyCommand, fromHex("00 20 01 02"));
    // In a verify reply the first byte is taken off as the subcommand, so 00 07 gives 0 and leaves
    // 07. A query reply only has it read: 03 01 02 gives 3 and the payload still starts with 03.
    const Row rows[] = {
        {"verify_first_byte_is_subcommand", peer.directoryReply(kVerifyCommand, fromHex("00 07")),
         "378 0:07"},
        {"query_keeps_every_byte", peer.directoryReply(kQueryCommand, fromHex("03 01 02")),
         "12804 3:03 01 02"},
        {"extra_after_the_ciphertext", peer.directoryReply(kVerifyCommand, fromHex("01"), fromHex("EE")),
         "378 1:"},
        {"uninterested_command", peer.directoryReply(999, fromHex("00 07")), ""},
        {"cipher_past_data", pastData, ""},
        {"deciphers_to_nothing", peer.directoryReply(kVerifyCommand, {}), ""},
        {"does_not_decipher",
         peer.frame(kVerifyCommand, fromHex("00 10 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10")), ""},
    };
    // Sent after every row as a marker with subcommand 9. The link keeps the order, so once it is
    // seen the row's own frame has been dealt with, and a dropped frame shows as one message
    // without waiting for a time-out.
    const auto next = peer.directoryReply(kQueryCommand, fromHex("09"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        listener.seen.clear();
        ASSERT_TRUE(peer.send(row.frame));
        ASSERT_TRUE(peer.send(next));
        ASSERT_TRUE(
            loop.runUntil([&] { return !listener.seen.empty() && listener.seen.back().subcmd == 9; }));
        ASSERT_EQ(listener.seen.size(), row.expected.empty() ? 1u : 2u);
        if (!row.expected.empty()) {
            const auto& m = listener.seen[0];
            EXPECT_EQ(std::to_string(m.command) + " " + std::to_string(m.subcmd) + ":" + toHex(m.payload),
                      row.expected);
        }
    }
}

// A request that cannot go answers yes all the same, before the first link and after it went: the
// login waits for the answer until its own time-out. Only a payload too long to encipher is refused.
TEST_F(DirFixture, SendsAnswerYesWhetherTheLinkStandsOrNot) {
    EXPECT_TRUE(dir->sendData(fromHex("01 00"), kVerifyCommand, 1)) << "never connected";
    connect();
    peer.tcp().closeConnection();
    ASSERT_TRUE(loop.runUntil([&] { return chain.events.back() == "lost"; }));
    EXPECT_TRUE(dir->sendDataExtra(fromHex("01 00"), fromHex("00"), kVerifyCommand, 1)) << "the link went";
    EXPECT_TRUE(dir->sendData(fromHex("08 01"), kQueryCommand, 1)) << "the link went";

    connect();
    // The limit itself is still allowed: one byte more is refused, exactly kMaxDirectoryPayload
    // goes out.
    EXPECT_FALSE(dir->sendData(std::vector<std::uint8_t>(kMaxDirectoryPayload + 1, 1), kVerifyCommand, 1));
    EXPECT_TRUE(dir->sendData(std::vector<std::uint8_t>(kMaxDirectoryPayload, 1), kVerifyCommand, 1));
    ASSERT_TRUE(peer.waitForFrames(1));
    // The three requests made without a link are not kept for the next one, so they never reach
    // the peer.
    ASSERT_EQ(peer.frames().size(), 1u) << "only the request the link took";
    EXPECT_EQ(peer.frames()[0].payload.size(), kMaxDirectoryPayload);
}

TEST_F(DirFixture, ConnectionLossIsReportedUntilTheOwnerDisconnects) {
    connect();
    peer.tcp().closeConnection();
    ASSERT_TRUE(loop.runUntil([&] { return chain.events.size() == 2; }));
    EXPECT_EQ(chain.events.back(), "lost");

    connect();
    dir->disconnect();
    peer.tcp().closeConnection();
    loop.runUntilIdle();
    // Connected, lost and connected make three; a close after the owner's own disconnect adds no
    // event.
    EXPECT_EQ(chain.events.size(), 3u) << "nothing after disconnect";

    // Refused: reported as a loss.
    const auto port = peers::unusedPort(SOCK_STREAM);
    // The call itself still answers true. The refusal arrives later through the loop, as the
    // fourth event.
    EXPECT_TRUE(dir->connectToProxy("127.0.0.1", port, &chain));
    ASSERT_TRUE(loop.runUntil([&] { return chain.events.size() == 4; }));
    EXPECT_EQ(chain.events.back(), "lost");
}

TEST_F(DirFixture, TheOwnerMayDropTheChannelInsideItsCallbacks) {
    // The login chain releases the channel on its final reply and on a lost connection.
    connect();
    // The channel is destroyed while it is still calling the listener, so it must not touch its
    // own members once that call returns.
    listener.inside = [&](Message&) { dir.reset(); };
    ASSERT_TRUE(peer.send(peer.directoryReply(kVerifyCommand, fromHex("00 07"))));
    ASSERT_TRUE(loop.runUntil([&] { return dir == nullptr; }));

    dir = std::make_unique<DirServer>(loop, network, fromHex("AA"), kKey, kUin);
    chain.inside = [&](const std::string& event) {
        if (event == "lost") {
            dir.reset();
        }
    };
    ASSERT_TRUE(dir->connectToProxy("127.0.0.1", peer.port(), &chain));
    ASSERT_TRUE(loop.runUntil([&] { return chain.events.back() == "connected"; }));
    // This link was made without connect(), so the number is given directly: the first link of the
    // test and this one.
    ASSERT_TRUE(peer.tcp().waitForConnections(2));
    peer.tcp().closeConnection();
    ASSERT_TRUE(loop.runUntil([&] { return dir == nullptr; }));
    // Anything still queued for the destroyed channel would run here.
    loop.runUntilIdle();
}

}  // namespace
