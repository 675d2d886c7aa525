#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Loop.h"
#include "platform/Net.h"
#include "platform/NetworkService.h"

namespace platform {

struct TcpSocketOptions {
    // The longest exact read accepted. A longer one (a length taken from a damaged or hostile
    // frame) ends the connection with TooLarge instead of buffering without bound.
    std::size_t maxReadBytes = 1024 * 1024;
    // Bytes written and not yet sent, past which write() answers false.
    std::size_t maxWriteQueueBytes = 4 * 1024 * 1024;
    // Sends each write at once instead of holding small ones back to merge them (TCP_NODELAY):
    // every frame of this client is a small request waiting for its answer.
    bool noDelay = true;
    // Probes an idle connection so that a peer that vanished is noticed (SO_KEEPALIVE).
    bool keepAlive = false;
};

// An asynchronous TCP connection owned by a loop: every call is made on that loop and every event
// arrives there. Reads are queued and served in order; each delivers either whatever bytes are
// buffered (read) or exactly the asked length (readExactly), with the caller's tag. Writes are
// queued and sent whole, in order. After close() or destruction no event arrives.
class TcpSocket {
public:
    using Tag = std::int64_t;
    using Options = TcpSocketOptions;
    struct Handler {
        // The connection stands; the endpoint is the numeric address actually connected.
        std::function<void(const Endpoint& remote)> onConnected;
        std::function<void(std::vector<std::uint8_t> bytes, Tag tag)> onRead;
        // The connection ended: with the kind of failure, or none after the owner's own close().
        std::function<void(std::optional<NetError> error)> onDisconnected;
    };

    TcpSocket(Loop& owner, NetworkService& network, Handler handler, Options options = {});
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Starts connecting (name resolution included) and answers whether it started: false while a
    // connection is already started, for an empty host or port 0. The outcome arrives as
    // onConnected or onDisconnected; the time-out covers resolution and connection.
    [[nodiscard]] bool connect(const std::string& host, std::uint16_t port, Millis timeout = kNoTimeout);
    // Queues bytes for sending; writes made while connecting go out once connected. Answers false
    // when no connection is started or when the bytes would take the queue past
    // maxWriteQueueBytes. A write not finished within its time-out ends the connection.
    [[nodiscard]] bool write(std::vector<std::uint8_t> bytes, Millis timeout = kNoTimeout);
    // Queues a read of whatever bytes are there (at least one).
    void read(Millis timeout = kNoTimeout, Tag tag = 0);
    // Queues a read of exactly length bytes (at least one). Past maxReadBytes the connection ends
    // with TooLarge, before this returns.
    void readExactly(std::size_t length, Millis timeout = kNoTimeout, Tag tag = 0);
    // Ends the connection. When one was started, onDisconnected (no error) is called before close()
    // returns; queued reads and writes are dropped.
    void close();

    // Hands the socket to another loop, which then makes every call and receives every event.
    // Only while no connection is started; answers whether it moved.
    [[nodiscard]] bool moveTo(Loop& owner);

    [[nodiscard]] bool isConnected() const;
    // Blocks the owner loop until every byte written so far has gone out, at most the limit: for an
    // owner about to close that wants its last words sent. False when some did not go in time or
    // cannot go (no connection).
    [[nodiscard]] bool waitForWrites(Millis limit);
    // True from connect() until the connection ends.
    [[nodiscard]] bool isStarted() const;

    // Bytes sent to and received from the network since the socket was made, over every
    // connection. Read on the owner loop.
    [[nodiscard]] std::uint64_t bytesSent() const;
    [[nodiscard]] std::uint64_t bytesReceived() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace platform
