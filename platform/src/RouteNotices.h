#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::detail {

// Whether a datagram from the kernel's route socket announces that a link, an address or a route
// came, changed or went. The messages are walked within the datagram's own bounds: a header whose
// length runs past what was received ends the walk, and counts for nothing.
[[nodiscard]] bool announcesChange(std::span<const std::uint8_t> datagram);

// A datagram socket that route notices arrive on, read without blocking. Owns the descriptor.
class NoticeSocket {
public:
    // The kernel's route socket, subscribed to changes of links, IPv4 addresses and IPv4 routes
    // (what the network status is read from); none where the system refuses one (a sandbox), with
    // the reason in `why`.
    [[nodiscard]] static std::optional<NoticeSocket> openRoute(std::string* why = nullptr);

    // Takes over a datagram socket and makes it non-blocking. From the kernel only: datagrams that
    // another process sent are dropped unread (a route socket has a sender's address; a test's
    // socket pair has none and takes every datagram).
    NoticeSocket(int descriptor, bool fromKernelOnly);
    ~NoticeSocket();
    NoticeSocket(NoticeSocket&& other) noexcept;
    NoticeSocket& operator=(NoticeSocket&& other) noexcept;
    NoticeSocket(const NoticeSocket&) = delete;
    NoticeSocket& operator=(const NoticeSocket&) = delete;

    [[nodiscard]] int descriptor() const { return m_descriptor; }

    enum class Drained {
        Nothing,
        // A datagram announced a change, or the kernel dropped notices it could not queue for us
        // (any of them may have been one), or one was too long to read whole.
        Announced,
        // The socket can bring nothing more (shut, or an error that reading does not clear).
        Failed,
    };
    // Reads what is pending, up to a bound per call so that a flood cannot hold its loop; the rest
    // stays readable for the next call.
    [[nodiscard]] Drained drain();

private:
    int m_descriptor = -1;
    bool m_fromKernelOnly = true;
    // Large enough for any notice the kernel sends in one datagram; a longer one still counts.
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace platform::detail
