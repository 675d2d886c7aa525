/*
 * Cuts the bytes a client sends into length-prefixed frames, parses and deciphers each one, and
 * picks its answer from the scripts first, then the responder, then the World. TcpPeer calls
 * respond with the bytes still unread and gets back what to write and whether to close or reset.
 * Keys are kept per connection: a signature found while parsing sets the key for that same frame
 * and for the replies built after it. Two mutexes split the state, one for keys and one for
 * scripts, responder and frames; reply builders take just the key mutex, so they can be called
 * while a frame is being answered.
 */
#include "peers/ChannelPeer.h"

#include "login/TeaCipher.h"

namespace peers {

namespace {

constexpr std::uint8_t kEnd = 0x03;
constexpr std::uint16_t kVersion = 8006;

// Keeps the low 16 bits, so a size above 65535 would be written as a wrong length.
void put16(ChannelPeer::Bytes& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32(ChannelPeer::Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Does no bounds check: callers make sure that at + 1 is inside the buffer.
std::uint16_t get16(const ChannelPeer::Bytes& in, std::size_t at) {
    return static_cast<std::uint16_t>(in[at] << 8 | in[at + 1]);
}

std::uint32_t get32(const ChannelPeer::Bytes& in, std::size_t at) {
    return static_cast<std::uint32_t>(get16(in, at)) << 16 | get16(in, at + 2);
}

}  // namespace

ChannelPeer::ChannelPeer(Kind kind, const Key& key, std::uint16_t port)
    : ChannelPeer(kind, key, port, World{}) {}

ChannelPeer::ChannelPeer(Kind kind, const Key& key, std::uint16_t port, World world)
    : m_kind(kind), m_world(std::move(world)), m_key(key) {
    TcpPeer::Options options;
    options.port = port;
    options.responder = [this](Bytes& pending) { return respond(pending); };
    // The key mutex is released before closed runs, so that callback can build or push enciphered
    // frames, which lock it again. Once the entry is erased, keyFor gives m_key for that
    // connection.
    options.onClose = [this](std::size_t connection) {
        {
            std::lock_guard lock(m_keyMutex);
            m_connectionKeys.erase(connection);
        }
        if (m_world.closed) {
            m_world.closed(*this, connection);
        }
    };
    // Created last, as its callbacks use this object's other members.
    m_tcp = std::make_unique<TcpPeer>(options);
}

ChannelPeer::~ChannelPeer() {
    // The callbacks capture this, so the TCP peer goes first, while the mutexes, scripts and keys
    // they use still exist.
    m_tcp.reset();
}

// Answers for one key queue up and the front one is used until its count runs out. With times 2
// and then -1, two frames get the first answer and the rest get the second; anything queued behind
// a -1 waits until unscript drops the whole queue.
void ChannelPeer::script(std::uint16_t command, int subcmd, Answer answer, int times) {
    std::lock_guard lock(m_mutex);
    m_scripts[{command, subcmd}].emplace_back(std::move(answer), times);
}

void ChannelPeer::unscript(std::uint16_t command, int subcmd) {
    std::lock_guard lock(m_mutex);
    m_scripts.erase({command, subcmd});
}

void ChannelPeer::setResponder(Responder responder) {
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

std::vector<ChannelPeer::Frame> ChannelPeer::frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

// n is a total since construction, not a number of new frames. The count rises before respond
// returns, so true does not mean that the reply has been written yet.
bool ChannelPeer::waitForFrames(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_frameCount >= n; });
}

// Connections count from 1, so 0 stands for none: off the peer's thread the newest connection is
// taken, and before any exists the lookup misses and yields m_key.
ChannelPeer::Key ChannelPeer::key() const {
    const std::size_t responding = TcpPeer::respondingConnection();
    return keyFor(responding != 0 ? responding : (m_tcp ? m_tcp->connections() : 0));
}

ChannelPeer::Key ChannelPeer::keyFor(std::size_t connection) const {
    std::lock_guard lock(m_keyMutex);
    const auto it = m_connectionKeys.find(connection);
    return it != m_connectionKeys.end() ? it->second : m_key;
}

// Calls keyOf without the lock and changes nothing when it gives no key. An opened key also
// becomes m_key, so a later connection that has shown no signature yet starts with it.
void ChannelPeer::adoptSignatureKey(std::size_t connection, const Bytes& signature) {
    if (!m_world.keyOf || signature.empty()) {
        return;
    }
    if (const auto opened = m_world.keyOf(signature)) {
        std::lock_guard lock(m_keyMutex);
        m_key = *opened;
        m_connectionKeys[connection] = *opened;
    }
}

// A failed encryption gives empty bytes, which the builders then send as a ciphertext of length 0.
ChannelPeer::Bytes ChannelPeer::encipher(const Bytes& plain) const {
    return login::tea_encrypt(plain, key(), login::secureRandomSource()).value_or(Bytes{});
}

// Uses keyFor with the target connection, since key() would choose the connection being answered,
// which may belong to another client.
bool ChannelPeer::pushProxyFrame(std::size_t connection, std::uint16_t command, std::uint8_t subcmd,
                                 const Bytes& payload, std::uint32_t uin, const Bytes& extra) {
    return m_tcp->push(connection,
                       proxyReplyUnder(keyFor(connection), command, subcmd, payload, true, uin, extra));
}

ChannelPeer::Bytes ChannelPeer::frame(std::uint16_t command, const Bytes& body, std::uint16_t seq) const {
    Bytes out;
    // The length counts the whole frame, itself included: 2 length, 1 start, 2 version, 2 command,
    // 2 sequence and 1 end byte make 10. A 13-byte body gives 23.
    put16(out, body.size() + 10);
    out.push_back(m_kind == Kind::Proxy ? 0x04 : 0x02);
    put16(out, kVersion);
    put16(out, command);
    put16(out, seq);
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(kEnd);
    return out;
}

ChannelPeer::Bytes ChannelPeer::proxyReply(std::uint16_t command, std::uint8_t subcmd, const Bytes& payload,
                                           bool encipherIt, std::uint32_t uin, const Bytes& extra) const {
    return proxyReplyUnder(key(), command, subcmd, payload, encipherIt, uin, extra);
}

ChannelPeer::Bytes ChannelPeer::proxyReplyUnder(const Key& key, std::uint16_t command, std::uint8_t subcmd,
                                                const Bytes& payload, bool encipherIt, std::uint32_t uin,
                                                const Bytes& extra) const {
    Bytes body;
    put32(body, uin);
    body.push_back(encipherIt ? 1 : 0);
    put32(body, 1);
    body.push_back(subcmd);
    put16(body, 0);
    if (encipherIt) {
        const Bytes cipher = login::tea_encrypt(payload, key, login::secureRandomSource()).value_or(Bytes{});
        // The ciphertext needs a length because the extra follows it; a plain payload has none, so
        // an extra after it cannot be told apart from it.
        put16(body, cipher.size());
        body.insert(body.end(), cipher.begin(), cipher.end());
    } else {
        body.insert(body.end(), payload.begin(), payload.end());
    }
    body.insert(body.end(), extra.begin(), extra.end());
    return frame(command, body);
}

// Returns just the payload, to be passed on to proxyReply for a whole frame. Both forms start with
// 8 bytes; in the enciphered one the last two fields give the sizes of head and ciphertext, and
// the tail runs to the end.
ChannelPeer::Bytes ChannelPeer::wrapped403(const Bytes& payload, bool plainForm, const Bytes& head,
                                           const Bytes& tail) const {
    Bytes out;
    put16(out, 0);
    if (plainForm) {
        put16(out, 1);
        put16(out, 0);
        put16(out, 0);
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }
    const Bytes cipher = encipher(payload);
    put16(out, 0);
    put16(out, head.size());
    put16(out, cipher.size());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), cipher.begin(), cipher.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

ChannelPeer::Bytes ChannelPeer::directoryReply(std::uint16_t command, const Bytes& plain,
                                               const Bytes& extra) const {
    Bytes body;
    const Bytes cipher = encipher(plain);
    put16(body, cipher.size());
    body.insert(body.end(), cipher.begin(), cipher.end());
    body.insert(body.end(), extra.begin(), extra.end());
    return frame(command, body);
}

// Reads as far as the bytes allow and returns what it has, with the reason in problem. A faulty
// frame is therefore still matched, answered and recorded under the command and sub-command read
// so far, or 0 where none was.
ChannelPeer::Frame ChannelPeer::parse(const Bytes& raw) {
    Frame f;
    f.raw = raw;
    f.connection = TcpPeer::respondingConnection();
    // 13 bytes up to and including the uin, plus the end byte; from here on the fixed offsets are
    // in range.
    if (raw.size() < 14) {
        f.problem = "shorter than a head";
        return f;
    }
    f.start = raw[2];
    f.version = get16(raw, 3);
    f.command = get16(raw, 5);
    f.seq = get16(raw, 7);
    f.uin = get32(raw, 9);
    f.body.assign(raw.begin() + 13, raw.end() - 1);
    if (raw.back() != kEnd) {
        // Parsing goes on after this, and a later problem replaces the text.
        f.problem = "no end byte";
    }
    const Bytes& b = f.body;
    std::size_t at = 0;
    bool ciphered = true;
    if (m_kind == Kind::Proxy) {
        // Flag, client type, sub-command and the reserved block's length: 1 + 4 + 1 + 2 bytes.
        if (b.size() < 8) {
            f.problem = "proxy body too short";
            return f;
        }
        f.flag = b[0];
        f.clientType = get32(b, 1);
        f.subcmd = b[5];
        const std::size_t r = get16(b, 6);
        at = 8;
        if (at + r > b.size()) {
            f.problem = "reserved block past the body";
            return f;
        }
        f.reserved.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                          b.begin() + static_cast<std::ptrdiff_t>(at + r));
        at += r;
        // The lowest flag bit decides for a proxy frame; directory frames are always taken as
        // enciphered.
        ciphered = (f.flag & 1) != 0;
    }
    if (!ciphered) {
        f.payload.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
        return f;
    }
    if (at + 2 > b.size()) {
        f.problem = "no ciphertext length";
        return f;
    }
    const std::size_t c = get16(b, at);
    at += 2;
    if (at + c > b.size()) {
        f.problem = "ciphertext past the body";
        return f;
    }
    // Must come before decryption, as this frame may already be under the key its signature
    // carries. A reserved block takes precedence over the extra.
    if (!f.reserved.empty()) {
        adoptSignatureKey(f.connection, f.reserved);
    } else if (at + c < b.size()) {
        // The extra: a length byte, then the signature.
        const std::size_t length = b[at + c];
        // An extra whose length byte points past the body is ignored. With no reserved block and
        // 16 bytes of ciphertext, at is 10, the length byte is at 26 and the signature starts at
        // 27.
        if (at + c + 1 + length <= b.size()) {
            adoptSignatureKey(f.connection,
                              Bytes(b.begin() + static_cast<std::ptrdiff_t>(at + c + 1),
                                    b.begin() + static_cast<std::ptrdiff_t>(at + c + 1 + length)));
        }
    }
    const auto plain = login::tea_decrypt(std::span<const std::uint8_t>(b).subspan(at, c), key());
    if (!plain) {
        f.problem = "does not decipher";
        return f;
    }
    f.payload = *plain;
    f.deciphered = true;
    f.extra.assign(b.begin() + static_cast<std::ptrdiff_t>(at + c), b.end());
    if (m_kind == Kind::Directory && !f.payload.empty()) {
        // Known only after deciphering, so a directory frame that fails to decipher keeps
        // sub-command 0.
        f.subcmd = f.payload[0];
    }
    return f;
}

// On the TCP peer's thread.
TcpPeer::Response ChannelPeer::respond(Bytes& pending) {
    TcpPeer::Response response;
    // One read may hold several frames or part of one. Whole frames are handled in order, and an
    // incomplete rest stays in pending for the next call.
    while (pending.size() >= 2) {
        const std::size_t length = get16(pending, 0);
        // The length counts its own two bytes; a 0 would remove nothing from pending and loop
        // forever.
        if (length < 2) {
            pending.clear();  // not a frame this fake can follow
            break;
        }
        if (pending.size() < length) {
            break;
        }
        Bytes raw(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
        Frame f = parse(raw);
        // Taken after parse, so keyOf runs without it, but held while the responders run: they
        // must not call script, unscript, setResponder, frames or waitForFrames, which lock the
        // same mutex.
        std::lock_guard lock(m_mutex);
        // The exact sub-command is tried before the catch-all, so a script for 386/1 wins over one
        // for 386/-1.
        const std::pair<int, int> keys[] = {{f.command, f.subcmd}, {f.command, kAnySubcommand}};
        bool scripted = false;
        for (const auto& key : keys) {
            auto it = m_scripts.find(key);
            if (it == m_scripts.end() || it->second.empty()) {
                continue;
            }
            auto& [answer, times] = it->second.front();
            // Copied before the count is lowered, because pop_front destroys the answer referred
            // to here.
            response.bytes.insert(response.bytes.end(), answer.bytes.begin(), answer.bytes.end());
            response.close = response.close || answer.action == Action::Close;
            response.reset = response.reset || answer.action == Action::Reset;
            if (times > 0 && --times == 0) {
                it->second.pop_front();
            }
            // Set for Silence too, which keeps the responders from being asked.
            scripted = true;
            break;
        }
        std::optional<Answer> answer;
        if (!scripted && m_responder) {
            answer = m_responder(f);
        }
        if (!scripted && !answer && m_world.respond) {
            answer = m_world.respond(*this, f);
        }
        if (answer) {
            response.bytes.insert(response.bytes.end(), answer->bytes.begin(), answer->bytes.end());
            response.close = response.close || answer->action == Action::Close;
            response.reset = response.reset || answer->action == Action::Reset;
        }
        // Stored after answering, since f is moved from here; the count below rises in either
        // mode.
        if (m_world.records == Records::Kept) {
            m_frames.push_back(std::move(f));
        }
        ++m_frameCount;
        m_changed.notify_all();
        // Frames behind this one stay unanswered in pending, while replies already gathered in
        // this call are still returned.
        if (response.close || response.reset) {
            break;
        }
    }
    return response;
}

}  // namespace peers
