#include "core/ProtocolDriver.h"

#include "FrameCodec.h"
#include "core/LogWriter.h"

namespace core {

ProtocolDriver::ProtocolDriver(platform::Loop& loop, platform::NetworkService& network,
                               ProtocolDelegate* codec)
    : m_loop(&loop),
      m_network(network),
      m_sequence(std::make_unique<detail::SequenceCounter>()),
      m_head(std::make_unique<detail::FrameHead>()),
      m_deliveringTo(std::make_shared<std::atomic<ProtocolDelegate*>>(nullptr)) {
    if (codec != nullptr) {
        m_head->header = codec->getProtocolHeader().value_or(kDefaultProtocolHeader);
        m_startByte = m_head->header;
        m_head->version =
            static_cast<std::uint16_t>(codec->getProtocolVersion().value_or(kDefaultProtocolVersion));
    }
    setProtocol_delegate(codec);
}

ProtocolDriver::~ProtocolDriver() {
    m_deliveringTo->store(nullptr);
    detail::LifeWatch::markAll(m_watches);
    m_socket.reset();  // closes without an event
}

void ProtocolDriver::setProtocol_delegate(ProtocolDelegate* codec) {
    m_codec = codec;
    m_delivery = codec != nullptr ? codec->get_dispatch_queue() : nullptr;
    m_deliveringTo->store(codec);
}

platform::Loop& ProtocolDriver::deliveryLoop() const {
    return m_delivery != nullptr ? *m_delivery : *m_loop;
}

void ProtocolDriver::makeSocket() {
    m_socket = std::make_unique<platform::TcpSocket>(
        *m_loop, m_network,
        platform::TcpSocket::Handler{
            [this](const platform::Endpoint& remote) { onConnected(remote); },
            [this](std::vector<std::uint8_t> bytes, platform::TcpSocket::Tag) { onRead(std::move(bytes)); },
            [this](std::optional<platform::NetError> error) { onDisconnected(error); }});
}

bool ProtocolDriver::connectToHost(const std::string& host, std::uint16_t port, platform::Millis timeout) {
    m_loop->assertOnLoop();
    if (!m_socket) {
        makeSocket();
    }
    if (!m_socket->connect(host, port, timeout)) {
        return false;
    }
    m_host = host;
    m_port = port;
    return true;
}

void ProtocolDriver::close() {
    m_loop->assertOnLoop();
    m_buffer.reset();
    if (!m_socket) {
        return;
    }
    // Out of the member first: the socket reports its close at once, into onDisconnected.
    auto socket = std::move(m_socket);
    socket->close();
}

bool ProtocolDriver::isConnected() const {
    return m_socket && m_socket->isConnected();
}

bool ProtocolDriver::waitForWrites(platform::Millis limit) {
    m_loop->assertOnLoop();
    return !m_socket || m_socket->waitForWrites(limit);
}

bool ProtocolDriver::isStarted() const {
    return m_socket && m_socket->isStarted();
}

bool ProtocolDriver::moveToRunLoop(platform::Loop& loop) {
    if (m_socket && !m_socket->moveTo(loop)) {
        return false;
    }
    m_loop = &loop;
    return true;
}

std::uint16_t ProtocolDriver::nextSequenceNumber() {
    return m_sequence->next();
}

std::optional<Bytes> ProtocolDriver::pack(Request& request) {
    if (m_codec == nullptr) {
        return std::nullopt;
    }
    return detail::buildFrame(*m_codec, request, *m_head, *m_sequence, true);
}

bool ProtocolDriver::sendRequest(Request& request, platform::Millis timeout, std::int64_t /*tag*/) {
    m_loop->assertOnLoop();
    if (m_codec == nullptr) {
        return false;
    }
    if (!isConnected()) {
        m_codec->onSocketError(1);
        return false;
    }
    detail::LifeWatch watch(m_watches);
    auto frame = pack(request);  // the codec's length() and pack() run here
    if (watch.gone() || !frame || !m_socket) {
        return false;
    }
    const std::size_t size = frame->size();
    if (!m_socket->write(std::move(*frame), timeout)) {
        return false;
    }
    if (m_traffic) {
        m_traffic(size);
    }
    return true;
}

void ProtocolDriver::onConnected(const platform::Endpoint& /*remote*/) {
    detail::LifeWatch watch(m_watches);
    if (m_codec != nullptr) {
        m_codec->didConnectToHost(m_host, m_port);
        if (watch.gone()) {
            return;
        }
    }
    if (m_socket) {
        m_socket->read();
    }
}

void ProtocolDriver::onRead(std::vector<std::uint8_t> bytes) {
    detail::LifeWatch watch(m_watches);
    receive(bytes);
    if (!watch.gone() && m_socket) {
        m_socket->read();
    }
}

void ProtocolDriver::append(std::span<const std::uint8_t> bytes) {
    m_buffer.compact();
    m_buffer.write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void ProtocolDriver::receive(std::span<const std::uint8_t> bytes) {
    detail::LifeWatch watch(m_watches);
    append(bytes);
    // The first frame of the read gets a record of its own, which goes to the delivery as it is when
    // the read holds no other. Further frames are unpacked into the record the driver keeps and,
    // with the first, copied into one batch that the delivery owns: no record per frame. (A codec
    // that destroys the driver inside unpack takes that record with it: nothing touches it after
    // the watch says so.)
    Message first;
    bool haveFirst = false;
    detail::MessageBatch batch;
    // Each frame goes to the codec the driver has once the frame is unpacked (and is dropped at
    // delivery if the driver has another by then): a codec that hands the driver to another inside
    // unpack closes what was collected for it.
    ProtocolDelegate* owner = m_codec;
    auto flush = [&] {
        if (!batch.empty()) {
            pumpBatch(owner, std::exchange(batch, {}));
        } else if (haveFirst) {
            pumpTo(owner, std::move(first));
        }
        haveFirst = false;
    };
    while (true) {
        std::span<const std::uint8_t> frame;
        const int code = extract(frame);
        if (code == -2) {
            break;
        }
        if (code == kStreamBroken) {
            flush();  // the frames before it were whole
            breakStream();
            return;
        }
        if (code != 0) {
            continue;
        }
        Message& message = haveFirst ? m_received : first;
        const int result = unpackInto(frame, message);
        if (watch.gone()) {
            return;  // the codec dropped the driver inside unpack
        }
        if (result != 0) {
            continue;
        }
        if (m_codec != owner) {
            Message frameRecord = std::move(message);
            flush();
            owner = m_codec;
            first = std::move(frameRecord);
            haveFirst = true;
            continue;
        }
        if (!haveFirst) {
            haveFirst = true;
            continue;
        }
        if (batch.empty()) {
            // Room for the frames still buffered behind this one too, taken to be like it: most
            // reads hold whole frames of one kind.
            const std::size_t each = detail::MessageBatch::footprint(message);
            batch.reserve(detail::MessageBatch::footprint(first) + each +
                          m_buffer.unread().size() * each / frame.size());
            batch.add(first);
        }
        batch.add(message);
    }
    m_buffer.compact();
    flush();
}

int ProtocolDriver::extractSlow(std::span<const std::uint8_t>& frame) {
    const std::uint8_t header = m_head->header;
    while (true) {
        const auto unread = m_buffer.unread();
        if (unread.size() <= 4) {
            return -2;
        }
        const std::size_t length = static_cast<std::size_t>(unread[0]) << 8 | unread[1];
        const bool startMatches = unread[2] == header;
        if (startMatches && length > kMaxFrameLength) {
            writeLogLine("ProtocolDriver::extract", 4, "frame length %zu past %zu: stream broken", length,
                         kMaxFrameLength);
            m_buffer.reset();
            return kStreamBroken;
        }
        if (length > unread.size()) {
            if (startMatches) {
                return -2;  // an incomplete frame (or a garbage length): wait for more
            }
            (void)m_buffer.skip(1);
            continue;
        }
        if (!startMatches) {
            (void)m_buffer.skip(1);
            continue;
        }
        if (length < 3) {
            // Too short to hold a start and an end byte: a framing error; cost one byte.
            (void)m_buffer.skip(1);
            return -3;
        }
        const auto candidate = unread.subspan(2, length - 2);
        if (candidate.back() == kFrameEndByte) {
            frame = candidate;
            (void)m_buffer.skip(static_cast<std::int64_t>(length));
            return 0;
        }
        // Bad end byte: resume two bytes before a start byte inside, read there as a length, or
        // drop the declared frame when none is inside.
        for (std::size_t j = 1; j < candidate.size(); ++j) {
            if (candidate[j] == header) {
                (void)m_buffer.skip(static_cast<std::int64_t>(j));
                return -3;
            }
        }
        (void)m_buffer.skip(static_cast<std::int64_t>(length));
        return -3;
    }
}

void ProtocolDriver::breakStream() {
    detail::LifeWatch watch(m_watches);
    if (m_codec != nullptr) {
        m_codec->willDisconnectWithError(platform::NetError::TooLarge);
        if (watch.gone()) {
            return;
        }
    }
    // The socket reports its close into onDisconnected, which tells the codec.
    close();
}

void ProtocolDriver::logDroppedFrame(int code) {
    writeLogLine("ProtocolDriver::unpack", 4, "unpack error: %d", code);
}

std::optional<Message> ProtocolDriver::unpack(std::span<const std::uint8_t> frame, int* code) {
    // Returned by name on every path, so that it is built in place.
    std::optional<Message> message(std::in_place);
    const int result = unpackInto(frame, *message);
    if (code != nullptr) {
        *code = result;
    }
    if (result != 0) {
        message.reset();
    }
    return message;
}

void ProtocolDriver::pump(Message message) {
    pumpTo(m_codec, std::move(message));
}

void ProtocolDriver::pumpTo(ProtocolDelegate* codec, Message message) {
    if (codec == nullptr) {
        return;
    }
    deliveryLoop().post([to = m_deliveringTo, codec, message = std::move(message)]() mutable {
        // A driver that is gone had a codec that is gone, or one that let go of it.
        if (to->load() == codec) {
            codec->onReceive(message);
        }
    });
}

void ProtocolDriver::pumpBatch(ProtocolDelegate* codec, detail::MessageBatch batch) {
    if (codec == nullptr) {
        return;
    }
    deliveryLoop().post([to = m_deliveringTo, codec, batch = std::move(batch)] {
        // The driver's destructor clears the codec deliveries are for; a codec may drop the driver
        // or let go of it inside any onReceive, and then the rest of the batch is dropped.
        Message message;
        batch.forEach(message, [&](Message& record) {
            if (to->load() != codec) {
                return false;
            }
            codec->onReceive(record);
            return true;
        });
    });
}

void ProtocolDriver::onDisconnected(std::optional<platform::NetError> error) {
    detail::LifeWatch watch(m_watches);
    if (error && m_codec != nullptr) {
        m_codec->willDisconnectWithError(*error);
        if (watch.gone()) {
            return;
        }
    }
    m_buffer.reset();
    m_socket.reset();  // allowed inside the socket's own callback; a no-op during close()
    if (m_codec != nullptr) {
        m_codec->onSocketDidDisconnect();
    }
}

}  // namespace core
