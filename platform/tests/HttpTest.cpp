/*
 * Runs HttpClient against small servers on this machine and checks what is sent, what comes back,
 * and where and when callbacks run. A request goes out by send() or stream(), which report to a
 * loop the caller names, or by fetch(), which holds the calling thread. Callbacks on a ManualLoop
 * run only while the test runs that loop, so those tests use plain variables; with a ThreadLoop
 * they run on its thread and are recorded under a mutex or handed over through a promise. Gated
 * replies let the test decide when each further piece leaves. To show that nothing more arrives, a
 * test first lets a later request or task on the same loop finish.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "peers/HttpPeer.h"
#include "peers/UdpPeer.h"
#include "platform/Http.h"
#include "platform/ThreadLoop.h"

using namespace platform;
using namespace std::chrono_literals;
using nettest::bytesOf;

namespace {

std::string textOf(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The time-out is the idle one. Ten seconds is meant to stay out of the way, so tests about time
// limits pass their own value or set a deadline as well.
HttpRequest get(std::string url, Millis timeout = 10000ms) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    return request;
}

class HttpFixture : public ::testing::Test {
protected:
    // The one name this resolver knows. Any other, such as nowhere.test, fails as NameNotFound
    // without the network being asked.
    HttpFixture() { resolver.add("api.test", {"127.0.0.1"}); }

    Result<HttpResponse, NetError> sendAndWait(HttpRequest request) {
        std::optional<Result<HttpResponse, NetError>> outcome;
        client.send(std::move(request), loop,
                    [&](Result<HttpResponse, NetError> r) { outcome.emplace(std::move(r)); });
        EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }));
        // An outcome that never came has already failed the expectation above; the caller gets an
        // ordinary failure to look at instead of an empty optional.
        return outcome ? std::move(*outcome) : Result<HttpResponse, NetError>(fail(NetError::Other));
    }

    // The loop and the resolver stand before the client because members are destroyed in reverse
    // order: the client goes first, while both are still there.
    ManualLoop loop;
    StaticResolver resolver;
    HttpClient client{resolver};
};

// One request and the exact header lines it must produce. The Host line is left out because it
// holds the server's port, which differs from run to run.
struct HeaderCase {
    std::string name;
    std::string method;
    HttpHeaders headers;
    std::string body;
    // What the server must see after the Host line, in order.
    std::vector<std::string> expectedAfterHost;
};

// GoogleTest calls this to name the parameter in its messages; without it the struct would be
// printed as raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpHeadersSent : public HttpFixture, public ::testing::WithParamInterface<HeaderCase> {};

// The row's name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Requests, HttpHeadersSent,
    ::testing::Values(
        HeaderCase{"get_without_headers", "GET", {}, "", {}},
        HeaderCase{"get_keeps_order_and_case",
                   "GET",
                   {{"X-Text", "feedback"}, {"user-agent", "rv"}, {"Accept-Language", "zh-cn"}},
                   "",
                   {"X-Text: feedback", "user-agent: rv", "Accept-Language: zh-cn"}},
        HeaderCase{"empty_value_is_sent_empty", "GET", {{"X-Empty", ""}}, "", {"X-Empty:"}},
        HeaderCase{
            "post_adds_only_its_length",
            "POST",
            {{"Connection", "keep-alive"}, {"Content-Type", "json"}, {"Content-Encoding", "rc4"}},
            "payload",
            {"Connection: keep-alive", "Content-Type: json", "Content-Encoding: rc4", "Content-Length: 7"}},
        HeaderCase{"post_without_content_type_gets_none", "POST", {}, "x", {"Content-Length: 1"}}),
    [](const auto& info) { return info.param.name; });

// Left to itself, curl adds an Accept line, and a Content-Type to a POST. Comparing the whole list
// and not just looking up the wanted headers is what catches such additions, as well as a changed
// order or spelling.
TEST_P(HttpHeadersSent, ServerSeesExactlyTheHeadersAskedFor) {
    peers::HttpPeer server([](const peers::HttpRequestRecord&) { return peers::HttpReply{}; });
    HttpRequest request;
    request.method = GetParam().method;
    request.url = server.url("/cgi");
    request.headers = GetParam().headers;
    request.body = bytesOf(GetParam().body);
    ASSERT_TRUE(sendAndWait(request).ok());
    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, GetParam().method);
    ASSERT_FALSE(seen.headerLines.empty());
    // The port is not the default one for http, so it has to stand in the Host line.
    EXPECT_EQ(seen.headerLines[0], "Host: 127.0.0.1:" + std::to_string(server.port()));
    // Everything after Host, in the order it came. The POST with the body "payload" must show its
    // three given headers and then Content-Length: 7, and nothing else.
    EXPECT_EQ(std::vector<std::string>(seen.headerLines.begin() + 1, seen.headerLines.end()),
              GetParam().expectedAfterHost);
    EXPECT_EQ(textOf(seen.body), GetParam().body);
}

// Errors are kept for requests that got no answer. Any status the server sends, 500 included, is a
// successful result whose status the caller has to check.
TEST_F(HttpFixture, ResponseCarriesStatusHeadersAndBodyAndA500IsAResponse) {
    peers::HttpPeer server([](const peers::HttpRequestRecord&) {
        return peers::HttpReply{
            500, "Internal Server Error", {{"Content-Encoding", "RC4"}}, {bytesOf("broken")}};
    });
    auto result = sendAndWait(get(server.url("/mstat/report")));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().status, 500);
    // The header was sent as Content-Encoding and is found in lower case, so the lookup ignores
    // case. Its value is passed on as it came, and the body is not decoded because of it.
    EXPECT_EQ(findHeader(result.value().headers, "content-encoding"), "RC4");
    EXPECT_EQ(textOf(result.value().body), "broken");
}

// The server takes the request and then stays silent, so the idle time-out of 200 ms is what ends
// it.
TEST_F(HttpFixture, ServerThatNeverAnswersTimesOut) {
    peers::HttpPeer server([](const peers::HttpRequestRecord&) {
        peers::HttpReply reply;
        reply.hang = true;
        return reply;
    });
    auto result = sendAndWait(get(server.url("/slow"), 200ms));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), NetError::TimedOut);
}

// A redirect is followed for a GET or a HEAD only, and a bounded number of times in a row; any other
// method gets the redirect as its answer: a body is never sent again as a GET, nor anywhere else.
TEST_F(HttpFixture, OnlyGetsFollowRedirectsAndOnlyABoundedNumberInARow) {
    struct Row {
        const char* name;
        std::string method;
        std::string path;
        std::optional<int> status;  // nothing: the request fails
        // How many requests the server must have seen, the first one included.
        std::size_t requests;
    };
    // A GET that is always sent back to itself makes one first request and then one for each
    // allowed redirect. The redirect after that makes the request fail, hence 1 + bound.
    const std::size_t bound = static_cast<std::size_t>(HttpRequest::kMaxRedirects);
    const std::vector<Row> rows = {
        {"GET to another place", "GET", "/moved", 200, 2},
        {"GET to itself", "GET", "/self", std::nullopt, 1 + bound},
        {"POST to another place", "POST", "/moved", 302, 1},
        {"POST to itself", "POST", "/self", 302, 1},
        {"PUT to itself", "PUT", "/self", 302, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Filled in below, once the server exists and its port is known. The handler reads it by
        // reference, and no request is sent before it is set.
        std::string self;
        peers::HttpPeer server([&](const peers::HttpRequestRecord& request) {
            if (request.target == "/there") {
                return peers::HttpReply{200, "OK", {}, {bytesOf("arrived")}};
            }
            // Covers both forms of Location: /moved answers with a bare path, which the client
            // must complete with the server's address, and /self with a full URL.
            return peers::HttpReply{
                302, "Found", {{"Location", request.target == "/moved" ? "/there" : self}}, {}};
        });
        self = server.url("/self");
        HttpRequest request = get(server.url(row.path));
        request.method = row.method;
        // The body makes a repeated POST or PUT costly: following the redirect would send it
        // twice, which the count of one request rules out.
        if (row.method != "GET") {
            request.body = bytesOf("[1]");
        }
        auto result = sendAndWait(std::move(request));
        EXPECT_EQ(result.ok(), row.status.has_value());
        // Both sides are checked so that a wrong outcome is reported by the expectation above and
        // does not read an empty value here.
        if (result.ok() && row.status) {
            EXPECT_EQ(result.value().status, *row.status);
        }
        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), row.requests);
        for (const auto& request : seen) {
            EXPECT_EQ(request.method, row.method) << "a redirect never changes the method";
        }
    }
}

// Another thread may cut a fetch short: the caller's wait ends then, whatever the request's own
// time-outs, as for an owner that is ending.
TEST(HttpBlocking, AFetchEndsWhenAnotherThreadCutsItShort) {
    StaticResolver resolver;
    HttpClient client(resolver);
    peers::HttpPeer server([](const peers::HttpRequestRecord&) {
        peers::HttpReply reply{200, "OK", {}, {std::vector<std::uint8_t>(600, 'x')}};
        reply.byteGap = 50ms;  // 30 s in all, never idle
        return reply;
    });
    HttpRequest request = get(server.url("/trickle"), 10000ms);
    request.deadline = 60000ms;
    std::thread cutter;
    const auto start = std::chrono::steady_clock::now();
    // fetch() returns only with the result, so the id is handed out through this callback while
    // the fetch is still under way. The other thread needs it to name the request.
    auto result = client.fetch(std::move(request), [&](HttpClient::RequestId id) {
        cutter = std::thread([&client, &server, id] {
            // Waits until the server has the request, so that a running exchange is cut and not
            // one that has yet to start.
            ASSERT_TRUE(server.waitForRequests(1));
            client.endWithin(id, 100ms);
        });
    });
    const auto took = std::chrono::steady_clock::now() - start;
    // Joined before the first ASSERT: a return with the thread still joinable would end the
    // process, and the thread uses the client and the server by reference.
    cutter.join();
    ASSERT_FALSE(result.ok());
    // A request that is cut short reports the same error as one whose own time ran out.
    EXPECT_EQ(result.error(), NetError::TimedOut);
    EXPECT_LT(took, 5s);
}

TEST_F(HttpFixture, NamesAreResolvedThroughTheGivenResolver) {
    peers::HttpPeer server([](const peers::HttpRequestRecord&) { return peers::HttpReply{}; });
    const std::string port = std::to_string(server.port());
    ASSERT_TRUE(sendAndWait(get("http://api.test:" + port + "/x")).ok());
    // The Host line carries the name that was asked for and not the address it was resolved to.
    EXPECT_EQ(server.requests().at(0).header("Host"), "api.test:" + port);
    auto unknown = sendAndWait(get("http://nowhere.test:" + port + "/x"));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), NetError::NameNotFound);
}

// Nobody listens on the port, so the connection is turned down at once. That must be told apart
// from a time-out and from an unknown name.
TEST_F(HttpFixture, ClosedPortIsRefused) {
    auto result =
        sendAndWait(get("http://127.0.0.1:" + std::to_string(peers::unusedPort(SOCK_STREAM)) + "/"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), NetError::Refused);
}

// A stream whose pieces the server sends one by one, each only once the test lets it go.
class HttpStreamFixture : public HttpFixture {
protected:
    static constexpr int kPieces = 40;
    HttpStreamFixture()
        : server([](const peers::HttpRequestRecord&) {
              peers::HttpReply reply;
              reply.chunked = true;
              reply.gated = true;
              for (int i = 0; i < kPieces; ++i) {
                  // The semicolon closes the number: "piece 1;" can then not be taken for the
                  // beginning of "piece 10;".
                  reply.pieces.push_back(bytesOf("piece " + std::to_string(i) + ";"));
              }
              return reply;
          }) {}

    // The callbacks write to the fixture without a lock, which holds because they run while the
    // test itself runs the loop. The text and the log entry are stored before onData is called, so
    // a hook that cancels the stream still finds its own piece recorded.
    HttpClient::StreamHandler recorder() {
        return {
            [this](int status, const HttpHeaders&) { log.push_back("response " + std::to_string(status)); },
            [this](std::vector<std::uint8_t> piece) {
                body += textOf(piece);
                log.push_back("data");
                if (onData) {
                    onData();
                }
            },
            [this](std::optional<NetError> error) { log.push_back(error ? "failed" : "complete"); }};
    }

    peers::HttpPeer server;
    std::vector<std::string> log;
    std::string body;
    std::function<void()> onData;
};

// Piece i + 1 is released only after piece i has been seen. A client that gathered data until the
// end, or until some buffer was full, would get stuck at the first piece.
TEST_F(HttpStreamFixture, PiecesArriveInOrderAsTheServerSendsThem) {
    client.stream(get(server.url("/live")), loop, recorder());
    for (int i = 0; i < kPieces; ++i) {
        const std::string upTo = "piece " + std::to_string(i) + ";";
        ASSERT_TRUE(loop.runUntil([&] { return body.size() >= upTo.size() && body.ends_with(upTo); }))
            << body;
        server.releasePiece();
    }
    // Reading the last entry needs no check for an empty log, as the pieces seen above have left
    // entries in it.
    ASSERT_TRUE(loop.runUntil([&] { return log.back() == "complete"; }));
    EXPECT_EQ(log.front(), "response 200");
    std::string expected;
    for (int i = 0; i < kPieces; ++i) {
        expected += "piece " + std::to_string(i) + ";";
    }
    EXPECT_EQ(body, expected);
}

TEST_F(HttpStreamFixture, CancelledStreamIsNeverCalledBackAgain) {
    HttpClient::RequestId id = 0;
    // Cancels from inside the stream's own data callback. The id is read when the hook runs, which
    // is not before the loop runs below, so it has been assigned by then.
    onData = [&] { client.cancel(id); };
    id = client.stream(get(server.url("/live")), loop, recorder());
    ASSERT_TRUE(loop.runUntil([&] { return !body.empty(); }));
    const auto seenAtCancel = log;
    // Starts at 1 because the first piece needed no release. The server is now free to send all
    // the others to a client that no longer wants them.
    for (int i = 1; i < kPieces; ++i) {
        server.releasePiece();
    }
    // A later request on the same client and loop ends after anything the cancelled one could
    // still have posted.
    peers::HttpPeer other([](const peers::HttpRequestRecord&) { return peers::HttpReply{}; });
    // The hook is cleared so that it cannot act on the finished stream's id while the loop runs
    // again.
    onData = nullptr;
    ASSERT_TRUE(sendAndWait(get(other.url("/after"))).ok());
    // Runs whatever is still queued; a late callback of the cancelled stream would add to the log
    // here.
    loop.runUntilIdle();
    EXPECT_EQ(log, seenAtCancel);
}

// The finished request has left its callback on a loop nobody has run yet. Destroying the client
// must disarm that callback, since its caller may be gone by the time the loop runs.
TEST(HttpDestruction, NoCallbackRunsAfterTheClientIsDestroyedOnItsLoop) {
    ManualLoop loop;
    StaticResolver resolver;
    auto client = std::make_unique<HttpClient>(resolver);
    peers::HttpPeer server([](const peers::HttpRequestRecord&) { return peers::HttpReply{}; });
    bool called = false;
    client->send(get(server.url("/first")), loop, [&](Result<HttpResponse, NetError>) { called = true; });
    // The server answers one connection after the other, so by the end of this request the first
    // has ended too and its callback waits on the loop.
    ASSERT_TRUE(client->fetch(get(server.url("/second"))).ok());
    // fetch() does not run the ManualLoop, so the first callback is still waiting at this point.
    client.reset();
    loop.runUntilIdle();
    EXPECT_FALSE(called);
}

// The kinds of delivery loop with a thread of their own: one that waits on tasks only, whose
// requests the client's thread runs and posts back, and one that waits on descriptors, whose
// requests run on it and call back in place.
struct OwnerKind {
    std::string name;
    ThreadLoop::Waits waits;
};

void PrintTo(const OwnerKind& kind, std::ostream* os) {
    *os << kind.name;
}

// The callbacks run on the owner's thread while the test waits on its own, so everything they
// record is guarded by the mutex and announced through the condition variable.
class HttpOnOwnerThread : public ::testing::TestWithParam<OwnerKind> {
protected:
    HttpOnOwnerThread() { resolver.add("api.test", {"127.0.0.1"}); }

    // Records what a stream delivers, from the owner's thread.
    HttpClient::StreamHandler recorder(std::function<void()> onData = {}) {
        auto note = [this](std::string entry) {
            std::lock_guard lock(mutex);
            // Sticky: a single callback on the wrong thread keeps it set, however many right ones
            // follow.
            offLoop = offLoop || !owner.isCurrent();
            log.push_back(std::move(entry));
            changed.notify_all();
        };
        return {[note](int status, const HttpHeaders&) { note("response " + std::to_string(status)); },
                [this, note, onData](std::vector<std::uint8_t> piece) {
                    {
                        // Locked in a block of its own because note() takes the same mutex, which
                        // one thread must not lock twice.
                        std::lock_guard lock(mutex);
                        body += textOf(piece);
                    }
                    note("data");
                    // Called with no lock held and after the piece was logged. The hook may
                    // therefore cancel the stream or destroy the client, and the piece counts as
                    // delivered.
                    if (onData) {
                        onData();
                    }
                },
                [note](std::optional<NetError> error) {
                    note(error ? "failed " + std::string(describe(*error)) : "complete");
                }};
    }

    // The condition is evaluated with the mutex held. It may read log and body directly but must
    // not call logNow(), which would lock the mutex again.
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, peers::kEventDeadline, done);
    }

    std::vector<std::string> logNow() {
        std::lock_guard lock(mutex);
        return log;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;  // guarded by mutex
    std::string body;              // guarded by mutex
    bool offLoop = false;          // guarded by mutex
    StaticResolver resolver;
    // Held by pointer so that a test can destroy the client in the middle of a stream and make a
    // new one.
    std::unique_ptr<HttpClient> client = std::make_unique<HttpClient>(resolver);
    // Last, so it is destroyed first, while the client, the mutex and the log that its callbacks
    // use still exist.
    ThreadLoop owner{"owner", GetParam().waits};
};

// Each test of the fixture runs twice, once for each kind of loop, and must see the same behaviour
// from both.
INSTANTIATE_TEST_SUITE_P(Owners, HttpOnOwnerThread,
                         ::testing::Values(OwnerKind{"tasks_only", ThreadLoop::Waits::Tasks},
                                           OwnerKind{"descriptors", ThreadLoop::Waits::TasksAndDescriptors}),
                         [](const auto& info) { return info.param.name; });

peers::HttpReply gatedPieces(int count) {
    peers::HttpReply reply;
    reply.chunked = true;
    reply.gated = true;
    for (int i = 0; i < count; ++i) {
        reply.pieces.push_back(bytesOf("piece " + std::to_string(i) + ";"));
    }
    return reply;
}

// Pieces are let out one at a time, and the text must match exactly after each. The text only
// grows, so a doubled or misplaced piece could never be made good by a later one.
TEST_P(HttpOnOwnerThread, StreamPiecesArriveInOrderOnTheOwnersThread) {
    constexpr int kPieces = 40;
    peers::HttpPeer server([](const peers::HttpRequestRecord&) { return gatedPieces(kPieces); });
    // By name, so that the resolver is asked.
    client->stream(get("http://api.test:" + std::to_string(server.port()) + "/live"), owner, recorder());
    std::string expected;
    for (int i = 0; i < kPieces; ++i) {
        expected += "piece " + std::to_string(i) + ";";
        ASSERT_TRUE(waitFor([&] { return body == expected; })) << body;
        server.releasePiece();
    }
    ASSERT_TRUE(waitFor([&] { return !log.empty() && log.back() == "complete"; }));
    // Taken for the direct reads below. It has to come after the last waitFor(), which locks the
    // same mutex.
    std::lock_guard lock(mutex);
    EXPECT_EQ(log.front(), "response 200");
    EXPECT_EQ(body, expected);
    EXPECT_FALSE(offLoop);
}

TEST_P(HttpOnOwnerThread, ASentRequestAnswersOnTheOwnersThread) {
    peers::HttpPeer server([](const peers::HttpRequestRecord& request) {
        return peers::HttpReply{201, "Created", {{"X-Echo", "yes"}}, {request.body}};
    });
    // Whether the owner's thread is current can only be asked inside the callback, so the answer
    // travels to the test together with the result.
    std::promise<std::pair<bool, Result<HttpResponse, NetError>>> answer;
    // The braces fill the request in order: method, URL, headers, body and idle time-out.
    client->send({"POST", server.url("/echo"), {}, bytesOf("[1,2]"), 10000ms}, owner,
                 [&](Result<HttpResponse, NetError> result) {
                     answer.set_value({owner.isCurrent(), std::move(result)});
                 });
    auto ended = answer.get_future();
    ASSERT_EQ(ended.wait_for(peers::kEventDeadline), std::future_status::ready);
    auto [onOwner, result] = ended.get();
    EXPECT_TRUE(onOwner);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().status, 201);
    EXPECT_EQ(findHeader(result.value().headers, "x-echo"), "yes");
    EXPECT_EQ(textOf(result.value().body), "[1,2]");
}

// One way for a stream to fail. An empty path stands for a host name the resolver does not know,
// and ending is the whole log entry expected last.
struct EndCase {
    std::string name;
    std::function<peers::HttpReply()> reply;
    std::string path;
    Millis timeout;
    Millis deadline;
    std::size_t maxBytes;
    std::string ending;
};

TEST_P(HttpOnOwnerThread, AStreamEndsWithTheFailureThatStoppedIt) {
    const EndCase cases[] = {
        {"silent_server_idle_timeout",
         [] {
             peers::HttpReply reply;
             reply.hang = true;
             return reply;
         },
         "/x", 200ms, kNoTimeout, HttpRequest::kDefaultMaxResponseBytes, "failed timed out"},
        {"trickling_stream_deadline", [] { return gatedPieces(2); }, "/x", 10s, 300ms,
         HttpRequest::kDefaultMaxResponseBytes, "failed timed out"},
        {"body_past_its_limit",
         [] {
             peers::HttpReply reply;
             reply.chunked = true;
             // 600 and 401 bytes make 1001, one more than the 1000 allowed. Neither piece is too
             // large alone, so the limit must apply to the sum.
             reply.pieces = {std::vector<std::uint8_t>(600, 'x'), std::vector<std::uint8_t>(401, 'x')};
             return reply;
         },
         "/x", 10s, kNoTimeout, 1000, "failed more data than allowed"},
        {"unknown_name", [] { return peers::HttpReply{}; }, "", 10s, kNoTimeout,
         HttpRequest::kDefaultMaxResponseBytes, "failed host name not found"},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        peers::HttpPeer server([&c](const peers::HttpRequestRecord&) { return c.reply(); });
        HttpRequest request =
            get(c.path.empty() ? "http://nowhere.test:" + std::to_string(server.port()) + "/"
                               : server.url(c.path),
                c.timeout);
        request.deadline = c.deadline;
        request.maxResponseBytes = c.maxBytes;
        {
            // The previous row's failure is still in the log and would satisfy the wait below at
            // once.
            std::lock_guard lock(mutex);
            log.clear();
        }
        client->stream(request, owner, recorder());
        // Only the last entry is looked at, since a response and some data may be logged before
        // the failure.
        ASSERT_TRUE(waitFor([&] { return !log.empty() && log.back().starts_with("failed"); }));
        EXPECT_EQ(logNow().back(), c.ending);
    }
}

TEST_P(HttpOnOwnerThread, ACancelledStreamIsNeverCalledBackAgain) {
    peers::HttpPeer server([](const peers::HttpRequestRecord&) { return gatedPieces(20); });
    // Written by the test's thread and read on the owner's, hence atomic. Zero means that stream()
    // has not returned yet.
    std::atomic<HttpClient::RequestId> id{0};
    std::atomic<bool> cancelOnData{true};
    id = client->stream(get(server.url("/live")), owner, recorder([&] {
                            // True for the first piece only, so the hook cancels once even if a
                            // piece did slip through later.
                            if (cancelOnData.exchange(false)) {
                                // The first piece may come before stream() has handed out the id.
                                const auto until = std::chrono::steady_clock::now() + peers::kEventDeadline;
                                while (id.load() == 0 && std::chrono::steady_clock::now() < until) {
                                    std::this_thread::yield();
                                }
                                client->cancel(id);
                            }
                        }));
    // The piece's entry, not its text: the text is kept a moment before its entry is logged.
    ASSERT_TRUE(waitFor([&] { return std::find(log.begin(), log.end(), "data") != log.end(); }));
    // The second piece has not been released yet, so this copy ends with the first one even if the
    // hook is still busy cancelling.
    const auto seenAtCancel = logNow();
    for (int i = 1; i < 20; ++i) {
        server.releasePiece();
    }
    // A later request on the same client and loop ends after anything the cancelled one could
    // still have delivered.
    peers::HttpPeer other([](const peers::HttpRequestRecord&) { return peers::HttpReply{}; });
    std::promise<bool> after;
    client->send(get(other.url("/after")), owner,
                 [&](Result<HttpResponse, NetError> r) { after.set_value(r.ok()); });
    auto done = after.get_future();
    ASSERT_EQ(done.wait_for(peers::kEventDeadline), std::future_status::ready);
    EXPECT_TRUE(done.get());
    // The promise is set from inside the last callback. This task runs after that callback and
    // after what was queued before it, so the log is final when it is compared.
    ASSERT_TRUE(owner.postAndWait([] {}));
    EXPECT_EQ(logNow(), seenAtCancel);
}

// Here the cancel comes too late to stop the server or the transfer. It has to hold back callbacks
// that are already queued for the owner.
TEST_P(HttpOnOwnerThread, ACancelStopsWhatAStreamThatEndedMeanwhileStillHasOnItsWay) {
    // The whole stream is sent at once and ends while the owner is busy: its pieces and its end
    // wait on the owner's loop when the first piece cancels it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    peers::HttpPeer server([&](const peers::HttpRequestRecord&) {
        std::promise<void> holding;
        // Puts the owner to sleep from within the server's handler. The handler returns its reply
        // only when that task is running, so the owner cannot take a piece before it is let go.
        owner.post([&holding, released] {
            holding.set_value();
            released.wait();
        });
        holding.get_future().wait();
        peers::HttpReply reply = gatedPieces(20);
        // Without the gate the server sends all twenty pieces and the end in one go.
        reply.gated = false;
        return reply;
    });
    std::atomic<HttpClient::RequestId> id{0};
    std::atomic<bool> cancelOnData{true};
    id = client->stream(get(server.url("/live")), owner, recorder([&] {
                            if (cancelOnData.exchange(false)) {
                                // Needs no wait for the id, unlike the test above: the owner is
                                // let go only after stream() has returned and the id is stored.
                                client->cancel(id);
                            }
                        }));
    ASSERT_TRUE(server.waitForRequests(1));
    // A request sent after the stream was answered in full, on the client's own thread: by then
    // that thread has read the stream's end.
    peers::HttpPeer other([](const peers::HttpRequestRecord&) { return peers::HttpReply{}; });
    ASSERT_TRUE(client->fetch(get(other.url("/after"))).ok());
    release.set_value();
    ASSERT_TRUE(waitFor([&] { return std::find(log.begin(), log.end(), "data") != log.end(); }));
    ASSERT_TRUE(owner.postAndWait([] {}));
    // The exact log, and not just an unchanged one: the piece that cancelled is the only data, and
    // there is no entry for the stream's end either.
    EXPECT_EQ(logNow(), (std::vector<std::string>{"response 200", "data"}));
}

// Sets the promise when the last copy of a callback holding it is gone.
struct Released {
    // Copying is ruled out so that the promise is set once, when the last shared_ptr to this
    // object lets go. The promise must outlive it.
    explicit Released(std::promise<void>& p) : promise(p) {}
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() { promise.set_value(); }
    std::promise<void>& promise;
};

// The client is destroyed after the second piece, once from the test's thread and once from the
// callback that is delivering that piece. In both cases the log must stop there and the handler
// must be released.
TEST_P(HttpOnOwnerThread, AClientDestroyedMidStreamNeverCallsBackAndLetsGoOfTheHandler) {
    struct Case {
        std::string name;
        bool insideItsCallback;
    };
    for (const Case& c : {Case{"from_another_thread", false}, Case{"inside_its_own_callback", true}}) {
        SCOPED_TRACE(c.name);
        peers::HttpPeer server([](const peers::HttpRequestRecord&) { return gatedPieces(20); });
        // The pass before this one destroyed the client, so the next needs a new one.
        if (!client) {
            client = std::make_unique<HttpClient>(resolver);
        }
        {
            std::lock_guard lock(mutex);
            log.clear();
            body.clear();
        }
        // Made anew for each pass, as a promise can be set only once.
        std::promise<void> released;
        auto token = std::make_shared<Released>(released);
        std::atomic<int> pieces{0};
        // The hook holds a copy of the token and is itself kept inside the data callback, so the
        // token lives exactly as long as the handler does.
        auto handler = recorder([&, token] {
            if (++pieces == 2 && c.insideItsCallback) {
                client.reset();
            }
        });
        token.reset();
        // Moved and not copied, so that the test does not keep the token alive through a handler
        // of its own.
        client->stream(get(server.url("/live")), owner, std::move(handler));
        ASSERT_TRUE(waitFor([&] { return !body.empty(); }));
        // The second piece leaves only now, when stream() has returned. A reset on the owner's
        // thread can therefore not run into the use of client above.
        server.releasePiece();
        // "piece 0;" is eight characters long, so any more text means that the second piece has
        // come in.
        ASSERT_TRUE(waitFor([&] { return body.size() > std::string("piece 0;").size(); }));
        if (!c.insideItsCallback) {
            client.reset();
        }
        // The text is stored before the entry is logged and the hook is run. This task runs after
        // the whole callback, so the copy below holds the second piece's entry too.
        ASSERT_TRUE(owner.postAndWait([] {}));
        const auto seenAtEnd = logNow();
        // Two pieces have gone out, the first unasked and the second released above, so the count
        // starts at 2.
        for (int i = 2; i < 20; ++i) {
            server.releasePiece();
        }
        // Ready once the last copy of the handler is gone, which shows that the client did not
        // leave it behind.
        EXPECT_EQ(released.get_future().wait_for(peers::kEventDeadline), std::future_status::ready);
        ASSERT_TRUE(owner.postAndWait([] {}));
        EXPECT_EQ(logNow(), seenAtEnd);
        EXPECT_EQ(std::count(seenAtEnd.begin(), seenAtEnd.end(), "data"), 2);
    }
}

// A resolver that holds the caller's thread for one name until let go: the client's own thread,
// where it asks.
class StallingResolver final : public Resolver {
public:
    void resolve(const std::string& host, Callback done) override {
        if (host == "stall.test") {
            // Set once, so a test may ask for this name only once. It tells the test that the
            // asking thread is now held here.
            entered.set_value();
            letGo.wait();
            done(fail(NetError::NameNotFound));
            return;
        }
        // Every other name is answered at once with this machine's address, so api.test needs no
        // entry.
        done(Resolver::Addresses{"127.0.0.1"});
    }
    std::promise<void> entered;
    // Must be given before the first request for the stalling name: waiting on a default-made
    // shared_future is undefined.
    std::shared_future<void> letGo;
};

// One request holds the client's thread inside the resolver while a stream runs for an owner that
// waits on descriptors. The stream can finish only if the connection, the reading and even the
// name lookup all happen on the owner's thread.
TEST(HttpOnDescriptorLoop, AStreamRunsWhileTheClientsThreadIsHeld) {
    std::promise<void> letGo;
    StallingResolver resolver;
    resolver.letGo = letGo.get_future().share();
    HttpClient client(resolver);
    ManualLoop elsewhere;
    std::optional<Result<HttpResponse, NetError>> stalled;
    client.send(get("http://stall.test/x"), elsewhere,
                [&](Result<HttpResponse, NetError> r) { stalled.emplace(std::move(r)); });
    // Without this wait the stream could be over before the client's thread is held, and the test
    // would show nothing.
    ASSERT_EQ(resolver.entered.get_future().wait_for(peers::kEventDeadline), std::future_status::ready);

    peers::HttpPeer server([](const peers::HttpRequestRecord&) { return gatedPieces(3); });
    ThreadLoop owner("owner", ThreadLoop::Waits::TasksAndDescriptors);
    std::promise<std::string> ended;
    // Shared by the data and the end callback, each of which holds a copy of the pointer.
    auto text = std::make_shared<std::string>();
    client.stream(
        get("http://api.test:" + std::to_string(server.port()) + "/live"), owner,
        {nullptr,
         [&server, text](std::vector<std::uint8_t> piece) {
             *text += textOf(piece);
             // Each piece lets the next one out from the owner's thread, so the stream moves on
             // without help from the test.
             server.releasePiece();
         },
         [&ended, text](std::optional<NetError> error) { ended.set_value(error ? "failed" : *text); }});
    auto end = ended.get_future();
    // Kept and not asserted yet: the resolver must be let go first, or an early return would
    // destroy the client while its thread is still held.
    const bool finished = end.wait_for(peers::kEventDeadline) == std::future_status::ready;
    letGo.set_value();
    ASSERT_TRUE(finished);
    EXPECT_EQ(end.get(), "piece 0;piece 1;piece 2;");
    // The stalled request must still end once its resolver answers; being held did not lose it.
    ASSERT_TRUE(elsewhere.runUntil([&] { return stalled.has_value(); }));
}

// No loop is named, so nothing has to be run for the answer to come. The server returns the body
// it was sent, so the check covers both directions.
TEST(HttpBlocking, FetchWaitsForTheResponseOnTheCallersThread) {
    StaticResolver resolver;
    HttpClient client(resolver);
    peers::HttpPeer server([](const peers::HttpRequestRecord& request) {
        return peers::HttpReply{200, "OK", {}, {request.body}};
    });
    auto result =
        client.fetch({"POST", server.url("/echo"), {{"Content-Type", "json"}}, bytesOf("[1,2]"), 10000ms});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(textOf(result.value().body), "[1,2]");
}

}  // namespace
