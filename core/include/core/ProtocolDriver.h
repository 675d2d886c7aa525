#pragma once
// Carries one framed protocol over one TCP connection: Requests become frames on the socket, the
// received byte stream is cut back into frames, and each accepted frame reaches the codec as a
// Message, by a task posted to the codec's delivery loop.
//
// Owned by its codec and used on one loop (the socket's): every call is made there and every
// event arrives there. A codec may destroy the driver inside any of its callbacks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/ByteStreams.h"
#include "core/FrameUnpack.h"
#include "core/ProtocolDelegate.h"
#include "core/Request.h"
#include "platform/Loop.h"
#include "platform/NetworkService.h"
#include "platform/TcpSocket.h"

namespace core {

namespace detail {
class MessageBatch;
class SequenceCounter;
struct FrameHead;
}  // namespace detail

// Counts the bytes of every frame written (whole) and every frame accepted (without its length
// field). Filled by whoever keeps the traffic counters; empty: nothing is counted.
using TrafficHook = std::function<void(std::size_t bytes)>;

class ProtocolDriver {
public:
    static constexpr std::size_t kReceiveBufferSize = 102400;
    // The longest frame the driver takes. The largest block either protocol puts in a frame is a
    // payload enciphered in the 10240 bytes its writers build it in (a 403's ciphered block is no
    // larger, a directory payload far smaller); the heads, a signature in the reserved block and
    // the plain extra bytes add a few kilobytes at most. A head that announces more than three
    // times that is no frame, and waiting for its bytes would swallow every frame behind it.
    static constexpr std::size_t kMaxFrameLength = 32768;
    // extract(): a head with the start byte that announces more than kMaxFrameLength. The stream
    // is broken: the receive buffer is emptied, and receive() ends the connection as a failure.
    static constexpr int kStreamBroken = -4;

    // Start byte and version are read from the codec here only.
    ProtocolDriver(platform::Loop& loop, platform::NetworkService& network, ProtocolDelegate* codec);
    ~ProtocolDriver();
    ProtocolDriver(const ProtocolDriver&) = delete;
    ProtocolDriver& operator=(const ProtocolDriver&) = delete;

    // Re-reads the delivery loop of the new codec.
    void setProtocol_delegate(ProtocolDelegate* codec);
    [[nodiscard]] ProtocolDelegate* protocol_delegate() const { return m_codec; }
    void setTrafficHook(TrafficHook hook) { m_traffic = std::move(hook); }

    // True when the attempt started; the outcome arrives as didConnectToHost or
    // onSocketDidDisconnect.
    [[nodiscard]] bool connectToHost(const std::string& host, std::uint16_t port,
                                     platform::Millis timeout = platform::kNoTimeout);
    // Empties the receive buffer and drops the socket. The codec hears onSocketDidDisconnect
    // before this returns when a connection had been started.
    void close();
    [[nodiscard]] bool isConnected() const;
    // Connected, or still connecting.
    [[nodiscard]] bool isStarted() const;
    // Blocks until every frame sent so far has gone out, at most the limit (before a close that
    // must not cut the last request off); false when some did not go.
    [[nodiscard]] bool waitForWrites(platform::Millis limit);

    // No codec: false. Not connected: onSocketError(1) and false. A frame over 65535 bytes is
    // refused with false. Otherwise the frame is queued on the socket and the answer is true.
    bool sendRequest(Request& request, platform::Millis timeout = platform::kNoTimeout, std::int64_t tag = 0);
    [[nodiscard]] bool moveToRunLoop(platform::Loop& loop);

    [[nodiscard]] std::uint16_t nextSequenceNumber();
    [[nodiscard]] std::optional<Bytes> pack(Request& request);

    // The receive path without a socket: appends bytes read, delivers every whole frame (all of
    // them by one posted task), compacts.
    void receive(std::span<const std::uint8_t> bytes);
    // Moves the unread bytes to the front and appends; extract() then takes the frames out.
    void append(std::span<const std::uint8_t> bytes);
    // Takes the next frame (start byte to end byte) out of the receive buffer: 0 with a frame, -2
    // when more bytes are needed, -3 after a framing error (call again), kStreamBroken (the buffer
    // is empty then). The frame is a view into the buffer, valid until the next append, receive or
    // close.
    int extract(std::span<const std::uint8_t>& frame) {
        // The usual case inline, since it comes once per frame: a whole, well-formed frame at the
        // read position. Everything else (short, garbage, resynchronisation) goes the long way.
        const auto unread = m_buffer.unread();
        if (unread.size() > 4) {
            const std::size_t length = static_cast<std::size_t>(unread[0]) << 8 | unread[1];
            if (length >= 3 && length <= unread.size() && length <= kMaxFrameLength &&
                unread[2] == m_startByte && unread[length - 1] == kFrameEndByte) {
                frame = unread.subspan(2, length - 2);
                (void)m_buffer.skip(static_cast<std::int64_t>(length));
                return 0;
            }
        }
        return extractSlow(frame);
    }
    // A frame as a Message, or none (the code says why: -3 not a frame, -2 refused by the codec).
    [[nodiscard]] std::optional<Message> unpack(std::span<const std::uint8_t> frame, int* code = nullptr);
    // The same into a record the caller keeps from frame to frame (its blocks keep their storage):
    // 0, or the code above, after which the record holds nothing of use.
    [[nodiscard]] int unpack(std::span<const std::uint8_t> frame, Message& message) {
        return unpackInto(frame, message);
    }
    // Delivers to the codec's onReceive on the delivery loop, later. (receive() hands over the
    // frames of one read together: one posted task, one record refilled for each.)
    void pump(Message message);

    [[nodiscard]] const ByteStream& receiveBuffer() const { return m_buffer; }

private:
    int extractSlow(std::span<const std::uint8_t>& frame);
    void makeSocket();
    void onConnected(const platform::Endpoint& remote);
    void onRead(std::vector<std::uint8_t> bytes);
    void onDisconnected(std::optional<platform::NetError> error);
    // The stream cannot be cut into frames any more: the connection ends as one that failed.
    void breakStream();
    [[nodiscard]] platform::Loop& deliveryLoop() const;
    // Both unpack()s and receive() in one body, inline in each: it comes once per frame.
    int unpackInto(std::span<const std::uint8_t> frame, Message& message) {
        if (m_codec == nullptr) {
            logDroppedFrame(-2);
            return -2;
        }
        detail::LifeWatch watch(m_watches);
        const int result = detail::unpackFrame(*m_codec, frame, m_startByte, message, &watch);
        if (result != 0) {
            logDroppedFrame(result);
        } else if (!watch.gone() && m_traffic) {
            m_traffic(frame.size());
        }
        return result;
    }
    // Through the application's log writer (off unless switched on); touches nothing of the driver.
    static void logDroppedFrame(int code);
    void pumpTo(ProtocolDelegate* codec, Message message);
    void pumpBatch(ProtocolDelegate* codec, detail::MessageBatch batch);

    platform::Loop* m_loop;
    platform::NetworkService& m_network;
    ProtocolDelegate* m_codec = nullptr;
    platform::Loop* m_delivery = nullptr;
    std::unique_ptr<platform::TcpSocket> m_socket;
    std::unique_ptr<detail::SequenceCounter> m_sequence;
    std::unique_ptr<detail::FrameHead> m_head;
    std::uint8_t m_startByte = kDefaultProtocolHeader;  // m_head's, for the inline extract() and unpack
    ByteStream m_buffer{kReceiveBufferSize};
    std::string m_host;
    std::uint16_t m_port = 0;
    TrafficHook m_traffic;
    // What receive() unpacks the second and later frames of a read into; its blocks keep their
    // storage from read to read.
    Message m_received;
    // Shared with posted deliveries: tells them the driver is gone.
    // The codec deliveries are still meant for: cleared when the codec is let go of and when the
    // driver goes. Read on the delivery loop, which may be another thread than the driver's.
    std::shared_ptr<std::atomic<ProtocolDelegate*>> m_deliveringTo;
    // The innermost watch of a call out to the codec that is under way; see detail::LifeWatch.
    detail::LifeWatch* m_watches = nullptr;
};

}  // namespace core
