#pragma once
// What a frame driver (TCP or UDP) needs of the codec of the frame body, and the connection
// events it reports. Optional members have do-nothing defaults.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/ByteStreams.h"
#include "core/Request.h"
#include "platform/Loop.h"
#include "platform/Net.h"

namespace core {

inline constexpr std::uint8_t kDefaultProtocolHeader = 0x04;
inline constexpr std::uint32_t kDefaultProtocolVersion = 8006;
inline constexpr std::uint8_t kFrameEndByte = 0x03;

class ConnectionDelegate {
public:
    virtual ~ConnectionDelegate() = default;
    virtual void didConnectToHost(const std::string& /*host*/, std::uint16_t /*port*/) {}
    virtual void willDisconnectWithError(platform::NetError /*error*/) {}
    virtual void onSocketDidDisconnect() {}
    // Code 1: a send was tried while not connected. On UDP, the socket's error kind.
    virtual void onSocketError(std::int32_t /*code*/) {}
};

class ProtocolDelegate : public ConnectionDelegate {
public:
    // Called once per frame before the head is written; may change the request (the proxy
    // enciphers the payload here) and answers the number of bytes pack() will write.
    virtual std::uint32_t length(Request& request) = 0;
    virtual void pack(const Request& request, OutputStream& out) = 0;
    // Reads the body into the message; what it leaves unread becomes the message's extra.
    virtual bool unpack(InputStream& in, Message& message) = 0;
    // Every accepted frame, in arrival order, on the delivery loop.
    virtual void onReceive(Message& message) = 0;

    // A body that needs no deciphering may be read where it lies in its datagram: the codec sets
    // the view's sub-command and blocks and answers true. False sends the frame through unpack().
    // Only the datagram driver asks.
    virtual bool unpackInPlace(std::span<const std::uint8_t> /*body*/, MessageView& /*message*/) {
        return false;
    }
    // A frame read in place, on the delivery loop in arrival order with the others; the view holds
    // while the call lasts.
    virtual void onReceiveInPlace(const MessageView& message) {
        Message copy = message.toMessage();
        onReceive(copy);
    }

    // None: the driver's own loop.
    virtual platform::Loop* get_dispatch_queue() { return nullptr; }
    virtual std::optional<std::uint8_t> getProtocolHeader() { return std::nullopt; }
    virtual std::optional<std::uint32_t> getProtocolVersion() { return std::nullopt; }
};

}  // namespace core
