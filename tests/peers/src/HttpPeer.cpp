/*
 * Answers HTTP requests on a loopback port with replies that a handler makes, and counts the
 * requests it has read. One thread accepts a connection, reads the request, calls the handler,
 * records the request and writes the reply before it takes the next connection. Other threads
 * share m_mutex, m_changed and the counters with it, to wait for requests or to let gated pieces
 * go. Quitting reaches the thread in two ways: through the condition variable in its gated and
 * timed waits, and through the waker pipe in its polls.
 */
#include "peers/HttpPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "Sockets.h"

namespace peers {

namespace {

// The longest request body the peer reads.
constexpr std::size_t kBodyLimit = std::size_t{64} << 20;

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter because std::tolower is undefined for a negative char, which a
               // byte above 127 is wherever char is signed.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The first line with a matching name wins, and spaces before its value are stripped. A value of
// nothing but spaces comes back as an empty string, while a missing header gives nullopt.
std::optional<std::string> HttpRequestRecord::header(const std::string& name) const {
    for (const auto& line : headerLines) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && equalsIgnoreCase(line.substr(0, colon), name)) {
            auto value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
    }
    return std::nullopt;
}

// Takes the head without its closing blank line. For "GET /a HTTP/1.1" followed by a Host line,
// the spaces at 3 and 6 give the target /a, and the loop starts from the line break at 15. A
// request line with fewer than two spaces yields an empty target.
HttpRequestRecord parseRequestHead(const std::string& head) {
    HttpRequestRecord request;
    std::size_t at = head.find("\r\n");
    const std::string requestLine = head.substr(0, at);
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.rfind(' ');
    request.method = requestLine.substr(0, sp1);
    request.target =
        sp1 == std::string::npos || sp2 <= sp1 ? std::string() : requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    while (at != std::string::npos && at < head.size()) {
        const std::size_t next = head.find("\r\n", at + 2);
        request.headerLines.push_back(
            head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
        at = next;
    }
    return request;
}

HttpPeer::HttpPeer(Handler handler, std::uint16_t port, HttpRecords records)
    : m_handler(std::move(handler)), m_records(records), m_port(port) {
    m_listen = detail::openLoopback(SOCK_STREAM, m_port);
    // Started last, since the thread uses m_listen at once.
    m_thread = std::thread([this] { run(); });
}

HttpPeer::~HttpPeer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_changed.notify_all();
    }
    m_wake.wake();
    // The thread uses m_held and m_listen without a lock, so their descriptors are closed only
    // after it has ended.
    m_thread.join();
    for (int fd : m_held) {
        ::close(fd);
    }
    ::close(m_listen);
}

std::string HttpPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void HttpPeer::run() {
    detail::serveUntilQuit(m_wake, m_listen, m_mutex, m_quit, [this] {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            serve(fd);
        }
    });
}

bool HttpPeer::readRequest(int fd, HttpRequestRecord& request) {
    std::string data;
    std::size_t headEnd = std::string::npos;
    std::size_t bodyLength = 0;
    for (;;) {
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                request = parseRequestHead(data.substr(0, headEnd));
                if (auto length = request.header("Content-Length")) {
                    const char* end = length->data() + length->size();
                    const auto [stop, error] = std::from_chars(length->data(), end, bodyLength);
                    // A length that does not read, or one past what a test would send, ends the
                    // connection unanswered rather than the server.
                    if (error != std::errc() || stop != end || bodyLength > kBodyLimit) {
                        return false;
                    }
                }
            }
        }
        // The 4 is the length of the blank line's marker. With headEnd at 100 and a body of 5
        // bytes, 109 bytes must have arrived; without a Content-Length the body is empty.
        // kBodyLimit keeps the sum from overflowing.
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + bodyLength) {
            request.body.assign(data.begin() + static_cast<std::ptrdiff_t>(headEnd + 4),
                                data.begin() + static_cast<std::ptrdiff_t>(headEnd + 4 + bodyLength));
            return true;
        }
        pollfd fds[2] = {{m_wake.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
        ::poll(fds, 2, -1);
        {
            std::lock_guard lock(m_mutex);
            if (m_quit) {
                return false;
            }
        }
        if (fds[0].revents != 0) {
            m_wake.drain();
        }
        if (fds[1].revents != 0) {
            char buf[65536];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                return false;
            }
            data.append(buf, static_cast<std::size_t>(n));
        }
    }
}

// Releases are counted, so one made before the thread gets here is not lost, and each lets a
// single piece through. Quitting wins over an unused release.
bool HttpPeer::waitForRelease() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_released > 0 || m_quit; });
    if (m_quit) {
        return false;
    }
    --m_released;
    return true;
}

// Other events notify m_changed too, and the predicate then sends the thread back to wait out the
// gap. False means that the peer is quitting.
bool HttpPeer::pause(std::chrono::milliseconds gap) {
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, gap, [&] { return m_quit; });
}

void HttpPeer::serve(int fd) {
    HttpRequestRecord request;
    if (!readRequest(fd, request)) {
        ::close(fd);
        return;
    }
    const HttpReply reply = m_handler(request);
    {
        // Recorded before any of the reply goes out, so a client that has its answer finds its
        // request counted. m_served goes up even when records are not kept, which lets
        // waitForRequests work either way.
        std::lock_guard lock(m_mutex);
        if (m_records == HttpRecords::Kept) {
            m_requests.push_back(request);
        }
        ++m_served;
        m_changed.notify_all();
    }
    // The socket stays open until the destructor, so the client sees neither an answer nor an end
    // of stream.
    if (reply.hang) {
        m_held.push_back(fd);
        return;
    }
    if (reply.closeUnanswered) {
        ::close(fd);
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    std::size_t total = 0;
    for (const auto& piece : reply.pieces) {
        total += piece.size();
    }
    head += reply.chunked ? "Transfer-Encoding: chunked\r\n"
                          : "Content-Length: " + std::to_string(total) + "\r\n";
    head += "Connection: close\r\n\r\n";
    bool ok = detail::writeAll(fd, head);
    for (std::size_t i = 0; ok && i < reply.pieces.size(); ++i) {
        // The first piece needs no release, so a reply of three pieces needs two.
        if (reply.gated && i > 0 && !waitForRelease()) {
            ok = false;
            break;
        }
        const auto& piece = reply.pieces[i];
        // The pause comes before each byte: a 5-byte piece with a gap of 10 ms takes at least 50
        // ms. Chunked replies ignore the gap.
        if (reply.byteGap.count() > 0 && !reply.chunked) {
            for (std::size_t at = 0; ok && at < piece.size(); ++at) {
                ok = pause(reply.byteGap) && detail::writeAll(fd, &piece[at], 1);
            }
        } else if (reply.chunked) {
            // Chunk sizes are hexadecimal, so a 26-byte piece is announced as 1a.
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            ok = detail::writeAll(fd, size) && detail::writeAll(fd, piece.data(), piece.size()) &&
                 detail::writeAll(fd, "\r\n");
        } else {
            ok = detail::writeAll(fd, piece.data(), piece.size());
        }
    }
    if (ok && reply.chunked) {
        detail::writeAll(fd, "0\r\n\r\n");
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

std::vector<HttpRequestRecord> HttpPeer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool HttpPeer::waitForRequests(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_served >= n; });
}

void HttpPeer::releasePiece() {
    std::lock_guard lock(m_mutex);
    ++m_released;
    m_changed.notify_all();
}

}  // namespace peers
