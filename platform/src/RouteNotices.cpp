#include "RouteNotices.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace platform::detail {

namespace {

// A notice longer than this (a link with many attributes can pass a page) is not read whole, and
// counts as a change all the same.
constexpr std::size_t kNoticeBufferBytes = 32 * 1024;
// Datagrams read in one turn of the loop; a busy kernel's further notices wait for the next turn.
constexpr int kDatagramsPerTurn = 256;

bool isChangeNotice(std::uint16_t type) {
    switch (type) {
        case RTM_NEWLINK:
        case RTM_DELLINK:
        case RTM_NEWADDR:
        case RTM_DELADDR:
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool announcesChange(std::span<const std::uint8_t> datagram) {
    // The macros read each header in place, which must be aligned for it; our own receive buffer
    // is, a span into anything else is copied first.
    std::vector<std::uint8_t> aligned;
    const std::uint8_t* data = datagram.data();
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(nlmsghdr) != 0) {
        aligned.assign(datagram.begin(), datagram.end());
        data = aligned.data();
    }
    // The macros count in int; no datagram comes near its limit, and one that did would only be
    // read in part.
    int left = static_cast<int>(std::min<std::size_t>(datagram.size(), std::numeric_limits<int>::max()));
    for (const auto* header = reinterpret_cast<const nlmsghdr*>(data); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
        if (isChangeNotice(header->nlmsg_type)) {
            return true;
        }
    }
    return false;
}

std::optional<NoticeSocket> NoticeSocket::openRoute(std::string* why) {
    const int descriptor = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (descriptor < 0) {
        if (why != nullptr) {
            *why = std::string("socket: ") + std::strerror(errno);
        }
        return std::nullopt;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        if (why != nullptr) {
            *why = std::string("bind: ") + std::strerror(errno);
        }
        ::close(descriptor);
        return std::nullopt;
    }
    return NoticeSocket(descriptor, true);
}

NoticeSocket::NoticeSocket(int descriptor, bool fromKernelOnly)
    : m_descriptor(descriptor), m_fromKernelOnly(fromKernelOnly), m_buffer(kNoticeBufferBytes) {
    const int flags = ::fcntl(m_descriptor, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
        (void)::fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK);
    }
}

NoticeSocket::~NoticeSocket() {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

NoticeSocket::NoticeSocket(NoticeSocket&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_fromKernelOnly(other.m_fromKernelOnly),
      m_buffer(std::move(other.m_buffer)) {}

NoticeSocket& NoticeSocket::operator=(NoticeSocket&& other) noexcept {
    if (this != &other) {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_fromKernelOnly = other.m_fromKernelOnly;
        m_buffer = std::move(other.m_buffer);
    }
    return *this;
}

NoticeSocket::Drained NoticeSocket::drain() {
    bool announced = false;
    for (int turn = 0; turn < kDatagramsPerTurn; ++turn) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC: the length answered is the datagram's own, also when the buffer held less.
        const ssize_t length =
            ::recvfrom(m_descriptor, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            }
            if (errno == ENOBUFS) {
                // The socket's queue overran; reading the error cleared it.
                announced = true;
                continue;
            }
            return Drained::Failed;
        }
        if (length == 0) {
            // The kernel never sends an empty datagram: the socket was shut, and would answer
            // this at every turn.
            return Drained::Failed;
        }
        if (m_fromKernelOnly &&
            (fromLength < sizeof from || from.nl_family != AF_NETLINK || from.nl_pid != 0)) {
            continue;
        }
        const auto received = static_cast<std::size_t>(length);
        if (received > m_buffer.size() || announcesChange(std::span(m_buffer.data(), received))) {
            announced = true;
        }
    }
    return announced ? Drained::Announced : Drained::Nothing;
}

}  // namespace platform::detail
