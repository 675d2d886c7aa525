/*
 * Sends uploads from the dispatcher to a scripted local server and checks the outcome, the
 * configuration taken from the reply and the time spent. A test scripts the reply, calls send and
 * runs the stats loop until idle, by which point the callback has recorded its result. The
 * server's list of uploads then shows what really arrived. The speed test is checked apart from
 * uploads, by splitting its text and probing hosts through the rig's resolver.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "StoreRig.h"
#include "peers/UdpPeer.h"

using nlohmann::json;
using namespace stats;
using statsserver::StatsReply;
using statstest::StoreRig;

namespace {

// Gives just the value that belongs under "cfg", not a whole reply, so a row can also place it by
// hand beside other keys.
json sdkConfig(std::uint32_t version, json content) {
    return {{"1", {{"v", version}, {"c", std::move(content)}, {"m", ""}}}};
}

}  // namespace

// An upload counts as sent once the server answers 200, even if the body is empty or not JSON. A
// 500, a closed connection or no answer in time counts as failed. The configuration is judged
// separately: the "mid" row is sent but leaves the strategy at 3.
TEST(DVADispatcherReplies, OutcomeAndConfigurationByReply) {
    struct Row {
        const char* name;
        StatsReply reply;
        bool sent;
        // The report strategy expected afterwards; 3 means that no configuration was applied.
        std::int32_t strategy;
    };
    const std::vector<Row> rows = {
        {"200 empty", {}, true, 3},
        {"configuration under RC4", StatsReply::configuration(sdkConfig(1, {{"rs", 2}})), true, 2},
        {"plain configuration", StatsReply::configuration(sdkConfig(1, {{"rs", 4}}), false), true, 4},
        {"mid beside cfg",
         {StatsReply::Kind::Json, {{"mid", "1"}, {"cfg", sdkConfig(1, {{"rs", 2}})}}, {}},
         true,
         3},
        {"not JSON", {StatsReply::Kind::NotJson, {}, "<html>"}, true, 3},
        {"500 with a body", {StatsReply::Kind::ServerError, {}, "oops"}, false, 3},
        {"close unanswered", {StatsReply::Kind::CloseUnanswered, {}, {}}, false, 3},
        {"hang past the time-out", {StatsReply::Kind::Hang, {}, {}}, false, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StoreRig rig;
        // Keeps the row that gets no answer down to about 0.3 s.
        rig.context().config().set(&DVASettings::httpTimeoutMillis, 300u);
        rig.server.script(row.reply);
        // Empty until the callback runs, which tells a callback that was not called from one that
        // reported false.
        std::optional<bool> outcome;
        rig.dispatcher.send({R"({"et":1000})"}, [&](bool sent) { outcome = sent; });
        rig.stats.loop.runUntilIdle();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, row.sent);
        EXPECT_EQ(rig.context().config().get(&DVASettings::reportStrategy), row.strategy);

        const auto uploads = rig.server.uploads();
        // One upload even for the failing rows: the dispatcher itself doesn't try again.
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].problem, "");
        std::vector<std::string> names;
        for (const auto& line : uploads[0].request.headerLines) {
            names.push_back(line.substr(0, line.find(':')));
        }
        std::sort(names.begin(), names.end());
        // The whole list is compared, so an extra header added by the HTTP client fails the test
        // as surely as a missing one. Sorting beforehand makes the sending order irrelevant.
        EXPECT_EQ(names, (std::vector<std::string>{"Connection", "Content-Encoding", "Content-Length",
                                                   "Content-Type", "Host"}));
    }
}

TEST(DVADispatcherSpeed, SplitsEntriesAndProbesEachHost) {
    struct SplitRow {
        std::string text;
        std::vector<std::string> urls;
    };
    // Entries are parted by semicolons, and a comma sets off the port. Empty entries are dropped,
    // so ";;a,81" gives one address, and an entry without a port gives an address without one.
    const std::vector<SplitRow> splits = {
        {";;a,81", {"http://a:81"}},
        {"a", {"http://a"}},
        {"a,1;b,2;", {"http://a:1", "http://b:2"}},
        {"", {}},
    };
    for (const auto& row : splits) {
        // The second argument is the largest number of entries taken.
        EXPECT_EQ(DVADispatcher::splitSpeedString(row.text, 10), row.urls) << row.text;
    }
    std::string many;
    for (int i = 0; i < 15; ++i) {
        many += "h" + std::to_string(i) + ",1;";
    }
    EXPECT_EQ(DVADispatcher::splitSpeedString(many, 10).size(), 10u) << "a server's list is bounded";

    StoreRig rig;
    rig.context().config().set(&DVASettings::speedTestTimeoutMillis, 2000u);
    // The name exists only in the rig's resolver, so the probe doesn't depend on real name lookup.
    rig.resolver.add("stats.test", {"127.0.0.1"});
    const std::uint16_t listening = rig.server.port();
    // A port with no listener, for a host that resolves but can't be connected to.
    const std::uint16_t closed = peers::unusedPort(SOCK_STREAM);

    const auto reached = rig.dispatcher.taSocket("http://stats.test:" + std::to_string(listening));
    EXPECT_EQ(reached.st, 0);
    EXPECT_EQ(reached.rip, "127.0.0.1");
    EXPECT_EQ(reached.dm, "stats.test");
    EXPECT_EQ(reached.pt, listening);
    // The time stamp comes from the rig's clock and can be compared exactly, while the elapsed
    // time below varies and is only checked for presence.
    EXPECT_EQ(reached.ts, rig.stats.clock.unixSeconds());
    EXPECT_TRUE(reached.tm.has_value());

    // Without a port in the address, 80 is used. The lookup fails before there is an address, so
    // rip stays unset.
    const auto defaultPort = rig.dispatcher.taSocket("http://nowhere.test");
    EXPECT_EQ(defaultPort.pt, 80);
    EXPECT_EQ(defaultPort.st, -1) << "a name the resolver lacks";
    EXPECT_FALSE(defaultPort.rip.has_value());

    rig.dispatcher.speedTest("nowhere.test,80;127.0.0.1," + std::to_string(closed) + ";stats.test," +
                             std::to_string(listening));
    // speedTest returns nothing here; it leaves its results in the settings, as JSON text in sp
    // and the network name in cn. The entries keep the order of the text, and a failed host
    // doesn't stop the ones after it.
    const auto sp = json::parse(rig.context().config().get(&DVASettings::sp).value());
    ASSERT_EQ(sp.size(), 3u);
    EXPECT_EQ(sp[0]["st"], -1);
    EXPECT_EQ(sp[1]["st"], -1);
    EXPECT_EQ(sp[1]["pt"], closed);
    EXPECT_EQ(sp[2]["st"], 0);
    EXPECT_EQ(rig.context().config().get(&DVASettings::cn), "WIFI");
}

// A server that answers with a trickle, a byte at a time, never lets the idle time-out fire: the
// time-out still ends the exchange, so that neither later uploads nor the client's end wait on it.
// A redirect is no answer to an upload: it is not followed, and the body is never sent as a GET.
TEST(DVADispatcherExchange, ATrickledOrRedirectedReplyFailsWithinTheTimeOut) {
    using namespace std::chrono_literals;
    struct Row {
        const char* name;
        StatsReply reply;
    };
    StatsReply trickle{StatsReply::Kind::Trickle, {}, {}};
    trickle.gap = 50ms;  // some 200 bytes: 10 s in all
    const std::vector<Row> rows = {
        {"trickle", trickle},
        {"redirect to itself", {StatsReply::Kind::RedirectToSelf, {}, {}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StoreRig rig;
        // Ten times the gap between two bytes of the trickle, so no single wait reaches it; only a
        // limit on the whole exchange can end that row.
        rig.context().config().set(&DVASettings::httpTimeoutMillis, 500u);
        rig.server.script(row.reply);
        std::optional<bool> outcome;
        const auto start = std::chrono::steady_clock::now();
        rig.dispatcher.send({R"({"et":1000})"}, [&](bool sent) { outcome = sent; });
        rig.stats.loop.runUntilIdle();
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(outcome.has_value());
        EXPECT_FALSE(*outcome);
        // Wide enough for a slow machine, yet far below the 10 s that the full trickle would take.
        EXPECT_LT(took, 3s) << "the time-out is 0.5 s";
        const auto uploads = rig.server.uploads();
        // Following the redirect would bring a second upload to the same server.
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].request.method, "POST");
    }
}

// At the client's end an upload under way gets a short grace, not its whole time-out, and one that
// would start afterwards fails at once without reaching the server.
TEST(DVADispatcherExchange, LeavingCutsTheUploadUnderWayShortAndStartsNoOther) {
    using namespace std::chrono_literals;
    StoreRig rig;
    // Long enough that an end within 5 s can't be put down to the time-out.
    rig.context().config().set(&DVASettings::httpTimeoutMillis, 20000u);
    StatsReply trickle{StatsReply::Kind::Trickle, {}, {}};
    trickle.gap = 100ms;
    rig.server.script(trickle);
    // This thread is held up by the upload until it ends, so leave has to come from another one.
    // Waiting for the server to see the upload first makes sure that it is under way and not
    // refused at the start.
    std::thread leaving([&] {
        ASSERT_TRUE(rig.server.waitForUploads(1));
        rig.dispatcher.leave(200ms);
    });
    std::vector<bool> outcomes;
    const auto start = std::chrono::steady_clock::now();
    rig.dispatcher.send({R"({"et":1000})"}, [&](bool sent) { outcomes.push_back(sent); });
    rig.stats.loop.runUntilIdle();
    const auto took = std::chrono::steady_clock::now() - start;
    // After the join, leave has certainly been called, so the next send is one that starts too
    // late.
    leaving.join();
    EXPECT_LT(took, 5s) << "the grace is 0.2 s, the time-out 20 s";
    rig.dispatcher.send({R"({"et":1001})"}, [&](bool sent) { outcomes.push_back(sent); });
    rig.stats.loop.runUntilIdle();
    // The refused upload still gets its callback, with false.
    EXPECT_EQ(outcomes, (std::vector<bool>{false, false}));
    EXPECT_EQ(rig.server.uploads().size(), 1u);
}
