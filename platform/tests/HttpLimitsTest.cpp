// What bounds an HTTP request: its time-outs in every state, the size of what the server may send,
// the backlog a stream may leave on a slow owner, and a delivery loop that ends before its
// requests do.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "peers/HttpPeer.h"
#include "platform/Http.h"
#include "platform/ThreadLoop.h"

using namespace platform;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

// Sets the URL alone. The time-out, the deadline and the size limit keep HttpRequest's own
// defaults until a test overrides the ones it measures.
HttpRequest limitedGet(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

// Waits on the owner loop for the request's result, or gives up.
Result<HttpResponse, NetError> sendAndWait(HttpClient& client, ManualLoop& loop, HttpRequest request,
                                           Millis realLimit = peers::kEventDeadline) {
    // Empty means no answer yet, which is the condition the loop below runs on.
    std::optional<Result<HttpResponse, NetError>> outcome;
    client.send(std::move(request), loop,
                [&](Result<HttpResponse, NetError> r) { outcome.emplace(std::move(r)); });
    EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, realLimit));
    // When the loop gave up, the expectation above has already failed the test. The caller still
    // gets a failed result with Other instead of a read from an empty optional.
    return outcome ? std::move(*outcome) : Result<HttpResponse, NetError>(fail(NetError::Other));
}

// Each row sets one limit and turns the other off with kNoTimeout, so the row shows which of the
// two ended the request. blocking picks fetch() instead of send() with a loop.
struct SilentCase {
    std::string name;
    Millis timeout;
    Millis deadline;
    bool blocking;
};

// The name is never resolved, so no connection exists yet. Both limits must therefore count from
// the start of the request and not from its first traffic.
TEST(HttpTimeouts, ARequestWaitingForItsResolverExpires) {
    const SilentCase cases[] = {
        {"idle_timeout", 300ms, kNoTimeout, false},
        {"overall_deadline", kNoTimeout, 300ms, false},
        {"blocking_fetch", kNoTimeout, 300ms, true},
    };
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the client, so it is destroyed after it.
        nettest::SilentResolver resolver;
        HttpClient client(resolver);
        ManualLoop loop;
        HttpRequest request = limitedGet("http://silent.test/x");
        request.timeout = c.timeout;
        request.deadline = c.deadline;
        const auto started = Steady::now();
        auto result = c.blocking ? client.fetch(request) : sendAndWait(client, loop, request);
        const auto took = Steady::now() - started;
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), NetError::TimedOut);
        // 300 ms is the limit in each row: an earlier end would mean that something other than the
        // limit stopped the request. The upper bound is loose to leave room for a slow machine.
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 5s);
        resolver.forget();
    }
}

TEST(HttpTimeouts, TheDeadlineEndsAStreamThatKeepsTrickling) {
    // Pieces keep the idle time-out from firing; only the overall deadline ends the request.
    peers::HttpPeer server([](const peers::HttpRequestRecord&) {
        // A gated reply sends its first piece unasked and each further one only after
        // releasePiece(). That is not called here, so the second piece stays on the server and the
        // stream has no end of its own.
        peers::HttpReply reply;
        reply.chunked = true;
        reply.gated = true;
        reply.pieces = {nettest::bytesOf("first"), nettest::bytesOf("never")};
        return reply;
    });
    StaticResolver resolver;
    HttpClient client(resolver);
    ManualLoop loop;
    HttpRequest request = limitedGet(server.url("/live"));
    // Far longer than the deadline, so a TimedOut after about 300 ms can only come from the
    // deadline.
    request.timeout = 10s;
    request.deadline = 300ms;
    // The outer optional says whether the end was reported at all, the inner one whether it was a
    // failure. A stream that completes would leave an outer value holding nothing.
    std::optional<std::optional<NetError>> ended;
    std::string body;
    client.stream(request, loop,
                  {nullptr, [&](std::vector<std::uint8_t> piece) { body.append(piece.begin(), piece.end()); },
                   [&](std::optional<NetError> error) { ended.emplace(error); }});
    ASSERT_TRUE(loop.runUntil([&] { return ended.has_value(); }));
    // What came before the deadline is still delivered; the failure does not take it back.
    EXPECT_EQ(body, "first");
    EXPECT_EQ(*ended, NetError::TimedOut);
}

struct SizeCase {
    std::string name;
    std::size_t bodyBytes;
    bool chunked;
    std::size_t limit;
    bool accepted;
};

// The limit is inclusive: 1000 bytes pass a limit of 1000 and 1001 do not. Rows come announced and
// chunked because a chunked body has no length up front, so the client has to count it as it
// arrives.
TEST(HttpLimits, ABodyPastItsLimitFailsAsTooLarge) {
    constexpr std::size_t kMiB = 1024 * 1024;
    const SizeCase cases[] = {
        {"20_mib_announced", 20 * kMiB, false, HttpRequest::kDefaultMaxResponseBytes, false},
        {"20_mib_chunked", 20 * kMiB, true, HttpRequest::kDefaultMaxResponseBytes, false},
        {"exactly_the_limit", 1000, true, 1000, true},
        {"one_byte_past_the_limit_announced", 1001, false, 1000, false},
        {"one_byte_past_the_limit_chunked", 1001, true, 1000, false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        peers::HttpPeer server([&c](const peers::HttpRequestRecord&) {
            peers::HttpReply reply;
            reply.chunked = c.chunked;
            constexpr std::size_t kPiece = 64 * 1024;
            // Cuts the body into pieces of at most 64 KiB, the last one taking the rest: 20 MiB
            // gives 320 full pieces, 1001 bytes give a single piece of 1001.
            for (std::size_t sent = 0; sent < c.bodyBytes; sent += kPiece) {
                reply.pieces.emplace_back(std::min(kPiece, c.bodyBytes - sent), std::uint8_t{'x'});
            }
            return reply;
        });
        StaticResolver resolver;
        HttpClient client(resolver);
        ManualLoop loop;
        HttpRequest request = limitedGet(server.url("/big"));
        // Moving 16 MiB through a thread sanitizer on a loaded machine takes its time.
        request.timeout = 60s;
        request.maxResponseBytes = c.limit;
        // The wait on the loop is raised together with the request's time-out; otherwise the
        // shorter default could end the test while the body is still moving.
        auto result = sendAndWait(client, loop, request, 60s);
        if (c.accepted) {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(result.value().body.size(), c.bodyBytes);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), NetError::TooLarge);
        }
    }
}

// The owner is held while the server sends 256 pieces of 64 KiB. The client must stop reading near
// its backlog limit, then resume once the owner runs and deliver every byte.
TEST(HttpLimits, AStreamWaitsForASlowOwnerInsteadOfQueueingWithoutBound) {
    constexpr std::size_t kTotal = 16 * 1024 * 1024;
    // Moving it through a thread sanitizer on a loaded machine takes its time.
    constexpr auto kLimit = 60s;
    constexpr std::size_t kPiece = 64 * 1024;
    peers::HttpPeer server([](const peers::HttpRequestRecord&) {
        peers::HttpReply reply;
        reply.chunked = true;
        reply.pieces.assign(kTotal / kPiece, std::vector<std::uint8_t>(kPiece, 'x'));
        return reply;
    });
    StaticResolver resolver;
    HttpClient client(resolver);
    ThreadLoop owner("owner");
    // The owner is busy until the client has read as much as it may leave waiting.
    std::promise<void> release;
    // A shared_future keeps the task copyable, which a plain future would not.
    owner.post([busy = release.get_future().share()] { busy.wait(); });

    HttpRequest request = limitedGet(server.url("/fast"));
    request.timeout = kLimit;
    // Exactly the size of the body, which the limit still lets through.
    request.maxResponseBytes = kTotal;
    // Both counters are plain because only the owner's thread writes them, and the test reads them
    // after the stream's end has been handed over through the promise.
    std::size_t received = 0;
    std::size_t mostWaiting = 0;
    std::promise<std::optional<NetError>> ended;
    client.stream(request, owner,
                  {nullptr,
                   [&](std::vector<std::uint8_t> piece) {
                       // Sampled at each delivery. The first sample comes right after the owner is
                       // let go, when the backlog built up during the wait is still nearly whole.
                       mostWaiting = std::max(mostWaiting, client.undeliveredBytes());
                       received += piece.size();
                   },
                   [&](std::optional<NetError> error) { ended.set_value(error); }});
    const auto giveUp = Steady::now() + peers::kEventDeadline;
    // Ends when the backlog is full or the time is up. Giving up is no failure in itself: the
    // owner has to be let go either way for the stream to finish.
    while (client.undeliveredBytes() < HttpClient::kStreamBacklogBytes && Steady::now() < giveUp) {
        std::this_thread::yield();
    }
    release.set_value();
    auto end = ended.get_future();
    ASSERT_EQ(end.wait_for(kLimit), std::future_status::ready);
    EXPECT_EQ(end.get(), std::nullopt);
    // An empty task queued behind the end callback: once it has run, that callback has returned
    // and no longer uses the test's locals.
    ASSERT_TRUE(owner.postAndWait([] {}));
    EXPECT_EQ(received, kTotal);
    // One read of curl's may land past the limit before the pause.
    EXPECT_LE(mostWaiting, HttpClient::kStreamBacklogBytes + 16 * 1024);
}

// Sets the promise when the last copy of a callback holding it is gone.
struct Release {
    // Not copyable, so the destructor runs once for each promise. A second set_value would throw,
    // and out of a destructor that ends the process. The promise is held by reference and must
    // outlive the object.
    explicit Release(std::promise<void>& p) : promise(p) {}
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    ~Release() { promise.set_value(); }
    std::promise<void>& promise;
};

// The stream is brought to its pause as in the test above, but then its owner goes away. No end
// handler is given, since no loop is left to run it; the token inside the piece handler shows when
// the client is done.
TEST(HttpLimits, AStreamPausedForAnOwnerThatIsDestroyedRunsToItsEnd) {
    constexpr std::size_t kTotal = 16 * 1024 * 1024;
    constexpr std::size_t kPiece = 64 * 1024;
    peers::HttpPeer server([](const peers::HttpRequestRecord&) {
        peers::HttpReply reply;
        reply.chunked = true;
        reply.pieces.assign(kTotal / kPiece, std::vector<std::uint8_t>(kPiece, 'x'));
        return reply;
    });
    StaticResolver resolver;
    HttpClient client(resolver);
    auto owner = std::make_unique<ThreadLoop>("owner");
    std::promise<void> release;
    owner->post([busy = release.get_future().share()] { busy.wait(); });
    std::promise<void> ended;
    auto token = std::make_shared<Release>(ended);
    HttpRequest request = limitedGet(server.url("/fast"));
    request.timeout = 60s;
    request.maxResponseBytes = kTotal;
    client.stream(request, *owner, {nullptr, [token](std::vector<std::uint8_t>) {}, nullptr});
    // Drops the test's own share. While it lived, the token could not be destroyed and the wait at
    // the end would run out.
    token.reset();
    const auto giveUp = Steady::now() + peers::kEventDeadline;
    while (client.undeliveredBytes() < HttpClient::kStreamBacklogBytes && Steady::now() < giveUp) {
        std::this_thread::yield();
    }
    // The pieces waiting on the owner die with it; the stream must not wait for them forever.
    release.set_value();
    // The busy task is let go first because it occupies the loop's thread, which cannot finish
    // before it does.
    owner.reset();
    EXPECT_EQ(ended.get_future().wait_for(60s), std::future_status::ready);
}

// Holds a maker and not a loop, because each pass destroys its loop while the request is still
// open.
struct LoopCase {
    std::string name;
    std::function<std::unique_ptr<Loop>()> make;
};

// The server reports that the request has arrived and then holds its answer. The loop is destroyed
// in between, so the answer reaches a client whose delivery loop is gone, and the completion must
// be dropped unrun.
TEST(HttpDelivery, ALoopDestroyedWithARequestInFlightIsNeverPostedTo) {
    const LoopCase cases[] = {
        {"manual_loop", [] { return std::make_unique<ManualLoop>(); }},
        {"thread_loop", [] { return std::make_unique<ThreadLoop>("owner"); }},
        {"descriptor_loop",
         [] { return std::make_unique<ThreadLoop>("owner", ThreadLoop::Waits::TasksAndDescriptors); }},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> asked;
        std::promise<void> answer;
        peers::HttpPeer server([&asked, wait = answer.get_future().share()](const peers::HttpRequestRecord&) {
            // A promise can be set only once, so this server can take a single request; each row
            // makes its own.
            asked.set_value();
            wait.wait();
            return peers::HttpReply{};
        });
        StaticResolver resolver;
        HttpClient client(resolver);
        auto loop = c.make();
        // Set when the client lets go of the completion, delivered or dropped.
        std::promise<void> released;
        auto token = std::make_shared<Release>(released);
        // Atomic because a completion that did run could do so on another thread than the test's.
        std::atomic<bool> called{false};
        HttpRequest request = limitedGet(server.url("/late"));
        request.timeout = 10s;
        client.send(request, *loop, [token, &called](Result<HttpResponse, NetError>) { called = true; });
        token.reset();
        // Kept instead of asserted here: returning now would destroy the server while its handler
        // still waits for the answer.
        const bool arrived = asked.get_future().wait_for(peers::kEventDeadline) == std::future_status::ready;
        loop.reset();
        answer.set_value();
        ASSERT_TRUE(arrived);
        // Once the token is gone the completion can no longer run, so the check of called below is
        // final.
        ASSERT_EQ(released.get_future().wait_for(peers::kEventDeadline), std::future_status::ready);
        EXPECT_FALSE(called);
    }
}

}  // namespace
