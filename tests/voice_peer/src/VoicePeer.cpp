/*
 * Serves one loopback UDP socket from one thread. run() hands each datagram to onDatagram(), which
 * picks a key, has parse() cut and decipher the frame, and passes it to answer() when a test
 * scripts the peer, or to joinInWorld() and answerInWorld() when a World is set. relay() serves
 * both modes, and serverFrameWithKey() builds what goes out. Everything below onDatagram() runs
 * with m_mutex held, the world's hooks included, so a hook must not call a member of the same peer
 * that locks it.
 */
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

// Both go into the head of every frame sent, high byte first: 1F 46 and 01 84. parse() records a
// client's values without comparing them.
constexpr std::uint16_t kVersion = 8006;
constexpr std::uint16_t kCommand = 388;

// The client's outgoing plain payload sizes; everything after them is the extra.
std::size_t plainPayloadSize(std::uint8_t subcmd) {
    // A size of 0 doubles as the mark of a ciphered sub-command, which plainOut() relies on. A
    // plain sub-command without payload would need another way to be told apart.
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

// High byte first; bits above the low 16 are dropped, so 0x1234 and 0x51234 both give 12 34.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// Answers 0 when fewer than four bytes are left, which a caller can't tell from a real 0. For a
// relay number that does no harm: numbers start at 1, so 0 is not found in a history.
std::uint32_t get32(const std::vector<std::uint8_t>& in, std::size_t at) {
    if (in.size() < at + 4) {
        return 0;
    }
    // The casts come before the shifts because a byte is promoted to a signed int, and a high byte
    // shifted by 24 would run into its sign bit.
    return static_cast<std::uint32_t>(in[at]) << 24 | static_cast<std::uint32_t>(in[at + 1]) << 16 |
           static_cast<std::uint32_t>(in[at + 2]) << 8 | in[at + 3];
}

// A resend answer (51): kind 0 carries the held packet under its speaker; kinds 1 (ask again) and 2
// (no longer held) name the listener.
std::vector<std::uint8_t> resendAnswer(std::uint8_t kind, std::uint32_t subRoom, std::uint32_t uin,
                                       std::uint32_t seq, const std::vector<std::uint8_t>* packet = nullptr) {
    // Without a packet the answer is 13 bytes: kind and three u32. A packet adds a zero byte and
    // its u16 length, so 100 bytes of voice make 116.
    std::vector<std::uint8_t> out;
    out.push_back(kind);
    put32(out, subRoom);
    put32(out, uin);
    put32(out, seq);
    if (packet != nullptr) {
        out.push_back(0);
        put16(out, static_cast<std::uint32_t>(packet->size()));
        out.insert(out.end(), packet->begin(), packet->end());
    }
    return out;
}

// The address sits above the 16 bits of the port, so two clients on one address stay apart. Both
// are in network order: the key is for lookup, not for reading back.
std::uint64_t clientKey(const sockaddr_in& from) {
    return static_cast<std::uint64_t>(from.sin_addr.s_addr) << 16 | from.sin_port;
}

// The probe's answer: index, address, send time and the marker exactly as they came.
std::optional<std::vector<std::uint8_t>> probeEcho(const std::vector<std::uint8_t>& p) {
    // Byte 12 is the marker's length. The first test guards the read of it in the second. With
    // p[12] = 4 at least 17 bytes are needed, and an 18-byte payload is answered with its first
    // 17.
    if (p.size() < 13 || p.size() < 13u + p[12]) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(p.begin(), p.begin() + 13 + p[12]);
}

}  // namespace

// Leaves m_world empty, which is how the other methods know the scripted mode. The thread is
// started from the body, when every member it uses has been built.
VoicePeer::VoicePeer(const VoiceKey& key, const std::string& address, std::uint16_t port)
    : m_key(key), m_address(address) {
    bindAndStart(port);
}

// m_key plays no part in this mode: ciphered answers use the client's session key, so a test that
// builds its own must call serverFrameWithKey() rather than serverFrame().
VoicePeer::VoicePeer(World world, const std::string& address, std::uint16_t port)
    : m_world(std::move(world)), m_address(address) {
    bindAndStart(port);
}

void VoicePeer::bindAndStart(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // The order matters: inet_pton fills the address that the next test reads, and bind comes
    // last, so a socket is never bound to an address whose first byte is not 127.
    if (m_fd < 0 || ::inet_pton(AF_INET, m_address.c_str(), &addr.sin_addr) != 1 ||
        (ntohl(addr.sin_addr.s_addr) >> 24) != 127 ||
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        // A constructor that throws gets no destructor call, so the socket had to be closed above.
        // The thread has not been started yet.
        throw std::runtime_error("port " + std::to_string(port) + ": cannot bind a loopback address");
    }
    // Reads back the port actually bound, which for port 0 is the one the system chose. m_port
    // does not change after this, so port() needs no lock.
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
}

VoicePeer::~VoicePeer() {
    {
        // The lock is let go before the join below: run() takes the same mutex to see m_quit, and
        // holding it here would leave each waiting for the other.
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    // poll() has no time limit, so an idle thread would not notice m_quit without this. The socket
    // is closed only after the join, when nothing polls it any more.
    m_wake.wake();
    m_thread.join();
    ::close(m_fd);
}

void VoicePeer::run() {
    for (;;) {
        pollfd fds[2] = {{m_wake.fd(), POLLIN, 0}, {m_fd, POLLIN, 0}};
        ::poll(fds, 2, -1);
        {
            // Looked at before the datagram is read, so one that arrives as the peer ends is left
            // unanswered. The lock ends with this block because onDatagram() takes it again.
            std::lock_guard lock(m_mutex);
            if (m_quit) {
                return;
            }
        }
        if (fds[0].revents != 0) {
            // poll() reports a descriptor for as long as it is readable, so an undrained wake
            // would make the loop spin.
            m_wake.drain();
        }
        if (fds[1].revents != 0) {
            // Larger than any UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
            std::uint8_t buf[65536];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            // Does not block even after poll() said there was something: the system may still
            // discard the datagram, and a blocked thread would not see m_quit. An empty datagram
            // gives 0 and goes on to be counted as "not a frame".
            const ssize_t n =
                ::recvfrom(m_fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            if (n >= 0) {
                onDatagram(buf, static_cast<std::size_t>(n), from);
            }
        }
    }
}

// Fills the frame as far as it can be read and stops at the first problem, so a report can still
// name the sub-command and uin of a frame whose cipher part failed. raw is kept in each case.
VoicePeer::Frame VoicePeer::parse(const std::uint8_t* data, std::size_t size,
                                  const std::function<std::optional<VoiceKey>(const Frame&)>& keyFor) const {
    Frame frame;
    frame.raw.assign(data, data + size);
    // Start, version, command, sequence, uin, sub-command, end.
    if (size < 13 || data[0] != 0x02 || data[size - 1] != 0x03) {
        // The size is tested first, so neither end byte is read from an empty datagram. The 13
        // bytes are 1 + 2 + 2 + 2 + 4 + 1 + 1, a frame with no body.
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
        // Bounded by the body, so a short frame keeps what came and is marked below. A voice frame
        // (49) with a 107-byte body gives 5 bytes of payload and 102 of extra: the u16 length and
        // 100 bytes of packet.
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
    // Taking 2 from bodySize can't wrap after the test above. A 20-byte body can hold at most 18
    // bytes of cipher text.
    if (frame.cipherLength > bodySize - 2) {
        frame.problem = "cipher past the frame";
        return frame;
    }
    // Must be set before keyFor is called: in world mode the ST that yields the key is read from
    // the extra.
    frame.extra.assign(body + 2 + frame.cipherLength, body + bodySize);
    const auto key = keyFor(frame);
    if (!key) {
        frame.problem = "no key for this client";
        return frame;
    }
    auto plain = login::tea_decrypt({body + 2, frame.cipherLength}, *key);
    if (!plain) {
        frame.problem = "does not decipher";
    } else {
        frame.payload = std::move(*plain);
    }
    return frame;
}

void VoicePeer::onDatagram(const std::uint8_t* data, std::size_t size, const sockaddr_in& from) {
    std::lock_guard lock(m_mutex);
    // Looked up without inserting, so in world mode a stranger's datagram leaves no client entry;
    // only a join makes one.
    const auto found = m_clients.find(clientKey(from));
    const std::optional<VoiceKey> knownKey = !m_world                   ? std::optional<VoiceKey>(m_key)
                                             : found != m_clients.end() ? found->second.key
                                                                        : std::nullopt;
    // In world mode a join or a probe brings its own ST; every other ciphered frame uses the key
    // its client joined with.
    const auto keyFor = [&](const Frame& frame) -> std::optional<VoiceKey> {
        if (!m_world || !m_world->keyOf) {
            return knownKey;
        }
        // The join's extra has two bytes before the ST's length byte: extra[2] = 40 needs 43 bytes
        // in all, with the ST from index 3. If it is cut short, the key of an earlier join from
        // this address is used, if there is one.
        if (frame.subcmd == 226 && frame.extra.size() >= 3 && frame.extra.size() >= 3u + frame.extra[2]) {
            return m_world->keyOf(frame.uin, std::span(frame.extra).subspan(3, frame.extra[2]));
        }
        // In a probe the ST's length byte comes first, so the ST starts at index 1.
        if (frame.subcmd == 27 && !frame.extra.empty() && frame.extra.size() >= 1u + frame.extra[0]) {
            return m_world->keyOf(frame.uin, std::span(frame.extra).subspan(1, frame.extra[0]));
        }
        return knownKey;
    };
    Frame frame = parse(data, size, keyFor);
    frame.fromPort = ntohs(from.sin_port);
    if (!m_world) {
        // Any datagram makes its sender a client here, even a malformed one, so that
        // sendToClient() can reach it before a join.
        Client& client = m_clients[clientKey(from)];
        client.from = from;
        if (frame.problem.empty()) {
            answer(frame, client);
        }
    } else if (!frame.problem.empty()) {
        report(frame, frame.problem);
    } else if (frame.subcmd == 27) {
        // Probes come from a socket of their own and leave nothing behind.
        Client prober;
        // Only the address is filled in, so the probe's answer is reported with uin 0 while the
        // probe itself carries the uin of its frame.
        prober.from = from;
        const auto echo = probeEcho(frame.payload);
        const auto broken = echo && m_world->check ? m_world->check(frame, 0) : std::nullopt;
        if (!echo) {
            report(frame, "probe too short; dropped");
        } else if (broken) {
            // The probe has no error answer: one that is refused goes unanswered.
            report(frame, "refused: " + *broken + "; dropped");
        } else {
            report(frame, "probe");
            // Asks the hook for the key a second time, after parse() did. keyOf must answer alike
            // for the same uin and ST, here and for the join below.
            reply(prober, *keyFor(frame), 27, *echo, true, frame.seq, "probe echoed");
        }
    } else if (frame.subcmd == 226) {
        Client& client = m_clients[clientKey(from)];
        client.from = from;
        joinInWorld(frame, client, *keyFor(frame));
    } else if (found == m_clients.end() || !found->second.joined) {
        report(frame, "not joined; dropped");
    } else if (frame.uin != found->second.uin) {
        report(frame, "uin is not the joined one; dropped");
    } else {
        answerInWorld(frame, found->second);
        // A client that left takes its relay history with it: a suite that sees clients come and
        // go for hours keeps only those still there.
        if (frame.subcmd == 227) {
            // Must come after answerInWorld(), which works on a reference into this entry.
            m_clients.erase(found);
        }
    }
    // A suite runs for hours with voice flowing: in world mode frames are counted, not kept.
    if (!m_world) {
        m_frames.push_back(std::move(frame));
    }
    // Counted after the answer went out and under the same lock, so when waitForFrames(n) answers
    // true the n-th datagram has been dealt with. Malformed ones count too.
    ++m_frameCount;
    m_changed.notify_all();
}

void VoicePeer::answer(const Frame& frame, Client& client) {
    const auto& p = frame.payload;
    switch (frame.subcmd) {
        case 27: {  // probe: index, address, time, marker, 0
            auto echo = probeEcho(p);
            if (!echo) {
                return;
            }
            std::vector<std::uint8_t> reply = std::move(*echo);
            // Flips the lowest bit of the last byte: a marker ending in 41 comes back ending in
            // 40. With an empty marker the last byte is the length itself, which must stay as it
            // is.
            if (m_probeMode == ProbeMode::AlterMarker && p[12] > 0) {
                reply.back() ^= 0x01;
            }
            const auto bytes = serverFrame(27, reply, true, {}, frame.seq);
            if (m_probeMode == ProbeMode::Drop) {
                return;
            }
            // What is held is the finished frame, so a later change of probe mode does not alter
            // it. Drop was tested first and wins over holding.
            if (m_holdProbes) {
                m_heldProbes.emplace_back(client.from, bytes);
            } else {
                sendTo(client.from, bytes);
            }
            return;
        }
        case 226: {
            // Noted before the mode is looked at, so uin and sub-room are set even when the join
            // goes unanswered. Only an accepted join sets joined, which relay() asks for.
            client.uin = frame.uin;
            client.subRoomId = get32(p, 0);
            if (m_joinMode == JoinMode::Silent) {
                return;
            }
            std::vector<std::uint8_t> reply;
            if (m_joinMode == JoinMode::Accept) {
                client.joined = true;
                // The same two leading bytes as a refusal, result and reason length, followed by
                // twelve zero bytes: 14 in all.
                reply = {0x00, 0x00};
                put32(reply, 0);
                put32(reply, 0);
                put16(reply, 0);
                put16(reply, 0);
            } else {
                reply.push_back(0x01);
                // The length is one byte, so a longer reason is cut at 255. The next line reads it
                // back through reply.back(): "full" becomes 01 04 and the four letters.
                reply.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(m_refusal.size(), 255)));
                reply.insert(reply.end(), m_refusal.begin(), m_refusal.begin() + reply.back());
            }
            sendTo(client.from, serverFrame(226, reply, true, {}, frame.seq));
            return;
        }
        case 227:
            // Counter and history stay, so a later join from the same port goes on from the old
            // relay number.
            client.joined = false;
            return;
        case 2:
            if (m_hellosToDrop > 0) {
                --m_hellosToDrop;
                return;
            }
            // Carries sequence 0, unlike probe and join answers, which repeat the client's number.
            sendTo(client.from, serverFrame(2, std::vector<std::uint8_t>{0x00}, true));
            return;
        case 49: {
            // The extra is the packet behind its u16 length.
            if (frame.extra.size() < 2) {
                return;
            }
            const std::size_t n = static_cast<std::size_t>(frame.extra[0] << 8 | frame.extra[1]);
            // An extra of 00 03 AA BB CC passes with n = 3; 00 04 before the same three bytes is
            // dropped. Bytes after the packet are ignored.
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
            // Looked up in the asking client's own history, since each receiver has its own
            // numbering. AskAgain and NotAvailable give their answer even when the packet is held.
            if (m_retransmitMode == RetransmitMode::Packet && it != client.history.end()) {
                reply = resendAnswer(0, client.subRoomId, it->second.first, seq, &it->second.second);
            } else {
                reply = resendAnswer(m_retransmitMode == RetransmitMode::AskAgain ? 1 : 2, client.subRoomId,
                                     client.uin, seq);
            }
            sendTo(client.from, serverFrame(51, reply, false));
            return;
        }
        default:
            return;
    }
}

// Answers the number of other joined clients in the sender's sub-room, counting those whose packet
// is held back by m_skipped. A sender that has not joined reaches nobody.
std::size_t VoicePeer::relay(const Client& sender, std::uint8_t subcmd,
                             const std::vector<std::uint8_t>& packet,
                             const std::vector<std::uint8_t>& endOfSpeech) {
    std::size_t receivers = 0;
    if (!sender.joined) {
        return receivers;
    }
    for (auto& [key, receiver] : m_clients) {
        // The sender is recognised by its address in memory, so callers must pass the entry in
        // m_clients itself; a copy would be sent its own voice.
        if (&receiver == &sender || !receiver.joined || receiver.subRoomId != sender.subRoomId) {
            continue;
        }
        ++receivers;
        // End of speech takes no relay number and does not enter the history, so it can't be asked
        // for again.
        if (subcmd == 20) {
            sendTo(receiver.from, serverFrame(20, endOfSpeech, false));
            continue;
        }
        const std::uint32_t number = ++receiver.relayCounter;
        receiver.history[number] = {sender.uin, packet};
        // The map is ordered by number, so begin() is the oldest: with a limit of 1024, number
        // 1025 pushes out number 1. A limit of 0 keeps nothing.
        while (receiver.history.size() > (m_world ? m_world->historyLimit : kHistoryLimit)) {
            receiver.history.erase(receiver.history.begin());
        }
        // The number is already spent and the packet stored, so the receiver sees a gap, say 4
        // then 6, and can fetch 5 with a retransmit request.
        if (m_skipped.count(number) != 0) {
            continue;
        }
        std::vector<std::uint8_t> payload;
        // From here on the same layout as a kind 0 resend answer after its kind byte: 15 bytes,
        // then the packet.
        put32(payload, receiver.subRoomId);
        put32(payload, sender.uin);
        put32(payload, number);
        payload.push_back(0);
        put16(payload, static_cast<std::uint32_t>(packet.size()));
        payload.insert(payload.end(), packet.begin(), packet.end());
        // Sent plain, so the peer's own key is not used and the same call serves world mode.
        sendTo(receiver.from, serverFrame(49, payload, false));
    }
    return receivers;
}

void VoicePeer::joinInWorld(const Frame& frame, Client& client, const VoiceKey& key) {
    // Sub-room, sttype, CLen strsig, user type, privilege, 0, CLen inner block (CLen bufKey, u32 0).
    const auto& p = frame.payload;
    JoinRequest request;
    request.uin = frame.uin;
    std::optional<std::string> refusal;
    // Index of the strsig length, after the u32 sub-room and sttype. With a strsig of 10 bytes it
    // moves from 5 to 16: user type at 16, privilege at 17 to 20, inner block length at 22, bufKey
    // length at 23 and bufKey from 24.
    std::size_t at = 5;
    if (p.size() < at + 1 || p.size() < at + 1 + p[at]) {
        refusal = "join too short";
    } else {
        request.subRoomId = get32(p, 0);
        request.sttype = p[4];
        request.strsig.assign(p.begin() + static_cast<std::ptrdiff_t>(at + 1),
                              p.begin() + static_cast<std::ptrdiff_t>(at + 1 + p[at]));
        at += 1 + p[at];
        // The size test comes first so that the bytes at + 6 and at + 7 exist. bufKey with its
        // length byte must fit in the inner block; the u32 behind it is not required.
        if (p.size() < at + 8 || p[at + 6] < 1 || p.size() < at + 7 + p[at + 6] ||
            p[at + 7] + 1u > p[at + 6]) {
            refusal = "join too short";
        } else {
            request.userType = p[at];
            request.privilege = get32(p, at + 1);
            request.bufKey.assign(p.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                  p.begin() + static_cast<std::ptrdiff_t>(at + 8 + p[at + 7]));
        }
    }
    if (!refusal && m_world->check) {
        // Each step runs only if nothing before it refused, so admit sees only joins that were
        // read whole and passed check.
        refusal = m_world->check(frame, 0);
    }
    if (!refusal && m_world->admit) {
        refusal = m_world->admit(request);
    }
    const std::string lengths = "strsig len=" + std::to_string(request.strsig.size()) +
                                " bufKey len=" + std::to_string(request.bufKey.size()) +
                                " ST len=" + std::to_string(frame.extra.size() >= 3 ? frame.extra[2] : 0);
    report(frame, "join sub-room " + std::to_string(request.subRoomId) + " " + lengths);
    std::vector<std::uint8_t> answerPayload;
    if (refusal) {
        // A refusal also ends an earlier join from this address: later frames are reported as "not
        // joined" until a join is admitted.
        client.joined = false;
        answerPayload.push_back(0x01);
        answerPayload.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(refusal->size(), 255)));
        answerPayload.insert(answerPayload.end(), refusal->begin(), refusal->begin() + answerPayload.back());
        reply(client, key, 226, answerPayload, true, frame.seq, "join refused: " + *refusal);
        return;
    }
    // A client that joins again from a new port (a new driver after a reconnection) leaves its old
    // address behind.
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        // The entry being joined is spared because client refers to it and is used below. Erasing
        // others from a map leaves that reference valid.
        if (&it->second != &client && it->second.uin == frame.uin) {
            it = m_clients.erase(it);
        } else {
            ++it;
        }
    }
    // Joining again from the same port with the same uin and sub-room keeps numbering and history,
    // so earlier packets can still be asked for. Any other join starts again at 1.
    if (client.uin != frame.uin || client.subRoomId != request.subRoomId) {
        client.relayCounter = 0;
        client.history.clear();
    }
    client.key = key;
    client.uin = frame.uin;
    client.subRoomId = request.subRoomId;
    client.joined = true;
    answerPayload = {0x00, 0x00};
    put32(answerPayload, 0);
    put32(answerPayload, 0);
    put16(answerPayload, 0);
    put16(answerPayload, 0);
    // Comes after client.uin is set, because reply() reports the answer under that uin.
    reply(client, key, 226, answerPayload, true, frame.seq,
          "joined sub-room " + std::to_string(request.subRoomId));
}

// Called only for a joined client whose uin matches the frame. client.key is read without a test
// on the strength of that: joinInWorld() sets it together with joined.
void VoicePeer::answerInWorld(const Frame& frame, Client& client) {
    const auto& p = frame.payload;
    if (m_world->check) {
        if (const auto broken = m_world->check(frame, client.subRoomId)) {
            report(frame, "refused: " + *broken + "; dropped");
            return;
        }
    }
    switch (frame.subcmd) {
        case 2:
            report(frame, "hello");
            reply(client, *client.key, 2, {0x00}, true, 0, "hello 0");
            return;
        case 227:
            report(frame, "exit");
            client.joined = false;
            return;
        case 49: {
            // Sub-room and 0, then the packet behind its u16 length in the extra.
            const std::size_t n =
                frame.extra.size() < 2 ? 0 : static_cast<std::size_t>(frame.extra[0] << 8 | frame.extra[1]);
            if (frame.extra.size() < 2 || n > frame.extra.size() - 2 || get32(p, 0) != client.subRoomId) {
                report(frame, "voice not for the joined sub-room or cut short; dropped");
                return;
            }
            const std::vector<std::uint8_t> packet(frame.extra.begin() + 2,
                                                   frame.extra.begin() + 2 + static_cast<std::ptrdiff_t>(n));
            // Relayed before the report, which tells how many receivers there were.
            const std::size_t receivers = relay(client, 49, packet, {});
            report(frame, "voice " + std::to_string(n) + " bytes to " + std::to_string(receivers));
            return;
        }
        case 20: {
            // Sent on with the speaker the server knows, not the one the frame names.
            std::vector<std::uint8_t> endOfSpeech;
            // Rebuilt in the client's own 9-byte layout: uin, sub-room, 0.
            put32(endOfSpeech, client.uin);
            put32(endOfSpeech, client.subRoomId);
            endOfSpeech.push_back(0);
            const std::size_t receivers = relay(client, 20, {}, endOfSpeech);
            report(frame, "end of speech to " + std::to_string(receivers));
            return;
        }
        case 19: {
            const std::uint32_t seq = get32(p, 8);
            std::vector<std::uint8_t> answerPayload;
            std::string summary;
            // With 2000 packets relayed and a limit of 1024, numbers 977 to 2000 are held: 1500 is
            // sent again (kind 0), 500 is gone (kind 2) and 2001 may still come (kind 1).
            const auto it = client.history.find(seq);
            if (it != client.history.end()) {
                answerPayload = resendAnswer(0, client.subRoomId, it->second.first, seq, &it->second.second);
                summary = "resend " + std::to_string(seq) + " kind 0";
            } else {
                // A number not given out yet may still come: ask again. One given out and no longer
                // held is gone.
                const std::uint8_t kind = seq > client.relayCounter ? 1 : 2;
                answerPayload = resendAnswer(kind, client.subRoomId, client.uin, seq);
                summary = "resend " + std::to_string(seq) + " kind " + std::to_string(kind);
            }
            report(frame, "resend request " + std::to_string(seq));
            reply(client, *client.key, 51, answerPayload, false, 0, summary);
            return;
        }
        default:
            report(frame, "not served");
            return;
    }
}

// For world mode only, as it reads m_world without a test. The length reported is that of the
// whole frame, head and cipher included.
void VoicePeer::reply(const Client& client, const VoiceKey& key, std::uint8_t subcmd,
                      const std::vector<std::uint8_t>& payload, bool cipher, std::uint16_t seq,
                      std::string summary) {
    const auto bytes = serverFrameWithKey(key, subcmd, payload, cipher, {}, seq);
    sendTo(client.from, bytes);
    if (m_world->report) {
        m_world->report(
            {ntohs(client.from.sin_port), true, subcmd, client.uin, bytes.size(), std::move(summary)});
    }
}

void VoicePeer::report(const Frame& frame, std::string summary) {
    if (m_world->report) {
        m_world->report(
            {frame.fromPort, false, frame.subcmd, frame.uin, frame.raw.size(), std::move(summary)});
    }
}

void VoicePeer::sendTo(const sockaddr_in& to, const std::vector<std::uint8_t>& bytes) {
    ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

bool VoicePeer::waitForFrames(std::size_t n, std::chrono::milliseconds limit) {
    // n counts from the peer's start, not from this call, so it answers at once if that many have
    // already come, and false when the limit passes first. The wait lets go of the mutex, so the
    // peer's thread can go on.
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_frameCount >= n; });
}

std::vector<VoicePeer::Frame> VoicePeer::frames() const {
    std::lock_guard lock(m_mutex);
    // A copy made under the lock, so the caller can go through it while more frames arrive.
    return m_frames;
}

std::vector<VoicePeer::Frame> VoicePeer::framesOf(std::uint8_t subcmd) const {
    std::vector<Frame> out;
    std::lock_guard lock(m_mutex);
    for (const Frame& frame : m_frames) {
        // Frames with a problem are left out here, though frames() has them.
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
    // Ending the hold does not send what is already held; releaseHeldProbes() does that.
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
    // Replaced on every call, so leaving the reason out clears the last one, and a refusal then
    // reads 01 00.
    m_refusal = std::move(reason);
}

void VoicePeer::dropNextHellos(int count) {
    std::lock_guard lock(m_mutex);
    // Sets the count rather than adding to it; 0 ends the dropping.
    m_hellosToDrop = count;
}

void VoicePeer::skipRelayNumbers(std::set<std::uint32_t> numbers) {
    std::lock_guard lock(m_mutex);
    // Replaces the earlier set. Numbers are per receiver, so {5} holds back the fifth packet of
    // each one, in world mode too.
    m_skipped = std::move(numbers);
}

void VoicePeer::setRetransmitMode(RetransmitMode mode) {
    std::lock_guard lock(m_mutex);
    m_retransmitMode = mode;
}

bool VoicePeer::sendToClient(std::uint16_t clientPort, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    for (const auto& [key, client] : m_clients) {
        // Goes by the port alone, so of two clients with the same port on different loopback
        // addresses the first in key order gets the bytes. An unknown port answers false.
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
    // The head is 8 bytes, against the client's 12, since there is no uin. A plain payload of 15
    // bytes without extra makes a 24-byte frame. Works from its arguments alone, so it needs no
    // lock.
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
        // Only a ciphered payload has its length in front; a plain one follows the sub-command
        // directly. The extra is added after either and stays readable.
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
