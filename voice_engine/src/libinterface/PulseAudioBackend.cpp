#include "libinterface/PulseAudioBackend.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "libOSCpp/SysLog.h"

namespace {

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

// A main loop thread of the client library with one context connected on it. Built by Connect,
// which fails without a server; the destructor takes everything down in the library's order:
// the streams and the context under the loop's lock, then the thread, then the loop.
class ServerLink {
public:
    static std::unique_ptr<ServerLink> Connect(const std::string& server) {
        std::unique_ptr<ServerLink> link(new ServerLink());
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
            [](pa_context*, void* loop) { SignalLoop(static_cast<pa_threaded_mainloop*>(loop)); },
            link->m_loop);
        // A server that is not running stays so: the user's session starts it, not a voice client.
        if (pa_context_connect(link->m_context, server.empty() ? nullptr : server.c_str(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return nullptr;
        }
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(link->m_context);
            if (state == PA_CONTEXT_READY) {
                return link;
            }
            if (!PA_CONTEXT_IS_GOOD(state)) {
                return nullptr;
            }
            pa_threaded_mainloop_wait(link->m_loop);
        }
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

    // Under the lock: a stream of the stream format, connected corked for playback or recording
    // with a request of one frame; null when the server refused it. The link keeps it.
    pa_stream* AddStream(bool record, pa_stream_request_cb_t onData, void* user) {
        const pa_sample_spec format = StreamFormat();
        pa_stream* stream = pa_stream_new(m_context, record ? "capture" : "playback", &format, nullptr);
        if (stream == nullptr) {
            return nullptr;
        }
        m_streams.push_back(stream);
        pa_stream_set_state_callback(
            stream, [](pa_stream*, void* loop) { SignalLoop(static_cast<pa_threaded_mainloop*>(loop)); },
            m_loop);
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
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) {
                return stream;
            }
            if (!PA_STREAM_IS_GOOD(state)) {
                return nullptr;
            }
            pa_threaded_mainloop_wait(m_loop);
        }
    }

    [[nodiscard]] int Error() const {
        return m_context != nullptr ? pa_context_errno(m_context) : PA_ERR_UNKNOWN;
    }

private:
    ServerLink() = default;

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::vector<pa_stream*> m_streams;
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
};

CPulseAudioBackend::CPulseAudioBackend(std::string server) : m_server(std::move(server)) {}

CPulseAudioBackend::~CPulseAudioBackend() {
    Close();
}

bool CPulseAudioBackend::ServerAnswers(const std::string& server) {
    return ServerLink::Connect(server) != nullptr;
}

int CPulseAudioBackend::Open(bool withInput, IAudioStreamSink* sink) {
    Close();
    if (sink == nullptr) {
        return -1;
    }
    // The connection's fields are set before its thread exists: the callbacks only read them.
    auto connection = std::make_unique<Connection>(sink, withInput);
    connection->link = ServerLink::Connect(m_server);
    if (!connection->link) {
        return -1;
    }
    {
        ServerLink::Locked lock(*connection->link);
        connection->playback = connection->link->AddStream(false, &Connection::OnWrite, connection.get());
        if (connection->playback != nullptr && withInput) {
            connection->record = connection->link->AddStream(true, &Connection::OnRead, connection.get());
        }
    }
    if (connection->playback == nullptr || (withInput && connection->record == nullptr)) {
        EngineLog(GeneralLog(), "sound server stream refused: %s\n", pa_strerror(connection->link->Error()));
        return -1;
    }
    m_connection = std::move(connection);
    return 0;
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
    return m_connection != nullptr;
}

bool CPulseAudioBackend::HasInput() const {
    return m_connection != nullptr && m_connection->input;
}

bool CPulseAudioBackend::IsStarted() const {
    return m_connection != nullptr && m_connection->started.load(std::memory_order_relaxed);
}

void CPulseAudioBackend::SetSessionListener(IAudioSessionListener*) {}
