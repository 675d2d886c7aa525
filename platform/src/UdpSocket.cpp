#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <span>

#include "NetworkServiceImpl.h"

namespace platform {

namespace udpdetail {

// Received datagrams posted to the owner and not yet delivered, above which further ones are
// dropped, as the network may drop them: a sender faster than the owner cannot fill memory.
constexpr std::size_t kUndeliveredLimit = 512;

// Byte counts over the socket's life: sent ones written on the owner loop, received ones on the
// network thread.
struct Traffic {
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> received{0};
};

// What a socket made ready on the network thread hands back: its local port and the descriptor
// that the owner loop sends on.
struct Local {
    std::uint16_t port = 0;
    int descriptor = -1;
};

// The network-thread half: the asio socket, touched only on the network thread. Sends bypass it:
// the owner loop writes datagrams on the descriptor itself, which stays open until close() runs
// here, after the owner's last send.
class Channel : public std::enable_shared_from_this<Channel> {
public:
    Channel(NetworkService::Impl& net, std::shared_ptr<detail::OwnerLink> link,
            std::weak_ptr<UdpSocket::Impl> owner, std::shared_ptr<Traffic> traffic)
        : m_socket(net.io),
          m_link(std::move(link)),
          m_owner(std::move(owner)),
          m_traffic(std::move(traffic)) {}

    Result<Local, NetError> bind(const asio::ip::udp::endpoint& local);
    Result<Local, NetError> connect(const asio::ip::udp::endpoint& peer);
    // Opens the socket without a port, for a first send; answers its descriptor.
    Result<int, NetError> open();
    void startReceiving();
    void close();

private:
    Result<void, NetError> ensureOpen();
    void report(NetError error);
    // The sender of the datagram just received, its text made again only when the sender changes.
    const Endpoint& sender();

    asio::ip::udp::socket m_socket;
    std::shared_ptr<detail::OwnerLink> m_link;
    std::weak_ptr<UdpSocket::Impl> m_owner;
    std::shared_ptr<Traffic> m_traffic;
    bool m_receiving = false;
    bool m_closed = false;
    std::shared_ptr<std::atomic<std::size_t>> m_undelivered = std::make_shared<std::atomic<std::size_t>>(0);
    std::array<std::uint8_t, 65536> m_buffer{};
    asio::ip::udp::endpoint m_from;
    asio::ip::udp::endpoint m_lastFrom;
    Endpoint m_lastSender;
};

// The owner's own socket reads what is waiting in one system call per readable turn, at most this
// many datagrams, so that a flood leaves room for the loop's tasks; the rest comes next round.
constexpr unsigned kReadsPerTurn = 32;
// Room for the largest datagram, so that none arrives cut short.
constexpr std::size_t kDatagramRoom = 65536;

// The slots one such read fills. Their bytes are left unwritten until the kernel writes them, so
// that memory is only taken for the room datagrams use; a turn with one datagram touches the
// first slot only, the same one each time.
struct ReadBatch {
    ReadBatch() : bytes(std::make_unique_for_overwrite<std::uint8_t[]>(kReadsPerTurn * kDatagramRoom)) {
        for (unsigned i = 0; i < kReadsPerTurn; ++i) {
            slots[i] = {bytes.get() + i * kDatagramRoom, kDatagramRoom};
            headers[i].msg_hdr.msg_iov = &slots[i];
            headers[i].msg_hdr.msg_iovlen = 1;
            headers[i].msg_hdr.msg_name = &senders[i];
        }
    }
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;

    std::unique_ptr<std::uint8_t[]> bytes;
    std::array<iovec, kReadsPerTurn> slots{};
    std::array<sockaddr_in, kReadsPerTurn> senders{};
    std::array<mmsghdr, kReadsPerTurn> headers{};
};

}  // namespace udpdetail

using udpdetail::Channel;

struct UdpSocket::Impl : std::enable_shared_from_this<UdpSocket::Impl> {
    Impl(Loop& loop, NetworkService::Impl& network, Handler h)
        : owner(&loop), net(network), handler(std::move(h)) {}

    // Makes the socket's halves at its first use: when the owner's thread waits on descriptors,
    // the socket is the owner's alone and read there; otherwise a channel on the network thread
    // reads it. False once closed.
    bool ensureSocket() {
        if (closed) {
            return false;
        }
        if (!started) {
            started = true;
            watch = owner->descriptorWatch();
            if (watch == nullptr) {
                link = std::make_shared<detail::OwnerLink>(*owner);
                channel = std::make_shared<Channel>(net, link, weak_from_this(), traffic);
            }
        }
        return true;
    }

    // The descriptor to send on, opening the socket the first time; -1, the error reported, when
    // it cannot be opened.
    int sendDescriptor();
    // Binds or connects the owner's own socket, on this loop.
    Result<udpdetail::Local, NetError> setUpHere(const asio::ip::udp::endpoint& at, bool connecting);
    Result<int, NetError> openHere();
    // Starts receiving once the socket has a local port.
    void startReceiving();
    // The owner's own socket has something to read: datagrams and errors are passed on here.
    void readHere();
    const Endpoint& senderHere(const sockaddr_in& from);
    // Writes one datagram on this loop. The socket is non-blocking: a full send buffer drops the
    // datagram, as the network may.
    void sendNow(std::span<const std::uint8_t> bytes, const asio::ip::udp::endpoint* to);
    void reportLater(NetError error);
    void took(const udpdetail::Local& local) {
        localPort = local.port;
        descriptor = local.descriptor;
        if (watch != nullptr) {
            startReceiving();
        } else {
            receiving = true;  // the channel began at once
        }
    }

    Loop* owner;  // changes only before the socket's first use
    NetworkService::Impl& net;
    Handler handler;
    std::shared_ptr<Channel> channel;
    std::shared_ptr<detail::OwnerLink> link;
    std::optional<Endpoint> peer;
    std::optional<std::uint16_t> localPort;
    // The open socket's descriptor, or -1; given up with the channel at close().
    int descriptor = -1;
    // The owner's watch when the socket is the owner's alone (no channel).
    DescriptorWatch* watch = nullptr;
    bool started = false;
    // Whether receiving has begun.
    bool receiving = false;
    bool closed = false;
    // The owner's own socket: where datagrams are read (made at the first read), and the last
    // sender's text.
    std::unique_ptr<udpdetail::ReadBatch> batch;
    sockaddr_in lastFrom{};
    Endpoint lastSender;
    std::shared_ptr<udpdetail::Traffic> traffic = std::make_shared<udpdetail::Traffic>();
};

int UdpSocket::Impl::sendDescriptor() {
    if (descriptor < 0) {
        auto opened =
            watch != nullptr ? openHere() : net.call([channel = channel] { return channel->open(); });
        if (!opened.ok()) {
            reportLater(opened.error());
            return -1;
        }
        descriptor = opened.value();
    }
    return descriptor;
}

void UdpSocket::Impl::sendNow(std::span<const std::uint8_t> bytes, const asio::ip::udp::endpoint* to) {
    const int fd = sendDescriptor();
    if (fd < 0) {
        return;
    }
    ssize_t sent = 0;
    do {
        sent = to != nullptr ? ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, to->data(),
                                        static_cast<socklen_t>(to->size()))
                             : ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) {
        traffic->sent += static_cast<std::uint64_t>(sent);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        reportLater(detail::netErrorFromErrno(errno));
    }
    if (to != nullptr && !receiving) {
        startReceiving();  // the send gave the socket its local port
    }
}

void UdpSocket::Impl::startReceiving() {
    if (receiving) {
        return;
    }
    receiving = true;
    if (watch == nullptr) {
        asio::post(net.io, [channel = channel] { channel->startReceiving(); });
        return;
    }
    watch->watch(descriptor, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->readHere();
        }
    });
}

Result<int, NetError> UdpSocket::Impl::openHere() {
    if (descriptor < 0) {
        const int opened = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (opened < 0) {
            return fail(detail::netErrorFromErrno(errno));
        }
        descriptor = opened;
    }
    return descriptor;
}

Result<udpdetail::Local, NetError> UdpSocket::Impl::setUpHere(const asio::ip::udp::endpoint& at,
                                                              bool connecting) {
    auto opened = openHere();
    if (!opened.ok()) {
        return fail(opened.error());
    }
    const auto size = static_cast<socklen_t>(at.size());
    if ((connecting ? ::connect(descriptor, at.data(), size) : ::bind(descriptor, at.data(), size)) != 0) {
        return fail(detail::netErrorFromErrno(errno));
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return fail(detail::netErrorFromErrno(errno));
    }
    return udpdetail::Local{ntohs(local.sin_port), descriptor};
}

const Endpoint& UdpSocket::Impl::senderHere(const sockaddr_in& from) {
    if (from.sin_addr.s_addr != lastFrom.sin_addr.s_addr || from.sin_port != lastFrom.sin_port ||
        lastSender.address.empty()) {
        lastFrom = from;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        lastSender = Endpoint{text, ntohs(from.sin_port)};
    }
    return lastSender;
}

void UdpSocket::Impl::readHere() {
    using udpdetail::kReadsPerTurn;
    if (!batch) {
        batch = std::make_unique<udpdetail::ReadBatch>();
    }
    unsigned left = kReadsPerTurn;
    while (left > 0 && !closed) {
        for (unsigned i = 0; i < left; ++i) {
            batch->headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            batch->headers[i].msg_hdr.msg_flags = 0;
        }
        const int n = ::recvmmsg(descriptor, batch->headers.data(), left, MSG_DONTWAIT, nullptr);
        if (n < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                return;
            }
            --left;  // a failed read counts against the turn as a datagram does
            if (error == EINTR) {
                continue;
            }
            if (!detail::isTransientDatagramError(error)) {
                watch->unwatch(descriptor);
            }
            if (handler.onError) {
                handler.onError(detail::netErrorFromErrno(error));
            }
            if (!detail::isTransientDatagramError(error)) {
                return;
            }
            continue;
        }
        const auto got = static_cast<unsigned>(n);
        // The handler may close the socket: what this read took and has not handed on yet is then
        // dropped with it.
        for (unsigned i = 0; i < got && !closed; ++i) {
            const std::size_t size = batch->headers[i].msg_len;
            traffic->received += static_cast<std::uint64_t>(size);
            if (handler.onReceive) {
                handler.onReceive({batch->bytes.get() + i * udpdetail::kDatagramRoom, size},
                                  senderHere(batch->senders[i]));
            }
        }
        if (got < left) {
            return;  // nothing more was waiting: the next readable turn takes what comes now
        }
        left -= got;
    }
}

void UdpSocket::Impl::reportLater(NetError error) {
    owner->post([weak = weak_from_this(), error] {
        if (auto self = weak.lock(); self && !self->closed && self->handler.onError) {
            self->handler.onError(error);
        }
    });
}

namespace udpdetail {

namespace {

std::optional<asio::ip::udp::endpoint> ipv4Endpoint(const std::string& address, std::uint16_t port) {
    asio::error_code ec;
    const auto parsed = asio::ip::make_address_v4(address, ec);
    if (ec) {
        return std::nullopt;
    }
    return asio::ip::udp::endpoint(parsed, port);
}

}  // namespace

Result<void, NetError> Channel::ensureOpen() {
    if (m_closed) {
        return fail(NetError::Other);
    }
    if (!m_socket.is_open()) {
        asio::error_code ec;
        m_socket.open(asio::ip::udp::v4(), ec);
        if (!ec) {
            m_socket.non_blocking(true, ec);
        }
        if (ec) {
            return fail(detail::netErrorFromAsio(ec));
        }
    }
    return {};
}

Result<Local, NetError> Channel::bind(const asio::ip::udp::endpoint& local) {
    if (auto opened = ensureOpen(); !opened.ok()) {
        return fail(opened.error());
    }
    asio::error_code ec;
    m_socket.bind(local, ec);
    if (ec) {
        return fail(detail::netErrorFromAsio(ec));
    }
    startReceiving();
    return Local{m_socket.local_endpoint(ec).port(), m_socket.native_handle()};
}

Result<Local, NetError> Channel::connect(const asio::ip::udp::endpoint& peer) {
    if (auto opened = ensureOpen(); !opened.ok()) {
        return fail(opened.error());
    }
    asio::error_code ec;
    m_socket.connect(peer, ec);
    if (ec) {
        return fail(detail::netErrorFromAsio(ec));
    }
    startReceiving();
    return Local{m_socket.local_endpoint(ec).port(), m_socket.native_handle()};
}

Result<int, NetError> Channel::open() {
    if (auto opened = ensureOpen(); !opened.ok()) {
        return fail(opened.error());
    }
    return m_socket.native_handle();
}

const Endpoint& Channel::sender() {
    if (m_from != m_lastFrom || m_lastSender.address.empty()) {
        m_lastFrom = m_from;
        m_lastSender = Endpoint{m_from.address().to_string(), m_from.port()};
    }
    return m_lastSender;
}

void Channel::startReceiving() {
    if (m_receiving || m_closed) {
        return;
    }
    m_receiving = true;
    m_socket.async_receive_from(
        asio::buffer(m_buffer), m_from,
        [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
            self->m_receiving = false;
            if (self->m_closed) {
                return;
            }
            if (ec) {
                self->report(detail::netErrorFromAsio(ec));
                if (ec.category() == asio::system_category() &&
                    detail::isTransientDatagramError(ec.value())) {
                    self->startReceiving();
                }
                return;
            }
            self->m_traffic->received += n;
            if (self->m_undelivered->load() >= kUndeliveredLimit) {
                self->startReceiving();
                return;
            }
            ++*self->m_undelivered;
            self->m_link->post(
                [owner = self->m_owner, undelivered = self->m_undelivered,
                 bytes = std::vector<std::uint8_t>(self->m_buffer.begin(),
                                                   self->m_buffer.begin() + static_cast<std::ptrdiff_t>(n)),
                 from = self->sender()]() {
                    --*undelivered;
                    if (auto side = owner.lock(); side && !side->closed && side->handler.onReceive) {
                        side->handler.onReceive(bytes, from);
                    }
                });
            self->startReceiving();
        });
}

void Channel::report(NetError error) {
    m_link->post([owner = m_owner, error] {
        if (auto side = owner.lock(); side && !side->closed && side->handler.onError) {
            side->handler.onError(error);
        }
    });
}

void Channel::close() {
    m_closed = true;
    asio::error_code ignored;
    m_socket.close(ignored);
}

}  // namespace udpdetail

UdpSocket::UdpSocket(Loop& owner, NetworkService& network, Handler handler)
    : m_impl(std::make_shared<Impl>(owner, network.impl(), std::move(handler))) {}

UdpSocket::~UdpSocket() {
    close();
}

Result<void, NetError> UdpSocket::bind(std::uint16_t port, const std::string& address) {
    m_impl->owner->assertOnLoop();
    const auto local = udpdetail::ipv4Endpoint(address, port);
    if (!local || !m_impl->ensureSocket()) {
        return fail(NetError::Other);
    }
    auto bound =
        m_impl->watch != nullptr
            ? m_impl->setUpHere(*local, false)
            : m_impl->net.call([channel = m_impl->channel, local = *local] { return channel->bind(local); });
    if (!bound.ok()) {
        return fail(bound.error());
    }
    m_impl->took(bound.value());
    return {};
}

Result<void, NetError> UdpSocket::connect(const std::string& address, std::uint16_t port) {
    m_impl->owner->assertOnLoop();
    if (m_impl->peer) {
        return {};
    }
    const auto target = udpdetail::ipv4Endpoint(address, port);
    if (!target || !m_impl->ensureSocket()) {
        return fail(NetError::Other);
    }
    auto connected = m_impl->watch != nullptr
                         ? m_impl->setUpHere(*target, true)
                         : m_impl->net.call([channel = m_impl->channel, target = *target] {
                               return channel->connect(target);
                           });
    if (!connected.ok()) {
        return fail(connected.error());
    }
    m_impl->peer = Endpoint{address, port};
    m_impl->took(connected.value());
    return {};
}

void UdpSocket::send(std::vector<std::uint8_t> bytes) {
    m_impl->owner->assertOnLoop();
    if (!m_impl->ensureSocket()) {
        return;
    }
    m_impl->sendNow(bytes, nullptr);
}

bool UdpSocket::sendConnected(std::span<const std::uint8_t> bytes) {
    // Only a connected socket: its descriptor is open, so nothing here touches the network thread
    // or the state that connect() and close() set up.
    if (m_impl->closed || !m_impl->peer || m_impl->descriptor < 0) {
        return false;
    }
    m_impl->sendNow(bytes, nullptr);
    return true;
}

void UdpSocket::sendTo(std::vector<std::uint8_t> bytes, const Endpoint& to) {
    m_impl->owner->assertOnLoop();
    if (!m_impl->ensureSocket()) {
        return;
    }
    const auto target = udpdetail::ipv4Endpoint(to.address, to.port);
    if (!target) {
        m_impl->reportLater(NetError::Other);
        return;
    }
    m_impl->sendNow(bytes, &*target);
}

void UdpSocket::close() {
    if (m_impl->closed) {
        return;  // a closed socket touches nothing, not even its loop
    }
    m_impl->owner->assertOnLoop();
    m_impl->closed = true;
    if (m_impl->link) {
        m_impl->link->detach();
    }
    if (m_impl->channel) {
        // Sends on the descriptor end here, before the network thread closes it.
        m_impl->descriptor = -1;
        asio::post(m_impl->net.io, [channel = m_impl->channel] { channel->close(); });
        m_impl->channel.reset();
    } else if (m_impl->descriptor >= 0) {
        if (m_impl->receiving) {
            m_impl->watch->unwatch(m_impl->descriptor);
        }
        ::close(m_impl->descriptor);
        m_impl->descriptor = -1;
    }
}

bool UdpSocket::moveTo(Loop& owner) {
    m_impl->owner->assertOnLoop();
    if (m_impl->started || m_impl->closed) {
        return false;
    }
    m_impl->owner = &owner;
    return true;
}

bool UdpSocket::isConnected() const {
    return m_impl->peer.has_value();
}

std::uint64_t UdpSocket::bytesSent() const {
    return m_impl->traffic->sent.load();
}

std::uint64_t UdpSocket::bytesReceived() const {
    return m_impl->traffic->received.load();
}

std::optional<std::uint16_t> UdpSocket::localPort() const {
    return m_impl->localPort;
}

}  // namespace platform
