/*
 * Serves a recorded stream of framed data over HTTP in two ways. StreamPeer handles one connection
 * at a time on its thread: it picks a script by connection number, turns the recording into a list
 * of pieces with the script's faults applied, and sends them at the script's pace. LiveStreamPeer
 * loops the recording on a clock for several viewers at once, with non-blocking sockets, a queue
 * per viewer and a single poll() loop. In both, the thread alone handles the sockets while it
 * runs, and m_mutex guards the quit flag and the counts or targets that other threads read.
 */
#include "peers/StreamPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Sockets.h"

namespace peers {

namespace {

// The u32 at offset 0 counts the payload without this header, so a frame with length 100 takes 126
// bytes. The code below also relies on the kind at offset 8, the timestamp at 10 and the sequence
// number at 14.
constexpr std::size_t kHeaderSize = 26;

// Little-endian whatever the machine: the bytes 10 27 00 00 in hex read as 10000. Each byte is
// widened first, so the shift by 24 cannot run into a sign bit.
std::uint32_t u32At(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void putU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

const char* reasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 404:
            return "Not Found";
        default:
            return "Status";
    }
}

}  // namespace

std::vector<std::uint8_t> StreamPeer::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits the recording into frames before any socket or thread exists, so a bad file throws with
// nothing to undo. Fewer than 26 bytes left over at the end are ignored, but a frame whose payload
// is cut off is an error.
StreamPeer::StreamPeer(std::vector<std::uint8_t> stream, std::vector<StreamScript> scripts)
    : m_scripts(std::move(scripts)) {
    if (m_scripts.empty()) {
        // At least one script must exist, because run() indexes with m_scripts.size() - 1.
        m_scripts.emplace_back();
    }
    std::size_t at = 0;
    while (at + kHeaderSize <= stream.size()) {
        const std::size_t length = u32At(&stream[at]);
        if (at + kHeaderSize + length > stream.size()) {
            throw std::runtime_error("stream file ends inside a frame");
        }
        Frame frame;
        frame.bytes.assign(stream.begin() + static_cast<std::ptrdiff_t>(at),
                           stream.begin() + static_cast<std::ptrdiff_t>(at + kHeaderSize + length));
        frame.video = stream[at + 8] == 2;
        frame.seq = u32At(&stream[at + 14]);
        m_frames.push_back(std::move(frame));
        at += kHeaderSize + length;
    }
    m_listen = detail::openLoopback(SOCK_STREAM, m_port);
    m_thread = std::thread([this] { run(); });
}

StreamPeer::~StreamPeer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    // The pipe alone is enough here, since the thread's own waits are polls on it and not waits on
    // m_changed.
    m_wake.wake();
    m_thread.join();
    for (int fd : m_held) {
        ::close(fd);
    }
    ::close(m_listen);
}

std::string StreamPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::size_t StreamPeer::connections() const {
    std::lock_guard lock(m_mutex);
    return m_targets.size();
}

bool StreamPeer::waitForConnections(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_targets.size() >= n; });
}

std::vector<std::string> StreamPeer::targets() const {
    std::lock_guard lock(m_mutex);
    return m_targets;
}

void StreamPeer::run() {
    detail::serveUntilQuit(m_wake, m_listen, m_mutex, m_quit, [this] {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // The request head: read until its blank line.
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd fds[2] = {{m_wake.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
            ::poll(fds, 2, -1);
            {
                std::lock_guard lock(m_mutex);
                if (m_quit) {
                    ::close(fd);
                    return;
                }
            }
            char buf[4096];
            // n stays 0 when only the waker fired, which must not be mistaken for the client
            // closing; the check below therefore looks at revents as well.
            const ssize_t n = fds[1].revents != 0 ? ::recv(fd, buf, sizeof buf, 0) : 0;
            if (fds[0].revents != 0) {
                m_wake.drain();
            }
            if (fds[1].revents != 0 && n <= 0) {
                ::close(fd);
                return;
            }
            head.append(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        }
        const auto sp1 = head.find(' ');
        const auto sp2 = head.find(' ', sp1 + 1);
        std::size_t index = 0;
        {
            // The connection counts from here on, once its head is complete and before any reply
            // is sent. One that closes earlier is not listed and uses up no script.
            std::lock_guard lock(m_mutex);
            index = m_targets.size();
            m_targets.push_back(head.substr(sp1 + 1, sp2 - sp1 - 1));
            m_changed.notify_all();
        }
        // The last script serves every further connection: with two scripts, connections 0, 1, 2
        // and 3 get scripts 0, 1, 1 and 1.
        serve(fd, m_scripts[std::min(index, m_scripts.size() - 1)]);
    });
}

// Builds the pieces to send, in order, from copies of the frames, so that m_frames stays intact
// for later connections. Sequence numbers in the script are compared with the renumbered ones,
// which lets a script aim a fault at a later round. Metadata goes out in the first round only,
// unless the script asks for it again.
std::vector<std::vector<std::uint8_t>> StreamPeer::plan(const StreamScript& script) const {
    std::vector<std::vector<std::uint8_t>> out;
    const std::vector<std::uint8_t>* metadata = nullptr;
    std::vector<std::vector<std::uint8_t>> heldBack;
    std::uint32_t videoFrames = 0;
    std::uint32_t lastTimestamp = 0;
    for (const auto& frame : m_frames) {
        if (frame.video) {
            ++videoFrames;
            lastTimestamp = u32At(&frame.bytes[10]);
        }
    }
    // Each round starts one frame interval after the last one ended.
    const std::uint32_t roundTime = videoFrames > 1 ? lastTimestamp + lastTimestamp / (videoFrames - 1) : 0;
    for (int round = 0; round < std::max(script.rounds, 1); ++round) {
        for (const auto& original : m_frames) {
            if (!original.video) {
                if (round == 0) {
                    metadata = &original.bytes;
                    out.push_back(original.bytes);
                }
                continue;
            }
            Frame frame = original;
            // Keeps the numbers running on across rounds: a clip numbered 1 to 4 becomes 5 to 8 in
            // the second round.
            frame.seq += static_cast<std::uint32_t>(round) * videoFrames;
            putU32(&frame.bytes[14], frame.seq);
            putU32(&frame.bytes[10], u32At(&frame.bytes[10]) + static_cast<std::uint32_t>(round) * roundTime);
            // A dropped frame still uses up its number, so the client sees a gap. It also skips
            // the steps below, including repeated metadata and the sending of held-back frames.
            if (script.drop.count(frame.seq) != 0) {
                continue;
            }
            if (script.metadataAgainBefore == frame.seq && metadata != nullptr) {
                out.push_back(*metadata);
            }
            std::vector<std::uint8_t> bytes = std::move(frame.bytes);
            // Read before the faults below can overwrite it, so the altered copy at offset 22 is
            // one more than the true length even if both faults hit the same frame. The faults
            // touch header bytes only; the payload keeps its size.
            const std::uint32_t length = u32At(bytes.data());
            if (script.headerLength27At == frame.seq) {
                bytes[4] = 27;
            }
            if (script.hugeLengthAt == frame.seq) {
                putU32(bytes.data(), 0xFFFFFFF0u);
            }
            if (script.kind3At == frame.seq) {
                bytes[8] = 3;
            }
            if (script.differingLengthAt == frame.seq) {
                putU32(bytes.data() + 22, length + 1);
            }
            // A late frame waits for the next frame that is neither dropped nor late. With 3 late
            // the order is 1 2 4 3, and with 3 and 4 late it is 1 2 5 3 4.
            if (script.late.count(frame.seq) != 0) {
                heldBack.push_back(std::move(bytes));
                continue;
            }
            out.push_back(std::move(bytes));
            for (auto& held : heldBack) {
                out.push_back(std::move(held));
            }
            heldBack.clear();
        }
    }
    // Late frames with no successor would otherwise be lost.
    for (auto& held : heldBack) {
        out.push_back(std::move(held));
    }
    return out;
}

// The flag stays set, so a release made early is not lost and holds in later connections pass at
// once. It is set before the wake, so the woken thread finds it.
void StreamPeer::release() {
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_wake.wake();
}

bool StreamPeer::waitForRelease() {
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_quit) {
                return false;
            }
            if (m_released) {
                return true;
            }
        }
        pollfd fds[1] = {{m_wake.fd(), POLLIN, 0}};
        ::poll(fds, 1, -1);
        // Emptied before the flags are read again; a byte left in the pipe would make the next
        // poll return at once and the loop spin.
        m_wake.drain();
    }
}

// Uses poll() as a sleep that the waker can cut short. The result tells only whether the peer is
// quitting, not whether the full time passed.
bool StreamPeer::pause(std::chrono::milliseconds how) {
    pollfd fds[1] = {{m_wake.fd(), POLLIN, 0}};
    ::poll(fds, 1, static_cast<int>(how.count()));
    std::lock_guard lock(m_mutex);
    return !m_quit;
}

// Sends either a plain page or the stream, and owns fd: each path closes it or hands it to m_held.
// The positions in the script count pieces already sent, metadata included, so 0 means right after
// the response head. A position equal to the number of pieces or beyond it has no effect, as the
// loop ends first.
void StreamPeer::serve(int fd, const StreamScript& script) {
    const bool stream = (script.status == 200 || script.status == 202) && !script.pageInstead;
    std::string head = "HTTP/1.1 " + std::to_string(script.status) + " " + reasonOf(script.status) + "\r\n";
    if (!stream) {
        const std::string body = script.status == 204 ? std::string() : script.page;
        // A 204 response has no body, so it carries no Content-Length either.
        if (script.status != 204) {
            head += "Content-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        (void)detail::writeAll(fd, head + body);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
        return;
    }
    head += "Content-Type: application/octet-stream\r\n";
    if (script.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    }
    head += "Connection: close\r\n\r\n";
    bool ok = detail::writeAll(fd, head);
    const auto pieces = plan(script);
    auto sendPiece = [&](const std::uint8_t* data, std::size_t size) {
        if (!script.chunked) {
            return detail::writeAll(fd, data, size);
        }
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", size);
        return detail::writeAll(fd, line) && detail::writeAll(fd, data, size) && detail::writeAll(fd, "\r\n");
    };
    // A live server keeps its schedule: the time spent sending does not push the frames after it.
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; ok && i < pieces.size(); ++i) {
        // Returning leaves the client with an open, silent connection, while the thread is free to
        // accept the next one. A hold, in contrast, keeps the thread here until release().
        if (script.stallAfter == i) {
            m_held.push_back(fd);
            return;
        }
        if (script.holdAfter == i && !waitForRelease()) {
            ok = false;
            break;
        }
        // Half the piece is sent and the last chunk is left out, so the stream ends inside a
        // frame.
        if (script.closeMidFrame == i) {
            (void)sendPiece(pieces[i].data(), pieces[i].size() / 2);
            ::close(fd);
            return;
        }
        // Measured from the start and not from the last send: at a pace of 40 ms piece 3 is due at
        // 120 ms, so if piece 2 is done at 85 ms the wait is 35 ms. After a long hold the overdue
        // pieces follow without a pause until the schedule is caught up.
        const auto due = started + script.pace * static_cast<std::int64_t>(i);
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        // A late piece has a negative wait, which poll() would take as no time limit, hence the
        // floor of 0.
        if (i > 0 && script.pace.count() > 0 && !pause(std::max(wait, std::chrono::milliseconds{0}))) {
            ok = false;
            break;
        }
        ok = sendPiece(pieces[i].data(), pieces[i].size());
    }
    // Left out after a failure or a quit, so that a chunked client can tell a cut stream from a
    // finished one.
    if (ok && script.chunked) {
        (void)detail::writeAll(fd, "0\r\n\r\n");
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

namespace {

constexpr std::size_t kLiveHeadLimit = 8192;
// Offset of the frame interval (100-ns units) in the metadata block.
constexpr std::size_t kMetaFrameInterval = 40;

std::uint64_t liveU64At(const std::uint8_t* p) {
    return std::uint64_t{u32At(p)} | std::uint64_t{u32At(p + 4)} << 32;
}

void putLiveU64(std::uint8_t* p, std::uint64_t v) {
    putU32(p, static_cast<std::uint32_t>(v));
    putU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// Only the low 32 bits are kept, so the stamp wraps about every 49.7 days.
std::uint32_t wallStampNow() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

// Keeps the first metadata frame and the video frames, and skips other kinds. A frame counts as
// key when the byte at offset 9 is 2. The clock starts here, not with the first viewer, so the
// stream is already running when one joins.
LiveStreamPeer::LiveStreamPeer(std::vector<std::uint8_t> stream, Options options, std::uint16_t port)
    : m_options(std::move(options)) {
    if (m_options.frameRate == 0) {
        throw std::runtime_error("live stream: frame rate 0");
    }
    std::size_t at = 0;
    while (at + kHeaderSize <= stream.size()) {
        const std::size_t length = u32At(&stream[at]);
        if (at + kHeaderSize + length > stream.size()) {
            throw std::runtime_error("live stream: the file ends inside a frame");
        }
        const auto begin = stream.begin() + static_cast<std::ptrdiff_t>(at);
        const auto end = begin + static_cast<std::ptrdiff_t>(kHeaderSize + length);
        if (stream[at + 8] == 1 && m_metadata.empty()) {
            m_metadata.assign(begin, end);
        } else if (stream[at + 8] == 2) {
            m_clip.push_back({std::vector<std::uint8_t>(begin, end), stream[at + 9] == 2});
        }
        at += kHeaderSize + length;
    }
    // Also true for an empty clip. Past this check the clip size can be a divisor, and the
    // searches for a key frame in readRequest() are sure to end.
    if (std::none_of(m_clip.begin(), m_clip.end(), [](const ClipFrame& f) { return f.key; })) {
        throw std::runtime_error("live stream: no key frame in the clip");
    }
    if (m_metadata.size() >= kHeaderSize + kMetaFrameInterval + 8) {
        // The viewer paces by this interval: it must be the one the frames are sent at.
        const std::uint64_t interval = 10'000'000ULL / m_options.frameRate;
        // At 30 frames per second the interval is 333333 units. Metadata too short to hold the
        // field is sent as recorded.
        if (liveU64At(&m_metadata[kHeaderSize + kMetaFrameInterval]) != interval) {
            putLiveU64(&m_metadata[kHeaderSize + kMetaFrameInterval], interval);
        }
    }
    m_firstStamp = m_options.firstStamp.value_or(wallStampNow());
    m_start = now();
    m_port = port;
    m_listen = detail::openLoopback(SOCK_STREAM, m_port);
    m_thread = std::thread([this] { run(); });
}

LiveStreamPeer::~LiveStreamPeer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.wake();
    m_thread.join();
    // Viewers still connected here are closed without a report, unlike those that leave while the
    // thread runs.
    for (auto& connection : m_connections) {
        ::close(connection.fd);
    }
    ::close(m_listen);
}

std::string LiveStreamPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Makes run() read the clock again. This matters when options supply the clock, since poll()
// sleeps in real time and cannot notice that clock moving.
void LiveStreamPeer::poke() {
    m_wake.wake();
}

std::size_t LiveStreamPeer::viewers() const {
    std::lock_guard lock(m_mutex);
    return m_viewers;
}

bool LiveStreamPeer::waitForViewers(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_viewers >= n; });
}

LiveStreamPeer::Clock::time_point LiveStreamPeer::now() const {
    return m_options.now ? m_options.now() : Clock::now();
}

// Counts the frames that have been live by then, including frame 0 at the start, so the result is
// at least 1 and the live frame is the result minus 1. At 30 frames per second 33333 microseconds
// still give 1, and 33334 give 2.
std::uint64_t LiveStreamPeer::framesDue(Clock::time_point at) const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(at - m_start).count();
    if (elapsed < 0) {
        return 1;
    }
    return static_cast<std::uint64_t>(elapsed) * m_options.frameRate / 1'000'000 + 1;
}

// Depends on the index alone, so viewers get identical bytes for the same frame however late they
// joined. Multiplying before dividing keeps rounding from adding up: at 30 frames per second
// frames 1, 2 and 3 are 33, 66 and 100 ms after the first stamp. Sequence numbers start at 1.
std::vector<std::uint8_t> LiveStreamPeer::liveFrame(std::uint64_t index) const {
    std::vector<std::uint8_t> bytes = m_clip[index % m_clip.size()].bytes;
    putU32(&bytes[10], static_cast<std::uint32_t>(m_firstStamp + index * 1000 / m_options.frameRate));
    putU32(&bytes[14], static_cast<std::uint32_t>(index + 1));
    return bytes;
}

// Each turn queues the frames now due, sleeps until the next one or until a socket is ready, then
// reads requests and sends what the sockets take. m_connections needs no lock, as other threads
// stay away from it until the thread has been joined.
void LiveStreamPeer::run() {
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_quit) {
                return;
            }
        }
        const std::uint64_t due = framesDue(now());
        for (auto& connection : m_connections) {
            if (!connection.started) {
                continue;
            }
            for (; connection.next < due; ++connection.next) {
                const auto frame = liveFrame(connection.next);
                connection.out.insert(connection.out.end(), frame.begin(), frame.end());
            }
            // A viewer that reads too slowly is cut off, so its queue cannot grow without end.
            if (connection.out.size() - connection.sent > m_options.backlogLimit) {
                close(connection);
            }
        }
        // Entry i + 2 belongs to connection i, and the loop below relies on that. A connection
        // closed just above keeps its place with descriptor -1, which poll() ignores.
        std::vector<pollfd> fds = {{m_wake.fd(), POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const auto& connection : m_connections) {
            const bool pending = connection.sent < connection.out.size();
            // POLLOUT is asked for only while data waits; an idle socket is nearly always writable
            // and would keep waking the loop.
            fds.push_back({connection.fd, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0});
        }
        // Until the next frame is due, on the steady clock's scale.
        const auto nextDue = m_start + std::chrono::microseconds((due * 1'000'000 + m_options.frameRate - 1) /
                                                                 m_options.frameRate);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextDue - now()).count();
        ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait, 1, 1000)));
        if (fds[0].revents != 0) {
            m_wake.drain();
        }
        if (fds[1].revents != 0) {
            // Non-blocking, because one slow viewer must not hold up the others on this thread.
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                Connection connection;
                connection.fd = fd;
                connection.viewer.number = ++m_accepted;
                m_connections.push_back(std::move(connection));
            }
        }
        // Read again because the poll may have slept past a due time; a viewer joining now should
        // start from the current frame.
        const std::uint64_t dueNow = framesDue(now());
        // The viewers take turns, frame by frame, at being served first. The first one's client
        // wakes while the others are still sent to and pays for it in its own time (its network
        // stack's share of the sends and acknowledgements that follow): always the same viewer
        // would make two equal viewers cost unequally.
        const std::size_t viewers = fds.size() - 2;
        // With three viewers and 7 frames due, the order is 1, 2, 0.
        const std::size_t first = viewers == 0 ? 0 : static_cast<std::size_t>(due % viewers);
        for (std::size_t k = 0; k < viewers; ++k) {
            const std::size_t i = 2 + (first + k) % viewers;
            Connection& connection = m_connections[i - 2];
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                readRequest(connection, dueNow);
            }
            if (connection.fd >= 0 && !flush(connection)) {
                close(connection);
            }
        }
        // Erased only after the loop, since removing one earlier would shift the connections
        // against their poll entries.
        std::erase_if(m_connections, [](const Connection& c) { return c.fd < 0; });
    }
}

// Collects the request head, which may arrive in several parts, and then turns the connection into
// a viewer by queueing the response head, the metadata and the frames up to the live one. Nothing
// of the stream is sent here; run() calls flush() right after. Data from a running viewer is still
// read, so that its end of stream is noticed.
void LiveStreamPeer::readRequest(Connection& connection, std::uint64_t due) {
    char buf[4096];
    const ssize_t n = ::recv(connection.fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        close(connection);
        return;
    }
    if (n < 0 || connection.started) {
        return;  // a viewer has nothing more to say
    }
    connection.head.append(buf, static_cast<std::size_t>(n));
    const auto end = connection.head.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (connection.head.size() > kLiveHeadLimit) {
            close(connection);
        }
        return;
    }
    // A true result from the check refuses the request. It runs before the method is looked at, so
    // it also sees requests that are not GET.
    if (m_options.check && m_options.check(parseRequestHead(connection.head.substr(0, end)))) {
        const std::string refusal =
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)detail::writeAll(connection.fd, refusal);
        close(connection);
        return;
    }
    const auto sp1 = connection.head.find(' ');
    const auto sp2 = connection.head.find(' ', sp1 + 1);
    if (connection.head.compare(0, 4, "GET ") != 0 || sp2 == std::string::npos || sp2 > end) {
        const std::string refusal =
            "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)detail::writeAll(connection.fd, refusal);
        close(connection);
        return;
    }
    connection.viewer.target = connection.head.substr(sp1 + 1, sp2 - sp1 - 1);
    connection.started = true;
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    connection.out.assign(head.begin(), head.end());
    connection.out.insert(connection.out.end(), m_metadata.begin(), m_metadata.end());
    // From the last key frame at or before the live one, so that the first picture decodes.
    // Before the clip's first key frame has been live, the viewer waits for it.
    std::uint64_t first = due - 1;
    while (first > 0 && !m_clip[first % m_clip.size()].key) {
        --first;
    }
    // If the clip's first key frame is 5 and 3 frames are due, the search back ends at 0 and this
    // one moves on to 5. Nothing is queued until that frame is due.
    while (!m_clip[first % m_clip.size()].key) {
        ++first;
    }
    connection.next = first;
    connection.viewer.firstSeq = static_cast<std::uint32_t>(first + 1);
    for (; connection.next < due; ++connection.next) {
        const auto frame = liveFrame(connection.next);
        connection.out.insert(connection.out.end(), frame.begin(), frame.end());
    }
    // Called without m_mutex, so the callback may use viewers(). It comes before the count goes
    // up, so whoever waitForViewers() wakes finds the report already made.
    if (m_options.report) {
        m_options.report(connection.viewer);
    }
    std::lock_guard lock(m_mutex);
    ++m_viewers;
    m_changed.notify_all();
}

// Sends as much as the socket takes. A full socket is no failure: the rest stays queued and run()
// asks for POLLOUT. False means that the connection is broken and should be closed.
bool LiveStreamPeer::flush(Connection& connection) {
    while (connection.sent < connection.out.size()) {
        const ssize_t n = ::send(connection.fd, connection.out.data() + connection.sent,
                                 connection.out.size() - connection.sent, MSG_NOSIGNAL);
        if (n < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        // Moving an offset avoids shifting the queue after each partial send; the memory is reused
        // once everything is out.
        connection.sent += static_cast<std::size_t>(n);
    }
    connection.out.clear();
    connection.sent = 0;
    return true;
}

// May be called twice in one turn, and the descriptor check makes the second call do nothing. The
// entry stays in m_connections with descriptor -1 until run() erases it.
void LiveStreamPeer::close(Connection& connection) {
    if (connection.fd < 0) {
        return;
    }
    ::close(connection.fd);
    connection.fd = -1;
    // A connection that never became a viewer was neither reported nor counted, so it must not
    // lower the count.
    if (connection.started) {
        connection.viewer.joined = false;
        if (m_options.report) {
            m_options.report(connection.viewer);
        }
        std::lock_guard lock(m_mutex);
        --m_viewers;
        m_changed.notify_all();
    }
}

}  // namespace peers
