#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "peers/Wait.h"
#include "peers/Waker.h"

namespace peers {

// A TCP server on 127.0.0.1 that serves many connections at once, each with its own pending
// bytes, and records what the current one (the latest accepted) sends. The test writes to the
// current connection with send() (optionally a byte at a time) and closes it from its own thread;
// a responder may push bytes to any open connection by its number.
class TcpPeer {
public:
    // What a responder does after the bytes it consumed: send bytes, then optionally close the
    // connection or reset it (an abortive close).
    struct Response {
        std::vector<std::uint8_t> bytes;
        bool close = false;
        bool reset = false;
    };
    // Called on the peer's thread with the connection's bytes not yet consumed; it erases from the
    // front what it consumed and answers.
    using Responder = std::function<Response(std::vector<std::uint8_t>& pending)>;
    // Called on the peer's thread when an accepted connection ends (closed by either side).
    using CloseHook = std::function<void(std::size_t connection)>;

    struct Options {
        // Receive buffer asked of the kernel for accepted connections (0: the default). A small one
        // with reading paused makes the client's writes partial.
        int receiveBuffer = 0;
        bool startPaused = false;
        Responder responder = nullptr;
        // The port to listen on; 0 lets the system choose.
        std::uint16_t port = 0;
        CloseHook onClose = nullptr;
        // Called on the peer's thread, outside its lock, before each wait for events: a test may
        // hold the thread there to let several events meet in one wait.
        std::function<void()> beforeWait = nullptr;
    };
    TcpPeer();
    explicit TcpPeer(Options options);
    // A peer that answers by itself: the responder sees every connection's bytes.
    TcpPeer(Options options, Responder responder);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_port; }

    // Waits until the n-th connection (counted from 1) has been accepted.
    [[nodiscard]] bool waitForConnections(std::size_t n, std::chrono::milliseconds limit = kEventDeadline);
    // Waits until the current connection has sent at least n bytes in all.
    [[nodiscard]] bool waitForReceived(std::size_t n, std::chrono::milliseconds limit = kEventDeadline);
    // Waits until the current connection has been closed by the client.
    [[nodiscard]] bool waitForPeerClose(std::chrono::milliseconds limit = kEventDeadline);
    [[nodiscard]] std::vector<std::uint8_t> received() const;
    [[nodiscard]] std::size_t connections() const;
    // The number (counted from 1) of the connection whose bytes the responder is handling; meant
    // for the responder, on the peer's thread.
    // Static, so that a responder may ask while its owner is still being built or torn down.
    [[nodiscard]] static std::size_t respondingConnection();
    // Queues bytes for a connection by number; the peer's thread writes them in order. False when
    // that connection is no longer open.
    bool push(std::size_t connection, std::vector<std::uint8_t> bytes);

    // Writes to the current connection; with chunk > 0, in pieces of that size, each its own
    // segment (no coalescing on our side).
    bool send(std::span<const std::uint8_t> bytes, std::size_t chunk = 0);
    void closeConnection();
    // Closes every open connection, as a server that drops its clients does; the close hook runs
    // for each.
    void closeAllConnections();
    void pauseReading();
    void resumeReading();

private:
    struct Connection {
        int fd = -1;
        std::vector<std::uint8_t> pending;  // bytes the responder has not consumed; peer thread only
        std::vector<std::vector<std::uint8_t>> outbox;  // guarded by m_mutex
    };

    void run();
    void accept();
    void readFrom(std::size_t number, int fd);
    void respond(std::size_t number, Connection& conn);
    void flushOutboxes();
    // With m_mutex held.
    void dropConnection(std::size_t number, std::vector<std::size_t>& closed);

    Options m_options;
    int m_listen = -1;
    Waker m_wake;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::size_t, Connection> m_conns;  // guarded by m_mutex
    std::size_t m_current = 0;                  // the latest accepted; guarded by m_mutex
    // Written under m_mutex; read without it, so that a responder (which runs under it) may ask.
    std::atomic<std::size_t> m_accepted{0};
    bool m_peerClosed = false;             // of the current connection; guarded by m_mutex
    bool m_closeAsked = false;             // guarded by m_mutex
    bool m_closeAllAsked = false;          // guarded by m_mutex
    int m_closeFd = -1;                    // the descriptor the close was asked for; guarded by m_mutex
    bool m_paused = false;                 // guarded by m_mutex
    bool m_quit = false;                   // guarded by m_mutex
    std::vector<std::uint8_t> m_received;  // of the current connection; guarded by m_mutex
    std::thread m_thread;
};

}  // namespace peers
