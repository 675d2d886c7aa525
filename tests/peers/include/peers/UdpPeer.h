#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "peers/Wait.h"
#include "peers/Waker.h"

namespace peers {

// A UDP socket on 127.0.0.1 that records every datagram it receives and, when asked, sends each
// one straight back to its sender.
class UdpPeer {
public:
    struct Datagram {
        std::vector<std::uint8_t> bytes;
        std::uint16_t fromPort = 0;
    };
    explicit UdpPeer(bool echo = false);
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    [[nodiscard]] bool waitForDatagrams(std::size_t n, std::chrono::milliseconds limit = kEventDeadline);
    [[nodiscard]] std::vector<Datagram> datagrams() const;
    bool sendTo(std::uint16_t port, std::span<const std::uint8_t> bytes);

private:
    void run();

    bool m_echo;
    int m_fd = -1;
    Waker m_wake;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Datagram> m_datagrams;  // guarded by m_mutex
    bool m_quit = false;                // guarded by m_mutex
    std::thread m_thread;
};

// A port on 127.0.0.1 that nothing listens on, for refused connections and ICMP port-unreachable
// replies. The system may hand it out again later, so tests use it at once.
[[nodiscard]] std::uint16_t unusedPort(int type);

}  // namespace peers
