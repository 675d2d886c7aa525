#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "peers/HttpPeer.h"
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
    // After this many frames (metadata included) the connection waits until the test lets it go on
    // (StreamPeer::release), so that what follows comes only once the client is where the test
    // wants it, however fast the machine.
    std::optional<std::size_t> holdAfter;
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
    // Lets a connection held by its script's holdAfter go on, now or when it gets there.
    void release();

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
    // False when the peer quits first.
    bool waitForRelease();

    std::vector<Frame> m_frames;
    std::vector<StreamScript> m_scripts;
    int m_listen = -1;
    Waker m_wake;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_targets;  // guarded by m_mutex
    bool m_quit = false;                 // guarded by m_mutex
    bool m_released = false;             // guarded by m_mutex
    std::vector<int> m_held;             // stalled connections; server thread only
    std::thread m_thread;
};

// A live channel on 127.0.0.1: one recorded stream (a metadata frame and video frames) played
// looped at a frame rate from the moment the peer starts, over HTTP/1.1 to any number of viewers
// at once, whatever the request target. Frame i of the live timeline is clip frame i modulo the
// clip's length, with sequence number i + 1 and time stamp firstStamp + i * 1000 / rate (ms,
// wrapping at 32 bits), so both keep rising across loops. A viewer gets the metadata frame (its
// frame interval set to the rate), then at once the frames from the last key frame up to the live
// one, then every frame when it is due. Runs its own thread; every member may be called from any
// thread.
class LiveStreamPeer {
public:
    using Clock = std::chrono::steady_clock;
    struct Viewer {
        std::size_t number = 0;
        std::string target;
        bool joined = true;
        // The first video frame the viewer was sent; 0 when it left before any.
        std::uint32_t firstSeq = 0;
    };
    struct Options {
        std::uint32_t frameRate = 15;
        // The clock the timeline runs on; the steady clock when empty. With another clock, call
        // poke() after moving it.
        std::function<Clock::time_point()> now;
        // The time stamp of frame 0; the wall clock's milliseconds since 1970 at the start when
        // empty, the clock a sender stamps its voice with.
        std::optional<std::uint32_t> firstStamp;
        // A viewer this many bytes behind is dropped.
        std::size_t backlogLimit = std::size_t{8} << 20;
        // Viewers joining and leaving, on the peer's thread.
        std::function<void(const Viewer&)> report;
        // A strict server's rules for a viewer's request (its request line and header lines; no
        // body is read): the first one it breaks, whose request is then answered 400 and closed.
        // Called on the peer's thread.
        std::function<std::optional<std::string>(const HttpRequestRecord&)> check;
    };

    // Throws std::runtime_error when the stream holds no key frame or the port is taken.
    LiveStreamPeer(std::vector<std::uint8_t> stream, Options options, std::uint16_t port = 0);
    ~LiveStreamPeer();
    LiveStreamPeer(const LiveStreamPeer&) = delete;
    LiveStreamPeer& operator=(const LiveStreamPeer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    [[nodiscard]] std::string url(const std::string& path = "/live.stream") const;
    [[nodiscard]] std::size_t clipFrames() const { return m_clip.size(); }
    [[nodiscard]] const std::vector<std::uint8_t>& metadata() const { return m_metadata; }
    // Reads the clock again and sends what is due.
    void poke();
    [[nodiscard]] std::size_t viewers() const;
    [[nodiscard]] bool waitForViewers(std::size_t n, std::chrono::milliseconds limit = kEventDeadline);

private:
    struct ClipFrame {
        std::vector<std::uint8_t> bytes;
        bool key = false;
    };
    struct Connection {
        int fd = -1;
        Viewer viewer;
        std::string head;
        bool started = false;
        // Live frames up to this one have been queued.
        std::uint64_t next = 0;
        std::vector<std::uint8_t> out;
        std::size_t sent = 0;
    };

    void run();
    [[nodiscard]] Clock::time_point now() const;
    [[nodiscard]] std::uint64_t framesDue(Clock::time_point at) const;
    [[nodiscard]] std::vector<std::uint8_t> liveFrame(std::uint64_t index) const;
    void readRequest(Connection& connection, std::uint64_t due);
    // False when the connection is to be closed.
    [[nodiscard]] bool flush(Connection& connection);
    void close(Connection& connection);

    Options m_options;
    std::vector<std::uint8_t> m_metadata;
    std::vector<ClipFrame> m_clip;
    std::uint32_t m_firstStamp = 0;
    Clock::time_point m_start;
    int m_listen = -1;
    Waker m_wake;
    std::uint16_t m_port = 0;
    std::vector<Connection> m_connections;  // the peer's thread only
    std::size_t m_accepted = 0;             // the peer's thread only
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_viewers = 0;  // guarded by m_mutex
    bool m_quit = false;        // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace peers
