/*
 * Runs a TCP connection split over two threads. TcpSocket::Impl lives on the owner's loop and
 * keeps the state, the timers and the queue of reads; Connection lives on the network thread and
 * does the resolving, connecting, reading and writing. Commands go over with onNetwork(), events
 * come back with toOwner(), and each event carries the generation of its attempt, so that one
 * arriving after teardown() is dropped. The two halves share FlowControl, which bounds unsent and
 * unread bytes, and Traffic, which counts them. connect() has to come first: while idle, writes
 * are refused and reads ignored.
 */
#include "platform/TcpSocket.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>

#include "NetworkServiceImpl.h"
#include "ReadQueue.h"

namespace platform {

namespace tcpdetail {

// Unconsumed received bytes above which the network thread stops reading until the owner catches
// up, so that a fast peer cannot fill memory.
constexpr std::size_t kReceiveBacklogLimit = 4 * 1024 * 1024;

// Byte counts over the socket's life, written on the network thread.
struct Traffic {
    // Atomic, so the getters can read the counts without a lock. Impl hands the same object to
    // each new Connection, so the totals carry on across reconnects.
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> received{0};
};

// Made anew by each connect(). A connection that is still winding down keeps its own copy of the
// pointer, so its last updates cannot disturb the counts of the next one.
struct FlowControl {
    // Written and not yet sent: the owner adds, the network thread takes off.
    std::atomic<std::size_t> unsent{0};
    // The three values below change together under it. Otherwise the network thread could pause
    // just after the owner had looked for a pause to lift, and nobody would resume reading.
    std::mutex mutex;
    std::size_t backlog = 0;  // guarded by mutex
    bool paused = false;      // guarded by mutex
    // Length of the exact read the owner waits on: reading goes on until that much is buffered,
    // even past the limit, or the read could never be served.
    std::size_t wanted = 0;  // guarded by mutex
    // Told, under mutex, each time the last unsent byte went out.
    std::condition_variable allSent;
};

using OwnerSide = TcpSocket::Impl;

// The network-thread half of one connection attempt. Touched only on the network thread; it
// reports to the owner through the link, tagged with the attempt's generation.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // The network service is kept by reference and must outlive the connection. The options are
    // copied, so nothing on this thread reaches into the owner's object for them.
    Connection(NetworkService::Impl& net, std::shared_ptr<detail::OwnerLink> link,
               std::weak_ptr<OwnerSide> owner, std::uint64_t generation, std::shared_ptr<FlowControl> flow,
               std::shared_ptr<Traffic> traffic, const TcpSocketOptions& options)
        : m_net(net),
          m_socket(net.io),
          m_link(std::move(link)),
          m_owner(std::move(owner)),
          m_generation(generation),
          m_flow(std::move(flow)),
          m_traffic(std::move(traffic)),
          m_options(options) {}

    void start(const std::string& host, std::uint16_t port);
    void write(std::vector<std::uint8_t> bytes, std::uint64_t id, bool report);
    void resumeReading();
    void close();

private:
    void resolved(Result<Resolver::Addresses, NetError> addresses);
    void tryNext();
    void startReading();
    void writeNext();
    void reportError(NetError error);
    template <class F>
    void toOwner(F fn);

    NetworkService::Impl& m_net;
    asio::ip::tcp::socket m_socket;
    std::shared_ptr<detail::OwnerLink> m_link;
    // Weak, so that a pending network operation does not keep a destroyed socket's Impl alive.
    std::weak_ptr<OwnerSide> m_owner;
    std::uint64_t m_generation;
    std::shared_ptr<FlowControl> m_flow;
    std::shared_ptr<Traffic> m_traffic;
    const TcpSocketOptions m_options;
    std::uint16_t m_port = 0;
    std::vector<asio::ip::address> m_addresses;
    // Index of the next address to try; it only moves forward.
    std::size_t m_attempt = 0;
    // Error of the latest failed address, reported once the list is used up.
    NetError m_lastError = NetError::Other;
    // Set once and not cleared by close(), so m_closed has to be tested as well wherever it
    // matters.
    bool m_connected = false;
    bool m_closed = false;
    // At most one read is outstanding, since all reads fill the same m_buffer.
    bool m_reading = false;
    // At most one async_write runs at a time; two at once could mix their bytes in the stream.
    bool m_writing = false;
    struct PendingWrite {
        std::vector<std::uint8_t> bytes;
        std::uint64_t id;
        // Whether the owner runs a timer for this write and needs to hear of its end. Untimed
        // writes post nothing back.
        bool report;
    };
    // The front element is the one being sent. Appending to a deque leaves its elements in place,
    // so the buffer given to async_write stays valid while more writes queue up.
    std::deque<PendingWrite> m_writes;
    std::array<std::uint8_t, 65536> m_buffer{};
};

}  // namespace tcpdetail

using tcpdetail::Connection;
using tcpdetail::FlowControl;
using tcpdetail::kReceiveBacklogLimit;

// Shared ownership lets timers and posted calls hold weak pointers, and lets a method keep the
// object alive while a handler destroys the TcpSocket.
struct TcpSocket::Impl : std::enable_shared_from_this<TcpSocket::Impl> {
    // Idle both before connect() and after teardown(), so a socket can be connected again. Writes
    // and reads are accepted from Connecting on and wait for the connection.
    enum class State { Idle, Connecting, Connected };

    Impl(Loop& loop, NetworkService::Impl& network, Handler h, const Options& o)
        : ownerLoop(&loop), net(network), handler(std::move(h)), options(o) {}

    [[nodiscard]] Loop& loop() const { return *ownerLoop; }

    bool connect(const std::string& host, std::uint16_t port, Millis timeout);
    bool write(std::vector<std::uint8_t> bytes, Millis timeout);
    void queueRead(detail::ReadQueue::Request request);
    void close(bool report);

    // Events from the network thread, on the owner loop.
    void connected(std::uint64_t generation, const Endpoint& remote);
    void received(std::uint64_t generation, std::vector<std::uint8_t> bytes);
    void written(std::uint64_t generation, std::uint64_t id);
    void failed(std::uint64_t generation, NetError error);

    void serveReads();
    void scheduleServe();
    void armReadTimer();
    void releaseBacklog(std::size_t consumed);
    void teardown();
    void disconnectWith(std::optional<NetError> error);
    template <class F>
    void onNetwork(F fn);

    // A pointer and not a reference, because moveTo() exchanges it.
    Loop* ownerLoop;
    NetworkService::Impl& net;
    Handler handler;
    const Options options;
    std::shared_ptr<tcpdetail::Traffic> traffic = std::make_shared<tcpdetail::Traffic>();
    State state = State::Idle;
    // Moved on by connect() and again by teardown(). A first connection runs as 1, its end makes
    // it 2, the next runs as 3; an event tagged 1 then matches nothing.
    std::uint64_t generation = 0;
    // True while serveReads() is in its loop, so that a call from inside onRead does not start a
    // second one.
    bool serving = false;
    std::shared_ptr<Connection> connection;
    std::shared_ptr<detail::OwnerLink> link;
    std::shared_ptr<FlowControl> flow;
    detail::ReadQueue reads;
    // Serial of the read whose timer is running, 0 when none is.
    std::uint64_t timedRead = 0;
    TimerId readTimer;
    // Not reset between connections, so an id is not used again by a later one.
    std::uint64_t nextWriteId = 1;
    // Holds timed writes only; an entry goes when its write is reported done or at teardown.
    std::map<std::uint64_t, TimerId> writeTimers;
    TimerId connectTimer;
};

// Network thread.

namespace tcpdetail {

template <class F>
void Connection::toOwner(F fn) {
    // The generation is captured when the event is posted and compared by the receiver when it
    // runs. The locked pointer keeps Impl alive for the call; if the socket is gone, the event is
    // dropped. The lambda is mutable so that fn can move its bytes onwards.
    m_link->post([owner = m_owner, generation = m_generation, fn = std::move(fn)]() mutable {
        if (auto side = owner.lock()) {
            fn(*side, generation);
        }
    });
}

void Connection::start(const std::string& host, std::uint16_t port) {
    m_port = port;
    asio::error_code ec;
    // A host that is already an IP address skips the resolver and joins the common path as a list
    // of one.
    const auto literal = asio::ip::make_address(host, ec);
    if (!ec) {
        resolved(Resolver::Addresses{literal.to_string()});
        return;
    }
    m_net.resolver->resolve(host, [self = shared_from_this()](Result<Resolver::Addresses, NetError> result) {
        // Posted to the network thread, whichever thread the resolver answers on, because
        // resolved() touches members that have no lock.
        asio::post(self->m_net.io,
                   [self, result = std::move(result)]() mutable { self->resolved(std::move(result)); });
    });
}

void Connection::resolved(Result<Resolver::Addresses, NetError> addresses) {
    // The owner may have closed the connection while the name was being resolved.
    if (m_closed) {
        return;
    }
    if (!addresses.ok()) {
        reportError(addresses.error());
        return;
    }
    for (const auto& text : addresses.value()) {
        asio::error_code ec;
        const auto address = asio::ip::make_address(text, ec);
        // Text that does not parse as an address is skipped. If none is left, tryNext() finds an
        // empty list and reports NameNotFound.
        if (!ec) {
            m_addresses.push_back(address);
        }
    }
    tryNext();
}

// Tries the addresses one after another. With two that both fail, m_attempt reaches 2 and the
// error of the second is reported; the first one's is not kept.
void Connection::tryNext() {
    if (m_closed) {
        return;
    }
    if (m_attempt >= m_addresses.size()) {
        reportError(m_addresses.empty() ? NetError::NameNotFound : m_lastError);
        return;
    }
    const asio::ip::tcp::endpoint target(m_addresses[m_attempt++], m_port);
    // A fault given by this hook counts as a failed attempt at the address, without touching the
    // network.
    if (m_net.connectFault) {
        if (auto fault = m_net.connectFault(Endpoint{target.address().to_string(), m_port})) {
            m_lastError = *fault;
            tryNext();
            return;
        }
    }
    asio::error_code ignored;
    // Drops what the previous attempt left. async_connect then opens the socket anew for the
    // target's own family, which matters when an IPv4 address follows an IPv6 one.
    m_socket.close(ignored);
    m_socket.async_connect(target, [self = shared_from_this(), target](const asio::error_code& ec) {
        if (self->m_closed) {
            return;
        }
        if (ec) {
            self->m_lastError = detail::netErrorFromAsio(ec);
            self->tryNext();
            return;
        }
        self->m_connected = true;
        // Options that fail to apply leave the connection as the system made it: still usable.
        asio::error_code ignored;
        self->m_socket.set_option(asio::ip::tcp::no_delay(self->m_options.noDelay), ignored);
        self->m_socket.set_option(asio::socket_base::keep_alive(self->m_options.keepAlive), ignored);
        // Posted before the first read starts, so that it is queued ahead of any data. received()
        // discards bytes that arrive while the state is not yet Connected.
        self->toOwner([remote = Endpoint{target.address().to_string(), target.port()}](
                          OwnerSide& side, std::uint64_t generation) { side.connected(generation, remote); });
        self->startReading();
        // Sends what the owner wrote while the connection was still being made.
        self->writeNext();
    });
}

// Reads one chunk and starts itself again from the completion, until an error, a close or a full
// backlog stops the chain. After a pause, only resumeReading() sets it going again.
void Connection::startReading() {
    if (m_closed || m_reading) {
        return;
    }
    m_reading = true;
    m_socket.async_read_some(asio::buffer(m_buffer), [self = shared_from_this()](const asio::error_code& ec,
                                                                                 std::size_t n) {
        self->m_reading = false;
        if (self->m_closed) {
            return;
        }
        // The peer's orderly end of stream also arrives as an error code, so it takes this path
        // and ends in onDisconnected.
        if (ec) {
            self->reportError(detail::netErrorFromAsio(ec));
            return;
        }
        self->m_traffic->received += n;
        bool pause = false;
        {
            std::lock_guard lock(self->m_flow->mutex);
            self->m_flow->backlog += n;
            // With no exact read waiting, a backlog of exactly 4194304 bytes reads on and one byte
            // more pauses. If the owner waits for 6 MiB, reading goes on until the backlog passes
            // 6 MiB.
            pause = self->m_flow->backlog > std::max(kReceiveBacklogLimit, self->m_flow->wanted);
            self->m_flow->paused = pause;
        }
        // Copied out, because the next read overwrites m_buffer, perhaps before the owner gets to
        // these bytes.
        self->toOwner([bytes = std::vector<std::uint8_t>(
                           self->m_buffer.begin(), self->m_buffer.begin() + static_cast<std::ptrdiff_t>(n))](
                          OwnerSide& side, std::uint64_t generation) mutable {
            side.received(generation, std::move(bytes));
        });
        // Tests the local value, not the shared flag. If the owner has lifted the pause in the
        // meantime, the resumeReading() it posted starts the next read.
        if (!pause) {
            self->startReading();
        }
    });
}

void Connection::resumeReading() {
    if (m_connected) {
        startReading();
    }
}

void Connection::write(std::vector<std::uint8_t> bytes, std::uint64_t id, bool report) {
    if (m_closed) {
        return;
    }
    m_writes.push_back({std::move(bytes), id, report});
    writeNext();
}

// Called for a new write, on connecting and after each finished write; the guard lets whichever
// call comes at a wrong moment do nothing. Writes go out in the order they were queued.
void Connection::writeNext() {
    if (m_closed || !m_connected || m_writing || m_writes.empty()) {
        return;
    }
    m_writing = true;
    // asio::async_write continues after partial writes until every byte is out.
    asio::async_write(m_socket, asio::buffer(m_writes.front().bytes),
                      [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                          self->m_writing = false;
                          // Must come before any use of the front element, as close() has emptied
                          // the queue by then.
                          if (self->m_closed) {
                              return;
                          }
                          if (ec) {
                              self->reportError(detail::netErrorFromAsio(ec));
                              return;
                          }
                          // Moved out before the pop, since its size and id are still needed
                          // below.
                          const PendingWrite done = std::move(self->m_writes.front());
                          self->m_writes.pop_front();
                          self->m_traffic->sent += done.bytes.size();
                          // The subtraction yields the new value, so only the write that empties
                          // the queue notifies. Taking the mutex after it closes a gap: a waiter
                          // that saw bytes left under the lock is surely asleep before the
                          // notification comes, so it cannot miss it.
                          if ((self->m_flow->unsent -= done.bytes.size()) == 0) {
                              const std::lock_guard lock(self->m_flow->mutex);
                              self->m_flow->allSent.notify_all();
                          }
                          if (done.report) {
                              self->toOwner([id = done.id](OwnerSide& side, std::uint64_t generation) {
                                  side.written(generation, id);
                              });
                          }
                          self->writeNext();
                      });
}

// Reports one error per connection: close() sets m_closed, and whatever completes afterwards
// returns early.
void Connection::reportError(NetError error) {
    if (m_closed) {
        return;
    }
    close();
    toOwner([error](OwnerSide& side, std::uint64_t generation) { side.failed(generation, error); });
}

void Connection::close() {
    // Set before the socket closes, so that the handlers of cancelled operations find it and
    // return. It is never cleared; a new attempt needs a new Connection. Calling close() twice
    // does no harm, which happens when teardown() follows reportError().
    m_closed = true;
    asio::error_code ignored;
    m_socket.close(ignored);
    m_writes.clear();
}

}  // namespace tcpdetail

// Owner loop.

template <class F>
void TcpSocket::Impl::onNetwork(F fn) {
    // The copied pointer keeps the connection alive until the posted call has run, even if the
    // owner has reset its own by then.
    asio::post(net.io, [connection = connection, fn = std::move(fn)]() mutable { fn(*connection); });
}

// False means that nothing was started and no event follows. After true, a failure arrives later
// through onDisconnected.
bool TcpSocket::Impl::connect(const std::string& host, std::uint16_t port, Millis timeout) {
    loop().assertOnLoop();
    if (state != State::Idle || host.empty() || port == 0) {
        return false;
    }
    state = State::Connecting;
    ++generation;
    link = std::make_shared<detail::OwnerLink>(loop());
    flow = std::make_shared<FlowControl>();
    connection =
        std::make_shared<Connection>(net, link, weak_from_this(), generation, flow, traffic, options);
    onNetwork([host, port](Connection& c) { c.start(host, port); });
    // A negative timeout means no limit. The timer covers name resolution and all the addresses
    // together.
    if (timeout >= Millis{0}) {
        connectTimer = loop().startTimer(timeout,
                                         [weak = weak_from_this(), gen = generation] {
                                             if (auto self = weak.lock(); self && self->generation == gen &&
                                                                          self->state == State::Connecting) {
                                                 self->disconnectWith(NetError::TimedOut);
                                             }
                                         },
                                         {this, "connect"});
    }
    return true;
}

bool TcpSocket::Impl::write(std::vector<std::uint8_t> bytes, Millis timeout) {
    loop().assertOnLoop();
    if (state == State::Idle) {
        return false;
    }
    if (bytes.empty()) {
        return true;
    }
    const std::size_t unsent = flow->unsent.load();
    // The size is tested first, so the subtraction cannot wrap. With a limit of 100 and 70 unsent,
    // 30 more bytes pass (70 is not above 70) and 40 do not (70 is above 60). The network thread
    // can only lower the count meanwhile, so an outdated value never lets too much in.
    if (bytes.size() > options.maxWriteQueueBytes || unsent > options.maxWriteQueueBytes - bytes.size()) {
        return false;
    }
    // Added before the bytes are posted; otherwise the network thread could subtract them first
    // and wrap the count below zero.
    flow->unsent += bytes.size();
    const std::uint64_t id = nextWriteId++;
    const bool timed = timeout >= Millis{0};
    if (timed) {
        // Time runs from this call, so waiting for the connection and for earlier writes counts
        // too. When it is over, the whole connection ends, not just this write.
        writeTimers[id] = loop().startTimer(
            timeout,
            [weak = weak_from_this(), gen = generation] {
                if (auto self = weak.lock(); self && self->generation == gen && self->state != State::Idle) {
                    self->disconnectWith(NetError::TimedOut);
                }
            },
            {this, "write"});
    }
    onNetwork([bytes = std::move(bytes), id, timed](Connection& c) mutable {
        c.write(std::move(bytes), id, timed);
    });
    return true;
}

void TcpSocket::Impl::queueRead(detail::ReadQueue::Request request) {
    loop().assertOnLoop();
    if (state == State::Idle) {
        return;
    }
    reads.push(request);
    // While connecting, connected() will serve the queue, and while serving, the running loop
    // picks the new request up.
    if (state == State::Connected && !serving) {
        scheduleServe();
    }
}

void TcpSocket::Impl::scheduleServe() {
    // Posted and not called directly, so that onRead does not run inside the caller's own read()
    // call.
    loop().post([weak = weak_from_this(), gen = generation] {
        if (auto self = weak.lock(); self && self->generation == gen) {
            self->serveReads();
        }
    });
}

// Hands out reads for as long as the queue can fill them from what has been received, then settles
// the books: the bytes consumed are released and the next read's timer starts.
void TcpSocket::Impl::serveReads() {
    if (serving || state != State::Connected) {
        return;
    }
    serving = true;
    auto self = shared_from_this();  // a callback may destroy the socket
    const std::uint64_t gen = generation;
    std::size_t consumed = 0;
    // Tested on every round, because onRead may close the socket or even connect it again.
    while (state == State::Connected && generation == gen) {
        auto served = reads.takeReady();
        if (!served) {
            break;
        }
        consumed += served->bytes.size();
        // The read is served, so its timer goes before the handler runs.
        if (served->serial == timedRead) {
            loop().cancelTimer(readTimer);
            timedRead = 0;
        }
        if (handler.onRead) {
            handler.onRead(std::move(served->bytes), served->tag);
        }
    }
    serving = false;
    // After a reconnect within a callback, the consumed bytes belong to the old FlowControl and
    // must not be taken off the new one.
    if (state == State::Connected && generation == gen) {
        releaseBacklog(consumed);
        armReadTimer();
    }
}

// Only the read at the front is timed, so one queued behind it starts its time when its turn
// comes. A timer already running for the same serial is left alone: data that fills an exact read
// in part does not extend its time.
void TcpSocket::Impl::armReadTimer() {
    const auto* front = reads.front();
    if (front == nullptr || front->timeout < Millis{0} || front->serial == timedRead) {
        return;
    }
    if (timedRead != 0) {
        loop().cancelTimer(readTimer);
    }
    timedRead = front->serial;
    readTimer = loop().startTimer(front->timeout,
                                  [weak = weak_from_this(), gen = generation, serial = front->serial] {
                                      if (auto self = weak.lock();
                                          self && self->generation == gen && self->timedRead == serial) {
                                          self->disconnectWith(NetError::TimedOut);
                                      }
                                  },
                                  {this, "read"});
}

void TcpSocket::Impl::releaseBacklog(std::size_t consumed) {
    const auto* front = reads.front();
    bool resume = false;
    {
        std::lock_guard lock(flow->mutex);
        // Clamped, so the unsigned count cannot wrap below zero.
        flow->backlog -= std::min(consumed, flow->backlog);
        flow->wanted = front != nullptr ? front->exactLength : 0;
        // Reading resumes only at half the limit, 2097152 bytes, so it does not stop and start
        // around the limit. The second case is for an exact read longer than what is buffered:
        // with 4.5 MiB held and 5 MiB wanted, waiting for the backlog to shrink would last for
        // ever.
        if (flow->paused && (flow->backlog <= kReceiveBacklogLimit / 2 || flow->backlog < flow->wanted)) {
            flow->paused = false;
            resume = true;
        }
    }
    if (resume) {
        onNetwork([](Connection& c) { c.resumeReading(); });
    }
}

void TcpSocket::Impl::connected(std::uint64_t gen, const Endpoint& remote) {
    if (gen != generation || state != State::Connecting) {
        return;
    }
    state = State::Connected;
    loop().cancelTimers(this, "connect");
    // Keeps this object alive if onConnected destroys the socket; the check after the callback
    // still reads its members.
    auto self = shared_from_this();
    if (handler.onConnected) {
        handler.onConnected(remote);
    }
    // Serves reads queued before the connection stood, unless the callback closed it. Even with
    // nothing received, this starts the first read's timer.
    if (generation == gen && state == State::Connected) {
        serveReads();
    }
}

void TcpSocket::Impl::received(std::uint64_t gen, std::vector<std::uint8_t> bytes) {
    if (gen != generation || state != State::Connected) {
        return;
    }
    reads.append(bytes);
    serveReads();
}

// Untimed writes have no entry and are not reported. The generation alone is enough of a check,
// since teardown() moves it on.
void TcpSocket::Impl::written(std::uint64_t gen, std::uint64_t id) {
    if (gen != generation) {
        return;
    }
    if (auto it = writeTimers.find(id); it != writeTimers.end()) {
        loop().cancelTimer(it->second);
        writeTimers.erase(it);
    }
}

void TcpSocket::Impl::failed(std::uint64_t gen, NetError error) {
    if (gen != generation || state == State::Idle) {
        return;
    }
    disconnectWith(error);
}

// Ends the attempt without calling the handler. Moving the generation on makes events, timers and
// posted calls of this attempt stale, and cancelling by owner covers the connect, read and write
// timers at once.
void TcpSocket::Impl::teardown() {
    state = State::Idle;
    ++generation;
    loop().cancelTimers(this);
    writeTimers.clear();
    timedRead = 0;
    reads.clear();
    if (link) {
        link->detach();
        link.reset();
    }
    if (connection) {
        // Has to be posted before the pointer is reset, as onNetwork() copies it.
        onNetwork([](Connection& c) { c.close(); });
        connection.reset();
    }
    flow.reset();
}

// Tears down first, so that onDisconnected finds the socket idle and may call connect() straight
// away. No error means that the owner closed it.
void TcpSocket::Impl::disconnectWith(std::optional<NetError> error) {
    auto self = shared_from_this();
    teardown();
    if (handler.onDisconnected) {
        handler.onDisconnected(error);
    }
}

void TcpSocket::Impl::close(bool report) {
    loop().assertOnLoop();
    if (state == State::Idle) {
        return;
    }
    if (report) {
        disconnectWith(std::nullopt);
    } else {
        teardown();
    }
}

TcpSocket::TcpSocket(Loop& owner, NetworkService& network, Handler handler, Options options)
    : m_impl(std::make_shared<Impl>(owner, network.impl(), std::move(handler), options)) {}

// The handler stays: a callback may be destroying the socket while it runs. No event follows,
// since every path to the handler checks the generation that close() moved on.
TcpSocket::~TcpSocket() {
    m_impl->close(false);
}

bool TcpSocket::connect(const std::string& host, std::uint16_t port, Millis timeout) {
    return m_impl->connect(host, port, timeout);
}

bool TcpSocket::write(std::vector<std::uint8_t> bytes, Millis timeout) {
    return m_impl->write(std::move(bytes), timeout);
}

void TcpSocket::read(Millis timeout, Tag tag) {
    // Length 0 stands for whatever has arrived; it leaves the wanted length at 0, so the backlog
    // limit applies unchanged.
    m_impl->queueRead({0, tag, timeout, 0});
}

void TcpSocket::readExactly(std::size_t length, Millis timeout, Tag tag) {
    // Nothing is queued for an empty read, and onRead is not called for it.
    if (length == 0) {
        return;
    }
    // A length above the limit ends a started connection with TooLarge instead of being queued.
    if (length > m_impl->options.maxReadBytes) {
        m_impl->loop().assertOnLoop();
        if (m_impl->state != Impl::State::Idle) {
            m_impl->disconnectWith(NetError::TooLarge);
        }
        return;
    }
    m_impl->queueRead({length, tag, timeout, 0});
}

void TcpSocket::close() {
    // onDisconnected runs inside this call, before it returns; on an idle socket nothing happens.
    m_impl->close(true);
}

bool TcpSocket::moveTo(Loop& owner) {
    // Only while idle: a started connection has its link and timers on the present loop.
    if (m_impl->state != Impl::State::Idle) {
        return false;
    }
    m_impl->ownerLoop = &owner;
    return true;
}

bool TcpSocket::isConnected() const {
    // The state is a plain member with no lock, so this is to be asked on the owner's loop.
    return m_impl->state == Impl::State::Connected;
}

bool TcpSocket::isStarted() const {
    return m_impl->state != Impl::State::Idle;
}

// Blocks the owner's thread until the unsent bytes are out or the limit passes, and none of the
// loop's own callbacks run meanwhile. True means that the system took the bytes, not that the peer
// has them. While still connecting with bytes queued, it answers false at once.
bool TcpSocket::waitForWrites(Millis limit) {
    m_impl->loop().assertOnLoop();
    const std::shared_ptr<tcpdetail::FlowControl> flow = m_impl->flow;
    if (!flow || flow->unsent.load() == 0) {
        return true;
    }
    if (m_impl->state != Impl::State::Connected) {
        return false;
    }
    std::unique_lock lock(flow->mutex);
    // The condition is tested again on each wake-up, so a spurious one does not end the wait.
    return flow->allSent.wait_for(lock, limit, [&] { return flow->unsent.load() == 0; });
}

std::uint64_t TcpSocket::bytesSent() const {
    return m_impl->traffic->sent.load();
}

std::uint64_t TcpSocket::bytesReceived() const {
    return m_impl->traffic->received.load();
}

}  // namespace platform
