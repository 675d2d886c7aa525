#pragma once
// The datagram twin of ProtocolDriver: one frame per datagram, the same head without the length
// field. Owned by its codec and used on the socket's loop; Messages go to the codec's delivery
// loop: handed over where they arrive when that is the socket's own loop (or the codec names
// none), by posted tasks otherwise. Receiving goes on after a failed receive (an ICMP
// port-unreachable on a connected socket): the codec hears onSocketError and the next datagram
// still arrives.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/ByteStreams.h"
#include "core/ProtocolDelegate.h"
#include "core/Request.h"
#include "platform/Loop.h"
#include "platform/NetworkService.h"
#include "platform/UdpSocket.h"

namespace core {

namespace detail {
class LifeWatch;
class SequenceCounter;
struct FrameHead;
}  // namespace detail

// One piece of a frame body laid out by the caller.
using FramePart = std::span<const std::uint8_t>;

// The destination of a datagram sent to a peer other than the connected one.
struct InetAddress {
    std::string hostname;    // dotted IPv4
    std::uint32_t port = 0;  // used as a 16-bit port
};

class UdpProtocolDriver {
public:
    UdpProtocolDriver(platform::Loop& loop, platform::NetworkService& network, ProtocolDelegate* codec);
    ~UdpProtocolDriver();
    UdpProtocolDriver(const UdpProtocolDriver&) = delete;
    UdpProtocolDriver& operator=(const UdpProtocolDriver&) = delete;

    void setProtocol_delegate(ProtocolDelegate* codec);
    [[nodiscard]] ProtocolDelegate* protocol_delegate() const { return m_codec; }

    // Port 0: any. Receiving starts once bound.
    [[nodiscard]] bool bindToPort(std::uint32_t port);
    // Fixes the peer; the codec hears didConnectToHost before this returns. Already connected: true.
    [[nodiscard]] bool connectToHost(const std::string& host, std::uint16_t port);
    void close();
    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] std::optional<std::uint16_t> localPort() const;

    // To the connected peer, or to the address when one is given (also on a connected socket).
    // False without a codec or without a socket.
    bool sendRequest(Request& request, platform::Millis timeout = platform::kNoTimeout, std::int64_t tag = 0);
    bool sendRequest(Request& request, const std::optional<InetAddress>& to,
                     platform::Millis timeout = platform::kNoTimeout, std::int64_t tag = 0);
    // Only before the socket is bound, connected or used; events and default deliveries then come
    // on that loop.
    [[nodiscard]] bool moveToRunLoop(platform::Loop& loop);

    [[nodiscard]] std::uint16_t nextSequenceNumber();
    [[nodiscard]] std::optional<Bytes> pack(Request& request);

    // A frame whose body the caller has laid out as plain parts, one after another, for a codec
    // that would only copy them (no length() or pack() call): one allocation, each part copied
    // once. The sequence number is drawn as for a Request that asks for one.
    [[nodiscard]] Bytes packParts(std::uint16_t command, std::uint32_t uin, bool needSequenceNumber,
                                  std::span<const FramePart> body);
    // Sends such a frame to the connected peer. False without a codec or without a socket.
    bool sendParts(std::uint16_t command, std::uint32_t uin, bool needSequenceNumber,
                   std::span<const FramePart> body);
    // The same from a thread other than the socket's loop, on a connected socket only (false
    // otherwise). The caller keeps it from overlapping every other send, connect and close of this
    // driver (one lock around them all): the sequence number and the socket are shared with them.
    bool sendPartsConnected(std::uint16_t command, std::uint32_t uin, bool needSequenceNumber,
                            std::span<const FramePart> body);

    // A datagram as a Message, or none (the code says why: -3 not a frame, -2 refused by the codec).
    [[nodiscard]] std::optional<Message> unpack(std::span<const std::uint8_t> datagram, int* code = nullptr);
    // The same into a record the caller keeps from datagram to datagram (its blocks keep their
    // storage): 0, or the code above, after which the record holds nothing of use.
    [[nodiscard]] int unpack(std::span<const std::uint8_t> datagram, Message& message);
    // A datagram read where it lies, for a codec that reads the body in place (plain bodies): 0
    // with the view's blocks in the datagram, -3 not a frame, 1 when the codec reads this body only
    // through unpack(), -2 without a codec. A received datagram that reads in place goes to the
    // codec's onReceiveInPlace() with the datagram itself: no record, the blocks never copied.
    [[nodiscard]] int unpackInPlace(std::span<const std::uint8_t> datagram, MessageView& message);
    void pump(Message message);

private:
    void makeSocket();
    void onDatagram(std::span<const std::uint8_t> bytes);
    void pumpInPlace(std::span<const std::uint8_t> received, const MessageView& message);
    // Whether the delivery loop is the socket's own, where a datagram is handed over without a post.
    [[nodiscard]] bool deliversWhereItArrives() const;
    void onError(platform::NetError error);

    platform::Loop* m_loop;
    platform::NetworkService& m_network;
    ProtocolDelegate* m_codec = nullptr;
    platform::Loop* m_delivery = nullptr;
    std::unique_ptr<platform::UdpSocket> m_socket;
    std::unique_ptr<detail::SequenceCounter> m_sequence;
    std::unique_ptr<detail::FrameHead> m_head;
    // The codec deliveries are still meant for: cleared when the codec is let go of and when the
    // driver goes. Read on the delivery loop, which may be another thread than the driver's.
    std::shared_ptr<std::atomic<ProtocolDelegate*>> m_deliveringTo;
    // The innermost watch of a call out to the codec that is under way; see detail::LifeWatch.
    detail::LifeWatch* m_watches = nullptr;
};

}  // namespace core
