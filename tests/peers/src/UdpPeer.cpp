/*
 * Keeps a loopback UDP socket that records the datagrams it gets and, if asked, echoes them to
 * their sender. A thread does the receiving and appends to a list under m_mutex; tests wait on its
 * length, copy it, or send from the same socket.
 */
#include "peers/UdpPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "Sockets.h"

namespace peers {

namespace {
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}
}  // namespace

UdpPeer::UdpPeer(bool echo) : m_echo(echo) {
    m_fd = detail::openLoopback(SOCK_DGRAM, m_port);
    m_thread = std::thread([this] { run(); });
}

UdpPeer::~UdpPeer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.wake();
    // The thread uses m_fd, so it must have ended before the close.
    m_thread.join();
    ::close(m_fd);
}

void UdpPeer::run() {
    detail::serveUntilQuit(m_wake, m_fd, m_mutex, m_quit, [this] {
        // Larger than a UDP payload can be, so no datagram is cut.
        std::uint8_t buf[65536];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // Doesn't block if the datagram is gone after all, so the thread can still notice m_quit.
        const ssize_t n =
            ::recvfrom(m_fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            return;
        }
        // Echoed before it is recorded: once waitForDatagrams returns, the echo has been sent.
        if (m_echo) {
            ::sendto(m_fd, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
        std::lock_guard lock(m_mutex);
        m_datagrams.push_back({std::vector<std::uint8_t>(buf, buf + n), ntohs(from.sin_port)});
        m_changed.notify_all();
    });
}

bool UdpPeer::waitForDatagrams(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_datagrams.size() >= n; });
}

std::vector<UdpPeer::Datagram> UdpPeer::datagrams() const {
    std::lock_guard lock(m_mutex);
    return m_datagrams;
}

// Sends from m_fd, so the receiver sees this peer's port as the source and can answer it.
bool UdpPeer::sendTo(std::uint16_t port, std::span<const std::uint8_t> bytes) {
    const sockaddr_in to = loopback(port);
    return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
}

// Binds to port 0 to learn a free port, then lets it go. Nothing reserves it afterwards.
std::uint16_t unusedPort(int type) {
    std::uint16_t port = 0;
    const int fd = detail::openLoopback(type, port);
    ::close(fd);
    return port;
}

}  // namespace peers
