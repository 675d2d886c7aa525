#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peers/Records.h"
#include "peers/Wait.h"
#include "peers/Waker.h"

namespace peers {

// One request as it arrived: the header lines exactly as sent (order and case kept).
struct HttpRequestRecord {
    std::string method;
    std::string target;
    std::vector<std::string> headerLines;
    std::vector<std::uint8_t> body;
    [[nodiscard]] std::optional<std::string> header(const std::string& name) const;
};

// The request line and header lines of a request head (up to, not including, its empty line).
[[nodiscard]] HttpRequestRecord parseRequestHead(const std::string& head);

struct HttpReply {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    // Body pieces. Chunked: each piece is one chunk of the chunked encoding, flushed on its own.
    // Otherwise the pieces are sent as one body with a Content-Length.
    std::vector<std::vector<std::uint8_t>> pieces;
    bool chunked = false;
    // Each piece after the first waits for releasePiece().
    bool gated = false;
    // Reads the request and never answers (until the server is destroyed).
    bool hang = false;
    // Reads the request and closes the connection without an answer.
    bool closeUnanswered = false;
    // Not chunked: the body goes out one byte at a time, each this long after the one before (a
    // server that trickles its answer), until it ends, the client goes or the server stops. While
    // it trickles no other request is served.
    std::chrono::milliseconds byteGap{0};
};

// Whether a server keeps each request for requests(), or only counts them (its handler has seen
// every request).
using HttpRecords = Records;

// A small HTTP/1.1 server on 127.0.0.1: one request per connection, answered by the handler on
// the server's thread, then the connection is closed.
class HttpPeer {
public:
    using Handler = std::function<HttpReply(const HttpRequestRecord&)>;
    // port 0 lets the system choose.
    explicit HttpPeer(Handler handler, std::uint16_t port = 0, HttpRecords records = HttpRecords::Kept);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    [[nodiscard]] std::string url(const std::string& path) const;
    // Counts every request served, kept or not.
    [[nodiscard]] bool waitForRequests(std::size_t n, std::chrono::milliseconds limit = kEventDeadline);
    // Empty when the requests are only counted.
    [[nodiscard]] std::vector<HttpRequestRecord> requests() const;
    void releasePiece();

private:
    void run();
    void serve(int fd);
    bool readRequest(int fd, HttpRequestRecord& request);
    bool waitForRelease();
    // Waits that long; false when the server stops meanwhile.
    bool pause(std::chrono::milliseconds gap);

    Handler m_handler;
    const HttpRecords m_records;
    int m_listen = -1;
    Waker m_wake;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HttpRequestRecord> m_requests;  // guarded by m_mutex
    std::size_t m_served = 0;                   // guarded by m_mutex
    std::size_t m_released = 0;                 // guarded by m_mutex
    bool m_quit = false;                        // guarded by m_mutex
    std::vector<int> m_held;                    // connections left hanging; server thread only
    std::thread m_thread;
};

}  // namespace peers
