/*
 * Sends and receives framed datagrams over one UDP socket, with a ProtocolDelegate that helps to
 * frame them and takes the messages. What arrives enters at onDatagram(), is read in place if
 * possible and otherwise into a Message of its own, and then goes to the delegate directly or
 * through its queue. A delegate may destroy the driver during a call, so code that needs members
 * afterwards asks a LifeWatch first. Queued deliveries hold no driver pointer and check the shared
 * m_deliveringTo instead.
 */
#include "core/UdpProtocolDriver.h"

#include "FrameCodec.h"
#include "core/LogWriter.h"

#include <cstring>

namespace core {

UdpProtocolDriver::UdpProtocolDriver(platform::Loop& loop, platform::NetworkService& network,
                                     ProtocolDelegate* codec)
    : m_loop(&loop),
      m_network(network),
      m_sequence(std::make_unique<detail::SequenceCounter>()),
      m_head(std::make_unique<detail::FrameHead>()),
      m_deliveringTo(std::make_shared<std::atomic<ProtocolDelegate*>>(nullptr)) {
    // Header and version are taken from the codec once, here; setProtocol_delegate() leaves them
    // as they are.
    if (codec != nullptr) {
        m_head->header = codec->getProtocolHeader().value_or(kDefaultProtocolHeader);
        m_head->version =
            static_cast<std::uint16_t>(codec->getProtocolVersion().value_or(kDefaultProtocolVersion));
    }
    setProtocol_delegate(codec);
    makeSocket();
}

UdpProtocolDriver::~UdpProtocolDriver() {
    // Deliveries still queued compare this with the codec they were made for, and null matches
    // none of them, so they do nothing.
    m_deliveringTo->store(nullptr);
    // Tells calls of this driver that are still on the stack that their members are gone.
    detail::LifeWatch::markAll(m_watches);
    if (m_socket) {
        m_socket->close();
    }
}

// The three members change together: pump() picks its route by m_delivery, and queued deliveries
// see the change through m_deliveringTo. Messages queued for the former codec are then dropped.
void UdpProtocolDriver::setProtocol_delegate(ProtocolDelegate* codec) {
    m_codec = codec;
    m_delivery = codec != nullptr ? codec->get_dispatch_queue() : nullptr;
    m_deliveringTo->store(codec);
}

// The handlers capture this, so the socket must not outlive the driver, which owns it.
void UdpProtocolDriver::makeSocket() {
    m_socket = std::make_unique<platform::UdpSocket>(
        *m_loop, m_network,
        platform::UdpSocket::Handler{
            [this](std::span<const std::uint8_t> bytes, const platform::Endpoint&) { onDatagram(bytes); },
            [this](platform::NetError error) { onError(error); }});
}

bool UdpProtocolDriver::bindToPort(std::uint32_t port) {
    if (!m_socket) {
        return false;
    }
    return m_socket->bind(static_cast<std::uint16_t>(port)).ok();
}

bool UdpProtocolDriver::connectToHost(const std::string& host, std::uint16_t port) {
    if (!m_socket) {
        makeSocket();
    }
    if (m_socket->isConnected()) {
        // An existing connection is kept without comparing its host and port, and the codec is not
        // told again.
        return true;
    }
    if (!m_socket->connect(host, port).ok()) {
        return false;
    }
    // The codec may destroy the driver inside didConnectToHost(); the watch lives on the stack and
    // can still be asked. The answer is then false.
    detail::LifeWatch watch(m_watches);
    if (m_codec != nullptr) {
        m_codec->didConnectToHost(host, port);
    }
    return !watch.gone();
}

// Drops the socket as well. Sends and bindToPort() answer false from then on, until
// connectToHost() makes a new one.
void UdpProtocolDriver::close() {
    if (m_socket) {
        m_socket->close();
        m_socket.reset();
    }
}

bool UdpProtocolDriver::isConnected() const {
    return m_socket && m_socket->isConnected();
}

std::optional<std::uint16_t> UdpProtocolDriver::localPort() const {
    return m_socket ? m_socket->localPort() : std::nullopt;
}

bool UdpProtocolDriver::moveToRunLoop(platform::Loop& loop) {
    // A refused move leaves m_loop alone, because deliversWhereItArrives() relies on it naming the
    // loop the socket runs on.
    if (m_socket && !m_socket->moveTo(loop)) {
        return false;
    }
    m_loop = &loop;
    return true;
}

std::uint16_t UdpProtocolDriver::nextSequenceNumber() {
    return m_sequence->next();
}

std::optional<Bytes> UdpProtocolDriver::pack(Request& request) {
    if (m_codec == nullptr) {
        return std::nullopt;
    }
    return detail::buildFrame(*m_codec, request, *m_head, *m_sequence, false);
}

Bytes UdpProtocolDriver::packParts(std::uint16_t command, std::uint32_t uin, bool needSequenceNumber,
                                   std::span<const FramePart> body) {
    // Written here rather than by a helper: the parts arrive in registers, and handing them on
    // through the stack stalls the loads that follow.
    std::size_t total = 12;
    for (const auto part : body) {
        total += part.size();
    }
    // The counter advances only for frames that ask for a number; the others carry 0.
    const std::uint16_t seq = needSequenceNumber ? m_sequence->next() : 0;
    const auto head = detail::headBytes(total, *m_head, command, seq, uin);
    Bytes datagram(total);
    std::uint8_t* at = datagram.data();
    std::memcpy(at, head.data() + 2, head.size() - 2);  // no length field in a datagram
    at += head.size() - 2;
    for (const auto part : body) {
        // The short parts (a sub-command, a length) by hand: a library call each would cost more
        // than the copy.
        if (part.size() <= 8) {
            for (const std::uint8_t byte : part) {
                *at++ = byte;
            }
        } else {
            std::memcpy(at, part.data(), part.size());
            at += part.size();
        }
    }
    *at = kFrameEndByte;
    return datagram;
}

namespace {

void logNoCodec() {
    writeLogLine("UdpProtocolDriver::sendRequest", 4,
                 "none request pack delegate or delegate not comformsToProtocol ProtocolDelegate %d", 0);
}

void logDroppedDatagram(int code) {
    writeLogLine("UdpProtocolDriver::unpack", 4, "unpack error: %d", code);
}

}  // namespace

// True means that the datagram was handed to the socket, not that it was sent or arrived.
bool UdpProtocolDriver::sendParts(std::uint16_t command, std::uint32_t uin, bool needSequenceNumber,
                                  std::span<const FramePart> body) {
    if (m_codec == nullptr) {
        logNoCodec();
        return false;
    }
    if (!m_socket) {
        return false;
    }
    m_socket->send(packParts(command, uin, needSequenceNumber, body));
    return true;
}

// Unlike sendParts(), this needs a connected socket, logs nothing when the codec is missing, and
// passes on the socket's own answer.
bool UdpProtocolDriver::sendPartsConnected(std::uint16_t command, std::uint32_t uin, bool needSequenceNumber,
                                           std::span<const FramePart> body) {
    if (m_codec == nullptr || !m_socket || !m_socket->isConnected()) {
        return false;
    }
    return m_socket->sendConnected(packParts(command, uin, needSequenceNumber, body));
}

bool UdpProtocolDriver::sendRequest(Request& request, platform::Millis timeout, std::int64_t tag) {
    return sendRequest(request, std::nullopt, timeout, tag);
}

bool UdpProtocolDriver::sendRequest(Request& request, const std::optional<InetAddress>& to,
                                    platform::Millis /*timeout*/, std::int64_t /*tag*/) {
    if (m_codec == nullptr) {
        logNoCodec();
        return false;
    }
    if (!m_socket) {
        return false;
    }
    detail::LifeWatch watch(m_watches);
    auto datagram = pack(request);
    // Packing calls into the codec, which may destroy the driver or close the socket, so the
    // earlier check no longer holds. The watch must be asked first, before m_socket is touched.
    if (watch.gone() || !datagram || !m_socket) {
        return false;
    }
    if (to) {
        m_socket->sendTo(std::move(*datagram), {to->hostname, static_cast<std::uint16_t>(to->port)});
    } else {
        m_socket->send(std::move(*datagram));
    }
    return true;
}

// A failure gives nullopt, with the reason in code if the caller passed a pointer for it.
std::optional<Message> UdpProtocolDriver::unpack(std::span<const std::uint8_t> datagram, int* code) {
    // Returned by name on every path, so that it is built in place.
    std::optional<Message> message(std::in_place);
    const int result = unpack(datagram, *message);
    if (code != nullptr) {
        *code = result;
    }
    if (result != 0) {
        message.reset();
    }
    return message;
}

int UdpProtocolDriver::unpack(std::span<const std::uint8_t> datagram, Message& message) {
    const int result =
        m_codec != nullptr ? detail::unpackFrame(*m_codec, datagram, m_head->header, message) : -2;
    if (result != 0) {
        logDroppedDatagram(result);
    }
    return result;
}

// Logs nothing itself; onDatagram() logs the negative answers. A positive answer is no error but
// sends the caller to the copying unpack().
int UdpProtocolDriver::unpackInPlace(std::span<const std::uint8_t> datagram, MessageView& message) {
    if (m_codec == nullptr) {
        return -2;
    }
    return detail::unpackFrameInPlace(*m_codec, datagram, m_head->header, message);
}

// No queue, or the queue the socket already runs on, means a direct call with no copy.
bool UdpProtocolDriver::deliversWhereItArrives() const {
    return m_delivery == nullptr || m_delivery == m_loop;
}

void UdpProtocolDriver::pump(Message message) {
    ProtocolDelegate* codec = m_codec;
    if (codec == nullptr) {
        return;
    }
    if (deliversWhereItArrives()) {
        codec->onReceive(message);
        return;
    }
    // Captures the shared pointer and not this, so it can run after the driver is gone. The codec
    // is called only if it is still the current one.
    m_delivery->post([to = m_deliveringTo, codec, message = std::move(message)]() mutable {
        if (to->load() == codec) {
            codec->onReceive(message);
        }
    });
}

namespace {
// Where a view's blocks lie in its datagram, so that the view can be laid over the datagram again
// wherever the delivery holds it.
struct BlockPlaces {
    std::size_t at[3];
    std::size_t size[3];

    BlockPlaces(const MessageView& message, const std::uint8_t* base) {
        const MessageView::Block blocks[] = {message.reserved, message.payload, message.extra};
        for (int i = 0; i < 3; ++i) {
            // An empty block need not point into the datagram, and subtracting unrelated pointers
            // is undefined, so its place is set to 0. A 20-byte block that starts 11 bytes in is
            // kept as 11 and 20.
            at[i] = blocks[i].empty() ? 0 : static_cast<std::size_t>(blocks[i].data() - base);
            size[i] = blocks[i].size();
        }
    }
    void layOver(MessageView& message, const std::uint8_t* base) const {
        message.reserved = {base + at[0], size[0]};
        message.payload = {base + at[1], size[1]};
        message.extra = {base + at[2], size[2]};
    }
};
}  // namespace

// Needs a codec to be set, and a view whose blocks lie within received, since their places are
// measured from its start.
void UdpProtocolDriver::pumpInPlace(std::span<const std::uint8_t> received, const MessageView& message) {
    ProtocolDelegate* codec = m_codec;
    if (deliversWhereItArrives()) {
        codec->onReceiveInPlace(message);
        return;
    }
    // The socket's buffer is reused for the next datagram: the delivery keeps a copy.
    const BlockPlaces places(message, received.data());
    std::vector<std::uint8_t> datagram(received.begin(), received.end());
    m_delivery->post(
        [to = m_deliveringTo, codec, places, view = message, datagram = std::move(datagram)]() mutable {
            if (to->load() == codec) {
                // Until here the copied view still points into the socket's buffer; it must be
                // laid over the copy before the codec reads it.
                places.layOver(view, datagram.data());
                codec->onReceiveInPlace(view);
            }
        });
}

void UdpProtocolDriver::onDatagram(std::span<const std::uint8_t> bytes) {
    // Set up before the first call into the codec, so that it covers both unpacking attempts.
    detail::LifeWatch watch(m_watches);
    if (m_codec == nullptr) {
        return;
    }
    MessageView view;
    const int inPlace = unpackInPlace(bytes, view);
    // Logging uses no member, so it may come before the watch is asked.
    if (inPlace < 0) {
        logDroppedDatagram(inPlace);
    }
    if (watch.gone() || inPlace < 0) {
        return;
    }
    // Zero means the view is complete. What remains below is a positive answer, for which the
    // frame is read again into a Message.
    if (inPlace == 0) {
        pumpInPlace(bytes, view);
        return;
    }
    // A record of its own for each datagram: the delivery keeps it until the codec has it.
    Message message;
    const int result = unpack(bytes, message);
    // The second unpack also calls the codec, so the watch is asked again before pump() uses
    // members. A failure has been logged by unpack().
    if (!watch.gone() && result == 0) {
        pump(std::move(message));
    }
}

void UdpProtocolDriver::onError(platform::NetError error) {
    // The socket reports a failed receive here (and a send's failure that surfaces later alike).
    writeLogLine("UdpProtocolDriver::onError", 1, "line: %d", 438);
    // The codec is called last and no member is used afterwards, so no watch is needed even if it
    // destroys the driver.
    if (m_codec != nullptr) {
        m_codec->onSocketError(static_cast<std::int32_t>(error));
    }
}

}  // namespace core
