#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Loop.h"
#include "platform/Net.h"

namespace platform {

struct HttpHeader {
    std::string name;
    std::string value;
    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};
using HttpHeaders = std::vector<HttpHeader>;

// The value of the first header of that name, compared without regard to case.
[[nodiscard]] std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    // Sent exactly as given, in this order and case. Nothing else is added but Host and, for a
    // body, Content-Length: servers that refuse requests carrying Accept, Accept-Language or
    // Accept-Encoding never see them.
    HttpHeaders headers;
    std::vector<std::uint8_t> body;
    // Idle time-out: the request fails with TimedOut when no byte moves for this long, connecting
    // included. A stream that keeps delivering never times out.
    Millis timeout = kNoTimeout;
    // Followed only for GET and HEAD, at most kMaxRedirects in a row (then the request fails).
    // Any other method gets the redirect as its response: a body sent again as a GET, or sent to
    // wherever a server points, is neither what the caller asked nor safe to repeat.
    bool followRedirects = true;
    // Overall time-out: the request fails with TimedOut when it has not ended this long after it
    // was sent, whatever its state (waiting for the resolver, connecting, receiving). A server
    // that trickles its answer a byte at a time keeps the idle time-out from firing: this one ends
    // the exchange all the same. Only a stream without end (live video) sets kNoTimeout.
    Millis deadline = kDefaultDeadline;
    // The most body bytes accepted; past it the request fails with TooLarge. For a stream it
    // counts every piece delivered.
    std::size_t maxResponseBytes = kDefaultMaxResponseBytes;

    static constexpr std::size_t kDefaultMaxResponseBytes = 16 * 1024 * 1024;
    static constexpr Millis kDefaultDeadline{60000};
    static constexpr long kMaxRedirects = 5;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::vector<std::uint8_t> body;
};

// HTTP/1.1 client with a thread of its own. Results are delivered on the loop the caller names;
// any status is a response (a 500 is not an error), errors are transport failures. Host names
// are resolved through the given resolver, never by the client itself. A delivery loop may be
// destroyed before its requests end: what they would deliver is then dropped, and their
// callbacks are let go.
//
// A request whose delivery loop waits on descriptors (Loop::descriptorWatch()) runs on that loop
// itself: its connection is watched there, its time-outs are the loop's timers and its callbacks
// are made there directly, in the turn that read the bytes, never inside the transfer, so a
// callback may cancel, send or destroy the client. Each such loop has one set of connections per
// client, kept until the loop or the client ends. Requests on any other loop run on the client's
// thread and are posted to their loop; there a stream stops reading from the server while more
// than kStreamBacklogBytes wait on its delivery loop, so a fast server cannot outrun a slow owner.
class HttpClient {
public:
    using RequestId = std::uint64_t;
    static constexpr std::size_t kStreamBacklogBytes = 1024 * 1024;
    using Completion = std::function<void(Result<HttpResponse, NetError>)>;
    // A response delivered as it arrives: the head once, then the body pieces in order, then the end
    // (no error for a body received whole).
    struct StreamHandler {
        std::function<void(int status, const HttpHeaders& headers)> onResponse;
        std::function<void(std::vector<std::uint8_t> piece)> onData;
        std::function<void(std::optional<NetError> error)> onComplete;
    };

    // The resolver must outlive the client.
    explicit HttpClient(Resolver& resolver);
    // Requests still running are dropped: no callback starts afterwards, also for a request that
    // had ended and whose callback was waiting on its loop.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    RequestId send(HttpRequest request, Loop& deliverOn, Completion done);
    RequestId stream(HttpRequest request, Loop& deliverOn, StreamHandler handler);
    // Stops the request. Called on its delivery loop, no callback of it runs afterwards; from
    // another thread, one already running may finish.
    void cancel(RequestId id);
    // Runs the request and waits for its end: for callers on a serial queue of their own. Never
    // call it on a loop that must stay responsive. started, when given, learns the request's id
    // before the wait begins, so that another thread may cut the wait short with endWithin().
    [[nodiscard]] Result<HttpResponse, NetError> fetch(HttpRequest request,
                                                       const std::function<void(RequestId)>& started = {});
    // Makes the request fail with TimedOut at the latest `limit` from now, whatever its own
    // time-outs: for an owner that is ending and waits for no network longer than it must. Any
    // thread; nothing for a request that has ended.
    void endWithin(RequestId id, Millis limit);
    // Body bytes of streams read from the network and not yet handed to their owners (none for a
    // stream delivered in place).
    [[nodiscard]] std::size_t undeliveredBytes() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
