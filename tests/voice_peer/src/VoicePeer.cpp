#include "peers/VoicePeer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "login/RandomSource.h"
#include "login/TeaCipher.h"

namespace peers {

namespace {

constexpr std::uint16_t kVersion = 8006;
constexpr std::uint16_t kCommand = 388;

// The client's outgoing plain payload sizes; everything after them is the extra.
std::size_t plainPayloadSize(std::uint8_t subcmd) {
    switch (subcmd) {
        case 49:
            return 5;  // sub-room, 0
        case 20:
            return 9;  // uin, sub-room, 0
        case 19:
            return 13;  // uin, sub-room, sequence, 0
        default:
            return 0;
    }
}

bool plainOut(std::uint8_t subcmd) {
    return plainPayloadSize(subcmd) != 0;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

std::uint32_t get32(const std::vector<std::uint8_t>& in, std::size_t at) {
    if (in.size() < at + 4) {
        return 0;
    }
    return static_cast<std::uint32_t>(in[at]) << 24 | static_cast<std::uint32_t>(in[at + 1]) << 16 |
           static_cast<std::uint32_t>(in[at + 2]) << 8 | in[at + 3];
}

std::uint64_t clientKey(const sockaddr_in& from) {
    return static_cast<std::uint64_t>(from.sin_addr.s_addr) << 16 | from.sin_port;
}

}  // namespace

VoicePeer::VoicePeer(const VoiceKey& key, const std::string& address, std::uint16_t port)
    : m_key(key), m_address(address) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (m_fd < 0 || ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
        (ntohl(addr.sin_addr.s_addr) >> 24) != 127 ||
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        throw std::runtime_error("voice peer: cannot bind a loopback address");
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
}

VoicePeer::~VoicePeer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.wake();
    m_thread.join();
    ::close(m_fd);
}

void VoicePeer::run() {
    for (;;) {
        pollfd fds[2] = {{m_wake.fd(), POLLIN, 0}, {m_fd, POLLIN, 0}};
        ::poll(fds, 2, -1);
        {
            std::lock_guard lock(m_mutex);
            if (m_quit) {
                return;
            }
        }
        if (fds[0].revents != 0) {
            m_wake.drain();
        }
        if (fds[1].revents != 0) {
            std::uint8_t buf[65536];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                ::recvfrom(m_fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            if (n >= 0) {
                onDatagram(buf, static_cast<std::size_t>(n), from);
            }
        }
    }
}

VoicePeer::Frame VoicePeer::parse(const std::uint8_t* data, std::size_t size) const {
    Frame frame;
    frame.raw.assign(data, data + size);
    // Start, version, command, sequence, uin, sub-command, end.
    if (size < 13 || data[0] != 0x02 || data[size - 1] != 0x03) {
        frame.problem = "not a frame";
        return frame;
    }
    frame.version = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
    frame.command = static_cast<std::uint16_t>(data[3] << 8 | data[4]);
    frame.seq = static_cast<std::uint16_t>(data[5] << 8 | data[6]);
    frame.uin = get32(frame.raw, 7);
    frame.subcmd = data[11];
    const std::uint8_t* body = data + 12;
    const std::size_t bodySize = size - 13;
    if (plainOut(frame.subcmd)) {
        const std::size_t n = std::min(plainPayloadSize(frame.subcmd), bodySize);
        frame.payload.assign(body, body + n);
        frame.extra.assign(body + n, body + bodySize);
        if (n < plainPayloadSize(frame.subcmd)) {
            frame.problem = "short payload";
        }
        return frame;
    }
    if (bodySize < 2) {
        frame.problem = "no cipher length";
        return frame;
    }
    frame.cipherLength = static_cast<std::uint16_t>(body[0] << 8 | body[1]);
    if (frame.cipherLength > bodySize - 2) {
        frame.problem = "cipher past the frame";
        return frame;
    }
    auto plain = login::tea_decrypt({body + 2, frame.cipherLength}, m_key);
    if (!plain) {
        frame.problem = "does not decipher";
    } else {
        frame.payload = std::move(*plain);
    }
    frame.extra.assign(body + 2 + frame.cipherLength, body + bodySize);
    return frame;
}

void VoicePeer::onDatagram(const std::uint8_t* data, std::size_t size, const sockaddr_in& from) {
    Frame frame = parse(data, size);
    frame.fromPort = ntohs(from.sin_port);
    std::lock_guard lock(m_mutex);
    Client& client = m_clients[clientKey(from)];
    client.from = from;
    if (frame.problem.empty()) {
        answer(frame, client);
    }
    m_frames.push_back(std::move(frame));
    m_changed.notify_all();
}

void VoicePeer::answer(const Frame& frame, Client& client) {
    const auto& p = frame.payload;
    switch (frame.subcmd) {
        case 27: {  // probe: index, address, time, marker, 0
            if (p.size() < 13 || p.size() < 13u + p[12]) {
                return;
            }
            std::vector<std::uint8_t> reply(p.begin(), p.begin() + 13 + p[12]);
            if (m_probeMode == ProbeMode::AlterMarker && p[12] > 0) {
                reply.back() ^= 0x01;
            }
            const auto bytes = serverFrame(27, reply, true, {}, frame.seq);
            if (m_probeMode == ProbeMode::Drop) {
                return;
            }
            if (m_holdProbes) {
                m_heldProbes.emplace_back(client.from, bytes);
            } else {
                sendTo(client.from, bytes);
            }
            return;
        }
        case 226: {
            client.uin = frame.uin;
            client.subRoomId = get32(p, 0);
            if (m_joinMode == JoinMode::Silent) {
                return;
            }
            std::vector<std::uint8_t> reply;
            if (m_joinMode == JoinMode::Accept) {
                client.joined = true;
                reply = {0x00, 0x00};
                put32(reply, 0);
                put32(reply, 0);
                put16(reply, 0);
                put16(reply, 0);
            } else {
                reply.push_back(0x01);
                reply.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(m_refusal.size(), 255)));
                reply.insert(reply.end(), m_refusal.begin(), m_refusal.begin() + reply.back());
            }
            sendTo(client.from, serverFrame(226, reply, true, {}, frame.seq));
            return;
        }
        case 227:
            client.joined = false;
            return;
        case 2:
            if (m_hellosToDrop > 0) {
                --m_hellosToDrop;
                return;
            }
            sendTo(client.from, serverFrame(2, std::vector<std::uint8_t>{0x00}, true));
            return;
        case 49: {
            // The extra is the packet behind its u16 length.
            if (frame.extra.size() < 2) {
                return;
            }
            const std::size_t n = static_cast<std::size_t>(frame.extra[0] << 8 | frame.extra[1]);
            if (n > frame.extra.size() - 2) {
                return;
            }
            relay(client, 49, std::vector<std::uint8_t>(frame.extra.begin() + 2, frame.extra.begin() + 2 + n),
                  {});
            return;
        }
        case 20:
            relay(client, 20, {}, p);
            return;
        case 19: {
            if (m_retransmitMode == RetransmitMode::Silent) {
                return;
            }
            const std::uint32_t seq = get32(p, 8);
            std::vector<std::uint8_t> reply;
            const auto it = client.history.find(seq);
            if (m_retransmitMode == RetransmitMode::Packet && it != client.history.end()) {
                reply.push_back(0);
                put32(reply, client.subRoomId);
                put32(reply, it->second.first);
                put32(reply, seq);
                reply.push_back(0);
                put16(reply, static_cast<std::uint32_t>(it->second.second.size()));
                reply.insert(reply.end(), it->second.second.begin(), it->second.second.end());
            } else {
                reply.push_back(m_retransmitMode == RetransmitMode::AskAgain ? 1 : 2);
                put32(reply, client.subRoomId);
                put32(reply, client.uin);
                put32(reply, seq);
            }
            sendTo(client.from, serverFrame(51, reply, false));
            return;
        }
        default:
            return;
    }
}

void VoicePeer::relay(const Client& sender, std::uint8_t subcmd, const std::vector<std::uint8_t>& packet,
                      const std::vector<std::uint8_t>& endOfSpeech) {
    if (!sender.joined) {
        return;
    }
    for (auto& [key, receiver] : m_clients) {
        if (&receiver == &sender || !receiver.joined || receiver.subRoomId != sender.subRoomId) {
            continue;
        }
        if (subcmd == 20) {
            sendTo(receiver.from, serverFrame(20, endOfSpeech, false));
            continue;
        }
        const std::uint32_t number = ++receiver.relayCounter;
        receiver.history[number] = {sender.uin, packet};
        if (m_skipped.count(number) != 0) {
            continue;
        }
        std::vector<std::uint8_t> payload;
        put32(payload, receiver.subRoomId);
        put32(payload, sender.uin);
        put32(payload, number);
        payload.push_back(0);
        put16(payload, static_cast<std::uint32_t>(packet.size()));
        payload.insert(payload.end(), packet.begin(), packet.end());
        sendTo(receiver.from, serverFrame(49, payload, false));
    }
}

void VoicePeer::sendTo(const sockaddr_in& to, const std::vector<std::uint8_t>& bytes) {
    ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

bool VoicePeer::waitForFrames(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_frames.size() >= n; });
}

std::vector<VoicePeer::Frame> VoicePeer::frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

std::vector<VoicePeer::Frame> VoicePeer::framesOf(std::uint8_t subcmd) const {
    std::vector<Frame> out;
    std::lock_guard lock(m_mutex);
    for (const Frame& frame : m_frames) {
        if (frame.subcmd == subcmd && frame.problem.empty()) {
            out.push_back(frame);
        }
    }
    return out;
}

void VoicePeer::setProbeMode(ProbeMode mode) {
    std::lock_guard lock(m_mutex);
    m_probeMode = mode;
}

void VoicePeer::holdProbeAnswers(bool hold) {
    std::lock_guard lock(m_mutex);
    m_holdProbes = hold;
}

std::size_t VoicePeer::releaseHeldProbes() {
    std::lock_guard lock(m_mutex);
    const std::size_t n = m_heldProbes.size();
    for (const auto& [to, bytes] : m_heldProbes) {
        sendTo(to, bytes);
    }
    m_heldProbes.clear();
    return n;
}

void VoicePeer::setJoinMode(JoinMode mode, std::string reason) {
    std::lock_guard lock(m_mutex);
    m_joinMode = mode;
    m_refusal = std::move(reason);
}

void VoicePeer::dropNextHellos(int count) {
    std::lock_guard lock(m_mutex);
    m_hellosToDrop = count;
}

void VoicePeer::skipRelayNumbers(std::set<std::uint32_t> numbers) {
    std::lock_guard lock(m_mutex);
    m_skipped = std::move(numbers);
}

void VoicePeer::setRetransmitMode(RetransmitMode mode) {
    std::lock_guard lock(m_mutex);
    m_retransmitMode = mode;
}

bool VoicePeer::sendToClient(std::uint16_t clientPort, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    for (const auto& [key, client] : m_clients) {
        if (ntohs(client.from.sin_port) == clientPort) {
            return ::sendto(m_fd, bytes.data(), bytes.size(), 0,
                            reinterpret_cast<const sockaddr*>(&client.from),
                            sizeof client.from) == static_cast<ssize_t>(bytes.size());
        }
    }
    return false;
}

std::vector<std::uint8_t> VoicePeer::serverFrame(std::uint8_t subcmd, std::span<const std::uint8_t> payload,
                                                 bool cipher, std::span<const std::uint8_t> extra,
                                                 std::uint16_t seq) const {
    return serverFrameWithKey(m_key, subcmd, payload, cipher, extra, seq);
}

std::vector<std::uint8_t> VoicePeer::serverFrameWithKey(const VoiceKey& key, std::uint8_t subcmd,
                                                        std::span<const std::uint8_t> payload, bool cipher,
                                                        std::span<const std::uint8_t> extra,
                                                        std::uint16_t seq) {
    std::vector<std::uint8_t> out{0x02};
    put16(out, kVersion);
    put16(out, kCommand);
    put16(out, seq);
    out.push_back(subcmd);
    if (cipher) {
        auto text = login::tea_encrypt(payload, key, login::secureRandomSource());
        if (!text) {
            throw std::runtime_error("voice peer: cannot encipher");
        }
        put16(out, static_cast<std::uint32_t>(text->size()));
        out.insert(out.end(), text->begin(), text->end());
    } else {
        out.insert(out.end(), payload.begin(), payload.end());
    }
    out.insert(out.end(), extra.begin(), extra.end());
    out.push_back(0x03);
    return out;
}

}  // namespace peers
