#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "peers/Wait.h"
#include "peers/Waker.h"

namespace peers {

// A TCP server on 127.0.0.1 that takes connections one after another and records what each
// sends. The test writes to a connection with send() (optionally a byte at a time) and closes it
// from its own thread.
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

    struct Options {
        // Receive buffer asked of the kernel for accepted connections (0: the default). A small one
        // with reading paused makes the client's writes partial.
        int receiveBuffer = 0;
        bool startPaused = false;
        Responder responder = nullptr;
        // The port to listen on; 0 lets the system choose.
        std::uint16_t port = 0;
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

    // Writes to the current connection; with chunk > 0, in pieces of that size, each its own
    // segment (no coalescing on our side).
    bool send(std::span<const std::uint8_t> bytes, std::size_t chunk = 0);
    void closeConnection();
    void pauseReading();
    void resumeReading();

private:
    void run();
    void respond(int fd);

    Options m_options;
    int m_listen = -1;
    Waker m_wake;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_conn = -1;  // guarded by m_mutex
    // Written under m_mutex; read without it, so that a responder (which runs under it) may ask.
    std::atomic<std::size_t> m_accepted{0};
    bool m_peerClosed = false;             // guarded by m_mutex
    std::vector<int> m_retired;            // shut by closeConnection(), to close; guarded by m_mutex
    bool m_paused = false;                 // guarded by m_mutex
    bool m_quit = false;                   // guarded by m_mutex
    std::vector<std::uint8_t> m_received;  // guarded by m_mutex
    std::vector<std::uint8_t> m_pending;   // bytes the responder has not consumed; peer thread only
    std::thread m_thread;
};

}  // namespace peers
