#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Loop.h"
#include "platform/Net.h"
#include "platform/NetworkService.h"

namespace platform {

// An IPv4 UDP socket owned by a loop: every call is made on that loop and every event arrives
// there. Addresses are dotted IPv4 texts. Receiving starts once the socket has a local port (bind,
// connect or the first send) and goes on after transient errors: an ICMP port-unreachable reported
// on a connected socket is passed on as onError and the next datagram still arrives. A send is
// written at once, on the owner loop, without waiting: a full send buffer drops the datagram, as the
// network may, and other failures come later as onError. Datagrams are read on the network thread
// and posted to the owner, or, when the owner's thread waits on descriptors itself
// (Loop::descriptorWatch()), read there with no other thread involved: then each readable turn
// takes what is waiting, up to a bound, in one system call, and hands it on in arrival order.
class UdpSocket {
public:
    struct Handler {
        // The bytes lie in the socket's own buffer and last for the call only: a receiver that
        // keeps them copies them.
        std::function<void(std::span<const std::uint8_t> bytes, const Endpoint& from)> onReceive;
        std::function<void(NetError error)> onError;
    };

    UdpSocket(Loop& owner, NetworkService& network, Handler handler);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Port 0 lets the system choose; see localPort().
    [[nodiscard]] Result<void, NetError> bind(std::uint16_t port, const std::string& address = "0.0.0.0");
    // Fixes the peer: send() goes there and only its datagrams are received. Connecting again
    // while connected answers success at once.
    [[nodiscard]] Result<void, NetError> connect(const std::string& address, std::uint16_t port);
    void send(std::vector<std::uint8_t> bytes);
    void sendTo(std::vector<std::uint8_t> bytes, const Endpoint& to);
    // send() to the connected peer from a thread other than the owner's, for a sender that must
    // not wait for the owner to wake. The caller keeps it from overlapping any other call on this
    // socket but receiving (one lock around them all). False, nothing written, when the socket is
    // not connected or closed.
    bool sendConnected(std::span<const std::uint8_t> bytes);
    // No event arrives after close(); the socket cannot be used again.
    void close();

    // Hands the socket to another loop, which then makes every call and receives every event.
    // Only before it is bound, connected or used to send; answers whether it moved.
    [[nodiscard]] bool moveTo(Loop& owner);

    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] std::optional<std::uint16_t> localPort() const;
    // Payload bytes sent and received since the socket was made (datagrams dropped for a slow
    // owner included). Read on the owner loop.
    [[nodiscard]] std::uint64_t bytesSent() const;
    [[nodiscard]] std::uint64_t bytesReceived() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace platform
