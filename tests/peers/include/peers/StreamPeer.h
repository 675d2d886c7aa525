#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "peers/Wait.h"
#include "peers/Waker.h"

namespace peers {

// How one connection is served. Frame changes name the video frame by its sequence number.
struct StreamScript {
    int status = 200;
    // Chunked transfer encoding, one chunk a frame; otherwise the body ends when the connection
    // closes.
    bool chunked = false;
    // Real time between frames, as a live server sends them; zero sends the stream at once.
    std::chrono::milliseconds pace{0};
    // After this many frames (metadata included) the connection stays open and silent.
    std::optional<std::size_t> stallAfter;
    // After this many frames half of the next one is sent, then the connection is closed.
    std::optional<std::size_t> closeMidFrame;
    // The video frames are sent this many times over, each round numbered on from the last, with
    // time stamps moved on by the round's length (a longer stream from a short recording).
    int rounds = 1;
    // Video frames left out.
    std::set<std::uint32_t> drop;
    // Video frames held back and sent after the one that follows them.
    std::set<std::uint32_t> late;
    // The metadata frame is sent again right before this video frame.
    std::optional<std::uint32_t> metadataAgainBefore;
    // Header changes on one video frame each.
    std::optional<std::uint32_t> headerLength27At;
    std::optional<std::uint32_t> hugeLengthAt;  // payload length 0xFFFFFFF0
    std::optional<std::uint32_t> kind3At;
    std::optional<std::uint32_t> differingLengthAt;  // the repeated length is one more
    // A 200 or 202 that carries the page instead of the stream.
    bool pageInstead = false;
    // Body of a status other than 200 and 202 (sent with a Content-Length; none for 204).
    std::string page = "<html><body>Not Found</body></html>";
};

// A content-delivery server on 127.0.0.1 serving one recorded stream file (26-byte frame headers
// and payloads) over HTTP/1.1, one request per connection. Connection n follows script n; the
// last script serves every later connection.
class StreamPeer {
public:
    explicit StreamPeer(std::vector<std::uint8_t> stream,
                        std::vector<StreamScript> scripts = {StreamScript{}});
    ~StreamPeer();
    StreamPeer(const StreamPeer&) = delete;
    StreamPeer& operator=(const StreamPeer&) = delete;

    [[nodiscard]] static std::vector<std::uint8_t> readFile(const std::string& path);

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    [[nodiscard]] std::string url(const std::string& path = "/live.stream") const;
    [[nodiscard]] std::size_t connections() const;
    [[nodiscard]] bool waitForConnections(std::size_t n, std::chrono::milliseconds limit = kEventDeadline);
    // Request targets in the order they came.
    [[nodiscard]] std::vector<std::string> targets() const;
    // Frames of the stream file (metadata included), as the peer cut them.
    [[nodiscard]] std::size_t frameCount() const { return m_frames.size(); }

private:
    struct Frame {
        std::vector<std::uint8_t> bytes;
        bool video = false;
        std::uint32_t seq = 0;
    };
    void run();
    void serve(int fd, const StreamScript& script);
    [[nodiscard]] std::vector<std::vector<std::uint8_t>> plan(const StreamScript& script) const;
    bool pause(std::chrono::milliseconds how);

    std::vector<Frame> m_frames;
    std::vector<StreamScript> m_scripts;
    int m_listen = -1;
    Waker m_wake;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_targets;  // guarded by m_mutex
    bool m_quit = false;                 // guarded by m_mutex
    std::vector<int> m_held;             // stalled connections; server thread only
    std::thread m_thread;
};

}  // namespace peers
