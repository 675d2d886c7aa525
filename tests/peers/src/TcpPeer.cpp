#include "peers/TcpPeer.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Sockets.h"

namespace peers {

TcpPeer::TcpPeer() : TcpPeer(Options{}) {}

TcpPeer::TcpPeer(Options options, Responder responder)
    : TcpPeer([&] {
          options.responder = std::move(responder);
          return options;
      }()) {}

TcpPeer::TcpPeer(Options options) : m_options(options), m_paused(options.startPaused) {
    m_port = options.port;
    m_listen = detail::openLoopback(SOCK_STREAM, m_port);
    m_thread = std::thread([this] { run(); });
}

TcpPeer::~TcpPeer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.wake();
    m_thread.join();
    if (m_conn >= 0) {
        ::close(m_conn);
    }
    for (const int fd : m_retired) {
        ::close(fd);
    }
    ::close(m_listen);
}

void TcpPeer::run() {
    for (;;) {
        pollfd fds[3] = {{m_wake.fd(), POLLIN, 0}, {m_listen, POLLIN, 0}, {-1, POLLIN, 0}};
        {
            std::lock_guard lock(m_mutex);
            if (m_quit) {
                return;
            }
            // Closed here, once no poll can be watching them: closeConnection() only shuts them.
            for (const int fd : m_retired) {
                ::close(fd);
            }
            m_retired.clear();
            if (m_conn >= 0 && !m_paused && !m_peerClosed) {
                fds[2].fd = m_conn;
            }
        }
        if (m_options.beforeWait) {
            m_options.beforeWait();
        }
        if (::poll(fds, 3, -1) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            m_wake.drain();
        }
        if (fds[1].revents & POLLIN) {
            const int conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn >= 0) {
                const int one = 1;
                ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                if (m_options.receiveBuffer > 0) {
                    ::setsockopt(conn, SOL_SOCKET, SO_RCVBUF, &m_options.receiveBuffer,
                                 sizeof m_options.receiveBuffer);
                }
                std::lock_guard lock(m_mutex);
                if (m_conn >= 0) {
                    ::close(m_conn);
                }
                m_conn = conn;
                m_pending.clear();
                ++m_accepted;
                m_peerClosed = false;
                m_received.clear();
                m_changed.notify_all();
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            std::uint8_t buf[65536];
            const ssize_t n = ::recv(fds[2].fd, buf, sizeof buf, 0);
            std::lock_guard lock(m_mutex);
            if (fds[2].fd != m_conn) {
                continue;
            }
            if (n > 0) {
                m_received.insert(m_received.end(), buf, buf + n);
                if (m_options.responder) {
                    m_pending.insert(m_pending.end(), buf, buf + n);
                }
            } else {
                m_peerClosed = true;
            }
            m_changed.notify_all();
            if (n > 0 && m_options.responder) {
                respond(fds[2].fd);
            }
        }
    }
}

// Runs with m_mutex held: the responder and the send happen before the next poll.
void TcpPeer::respond(int fd) {
    Response response = m_options.responder(m_pending);
    if (!response.bytes.empty()) {
        detail::writeAll(fd, response.bytes.data(), response.bytes.size());
    }
    if (response.reset) {
        const linger abortive{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    if (response.close || response.reset) {
        ::close(fd);
        m_conn = -1;
        m_pending.clear();
    }
}

bool TcpPeer::waitForConnections(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_accepted >= n; });
}

bool TcpPeer::waitForReceived(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_received.size() >= n; });
}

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

bool TcpPeer::send(std::span<const std::uint8_t> bytes, std::size_t chunk) {
    int fd;
    {
        std::lock_guard lock(m_mutex);
        fd = m_conn;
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
    if (m_conn >= 0) {
        // The peer thread may be polling the descriptor: only it closes it. The connection stops
        // being the current one now, so that one accepted before the thread gets round to the
        // close stays open.
        ::shutdown(m_conn, SHUT_RDWR);
        m_retired.push_back(m_conn);
        m_conn = -1;
    }
    m_wake.wake();
}

void TcpPeer::pauseReading() {
    std::lock_guard lock(m_mutex);
    m_paused = true;
    m_wake.wake();
}

void TcpPeer::resumeReading() {
    std::lock_guard lock(m_mutex);
    m_paused = false;
    m_wake.wake();
}

}  // namespace peers
