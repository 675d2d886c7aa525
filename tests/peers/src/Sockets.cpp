/*
 * Gives the peers their common socket work: opening a loopback socket, writing a whole buffer, and
 * a loop that serves a descriptor until told to quit. The loop sleeps in poll() on that descriptor
 * and on a waker pipe, so another thread stops it by setting the flag under the mutex and then
 * ringing the waker.
 */
#include "Sockets.h"

#include "peers/Waker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace peers::detail {

int openLoopback(int type, std::uint16_t& port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (type == SOCK_STREAM) {
        // A server restarted on its old port must not wait for the old connections' TIME_WAIT; a
        // port first picked by the system is published and bound again the same way.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 16) != 0)) {
        ::close(fd);
        throw std::runtime_error("port " + std::to_string(port) + ": " + std::strerror(errno));
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // When port came in as 0, this is where the caller learns the number the system picked.
    port = ntohs(addr.sin_port);
    return fd;
}

// A send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a closed connection into a false result instead of a SIGPIPE that would end the process.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const std::string& text) {
    return writeAll(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void serveUntilQuit(Waker& waker, int fd, std::mutex& mutex, const bool& quit,
                    const std::function<void()>& onReadable) {
    for (;;) {
        pollfd fds[2] = {{waker.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
        {
            // Checked before each poll: a ring that comes after this check leaves its byte in the
            // pipe, so the poll below returns at once.
            std::lock_guard lock(mutex);
            if (quit) {
                return;
            }
        }
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            waker.drain();
        }
        if (fds[1].revents & POLLIN) {
            onReadable();
        }
    }
}

}  // namespace peers::detail

namespace peers {

// Non-blocking on both ends: drain() stops when the pipe is empty, and wake() cannot hang on a
// full one, which is readable anyway.
Waker::Waker() {
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("pipe");
    }
}

Waker::~Waker() {
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void Waker::wake() {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(m_fds[1], &byte, 1);
}

void Waker::drain() {
    char buf[64];
    while (::read(m_fds[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace peers
