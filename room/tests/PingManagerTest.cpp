#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VoiceFixture.h"
#include "room/NetDataStatic.h"
#include "room/PingManager.h"
#include "testsupport/Hex.h"

using namespace room;
using namespace roomtest;
using platform::Millis;
using testsupport::fromHex;
using testsupport::toHex;

namespace {

// The first octet sits in the lowest byte: 0x7F is 127 and the top byte 0x01 is the final 1.
constexpr std::uint32_t kHost1 = 0x0100007F;  // 127.0.0.1
constexpr std::uint32_t kHost2 = 0x0200007F;  // 127.0.0.2

// The call names pile up, but the address list is overwritten by each callback, so it belongs to
// the last one. The code stays 0 until a failure is reported.
struct Recorder : PingCallback {
    std::vector<std::string> calls;
    std::vector<PingAddr> addrs;
    int code = 0;
    void onPingSuccess(PingManager&, const std::vector<PingAddr>& list) override {
        calls.push_back("success");
        addrs = list;
    }
    void onPingFail(PingManager&, int failCode, const std::vector<PingAddr>& list) override {
        calls.push_back("fail");
        code = failCode;
        addrs = list;
    }
};

// The manager is constructed from the loop, the network and the clock, so these must stay declared
// above it.
struct PingFixture : ::testing::Test {
    platform::ManualLoop loop;
    platform::NetworkService network;
    // The start value needs more than 32 bits, so a probe's four-byte time field can hold just its
    // low part, 0x7B.
    platform::ManualWallClock wall{Millis{0x1'0000'007BLL}};
    PingManager manager{loop, network, wall, stSig(), kUin};
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    // 127.0.0.1 and 127.0.0.2, each on the same three ports: peers[host * 3 + port].
    std::vector<std::unique_ptr<peers::VoicePeer>> peers;
    std::vector<std::int32_t> ports;

    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            // No port is passed for the first host; the port each peer ended up with is read back
            // and becomes the list to probe.
            peers.push_back(std::make_unique<peers::VoicePeer>(kKey, "127.0.0.1"));
            ports.push_back(peers.back()->port());
        }
        // A sweep pairs one port list with every host, so the second host's peers must listen on
        // the same ports as the first's.
        for (int i = 0; i < 3; ++i) {
            peers.push_back(std::make_unique<peers::VoicePeer>(kKey, "127.0.0.2", peers[i]->port()));
        }
    }

    // The first host by number, the second by text.
    std::vector<PingHost> bothHosts() const {
        // The last number is the host's type. It differs between the two, 0 and 7, so that the
        // tests can see it carried into the probe and into the reported address.
        return {PingHost{kHost1, std::nullopt, 0}, PingHost{0, "127.0.0.2", 7}};
    }

    // With hold set, peers keep their answers until releaseHeldProbes, which lets a test move the
    // clock in between.
    void everyPeer(peers::VoicePeer::ProbeMode mode, bool hold = false) {
        for (auto& peer : peers) {
            peer->setProbeMode(mode);
            peer->holdProbeAnswers(hold);
        }
    }

    // Returns once the first peerCount peers have a probe, so frames() can be read afterwards. A
    // failing ASSERT leaves this helper, not the test that called it.
    void startAndWaitForProbes(const std::vector<PingHost>& hosts, std::size_t peerCount) {
        manager.pingWithHosts(hosts, ports, recorder);
        loop.runUntilIdle();
        for (std::size_t i = 0; i < peerCount; ++i) {
            ASSERT_TRUE(peers[i]->waitForFrames(1)) << i;
        }
    }

    // The defaults describe an unanswered probe to a host of type 0.
    static PingAddr addr(std::uint32_t ip, std::int32_t port, std::uint32_t index, std::int32_t type = 0,
                         std::int32_t delay = kNoAnswerDelay) {
        return PingAddr{ip, port, index, type, delay};
    }
};

TEST_F(PingFixture, ProbesGoHostByHostAndASilentSweepFailsWithEveryProbe) {
    everyPeer(peers::VoicePeer::ProbeMode::Drop);
    startAndWaitForProbes(bothHosts(), 6);
    // The six addresses in the failure list below show that the running sweep was kept and not
    // replaced by this three-probe one.
    manager.pingWithHosts({PingHost{kHost1, std::nullopt, 0}}, ports, recorder);  // ignored: a sweep runs

    for (std::size_t i = 0; i < 6; ++i) {
        const auto frames = peers[i]->frames();
        ASSERT_EQ(frames.size(), 1u) << i;
        const auto& probe = frames[0];
        EXPECT_EQ(probe.problem, "");
        EXPECT_EQ(probe.command, 388);
        EXPECT_EQ(probe.subcmd, 27);
        EXPECT_EQ(probe.uin, kUin);
        // The 28 bytes are the number, the address and the time at four bytes each, then a length
        // byte with the 14 marker characters, then one more byte.
        ASSERT_EQ(probe.payload.size(), 4u + 4 + 4 + 15 + 1) << i;
        // Byte 3 is the low end of the big-endian probe number. Peer 4, the second port of the
        // second host, gets number 5.
        EXPECT_EQ(probe.payload[3], i + 1) << "numbered host by host, port by port";
        EXPECT_EQ(toHex(ByteView(probe.payload).subspan(8, 4)), "00 00 00 7B")
            << "low 32 bits of the wall clock";
        EXPECT_EQ(std::string(probe.payload.begin() + 13, probe.payload.begin() + 27), kProbeMarker);
        // The last four bytes carry the host's type, so they change from 0 to 7 at the fourth
        // probe.
        EXPECT_EQ(toHex(probe.extra), i < 3 ? "04 11 22 33 44 00 00 00 00" : "04 11 22 33 44 00 00 00 07");
    }
    EXPECT_EQ(toHex(ByteView(peers[0]->frames()[0].payload).first(8)), "00 00 00 01 01 00 00 7F");
    EXPECT_EQ(toHex(ByteView(peers[5]->frames()[0].payload).first(8)), "00 00 00 06 02 00 00 7F");

    // The time-out is exactly 1000 ms: nothing at 999, and the failure with the next millisecond.
    loop.advance(Millis{999});
    EXPECT_TRUE(recorder->calls.empty());
    loop.advance(Millis{1});
    ASSERT_EQ(recorder->calls, std::vector<std::string>{"fail"});
    EXPECT_EQ(recorder->code, 1);
    const std::vector<PingAddr> expected = {addr(kHost1, ports[0], 1),    addr(kHost1, ports[1], 2),
                                            addr(kHost1, ports[2], 3),    addr(kHost2, ports[0], 4, 7),
                                            addr(kHost2, ports[1], 5, 7), addr(kHost2, ports[2], 6, 7)};
    EXPECT_EQ(recorder->addrs, expected);
    EXPECT_FALSE(manager.isPinging());
    EXPECT_FALSE(manager.bestAddr());
}

TEST_F(PingFixture, TheFirstAnswerEndsTheSweep) {
    everyPeer(peers::VoicePeer::ProbeMode::Drop);
    // Index 4 is host 1 and port 1 counted from zero, so the one answer belongs to probe number 5
    // and has type 7. Its delay is 0 because the wall clock never moves.
    peers[4]->setProbeMode(peers::VoicePeer::ProbeMode::Echo);
    manager.pingWithHosts(bothHosts(), ports, recorder);
    ASSERT_TRUE(loop.runUntil([&] { return !recorder->calls.empty(); }));
    ASSERT_EQ(recorder->calls, std::vector<std::string>{"success"});
    const std::vector<PingAddr> expected = {addr(kHost2, ports[1], 5, 7, 0)};
    EXPECT_EQ(recorder->addrs, expected);
    ASSERT_TRUE(manager.bestAddr());
    EXPECT_EQ(*manager.bestAddr(), expected[0]);
    // Goes well past the 1000 ms limit to show that the finished sweep left no timer that would
    // call back again.
    loop.advance(Millis{2000});
    EXPECT_EQ(recorder->calls.size(), 1u) << "no time-out after a complete sweep";
}

TEST_F(PingFixture, WaitingForEveryAnswerSortsThemByRoundTrip) {
    manager.setOnlyReturnAllCompleted(true);
    everyPeer(peers::VoicePeer::ProbeMode::Echo, true);
    const std::vector<PingHost> one = {PingHost{kHost1, std::nullopt, 0}};
    // Two ports on one host make a sweep of two probes.
    ports.resize(2);
    startAndWaitForProbes(one, 2);

    // The answer is held while the clock moves, so this round trip is 20 ms. The other answer is
    // released after 30 more and gets 50.
    wall.advance(Millis{20});
    ASSERT_EQ(peers[1]->releaseHeldProbes(), 1u);
    // A best address exists as soon as one answer is processed, so waiting for it proves the
    // answer arrived before the empty callback list is checked.
    ASSERT_TRUE(loop.runUntil([&] { return manager.bestAddr().has_value(); }));
    EXPECT_TRUE(recorder->calls.empty()) << "one of two answered";
    wall.advance(Millis{30});
    ASSERT_EQ(peers[0]->releaseHeldProbes(), 1u);
    ASSERT_TRUE(loop.runUntil([&] { return !recorder->calls.empty(); }));

    ASSERT_EQ(recorder->calls, std::vector<std::string>{"success"});
    // The 20 ms answer comes first although its probe number, 2, is the higher one.
    const std::vector<PingAddr> expected = {addr(kHost1, ports[1], 2, 0, 20),
                                            addr(kHost1, ports[0], 1, 0, 50)};
    EXPECT_EQ(recorder->addrs, expected);
    EXPECT_EQ(*manager.bestAddr(), expected[0]);
}

TEST_F(PingFixture, WaitingForEveryAnswerReportsNothingWhenOneIsMissing) {
    manager.setOnlyReturnAllCompleted(true);
    everyPeer(peers::VoicePeer::ProbeMode::Echo);
    peers[1]->setProbeMode(peers::VoicePeer::ProbeMode::Drop);
    ports.resize(2);
    startAndWaitForProbes({PingHost{kHost1, std::nullopt, 0}}, 2);
    ASSERT_TRUE(loop.runUntil([&] { return manager.bestAddr().has_value(); }));
    // The time-out ends the sweep, but in this mode one silent peer means neither success nor
    // failure is reported, even though a best address is known.
    loop.advance(Millis{1000});
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_FALSE(manager.isPinging());
}

TEST_F(PingFixture, AnswersMustCarryTheMarkerNumberAndAddress) {
    everyPeer(peers::VoicePeer::ProbeMode::AlterMarker, true);
    startAndWaitForProbes(bothHosts(), 6);
    const auto probe6 = peers[5]->frames().at(0);
    // The port the probe came from; the handmade answers below must go back to it to reach the
    // client.
    const std::uint16_t probePort = probe6.fromPort;
    // Bytes 8 to 11 of the probe are its send time. Echoing them unchanged gives the accepted
    // answer a delay of 0.
    const Bytes sentTime(probe6.payload.begin() + 8, probe6.payload.begin() + 12);
    // Builds a reply with a correct time and marker, so that the number and address passed in are
    // the sole difference between the two answers.
    auto answer = [&](const char* indexAndAddress) {
        Bytes reply = fromHex(indexAndAddress);
        reply.insert(reply.end(), sentTime.begin(), sentTime.end());
        reply.push_back(static_cast<std::uint8_t>(kProbeMarker.size()));
        reply.insert(reply.end(), kProbeMarker.begin(), kProbeMarker.end());
        return peers[5]->serverFrame(27, reply, true);
    };
    // The answers with altered markers go out before the handmade ones.
    for (auto& peer : peers) {
        ASSERT_EQ(peer->releaseHeldProbes(), 1u);
    }
    // Probe 1 went to 127.0.0.1, not 127.0.0.2.
    ASSERT_TRUE(peers[5]->sendToClient(probePort, answer("00 00 00 01 02 00 00 7F")));
    ASSERT_TRUE(peers[5]->sendToClient(probePort, answer("00 00 00 06 02 00 00 7F")));
    ASSERT_TRUE(loop.runUntil([&] { return !recorder->calls.empty(); }));
    ASSERT_EQ(recorder->calls, std::vector<std::string>{"success"});
    const std::vector<PingAddr> expected = {addr(kHost2, ports[2], 6, 7, 0)};
    EXPECT_EQ(recorder->addrs, expected) << "the altered answers and the mismatched one came first";
}

TEST_F(PingFixture, NoSweepAndNoCallbackWhenNothingCanBeProbedOrTheRoomIsGone) {
    // With no ports or no hosts there is nothing to probe, so no time-out is armed and no failure
    // is reported later.
    manager.pingWithHosts(bothHosts(), {}, recorder);
    manager.pingWithHosts({}, ports, recorder);
    EXPECT_FALSE(manager.isPinging());
    loop.advance(Millis{1000});
    EXPECT_TRUE(recorder->calls.empty());

    everyPeer(peers::VoicePeer::ProbeMode::Drop);
    struct Row {
        const char* name;
        void (*end)(PingManager&, std::shared_ptr<Recorder>&);
    };
    const Row rows[] = {
        {"room_released", [](PingManager&, std::shared_ptr<Recorder>& room) { room.reset(); }},
        {"room_flag", [](PingManager& m, std::shared_ptr<Recorder>&) { m.SetRoomDeallocFlag(); }},
    };
    // The rows share one manager, so the sweep of the first row must be over before the second
    // starts, or its request would be ignored.
    for (const Row& row : rows) {
        auto room = std::make_shared<Recorder>();
        // Held only through this: a callback made to a released room would find it alive.
        std::weak_ptr<Recorder> watch = room;
        manager.pingWithHosts(bothHosts(), ports, room);
        loop.runUntilIdle();
        ASSERT_TRUE(manager.isPinging()) << row.name;
        // Either drops the test's own reference to the recorder or sets the flag on the manager
        // while the recorder lives on.
        row.end(manager, room);
        loop.advance(Millis{1000});
        EXPECT_FALSE(manager.isPinging()) << row.name;
        if (auto alive = watch.lock()) {
            EXPECT_TRUE(alive->calls.empty()) << row.name;
        }
    }
}

TEST_F(PingFixture, AProbeWhoseSignatureDoesNotFitIsNotSent) {
    // The signature is preceded by a one-byte length in the probe, which can count to 255, so 256
    // bytes is the first size that does not fit.
    manager.setStKey(Bytes(256, 0x11));
    manager.pingWithHosts({PingHost{kHost1, std::nullopt, 0}}, ports, recorder);
    loop.runUntilIdle();
    loop.advance(Millis{1000});
    ASSERT_EQ(recorder->calls, std::vector<std::string>{"fail"});
    EXPECT_EQ(recorder->addrs.size(), 3u) << "every probe counts as unanswered";
}

TEST(Addresses, DottedTextAndNumbers) {
    EXPECT_EQ(dottedAddress(kHost1), "127.0.0.1");
    // Read from the lowest byte up, 0x04030201 gives 1, 2, 3, 4.
    EXPECT_EQ(dottedAddress(0x04030201), "1.2.3.4");
    EXPECT_EQ(parseDottedAddress("1.2.3.4"), 0x04030201u);
    // In turn: too few parts, too many, a part above 255, an empty part, letters, a trailing
    // space, no text, and a part of four digits.
    for (const char* bad :
         {"1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "a.b.c.d", "1.2.3.4 ", "", "1.2.3.0004"}) {
        EXPECT_FALSE(parseDottedAddress(bad)) << bad;
    }
}

TEST(NetDataStatic, CountsProxyFramesBothWays) {
    NetDataStatic counter;
    const core::TrafficHook hook = counter.proxyTrafficHook();
    // Calls through the hook add to the counter it came from: 100 and 40 make 140.
    hook(100);
    hook(40);
    EXPECT_EQ(counter.getDataStatic(), 140u);
    counter.resetStatic();
    EXPECT_EQ(counter.getDataStatic(), 0u);
}

}  // namespace
