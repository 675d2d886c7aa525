/*
 * Runs a loopback TCP server on a thread of its own while test threads steer it from outside. One
 * loop polls a wake descriptor, the listener and the open connections; it accepts, reads, hands
 * bytes to the responder and writes the answers. Other threads leave flags and outbox entries
 * under m_mutex and wake the loop, which does the closing itself, and the waitFor calls sleep on
 * m_changed until the loop has got far enough. The newest connection is the current one:
 * received(), send(), closeConnection() and the peer-closed flag concern it alone.
 */
#include "peers/TcpPeer.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Sockets.h"

namespace peers {

namespace {
// The connection whose bytes the responder on this thread is handling (0: none).
thread_local std::size_t t_respondingConnection = 0;
}  // namespace

std::size_t TcpPeer::respondingConnection() {
    return t_respondingConnection;
}

TcpPeer::TcpPeer() : TcpPeer(Options{}) {}

TcpPeer::TcpPeer(Options options, Responder responder)
    : TcpPeer([&] {
          options.responder = std::move(responder);
          return options;
      }()) {}

TcpPeer::TcpPeer(Options options) : m_options(options), m_paused(options.startPaused) {
    m_port = options.port;
    // m_port goes in as the wanted port and comes back as the bound one, so port 0 lets the system
    // choose.
    m_listen = detail::openLoopback(SOCK_STREAM, m_port);
    // Started last, because run() uses m_listen at once.
    m_thread = std::thread([this] { run(); });
}

TcpPeer::~TcpPeer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.wake();
    // The join comes before the closes below, so that the loop can't poll or read a descriptor
    // that is already closed.
    m_thread.join();
    for (auto& [number, conn] : m_conns) {
        ::close(conn.fd);
    }
    ::close(m_listen);
}

// Each turn first carries out what other threads asked for, then runs the callbacks and queued
// writes, and only then waits in poll. The poll set is rebuilt every turn, so a change of m_paused
// or m_conns takes effect after a wake.
void TcpPeer::run() {
    std::vector<pollfd> fds;
    std::vector<std::size_t> numbers;
    for (;;) {
        std::vector<std::size_t> closed;
        fds.assign({{m_wake.fd(), POLLIN, 0}, {m_listen, POLLIN, 0}});
        // Two fillers for the wake descriptor and the listener, so that numbers[i] belongs to
        // fds[i].
        numbers.assign(2, 0);
        {
            std::lock_guard lock(m_mutex);
            if (m_quit) {
                return;
            }
            if (m_closeAsked) {
                m_closeAsked = false;
                auto it = m_conns.find(m_current);
                // A newer connection has another descriptor, since accept4 runs before the old one
                // is closed. The request then lapses here, and the old connection ends through its
                // shutdown, which readFrom sees as end of stream.
                if (it != m_conns.end() && it->second.fd == m_closeFd) {
                    dropConnection(m_current, closed);
                }
            }
            if (m_closeAllAsked) {
                m_closeAllAsked = false;
                // Takes whatever is open by now, including a connection accepted after
                // closeAllConnections was called.
                while (!m_conns.empty()) {
                    dropConnection(m_conns.begin()->first, closed);
                }
            }
            for (const auto& [number, conn] : m_conns) {
                // The socket of a client that has left stays readable for good, so polling it
                // would make the loop spin.
                if (!m_paused && !(number == m_current && m_peerClosed)) {
                    fds.push_back({conn.fd, POLLIN, 0});
                    numbers.push_back(number);
                }
            }
        }
        // Called without m_mutex, so that a callback may use push() or received(), which lock it.
        for (const auto number : closed) {
            if (m_options.onClose) {
                m_options.onClose(number);
            }
        }
        flushOutboxes();
        if (m_options.beforeWait) {
            m_options.beforeWait();
        }
        // After a failure, such as an interrupting signal, revents says nothing useful, so the
        // turn starts over.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            m_wake.drain();
        }
        if (fds[1].revents & POLLIN) {
            accept();
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            // Hang-ups and errors count as well as data: recv then reports them as zero or a
            // negative result.
            if (fds[i].revents != 0) {
                readFrom(numbers[i], fds[i].fd);
            }
        }
    }
}

void TcpPeer::accept() {
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (m_options.receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &m_options.receiveBuffer, sizeof m_options.receiveBuffer);
    }
    std::vector<std::size_t> closed;
    {
        std::lock_guard lock(m_mutex);
        // The previous connection stays open unless its client already left.
        if (m_peerClosed) {
            // Does nothing if that connection is already gone from the map.
            dropConnection(m_current, closed);
        }
        // Numbers start at 1 and are not reused, which leaves 0 free to mean no connection.
        const std::size_t number = m_accepted + 1;
        m_conns[number].fd = fd;
        m_current = number;
        ++m_accepted;
        m_peerClosed = false;
        // Cleared under the same lock that raises m_accepted, so a waiter woken for connection 2
        // can't read bytes of connection 1.
        m_received.clear();
        m_changed.notify_all();
    }
    for (const auto number : closed) {
        if (m_options.onClose) {
            m_options.onClose(number);
        }
    }
}

// With m_mutex held: closes a connection and forgets it.
void TcpPeer::dropConnection(std::size_t number, std::vector<std::size_t>& closed) {
    auto it = m_conns.find(number);
    if (it == m_conns.end()) {
        return;
    }
    ::close(it->second.fd);
    m_conns.erase(it);
    closed.push_back(number);
}

void TcpPeer::readFrom(std::size_t number, int fd) {
    std::uint8_t buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    std::vector<std::size_t> closed;
    Connection* conn = nullptr;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_conns.find(number);
        // The connection may have been dropped since the poll set was built.
        if (it == m_conns.end() || it->second.fd != fd) {
            return;
        }
        conn = &it->second;
        if (n > 0) {
            // Older connections still get answers from the responder, but their bytes don't show
            // up in received().
            if (number == m_current) {
                m_received.insert(m_received.end(), buf, buf + n);
            }
            if (m_options.responder) {
                conn->pending.insert(conn->pending.end(), buf, buf + n);
            }
        } else if (number == m_current) {
            // Kept until the next connection comes, so that the test still sees it.
            m_peerClosed = true;
            closed.push_back(number);
        } else {
            dropConnection(number, closed);
        }
        m_changed.notify_all();
    }
    for (const auto closedNumber : closed) {
        if (m_options.onClose) {
            m_options.onClose(closedNumber);
        }
    }
    if (n > 0 && m_options.responder) {
        respond(number, *conn);
    }
}

// On the peer's thread, without m_mutex: the responder may push to other connections. Only this
// thread erases connections, so conn stays valid.
void TcpPeer::respond(std::size_t number, Connection& conn) {
    t_respondingConnection = number;
    // The responder gets the whole backlog by reference and removes what it has used; the rest
    // stays for the next read.
    Response response = m_options.responder(conn.pending);
    t_respondingConnection = 0;
    if (!response.bytes.empty()) {
        detail::writeAll(conn.fd, response.bytes.data(), response.bytes.size());
    }
    // Lingering switched on with a time of zero makes the close in dropConnection send a reset
    // instead of an orderly end, so it must be set first.
    if (response.reset) {
        const linger abortive{1, 0};
        ::setsockopt(conn.fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    std::vector<std::size_t> closed;
    if (response.close || response.reset) {
        std::lock_guard lock(m_mutex);
        dropConnection(number, closed);
    }
    for (const auto closedNumber : closed) {
        if (m_options.onClose) {
            m_options.onClose(closedNumber);
        }
    }
    // Sends what the responder pushed, after its own response. A connection dropped just above has
    // lost its outbox with it.
    flushOutboxes();
}

// Takes the queued pieces out under the lock and writes them without it, because a write to a
// client that doesn't read can block and would hold up all users of m_mutex.
void TcpPeer::flushOutboxes() {
    std::vector<std::pair<int, std::vector<std::vector<std::uint8_t>>>> writes;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [number, conn] : m_conns) {
            if (!conn.outbox.empty()) {
                writes.emplace_back(conn.fd, std::move(conn.outbox));
                conn.outbox.clear();
            }
        }
    }
    // Only this thread closes descriptors, so they stay valid here.
    for (const auto& [fd, pieces] : writes) {
        for (const auto& piece : pieces) {
            detail::writeAll(fd, piece.data(), piece.size());
        }
    }
}

// True means queued, not sent: the bytes go out on the peer's thread, one write per push.
bool TcpPeer::push(std::size_t connection, std::vector<std::uint8_t> bytes) {
    {
        std::lock_guard lock(m_mutex);
        auto it = m_conns.find(connection);
        if (it == m_conns.end() || (connection == m_current && m_peerClosed)) {
            return false;
        }
        it->second.outbox.push_back(std::move(bytes));
    }
    m_wake.wake();
    return true;
}

// Counts accepted connections since the start, closed ones included.
bool TcpPeer::waitForConnections(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_accepted >= n; });
}

// Counts the current connection's bytes only; a new connection starts again from zero.
bool TcpPeer::waitForReceived(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_received.size() >= n; });
}

// The flag falls back to false when the next connection is accepted.
bool TcpPeer::waitForPeerClose(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_peerClosed; });
}

std::vector<std::uint8_t> TcpPeer::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::size_t TcpPeer::connections() const {
    return m_accepted.load();
}

// Writes on the calling thread, bypassing the outbox. Ten bytes with a chunk of 4 go out as writes
// of 4, 4 and 2; a chunk of 0 means one piece.
bool TcpPeer::send(std::span<const std::uint8_t> bytes, std::size_t chunk) {
    int fd = -1;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_conns.find(m_current);
        if (it != m_conns.end()) {
            fd = it->second.fd;
        }
    }
    if (fd < 0) {
        return false;
    }
    if (chunk == 0) {
        return detail::writeAll(fd, bytes.data(), bytes.size());
    }
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        if (!detail::writeAll(fd, bytes.data() + at, std::min(chunk, bytes.size() - at))) {
            return false;
        }
    }
    return true;
}

void TcpPeer::closeConnection() {
    std::lock_guard lock(m_mutex);
    auto it = m_conns.find(m_current);
    if (it != m_conns.end()) {
        // The peer thread may be polling the descriptor: only it closes it, and only while it is
        // still the current one, so that one accepted before the thread gets round to the close
        // stays open.
        ::shutdown(it->second.fd, SHUT_RDWR);
        m_closeAsked = true;
        // Remembered so that run() can tell whether this connection is still the current one.
        m_closeFd = it->second.fd;
    }
    m_wake.wake();
}

void TcpPeer::closeAllConnections() {
    std::lock_guard lock(m_mutex);
    // As in closeConnection: only the peer's thread closes the descriptors it may be polling.
    for (const auto& [number, conn] : m_conns) {
        ::shutdown(conn.fd, SHUT_RDWR);
    }
    m_closeAllAsked = true;
    m_wake.wake();
}

void TcpPeer::pauseReading() {
    std::lock_guard lock(m_mutex);
    m_paused = true;
    // Without the wake, poll would go on watching the connections it was given before the pause.
    m_wake.wake();
}

void TcpPeer::resumeReading() {
    std::lock_guard lock(m_mutex);
    m_paused = false;
    m_wake.wake();
}

}  // namespace peers
