#include "libinterface/PulseAudioBackend.h"

#include <poll.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "libOSCpp/SysLog.h"

namespace {

using Reply = CPulseAudioBackend::Reply;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFrameBytes = kStreamChannels * sizeof(std::int16_t);

pa_sample_spec StreamFormat() {
    return {PA_SAMPLE_S16LE, static_cast<std::uint32_t>(kStreamRate),
            static_cast<std::uint8_t>(kStreamChannels)};
}

std::uint32_t BytesOfMs(int ms) {
    return static_cast<std::uint32_t>(kStreamRate / 1000 * ms) * kFrameBytes;
}

void SignalLoop(pa_threaded_mainloop* loop) {
    pa_threaded_mainloop_signal(loop, 0);
}

// Adds one to an event counter: a single write, no lock, from any thread.
void RaiseEvent(int fd) {
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Whether the counter was raised since it was last read; empties it.
bool TakeEvent(int fd) {
    std::uint64_t count = 0;
    return ::read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
}

struct ProplistFree {
    void operator()(pa_proplist* properties) const { pa_proplist_free(properties); }
};
using Proplist = std::unique_ptr<pa_proplist, ProplistFree>;

// What a voice chat's streams tell the server: the phone role, and that they want the echo
// canceller between them (the server's filter modules route both through it).
Proplist VoiceChatProperties() {
    Proplist properties(pa_proplist_new());
    pa_proplist_sets(properties.get(), PA_PROP_MEDIA_ROLE, "phone");
    pa_proplist_sets(properties.get(), PA_PROP_FILTER_WANT, "echo-cancel");
    return properties;
}

// What a sound server at that address does within the bound: a context of its own on a main loop
// run on the caller's thread, no thread started.
Reply ProbeServer(const std::string& server) {
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) {
        return Reply::kAbsent;
    }
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "voice engine");
    Reply reply = Reply::kAbsent;
    if (context != nullptr && pa_context_connect(context, server.empty() ? nullptr : server.c_str(),
                                                 PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = Clock::now() + CPulseAudioBackend::kAnswerBound;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                reply = Reply::kAnswered;
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (PA_CONTEXT_IS_GOOD(state) && left.count() <= 0) {
                reply = Reply::kSilent;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state) || pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
                break;
            }
        }
        pa_context_disconnect(context);
    }
    if (context != nullptr) {
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return reply;
}

// A main loop thread of the client library with one context connected on it. Built by Connect,
// which fails without a server; the destructor takes everything down in the library's order:
// the streams and the context under the loop's lock, then the thread, then the loop. Once Watch
// was called, the server's dropping the context or a stream marks the link lost and raises the
// loss counter given to Connect. Every wait for the server ends at the deadline given to Connect.
class ServerLink {
public:
    // reply: what the server did, when no link is returned.
    static std::unique_ptr<ServerLink> Connect(const std::string& server, int lossFd,
                                               Clock::time_point deadline, Reply& reply) {
        reply = Reply::kAbsent;
        std::unique_ptr<ServerLink> link(new ServerLink(lossFd, deadline));
        link->m_loop = pa_threaded_mainloop_new();
        if (link->m_loop == nullptr || pa_threaded_mainloop_start(link->m_loop) < 0) {
            return nullptr;
        }
        Locked lock(*link);
        link->m_context = pa_context_new(pa_threaded_mainloop_get_api(link->m_loop), "voice engine");
        if (link->m_context == nullptr) {
            return nullptr;
        }
        pa_context_set_state_callback(
            link->m_context,
            [](pa_context* context, void* self) {
                static_cast<ServerLink*>(self)->OnState(PA_CONTEXT_IS_GOOD(pa_context_get_state(context)));
            },
            link.get());
        // A server that is not running stays so: the user's session starts it, not a voice client.
        if (pa_context_connect(link->m_context, server.empty() ? nullptr : server.c_str(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return nullptr;
        }
        const auto state = [&] { return pa_context_get_state(link->m_context); };
        if (!link->WaitFor([&] { return state() == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state()); })) {
            reply = Reply::kSilent;
            return nullptr;
        }
        if (state() != PA_CONTEXT_READY) {
            return nullptr;
        }
        reply = Reply::kAnswered;
        return link;
    }

    ~ServerLink() {
        if (m_loop == nullptr) {
            return;
        }
        {
            Locked lock(*this);
            for (pa_stream* stream : m_streams) {
                pa_stream_set_state_callback(stream, nullptr, nullptr);
                pa_stream_set_write_callback(stream, nullptr, nullptr);
                pa_stream_set_read_callback(stream, nullptr, nullptr);
                pa_stream_disconnect(stream);
                pa_stream_unref(stream);
            }
            if (m_context != nullptr) {
                pa_context_set_state_callback(m_context, nullptr, nullptr);
                pa_context_disconnect(m_context);
                pa_context_unref(m_context);
            }
        }
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    // Holds the loop's lock: the library's objects are touched only under it, and its callbacks
    // run under it.
    class Locked {
    public:
        explicit Locked(ServerLink& link) : m_loop(link.m_loop) { pa_threaded_mainloop_lock(m_loop); }
        ~Locked() { pa_threaded_mainloop_unlock(m_loop); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    // Under the lock: a stream of the stream format with those properties (none: the server's
    // defaults), connected corked for playback or recording with a request of one frame; null when
    // the server refused it. The link keeps it.
    pa_stream* AddStream(bool record, pa_stream_request_cb_t onData, void* user, pa_proplist* properties) {
        const pa_sample_spec format = StreamFormat();
        const char* name = record ? "capture" : "playback";
        pa_stream* stream = properties != nullptr
                                ? pa_stream_new_with_proplist(m_context, name, &format, nullptr, properties)
                                : pa_stream_new(m_context, name, &format, nullptr);
        if (stream == nullptr) {
            return nullptr;
        }
        m_streams.push_back(stream);
        pa_stream_set_state_callback(
            stream,
            [](pa_stream* changed, void* self) {
                static_cast<ServerLink*>(self)->OnState(PA_STREAM_IS_GOOD(pa_stream_get_state(changed)));
            },
            this);
        // Unset fields are (uint32_t)-1: the server's choice.
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        // The whole latency is what is asked for: the server sets its hardware buffer to fit instead
        // of keeping ours on top of its own.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        int result = 0;
        if (record) {
            attr.fragsize = BytesOfMs(CPulseAudioBackend::kRequestMs);
            pa_stream_set_read_callback(stream, onData, user);
            result = pa_stream_connect_record(stream, nullptr, &attr, flags);
        } else {
            attr.tlength = BytesOfMs(CPulseAudioBackend::kQueuedMs);
            attr.minreq = BytesOfMs(CPulseAudioBackend::kRequestMs);
            pa_stream_set_write_callback(stream, onData, user);
            result = pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr);
        }
        if (result < 0) {
            return nullptr;
        }
        const auto state = [&] { return pa_stream_get_state(stream); };
        if (!WaitFor([&] { return state() == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state()); }) ||
            state() != PA_STREAM_READY) {
            return nullptr;
        }
        return stream;
    }

    // Under the lock: whether the source the record stream reads goes through an echo canceller
    // (or is meant for calls, as a headset's is, where no echo reaches it).
    bool CancelsEcho(pa_stream* record) {
        m_sourceCancelsEcho.store(false, std::memory_order_relaxed);
        pa_operation* operation = pa_context_get_source_info_by_index(
            m_context, pa_stream_get_device_index(record),
            [](pa_context*, const pa_source_info* info, int eol, void* user) {
                auto* self = static_cast<ServerLink*>(user);
                if (eol == 0 && info != nullptr) {
                    const char* roles = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_INTENDED_ROLES);
                    self->m_sourceCancelsEcho.store(
                        (info->driver != nullptr && std::strstr(info->driver, "echo-cancel") != nullptr) ||
                            (roles != nullptr && std::strstr(roles, "phone") != nullptr),
                        std::memory_order_relaxed);
                }
                SignalLoop(self->m_loop);
            },
            this);
        if (operation == nullptr) {
            return false;
        }
        const bool answered =
            WaitFor([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        if (!answered) {
            // Its answer, should it come, finds no callback.
            pa_operation_cancel(operation);
        }
        pa_operation_unref(operation);
        return answered && m_sourceCancelsEcho.load(std::memory_order_relaxed);
    }

    // Whether a wait for the server ran out of time: the server is silent.
    [[nodiscard]] bool TimedOut() const { return m_timedOut; }

    // Under the lock: from now on the server's dropping the context or a stream is a loss.
    void Watch() { m_watching.store(true, std::memory_order_relaxed); }

    // Any thread.
    [[nodiscard]] bool Lost() const { return m_lost.load(std::memory_order_acquire); }

    [[nodiscard]] int Error() const {
        return m_context != nullptr ? pa_context_errno(m_context) : PA_ERR_UNKNOWN;
    }

private:
    ServerLink(int lossFd, Clock::time_point deadline) : m_lossFd(lossFd), m_deadline(deadline) {}

    // Under the lock: waits for the library's signals until `done` holds or the deadline passed;
    // whether it holds. The client library's own waits have no bound short of 30 s, so a timer of
    // the loop wakes this one at the deadline.
    template <typename Done>
    bool WaitFor(Done done) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - Clock::now());
            const pa_usec_t wake = pa_rtclock_now() + static_cast<pa_usec_t>(left.count());
            pa_time_event* alarm =
                left.count() > 0 ? pa_context_rttime_new(m_context, wake, &WakeAtDeadline, m_loop) : nullptr;
            if (alarm == nullptr) {
                m_timedOut = true;
                return false;
            }
            pa_threaded_mainloop_wait(m_loop);
            api->time_free(alarm);
        }
        return true;
    }

    static void WakeAtDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* loop) {
        SignalLoop(static_cast<pa_threaded_mainloop*>(loop));
    }

    // The library's thread, under the lock: a state of the context or of a stream changed. A
    // failure before Watch is the refusal Connect or AddStream reports.
    void OnState(bool good) {
        if (!good && m_watching.load(std::memory_order_relaxed) &&
            !m_lost.exchange(true, std::memory_order_acq_rel)) {
            RaiseEvent(m_lossFd);
        }
        SignalLoop(m_loop);
    }

    const int m_lossFd;
    const Clock::time_point m_deadline;
    bool m_timedOut = false;  // under the lock
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::vector<pa_stream*> m_streams;
    // Written under the loop's lock and read by its callbacks: atomic for the race checker, which
    // does not see the library's own lock.
    std::atomic<bool> m_watching{false};
    std::atomic<bool> m_sourceCancelsEcho{false};
    std::atomic<bool> m_lost{false};
};

// Drops what the server answers to an operation: nothing waits for it.
void Forget(pa_operation* operation) {
    if (operation != nullptr) {
        pa_operation_unref(operation);
    }
}

}  // namespace

struct CPulseAudioBackend::Connection {
    Connection(IAudioStreamSink* sinkIn, bool inputIn) : sink(sinkIn), input(inputIn) {}

    // The library's thread, under the loop's lock: the server asks for bytes of output. Before
    // Start and after Stop it gets silence, so that the stream never waits for a request that
    // would only come once it is fed.
    static void OnWrite(pa_stream* stream, std::size_t bytes, void* user) {
        auto* self = static_cast<Connection*>(user);
        while (bytes >= kFrameBytes) {
            void* data = nullptr;
            std::size_t size = bytes;
            if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) {
                return;
            }
            size = std::min(size, bytes) / kFrameBytes * kFrameBytes;
            if (size == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            auto* samples = static_cast<std::int16_t*>(data);
            const int frames = static_cast<int>(size / kFrameBytes);
            if (self->started.load(std::memory_order_acquire)) {
                self->sink->OnRenderSamples(samples, frames);
            } else {
                std::fill(samples, samples + frames * kStreamChannels, std::int16_t{0});
            }
            if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                return;
            }
            bytes -= size;
        }
    }

    // The library's thread, under the loop's lock: recorded fragments wait. A hole in the recording
    // (no data) is skipped.
    static void OnRead(pa_stream* stream, std::size_t, void* user) {
        auto* self = static_cast<Connection*>(user);
        for (;;) {
            const void* data = nullptr;
            std::size_t size = 0;
            if (pa_stream_peek(stream, &data, &size) < 0 || size == 0) {
                return;
            }
            if (data != nullptr && self->started.load(std::memory_order_acquire)) {
                self->sink->OnCaptureSamples(static_cast<const std::int16_t*>(data),
                                             static_cast<int>(size / kFrameBytes));
            }
            pa_stream_drop(stream);
        }
    }

    IAudioStreamSink* const sink;
    const bool input;
    // Written under the loop's lock, read by the callbacks.
    std::atomic<bool> started{false};
    std::unique_ptr<ServerLink> link;
    pa_stream* playback = nullptr;
    pa_stream* record = nullptr;
    bool echoCancelled = false;
};

// An event counter the connections raise when their server goes away; made with the backend.
class CPulseAudioBackend::LossSignal {
public:
    LossSignal() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~LossSignal() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    LossSignal(const LossSignal&) = delete;
    LossSignal& operator=(const LossSignal&) = delete;

    [[nodiscard]] int Fd() const { return m_fd; }

private:
    const int m_fd;
};

// The thread that tells the listener of the server's loss and return. It sleeps on the loss counter
// while the server is there; after a loss it asks every kServerRetry whether the server answers
// again, and a server that answers is no longer left alone as silent. Ended by its destructor,
// which waits for a listener call under way.
class CPulseAudioBackend::Watch {
public:
    Watch(std::string server, int lossFd, IAudioSessionListener* listener,
          std::atomic<Clock::rep>* silentSince)
        : m_server(std::move(server)),
          m_lossFd(lossFd),
          m_stopFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
          m_listener(listener),
          m_silentSince(silentSince) {
        // A loss raised while nobody listened is old: the owner finds that stream closed anyway.
        static_cast<void>(TakeEvent(m_lossFd));
        // Without counters no event can be told; the streams still work, and a lost one is opened
        // anew at the owner's next start.
        if (m_lossFd >= 0 && m_stopFd >= 0) {
            m_thread = std::thread([this] { Run(); });
        }
    }
    ~Watch() {
        if (m_thread.joinable()) {
            RaiseEvent(m_stopFd);
            m_thread.join();
        }
        if (m_stopFd >= 0) {
            ::close(m_stopFd);
        }
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    void Run() {
        bool interrupted = false;
        for (;;) {
            pollfd events[2] = {{m_lossFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
            const int wait = interrupted ? static_cast<int>(kServerRetry.count()) : -1;
            if (::poll(events, 2, wait) < 0 && errno != EINTR) {
                return;
            }
            if (events[1].revents != 0) {
                return;
            }
            if ((events[0].revents & POLLIN) != 0 && TakeEvent(m_lossFd)) {
                if (!interrupted) {
                    interrupted = true;
                    m_listener->OnInterruption(true, false);
                }
            } else if (interrupted && ProbeServer(m_server) == Reply::kAnswered) {
                m_silentSince->store(0);
                interrupted = false;
                m_listener->OnInterruption(false, true);
            }
        }
    }

    const std::string m_server;
    const int m_lossFd;
    const int m_stopFd;
    IAudioSessionListener* const m_listener;
    std::atomic<Clock::rep>* const m_silentSince;  // the backend's
    std::thread m_thread;
};

CPulseAudioBackend::CPulseAudioBackend(std::string server)
    : m_server(std::move(server)), m_lost(std::make_unique<LossSignal>()) {}

CPulseAudioBackend::~CPulseAudioBackend() {
    m_watch.reset();
    Close();
}

CPulseAudioBackend::Reply CPulseAudioBackend::Probe(const std::string& server) {
    return ProbeServer(server);
}

int CPulseAudioBackend::Open(bool withInput, IAudioStreamSink* sink) {
    Close();
    m_silent = false;
    if (sink == nullptr) {
        return -1;
    }
    const Clock::time_point now = Clock::now();
    const Clock::rep silentSince = m_silentSince.load();
    if (silentSince != 0 && now - Clock::time_point(Clock::duration(silentSince)) < kSilentRetry) {
        m_silent = true;
        return -1;
    }
    // The connection's fields are set before its thread exists: the callbacks only read them.
    auto connection = std::make_unique<Connection>(sink, withInput);
    Reply reply = Reply::kAbsent;
    connection->link = ServerLink::Connect(m_server, m_lost->Fd(), now + kAnswerBound, reply);
    if (!connection->link) {
        NoteReply(reply, now);
        return -1;
    }
    {
        ServerLink& link = *connection->link;
        ServerLink::Locked lock(link);
        // Playback first: the server's filters route a voice chat's pair once its second stream
        // comes, so the record stream is where the canceller shows.
        const Proplist voiceChat = withInput ? VoiceChatProperties() : nullptr;
        connection->playback = link.AddStream(false, &Connection::OnWrite, connection.get(), voiceChat.get());
        if (connection->playback != nullptr && withInput) {
            connection->record = link.AddStream(true, &Connection::OnRead, connection.get(), voiceChat.get());
            connection->echoCancelled = connection->record != nullptr && link.CancelsEcho(connection->record);
        }
        if (connection->playback != nullptr && (!withInput || connection->record != nullptr)) {
            link.Watch();
        }
        reply = link.TimedOut() ? Reply::kSilent : Reply::kAnswered;
    }
    NoteReply(reply, now);
    if (reply == Reply::kSilent) {
        return -1;
    }
    if (connection->playback == nullptr || (withInput && connection->record == nullptr)) {
        EngineLog(GeneralLog(), "sound server stream refused: %s\n", pa_strerror(connection->link->Error()));
        return -1;
    }
    if (withInput && !connection->echoCancelled && !m_saidNoEchoCanceller) {
        // Once for this backend (an engine's), not at every speak-mode switch or server restart.
        m_saidNoEchoCanceller = true;
        std::fprintf(stderr,
                     "sound server: no echo canceller for voice chat; speak mode records without echo "
                     "cancelling\n");
    }
    m_connection = std::move(connection);
    return 0;
}

void CPulseAudioBackend::NoteReply(Reply reply, Clock::time_point when) {
    m_silent = reply == Reply::kSilent;
    if (m_silent) {
        EngineLog(GeneralLog(), "sound server answered nothing within %d s: left alone for %d s\n",
                  static_cast<int>(kAnswerBound.count()), static_cast<int>(kSilentRetry.count()));
    }
    m_silentSince.store(m_silent ? when.time_since_epoch().count() : 0);
}

void CPulseAudioBackend::Close() {
    // The link's destructor ends the library's thread: no callback runs after it.
    m_connection.reset();
}

int CPulseAudioBackend::Start() {
    if (!m_connection) {
        return -1;
    }
    Connection& connection = *m_connection;
    if (connection.link->Lost()) {
        return -1;
    }
    ServerLink::Locked lock(*connection.link);
    if (connection.started.load(std::memory_order_relaxed)) {
        return 0;
    }
    if (pa_stream_get_state(connection.playback) != PA_STREAM_READY) {
        return -1;
    }
    connection.started.store(true, std::memory_order_release);
    // What was queued while stopped is silence or old audio: the server drops it and asks for the
    // stream anew, which the sink now fills.
    for (pa_stream* stream : {connection.playback, connection.record}) {
        if (stream != nullptr) {
            Forget(pa_stream_flush(stream, nullptr, nullptr));
            Forget(pa_stream_cork(stream, 0, nullptr, nullptr));
        }
    }
    return 0;
}

void CPulseAudioBackend::Stop() {
    if (!m_connection) {
        return;
    }
    Connection& connection = *m_connection;
    // The callbacks run under the loop's lock: once it is held here, none is under way, and the
    // flag keeps every later one from the sink.
    ServerLink::Locked lock(*connection.link);
    connection.started.store(false, std::memory_order_release);
    for (pa_stream* stream : {connection.playback, connection.record}) {
        if (stream != nullptr) {
            Forget(pa_stream_cork(stream, 1, nullptr, nullptr));
        }
    }
}

bool CPulseAudioBackend::IsOpen() const {
    return m_connection != nullptr && !m_connection->link->Lost();
}

bool CPulseAudioBackend::HasInput() const {
    return m_connection != nullptr && m_connection->input;
}

bool CPulseAudioBackend::IsStarted() const {
    return IsOpen() && m_connection->started.load(std::memory_order_relaxed);
}

int CPulseAudioBackend::RequestFrames() const {
    if (m_connection == nullptr || m_connection->playback == nullptr) {
        return 0;
    }
    ServerLink::Locked lock(*m_connection->link);
    const pa_buffer_attr* agreed = pa_stream_get_buffer_attr(m_connection->playback);
    return agreed != nullptr ? static_cast<int>(agreed->minreq / kFrameBytes) : 0;
}

bool CPulseAudioBackend::EchoCancelled() const {
    return m_connection != nullptr && m_connection->echoCancelled;
}

void CPulseAudioBackend::SetSessionListener(IAudioSessionListener* listener) {
    m_watch.reset();
    if (listener != nullptr) {
        m_watch = std::make_unique<Watch>(m_server, m_lost->Fd(), listener, &m_silentSince);
    }
}
