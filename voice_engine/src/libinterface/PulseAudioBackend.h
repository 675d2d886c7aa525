// The desktop's sound server through its own client library: one 48000 Hz stereo 16-bit playback
// stream, and a record stream when input is asked for, each moving one engine frame (20 ms) per
// request with three frames queued at the server.
//
// Through the sound card layer the same server was asked for 10 ms at a time, and the layer's
// poll thread and the server's client thread each woke several times per period; here a single
// thread of the client library wakes once per request and runs the sink.
//
// Input means voice chat: both streams then ask the server for its echo canceller (the phone role
// and the echo-cancel filter), so that what the loudspeaker plays is not sent back to the room. A
// server that routes them through none is said once per backend on standard error, and the streams
// go on without.
//
// A server that goes away (a crash, the user's session restarting its sound) takes the streams
// with it: the session listener hears an interruption begin, and a should-resume end once the
// server answers again; the owner then opens the streams anew. A thread of the backend waits for
// these while a listener is set; it sleeps while the server is there.
//
// A server that answers nothing (stopped, hung) is not waited for: each of its answers has
// kAnswerBound to come, and a backend whose Open it let pass leaves it alone for kSilentRetry.
//
// Construction never fails and needs no server: without one, Open fails and the next Open tries
// again. Every operation but the sink's calls and SetSessionListener runs on the owner's thread
// (the device, under its mutex); the sink is called on the library's thread only, between Start
// and Stop.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "libinterface/AudioBackend.h"

class CPulseAudioBackend final : public IAudioBackend {
public:
    // The engine's frame: what the server asks for and hands over at a time.
    static constexpr int kRequestMs = 20;
    // What the server keeps queued ahead of the hardware: three frames.
    static constexpr int kQueuedMs = 60;
    // How often a server that went away is looked for again.
    static constexpr std::chrono::milliseconds kServerRetry{250};
    // How long a server has to answer, from a connection to the streams of an Open: one that lets
    // it pass is silent. Its own client library would wait 30 s per request.
    static constexpr std::chrono::seconds kAnswerBound{3};
    // How long a backend leaves a silent server alone: an engine's start opens its streams several
    // times, and each Open would wait the whole bound again.
    static constexpr std::chrono::seconds kSilentRetry{30};

    // What a server did when asked.
    enum class Reply {
        kAnswered,
        // Nothing listens there, or it turned the client away: at once, nothing waits.
        kAbsent,
        // Something took the connection and answered nothing within kAnswerBound.
        kSilent,
    };

    // server: the server's address as the client library reads it ("unix:/path", "tcp:host");
    // empty for the user's own server.
    explicit CPulseAudioBackend(std::string server = {});
    ~CPulseAudioBackend() override;
    CPulseAudioBackend(const CPulseAudioBackend&) = delete;
    CPulseAudioBackend& operator=(const CPulseAudioBackend&) = delete;

    // What a sound server at that address does now, within kAnswerBound. Never starts one.
    [[nodiscard]] static Reply Probe(const std::string& server = {});
    [[nodiscard]] static bool ServerAnswers(const std::string& server = {}) {
        return Probe(server) == Reply::kAnswered;
    }

    [[nodiscard]] int Open(bool withInput, IAudioStreamSink* sink) override;
    void Close() override;
    [[nodiscard]] int Start() override;
    void Stop() override;
    // False once the server dropped the streams: they are to be opened anew.
    [[nodiscard]] bool IsOpen() const override;
    [[nodiscard]] bool HasInput() const override;
    [[nodiscard]] bool IsStarted() const override;
    // The server's loss and return reach the listener from the backend's own thread. Not under the
    // owner's mutex: it waits for a listener call under way, which takes that mutex.
    void SetSessionListener(IAudioSessionListener* listener) override;
    // Whether the open record stream goes through the server's echo canceller.
    [[nodiscard]] bool EchoCancelled() const;
    // The frames the server asks for at a time on the open playback stream, as it agreed when the
    // stream was made; 0 when none is open. A server behind its time may still ask for less.
    [[nodiscard]] int RequestFrames() const;
    // Whether the last Open failed on a silent server, or at once on one found silent less than
    // kSilentRetry before.
    [[nodiscard]] bool ServerSilent() const { return m_silent; }

private:
    struct Connection;
    class LossSignal;
    class Watch;

    void NoteReply(Reply reply, std::chrono::steady_clock::time_point when);

    const std::string m_server;
    // Raised by a connection whose server went away; outlives every connection.
    std::unique_ptr<LossSignal> m_lost;
    std::unique_ptr<Connection> m_connection;  // while open
    std::unique_ptr<Watch> m_watch;            // while a listener is set
    bool m_saidNoEchoCanceller = false;
    bool m_silent = false;
    // When an Open last found the server silent, in steady-clock ticks; 0 once it answers. The
    // watch clears it too, when the server it looks for answers again.
    std::atomic<std::chrono::steady_clock::rep> m_silentSince{0};
};
