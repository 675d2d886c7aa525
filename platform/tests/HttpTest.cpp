#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "peers/HttpPeer.h"
#include "peers/UdpPeer.h"
#include "platform/Http.h"

using namespace platform;
using namespace std::chrono_literals;
using nettest::bytesOf;

namespace {

std::string textOf(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

HttpRequest get(std::string url, Millis timeout = 10000ms) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    return request;
}

class HttpFixture : public ::testing::Test {
protected:
    HttpFixture() { resolver.add("api.test", {"127.0.0.1"}); }

    Result<HttpResponse, NetError> sendAndWait(HttpRequest request) {
        std::optional<Result<HttpResponse, NetError>> outcome;
        client.send(std::move(request), loop,
                    [&](Result<HttpResponse, NetError> r) { outcome.emplace(std::move(r)); });
        EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }));
        return outcome ? std::move(*outcome) : Result<HttpResponse, NetError>(fail(NetError::Other));
    }

    ManualLoop loop;
    StaticResolver resolver;
    HttpClient client{resolver};
};

struct HeaderCase {
    std::string name;
    std::string method;
    HttpHeaders headers;
    std::string body;
    // What the server must see after the Host line, in order.
    std::vector<std::string> expectedAfterHost;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpHeadersSent : public HttpFixture, public ::testing::WithParamInterface<HeaderCase> {};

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
    EXPECT_EQ(seen.headerLines[0], "Host: 127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(std::vector<std::string>(seen.headerLines.begin() + 1, seen.headerLines.end()),
              GetParam().expectedAfterHost);
    EXPECT_EQ(textOf(seen.body), GetParam().body);
}

TEST_F(HttpFixture, ResponseCarriesStatusHeadersAndBodyAndA500IsAResponse) {
    peers::HttpPeer server([](const peers::HttpRequestRecord&) {
        return peers::HttpReply{
            500, "Internal Server Error", {{"Content-Encoding", "RC4"}}, {bytesOf("broken")}};
    });
    auto result = sendAndWait(get(server.url("/mstat/report")));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().status, 500);
    EXPECT_EQ(findHeader(result.value().headers, "content-encoding"), "RC4");
    EXPECT_EQ(textOf(result.value().body), "broken");
}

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

TEST_F(HttpFixture, NamesAreResolvedThroughTheGivenResolver) {
    peers::HttpPeer server([](const peers::HttpRequestRecord&) { return peers::HttpReply{}; });
    const std::string port = std::to_string(server.port());
    ASSERT_TRUE(sendAndWait(get("http://api.test:" + port + "/x")).ok());
    EXPECT_EQ(server.requests().at(0).header("Host"), "api.test:" + port);
    auto unknown = sendAndWait(get("http://nowhere.test:" + port + "/x"));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), NetError::NameNotFound);
}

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
                  reply.pieces.push_back(bytesOf("piece " + std::to_string(i) + ";"));
              }
              return reply;
          }) {}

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

TEST_F(HttpStreamFixture, PiecesArriveInOrderAsTheServerSendsThem) {
    client.stream(get(server.url("/live")), loop, recorder());
    for (int i = 0; i < kPieces; ++i) {
        const std::string upTo = "piece " + std::to_string(i) + ";";
        ASSERT_TRUE(loop.runUntil([&] { return body.size() >= upTo.size() && body.ends_with(upTo); }))
            << body;
        server.releasePiece();
    }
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
    onData = [&] { client.cancel(id); };
    id = client.stream(get(server.url("/live")), loop, recorder());
    ASSERT_TRUE(loop.runUntil([&] { return !body.empty(); }));
    const auto seenAtCancel = log;
    for (int i = 1; i < kPieces; ++i) {
        server.releasePiece();
    }
    // A later request on the same client and loop ends after anything the cancelled one could
    // still have posted.
    peers::HttpPeer other([](const peers::HttpRequestRecord&) { return peers::HttpReply{}; });
    onData = nullptr;
    ASSERT_TRUE(sendAndWait(get(other.url("/after"))).ok());
    loop.runUntilIdle();
    EXPECT_EQ(log, seenAtCancel);
}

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
    client.reset();
    loop.runUntilIdle();
    EXPECT_FALSE(called);
}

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
