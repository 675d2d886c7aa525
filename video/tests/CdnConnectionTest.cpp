/*
 * Drives an http_cdn_connection by hand on a manual loop and checks which requests it makes, what
 * its content handler hears and which break-down code reaches its channel. A test starts the rig,
 * then plays the server through the scripted source, whose answers run straight into the handlers
 * the connection gave it, and advances the loop's clock for the stall timer. The recorders keep
 * the calls in order for comparison. Work queued on the loop runs only when a test runs or
 * advances that loop, so several tests check once before that and once after.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ManualLoop.h"
#include "video/http_cdn_connection.h"

namespace video {
namespace {

using platform::Millis;
using platform::NetError;
using platform::NetworkStatus;

// A stream source whose requests the test answers by hand, on the test's own loop.
struct ScriptedSource : StreamSource {
    struct Request {
        platform::HttpRequest request;
        platform::HttpClient::StreamHandler handler;
        // Only a mark: the handler stays callable after a cancel, so a test can still play
        // deliveries that come too late.
        bool cancelled = false;
    };
    std::vector<Request> requests;

    // Nothing is answered here. The id is the position plus one, so the first request gets 1 and
    // cancel(1) marks requests[0]; at() throws for an id that was not handed out.
    RequestId stream(platform::HttpRequest request, platform::Loop&,
                     platform::HttpClient::StreamHandler handler) override {
        requests.push_back({std::move(request), std::move(handler), false});
        return requests.size();
    }
    void cancel(RequestId id) override { requests.at(id - 1).cancelled = true; }

    // The newest request, so after a reconnect the helpers below speak for the new connection.
    // Needs at least one request.
    Request& last() { return requests.back(); }
    void respond(int status) { last().handler.onResponse(status, {}); }
    void data(std::vector<std::uint8_t> bytes) { last().handler.onData(std::move(bytes)); }
    void fail(NetError error = NetError::Refused) { last().handler.onComplete(error); }
    void finish() { last().handler.onComplete(std::nullopt); }
};

struct RecordingHandler : ContentHandler {
    std::vector<std::string> events;
    // The answer to each chunk. The tests expect 0 and -2 to count as taken, -1 as dropped, and -3
    // to end the connection as a format error.
    int dataResult = 0;
    bool onPrepared(int status) override {
        events.push_back("prepared " + std::to_string(status));
        return true;
    }
    int onReceiveData(std::span<const std::uint8_t> data) override {
        events.push_back("data " + std::to_string(data.size()));
        return dataResult;
    }
    void onCompleted(int code) override { events.push_back("completed " + std::to_string(code)); }
    void onFlush() override { events.push_back("flush"); }
};

struct RecordingChannel : core::ChannelDelegate {
    std::vector<int> breakDowns;
    void channelBreakDown(int code) override { breakDowns.push_back(code); }
};

// The host must equal the one given to setForHost in the network change test, or that test would
// alter the status of some other host.
constexpr const char* kUrl = "http://127.0.0.7:8080/live/42.flv";

struct CdnRig {
    std::shared_ptr<platform::ManualLoop> loop = std::make_shared<platform::ManualLoop>();
    ScriptedSource source;
    platform::FakeReachability reachability{NetworkStatus::WiFi};
    std::shared_ptr<RecordingHandler> content = std::make_shared<RecordingHandler>();
    std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
    // Declared last and so destroyed first: its end still cancels a running request at the source,
    // which must be alive for that.
    std::unique_ptr<http_cdn_connection> connection;

    CdnRig() {
        connection = std::make_unique<http_cdn_connection>(source, reachability, loop);
        connection->setContentDelegate(content);
        connection->setChannelDelegate(channel);
    }
    void start(const std::string& url = kUrl) {
        // The start alone is not enough for the tests: the loop has to run before they count
        // requests.
        connection->startDownload(url);
        loop->runUntilIdle();
    }
    std::size_t connections() const { return source.requests.size(); }
};

TEST(CdnConnection, StartMakesOnePlainGetWithAnIdleLimitAboveTheNoDataTimer) {
    CdnRig rig;
    rig.start();
    ASSERT_EQ(rig.connections(), 1u);
    const auto& request = rig.source.last().request;
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, kUrl);
    EXPECT_TRUE(request.headers.empty());
    // Three times the 10000 ms of the stall timer, so a silent stream meets the connection's own
    // reconnect before this limit.
    EXPECT_EQ(request.timeout, Millis{30000});
    EXPECT_TRUE(rig.connection->isDownloading());
}

// A 404 body reaches the handler without a prepared event before it, which leaves it to the
// handler to refuse the page.
TEST(CdnConnection, OnlyStreamStatusesPrepareTheHandlerButEveryBodyIsPassedOn) {
    struct Row {
        int status;
        std::vector<std::string> events;
    };
    const Row rows[] = {
        {200, {"prepared 200", "data 3"}},
        {202, {"prepared 202", "data 3"}},
        {204, {"data 3"}},
        {404, {"data 3"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        CdnRig rig;
        rig.start();
        rig.source.respond(row.status);
        rig.source.data({1, 2, 3});
        EXPECT_EQ(rig.content->events, row.events);
    }
}

TEST(CdnConnection, TenSecondsWithoutDataBringANewConnectionWithoutAnyCheck) {
    CdnRig rig;
    rig.start();
    rig.source.respond(200);
    rig.loop->advance(Millis{9999});
    rig.source.data({1});
    rig.loop->advance(Millis{9999});
    EXPECT_EQ(rig.connections(), 1u);
    // Neither the lost network nor the attempts stop a reconnect after a stall.
    rig.reachability.set(NetworkStatus::NotReachable);
    // This makes 10000 ms since the chunk but 19999 since the response, so it was the chunk that
    // restarted the count.
    rig.loop->advance(Millis{1});
    ASSERT_EQ(rig.connections(), 2u);
    EXPECT_TRUE(rig.source.requests[0].cancelled);
    EXPECT_TRUE(rig.channel->breakDowns.empty());

    // Also counted from the response when no data follows it.
    rig.source.respond(200);
    rig.loop->advance(Millis{10000});
    EXPECT_EQ(rig.connections(), 3u);
    EXPECT_TRUE(rig.channel->breakDowns.empty());
}

TEST(CdnConnection, ThreeFailedConnectionsOnTheSameNetworkBreakDownWithMinusOne) {
    CdnRig rig;
    rig.start();
    // The loop is not run between the failures: the next connection is made while the failure is
    // being delivered, so each call already fails a new request. The third failure makes no fourth
    // one.
    rig.source.fail();
    rig.source.fail();
    EXPECT_TRUE(rig.channel->breakDowns.empty());
    rig.source.fail(NetError::TimedOut);
    EXPECT_EQ(rig.connections(), 3u);
    EXPECT_EQ(rig.channel->breakDowns, std::vector<int>{-1});
    // The completion code follows the error: 1 for Refused, 3 for TimedOut. The channel's -1 is
    // the same for both.
    EXPECT_EQ(rig.content->events, (std::vector<std::string>{"completed 1", "completed 1", "completed 3"}));
}

// The status at the connect is compared with the one at the failure, and a difference ends the
// retries at the first failure. The last row has no difference, yet an unreachable network gives
// -2 as well.
TEST(CdnConnection, ANetworkChangeSinceTheConnectionBreaksDownWithMinusTwoAtOnce) {
    struct Row {
        const char* name;
        NetworkStatus atConnect;
        NetworkStatus atFailure;
    };
    const Row rows[] = {
        {"wifi to mobile", NetworkStatus::WiFi, NetworkStatus::MobileData},
        {"mobile to wifi", NetworkStatus::MobileData, NetworkStatus::WiFi},
        {"unreachable throughout", NetworkStatus::NotReachable, NetworkStatus::NotReachable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CdnRig rig;
        rig.reachability.set(row.atConnect);
        rig.start();
        // Set for the stream's host alone, so the first two rows pass only if the connection asks
        // about that host.
        rig.reachability.setForHost("127.0.0.7", row.atFailure);
        rig.source.fail();
        EXPECT_EQ(rig.connections(), 1u);
        EXPECT_EQ(rig.channel->breakDowns, std::vector<int>{-2});
    }
}

TEST(CdnConnection, OnlyATakenChunkOfAStreamRenewsTheAttempts) {
    struct Row {
        const char* name;
        int status;
        int dataResult;
        bool renews;
    };
    const Row rows[] = {
        {"200 stream", 200, 0, true},
        {"202 frame incomplete", 202, -2, true},
        {"200 chunk dropped", 200, -1, false},
        {"404 page", 404, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CdnRig rig;
        rig.start();
        rig.source.fail();
        rig.source.respond(row.status);
        rig.content->dataResult = row.dataResult;
        rig.source.data({1});
        // The start is attempt 1 and the reconnect after the failure is attempt 2. A taken chunk
        // sets the count to 0, not back to 1; otherwise it stays at 2.
        EXPECT_EQ(rig.connection->attempts(), row.renews ? 0 : 2);
    }
}

TEST(CdnConnection, AnErrorPageIsAFormatErrorRetriedThreeTimesThenReported) {
    CdnRig rig;
    rig.content->dataResult = -3;
    rig.start();
    for (int i = 0; i < 3; ++i) {
        rig.source.respond(404);
        // The handler's -3 is what ends this connection: no failure comes from the source. In the
        // first two rounds the next request exists when data() returns, so the next round answers
        // that one.
        rig.source.data({'<', 'h'});
    }
    EXPECT_EQ(rig.connections(), 3u);
    EXPECT_EQ(rig.channel->breakDowns, std::vector<int>{-1});
    EXPECT_EQ(rig.content->events.back(), "completed -3");
    // Nothing is left running: no stall timer brings a fourth connection.
    rig.loop->advance(Millis{60000});
    EXPECT_EQ(rig.connections(), 3u);
}

TEST(CdnConnection, AStreamThatTheServerEndsStaysEnded) {
    CdnRig rig;
    rig.start();
    rig.source.respond(200);
    rig.source.data({1});
    rig.source.finish();
    // Six times the stall limit: a timer left armed after the clean end would show up as a second
    // connection.
    rig.loop->advance(Millis{60000});
    EXPECT_EQ(rig.connections(), 1u);
    EXPECT_EQ(rig.content->events, (std::vector<std::string>{"prepared 200", "data 1", "completed 0"}));
    EXPECT_TRUE(rig.channel->breakDowns.empty());
}

TEST(CdnConnection, StartWhileRunningIsIgnoredEvenWithAnotherUrl) {
    CdnRig rig;
    rig.start();
    rig.start("http://127.0.0.8/other");
    ASSERT_EQ(rig.connections(), 1u);
    EXPECT_EQ(rig.source.last().request.url, kUrl);
}

TEST(CdnConnection, AfterStopNeitherDelegateHearsFromTheDownload) {
    CdnRig rig;
    rig.start();
    rig.source.respond(200);
    // Queued but not run, so the stop overtakes it and no flush event appears, here or after the
    // loop has advanced.
    rig.connection->flush();
    rig.connection->stopDownload();
    EXPECT_FALSE(rig.connection->isDownloading());
    EXPECT_TRUE(rig.source.last().cancelled);
    EXPECT_EQ(rig.content->events, (std::vector<std::string>{"prepared 200", "completed 0"}));

    // Late deliveries of the stopped request, its timers and queued work do nothing.
    rig.source.data({1});
    rig.source.fail();
    rig.connection->reConnect();
    rig.loop->advance(Millis{60000});
    EXPECT_EQ(rig.content->events, (std::vector<std::string>{"prepared 200", "completed 0"}));
    EXPECT_TRUE(rig.channel->breakDowns.empty());
    EXPECT_EQ(rig.connections(), 1u);

    // A new start is a new download with fresh attempts.
    rig.start();
    EXPECT_EQ(rig.connections(), 2u);
    EXPECT_EQ(rig.connection->attempts(), 1);
}

TEST(CdnConnection, ReconnectAndFlushRunOnTheDownloadLoop) {
    CdnRig rig;
    rig.start();
    // Both calls only queue their work, which is why the count is still 1 until the loop runs.
    rig.connection->reConnect();
    rig.connection->flush();
    rig.connection->flush();
    EXPECT_EQ(rig.connections(), 1u);
    rig.loop->runUntilIdle();
    EXPECT_EQ(rig.connections(), 2u);
    EXPECT_TRUE(rig.source.requests[0].cancelled);
    // Two requests before the loop got to them make one flush.
    EXPECT_EQ(rig.content->events, std::vector<std::string>{"flush"});
    // The merging ends once the queued flush has run: a later request makes a flush of its own.
    rig.connection->flush();
    rig.loop->runUntilIdle();
    EXPECT_EQ(rig.content->events, (std::vector<std::string>{"flush", "flush"}));
}

TEST(CdnConnection, DestroyingARunningDownloadStopsItFirst) {
    CdnRig rig;
    rig.start();
    rig.connection.reset();
    EXPECT_TRUE(rig.source.last().cancelled);
    EXPECT_EQ(rig.content->events, std::vector<std::string>{"completed 0"});
    // The loop outlives the connection, so a timer still armed would fire here into a destroyed
    // object.
    rig.loop->advance(Millis{60000});
}

}  // namespace
}  // namespace video
