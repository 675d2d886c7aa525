#pragma once
// Fake proxy and directory servers on 127.0.0.1. Each records every frame a client sends (head,
// body, deciphered payload, extra, raw bytes) and answers by scripts keyed by command and
// sub-command: a reply (plain, enciphered, or wrapped in command 403 in either form), silence, a
// close or a reset. A test may also write any bytes at any time: unsolicited frames, garbage, or a
// reply split into pieces.
//
// The frames are built here, byte by byte, never by the client's frame driver; the cipher is the
// login library's, under the session key the test gives.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "peers/Records.h"
#include "peers/TcpPeer.h"
#include "peers/Wait.h"

namespace peers {

class ChannelPeer {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Key = std::array<std::uint8_t, 16>;
    enum class Kind { Proxy, Directory };

    // One client frame as the server read it.
    struct Frame {
        Bytes raw;
        std::uint8_t start = 0;
        std::uint16_t version = 0;
        std::uint16_t command = 0;
        std::uint16_t seq = 0;
        std::uint32_t uin = 0;
        // From offset 13 up to the end byte.
        Bytes body;
        // Proxy body fields.
        std::uint8_t flag = 0;
        std::uint32_t clientType = 0;
        Bytes reserved;
        // Proxy: the body's sub-command. Directory: the first deciphered byte.
        std::uint8_t subcmd = 0;
        // Deciphered when it came enciphered.
        Bytes payload;
        bool deciphered = false;
        // Bytes after the ciphertext (directory: both copies of the extra).
        Bytes extra;
        // What did not check out; empty for a well-formed frame.
        std::string problem;
        // The TCP connection it came on, counted from 1.
        std::size_t connection = 0;
    };

    enum class Action { Reply, Silence, Close, Reset };
    struct Answer {
        Action action = Action::Reply;
        Bytes bytes;  // written before a close or reset, too
    };
    static constexpr int kAnySubcommand = -1;

    // How a suite of servers answers what no script covers. keyOf opens a signature the client
    // carries (the proxy's reserved block, or the extra's length-prefixed signature) into the
    // session key, which then stays the key of that connection's frames that follow; respond answers
    // a frame that no script matched (none: no answer); closed tells that a connection ended. All
    // run on the peer's thread.
    struct World {
        std::function<std::optional<Key>(const Bytes& signature)> keyOf;
        std::function<std::optional<Answer>(ChannelPeer& peer, const Frame& frame)> respond;
        std::function<void(ChannelPeer& peer, std::size_t connection)> closed;
        // Counted: frames() stays empty, as the suite logs each frame while it answers it.
        Records records = Records::Kept;
    };

    // port 0 lets the system choose.
    explicit ChannelPeer(Kind kind, const Key& key, std::uint16_t port = 0);
    ChannelPeer(Kind kind, const Key& key, std::uint16_t port, World world);
    ~ChannelPeer();
    ChannelPeer(const ChannelPeer&) = delete;
    ChannelPeer& operator=(const ChannelPeer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_tcp->port(); }
    [[nodiscard]] TcpPeer& tcp() { return *m_tcp; }

    // Answers the next `times` frames of that command and sub-command (-1: every one).
    void script(std::uint16_t command, int subcmd, Answer answer, int times = -1);
    // Drops the scripts of that command and sub-command: its frames go unscripted from now on.
    void unscript(std::uint16_t command, int subcmd);
    // Asked, on the peer's thread, for every frame that no script answers: a model of a server
    // that answers from its state. None: no answer.
    using Responder = std::function<std::optional<Answer>(const Frame& frame)>;
    void setResponder(Responder responder);
    // Every frame received, unless the World only counts them (waitForFrames counts them all).
    [[nodiscard]] std::vector<Frame> frames() const;
    [[nodiscard]] bool waitForFrames(std::size_t n, std::chrono::milliseconds limit = kEventDeadline);
    // Writes to the current connection, in pieces of chunk bytes when chunk > 0.
    bool send(const Bytes& bytes, std::size_t chunk = 0) { return m_tcp->send(bytes, chunk); }
    // A proxy frame, enciphered under that connection's key, queued for that connection (it may be
    // another client's than the one being answered). False when the connection is gone.
    bool pushProxyFrame(std::size_t connection, std::uint16_t command, std::uint8_t subcmd,
                        const Bytes& payload, std::uint32_t uin, const Bytes& extra = {});

    // Reply builders. Proxy replies carry the uin, flag, client type 1, the sub-command, no
    // reserved block, then the payload (enciphered: 16-bit length and ciphertext) and the extra.
    [[nodiscard]] Bytes proxyReply(std::uint16_t command, std::uint8_t subcmd, const Bytes& payload,
                                   bool encipher, std::uint32_t uin = 10001, const Bytes& extra = {}) const;
    // Command 403 around a payload: the plain form (marker 1), or head, enciphered block and tail.
    [[nodiscard]] Bytes wrapped403(const Bytes& payload, bool plainForm, const Bytes& head = {},
                                   const Bytes& tail = {}) const;
    // Directory replies: no uin; the 16-bit ciphertext length, the ciphertext, then the extra.
    [[nodiscard]] Bytes directoryReply(std::uint16_t command, const Bytes& plain,
                                       const Bytes& extra = {}) const;
    [[nodiscard]] Bytes encipher(const Bytes& plain) const;
    // A whole frame around a body: length, start byte, version 8006, command, sequence.
    [[nodiscard]] Bytes frame(std::uint16_t command, const Bytes& body, std::uint16_t seq = 0) const;

private:
    TcpPeer::Response respond(Bytes& pending);
    Frame parse(const Bytes& raw);

    // The key of the connection being answered (on the peer's thread), else of the latest one.
    [[nodiscard]] Key key() const;
    [[nodiscard]] Key keyFor(std::size_t connection) const;
    void adoptSignatureKey(std::size_t connection, const Bytes& signature);
    Bytes proxyReplyUnder(const Key& key, std::uint16_t command, std::uint8_t subcmd, const Bytes& payload,
                          bool encipherIt, std::uint32_t uin, const Bytes& extra) const;

    Kind m_kind;
    World m_world;
    mutable std::mutex m_keyMutex;
    Key m_key;                                    // the last adopted (or the test's); guarded by m_keyMutex
    std::map<std::size_t, Key> m_connectionKeys;  // guarded by m_keyMutex
    mutable std::mutex m_mutex;
    std::vector<Frame> m_frames;                                                  // guarded by m_mutex
    std::size_t m_frameCount = 0;                                                 // guarded by m_mutex
    std::map<std::pair<int, int>, std::deque<std::pair<Answer, int>>> m_scripts;  // guarded by m_mutex
    Responder m_responder;                                                        // guarded by m_mutex
    std::condition_variable m_changed;
    std::unique_ptr<TcpPeer> m_tcp;
};

// The proxy (start byte 0x04) and the directory server (start byte 0x02).
class ProxyPeer : public ChannelPeer {
public:
    explicit ProxyPeer(const Key& key, std::uint16_t port = 0) : ChannelPeer(Kind::Proxy, key, port) {}
};

class DirectoryPeer : public ChannelPeer {
public:
    explicit DirectoryPeer(const Key& key, std::uint16_t port = 0)
        : ChannelPeer(Kind::Directory, key, port) {}
};

}  // namespace peers
