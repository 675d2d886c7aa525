/*
 * Drives the join event report against a real TCP peer on loopback while time-outs run on a manual
 * loop. Events raise counters, reportToServer() connects and sends the first seven of them, and a
 * two-byte reply decides whether the sent amounts are taken off. The tests wait for a condition
 * through the rig, then compare the peer's bytes with the counters and the sequence number. Any
 * count that was not confirmed has to survive for the next report.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/TcpPeer.h"
#include "platform/ManualLoop.h"
#include "platform/NetworkService.h"
#include "stats/JoinEventReport.h"
#include "testsupport/Hex.h"

using namespace stats;
using namespace std::chrono_literals;
using testsupport::fromHex;

namespace {

// The 44 bytes for user 20000, counters 3, 1, 0, 0, 2, 0, 0 and sequence number 0. The tests wait
// for sent(44), so a change of the packet's length has to be made there too.
const char* const kPacket =
    "F1 00 00 00 00 26 08 C6 3E 10 A0 9C 01 1A 1A 08 C8 DF 02 10 01 1A 0E 08 03 08 01 08 00 08 00 08 02 08 "
    "00 08 "
    "00 38 00 40 00 20 C6 3E";

// Never answers, so that a connect stays in its name lookup until its time-out.
class SilentResolver final : public platform::Resolver {
public:
    void resolve(const std::string&, Callback) override {}
};

// The report reads uin through a lambda that holds this, so the rig must stay where it was built.
// The other tests connect although the resolver is silent, because a numeric host needs no lookup.
struct ReportRig {
    explicit ReportRig(std::uint32_t uinValue = 20000, std::string host = "127.0.0.1")
        : uin(uinValue),
          report(
              loop, network, [this] { return uin; },
              JoinEventReport::Settings{std::move(host), peer.port(), 10s, 10s}) {}

    // Runs the loop until the condition holds, while the socket's events arrive from the network.
    bool runUntil(const std::function<bool()>& done) {
        // The rounds are bounded so that a condition that never comes true ends in false and a
        // failed assertion, not in a hanging test.
        for (int i = 0; i < 2000; ++i) {
            loop.runUntilIdle();
            if (done()) {
                return true;
            }
            (void)loop.runUntil(done, 5ms);
        }
        return done();
    }
    bool sent(std::size_t bytes) {
        return runUntil([&] { return peer.received().size() >= bytes; });
    }
    bool settled() {
        return runUntil([&] { return !report.busy(); });
    }
    void raise(const std::vector<std::pair<int, int>>& counts) {
        for (const auto& [index, times] : counts) {
            for (int i = 0; i < times; ++i) {
                report.reportEvent(index);
            }
        }
    }
    std::vector<std::int32_t> firstSeven() const {
        const auto all = report.counters();
        return {all.begin(), all.begin() + 7};
    }

    // The order of these members matters: report comes last because its constructor uses the loop,
    // the network and the peer's port, and so it is also destroyed first. network holds a pointer
    // to silent, which has to outlive it.
    platform::ManualLoop loop;
    SilentResolver silent;
    platform::NetworkService network{platform::NetworkService::Options{&silent, {}}};
    peers::TcpPeer peer;
    std::uint32_t uin;
    JoinEventReport report;
};

}  // namespace

TEST(JoinEventReport, PacketBytes) {
    const std::array<std::int32_t, 7> counters = {3, 1, 0, 0, 2, 0, 0};
    EXPECT_EQ(JoinEventReport::buildPacket(20000, counters, 0), fromHex(kPacket));
}

TEST(JoinEventReport, OnlyAConfirmingReplyTakesTheReportedCountsOff) {
    struct Row {
        const char* name;
        std::string reply;  // hex; empty: no reply
        std::size_t chunk;
        bool dropConnection;
        bool cleared;
    };
    const std::vector<Row> rows = {
        {"00 00", "00 00", 0, false, true},
        {"00 00 as 1 + 1 bytes", "00 00", 1, false, true},
        {"00 01", "00 01", 0, false, false},
        {"3 bytes", "00 00 00", 0, false, false},
        {"silence until the reply time-out", "", 0, false, false},
        {"a dropped connection", "", 0, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ReportRig rig;
        rig.raise({{0, 3}, {1, 1}, {4, 2}, {7, 5}, {99, 1}});
        // Indexes on either side of the valid range; neither may disturb the packet or the
        // counters compared below.
        rig.report.reportEvent(100);
        rig.report.reportEvent(-1);
        rig.report.reportToServer();
        ASSERT_TRUE(rig.sent(44));
        EXPECT_EQ(rig.peer.received(), fromHex(kPacket)) << "counters 7 to 99 are never sent";
        rig.report.reportToServer();
        // Counted between sending and the reply.
        rig.report.reportEvent(0);
        if (!row.reply.empty()) {
            const auto reply = fromHex(row.reply);
            // A chunk of 1 splits the reply, so the reader has to gather both bytes before it
            // judges them.
            ASSERT_TRUE(rig.peer.send(reply, row.chunk));
        } else if (row.dropConnection) {
            rig.peer.closeConnection();
        } else {
            // Moves the manual loop past the reply time-out without really waiting.
            rig.loop.advance(10s);
        }
        ASSERT_TRUE(rig.settled());
        EXPECT_EQ(rig.peer.connections(), 1u) << "no second report while one is open";
        // Counter 0 stood at 3 when sent and at 4 when the reply came. A confirmed report
        // subtracts what was sent, 4 - 3 = 1; setting it to zero would lose the late event.
        // Without confirmation all 4 stay.
        if (row.cleared) {
            EXPECT_EQ(rig.firstSeven(), (std::vector<std::int32_t>{1, 0, 0, 0, 0, 0, 0}));
        } else {
            EXPECT_EQ(rig.firstSeven(), (std::vector<std::int32_t>{4, 1, 0, 0, 2, 0, 0}));
        }
        EXPECT_EQ(rig.report.counters()[7], 5) << "kept, never sent";
        // The number goes up once the packet is sent, whether or not the server confirms it.
        EXPECT_EQ(rig.report.seq(), 1);
    }
}

TEST(JoinEventReport, SeqGrowsPerPacketAndTheNextTickReportsAgain) {
    ReportRig rig;
    rig.report.reportEvent(2);
    rig.report.reportToServer();
    ASSERT_TRUE(rig.sent(44));
    rig.loop.advance(10s);
    ASSERT_TRUE(rig.settled());

    rig.report.reportToServer();
    // Has to come before sent(44), which the first connection's 44 bytes could already satisfy.
    ASSERT_TRUE(rig.peer.waitForConnections(2));
    ASSERT_TRUE(rig.sent(44));
    // The unconfirmed count again, under the next sequence number.
    EXPECT_EQ(
        rig.peer.received(),
        fromHex(
            "F1 00 00 00 00 26 08 C6 3E 10 A0 9C 01 1A 1A 08 C8 DF 02 10 01 1A 0E 08 00 08 00 08 01 08 00 "
            "08 00 08 00 08 00 38 00 40 01 20 C6 3E"));
    ASSERT_TRUE(rig.peer.send(fromHex("00 00")));
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.report.counters()[2], 0);
    EXPECT_EQ(rig.report.seq(), 2);
}

TEST(JoinEventReport, NoUserSendsNothingAndANameThatNeverResolvesTimesOut) {
    ReportRig nobody(0);
    nobody.report.reportEvent(1);
    nobody.report.reportToServer();
    // With user 0 the connection is still opened; the report then closes it without a packet and
    // without using up a sequence number.
    ASSERT_TRUE(nobody.peer.waitForConnections(1));
    ASSERT_TRUE(nobody.settled());
    EXPECT_TRUE(nobody.peer.waitForPeerClose());
    EXPECT_TRUE(nobody.peer.received().empty());
    EXPECT_EQ(nobody.report.seq(), 0);

    // A host name goes to the silent resolver, so the report stays busy in its lookup until the
    // manual clock passes the limit.
    ReportRig lost(20000, "report.test");
    lost.report.reportToServer();
    EXPECT_TRUE(lost.report.busy());
    lost.loop.advance(10s);
    ASSERT_TRUE(lost.settled()) << "the connect time-out closes it";
    lost.report.reportToServer();
    EXPECT_TRUE(lost.report.busy()) << "the next tick tries again";

    ReportRig noHost(20000, "");
    noHost.report.reportToServer();
    EXPECT_FALSE(noHost.report.busy());
}
