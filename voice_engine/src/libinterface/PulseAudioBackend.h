// The desktop's sound server through its own client library: one 48000 Hz stereo 16-bit playback
// stream, and a record stream when input is asked for, each moving one engine frame (20 ms) per
// request with three frames queued at the server.
//
// Through the sound card layer the same server was asked for 10 ms at a time, and the layer's
// poll thread and the server's client thread each woke several times per period; here a single
// thread of the client library wakes once per request and runs the sink.
//
// Construction never fails and needs no server: without one, Open fails and the next Open tries
// again. Every operation but the sink's calls runs on the owner's thread (the device, under its
// mutex); the sink is called on the library's thread only, between Start and Stop.
#pragma once

#include <memory>
#include <string>

#include "libinterface/AudioBackend.h"

class CPulseAudioBackend final : public IAudioBackend {
public:
    // The engine's frame: what the server asks for and hands over at a time.
    static constexpr int kRequestMs = 20;
    // What the server keeps queued ahead of the hardware: three frames.
    static constexpr int kQueuedMs = 60;

    // server: the server's address as the client library reads it ("unix:/path", "tcp:host");
    // empty for the user's own server.
    explicit CPulseAudioBackend(std::string server = {});
    ~CPulseAudioBackend() override;
    CPulseAudioBackend(const CPulseAudioBackend&) = delete;
    CPulseAudioBackend& operator=(const CPulseAudioBackend&) = delete;

    // Whether a sound server answers at that address now. Never starts one.
    [[nodiscard]] static bool ServerAnswers(const std::string& server = {});

    [[nodiscard]] int Open(bool withInput, IAudioStreamSink* sink) override;
    void Close() override;
    [[nodiscard]] int Start() override;
    void Stop() override;
    [[nodiscard]] bool IsOpen() const override;
    [[nodiscard]] bool HasInput() const override;
    [[nodiscard]] bool IsStarted() const override;
    // The server's events reach no listener here; it is kept for symmetry only.
    void SetSessionListener(IAudioSessionListener* listener) override;

private:
    struct Connection;
    const std::string m_server;
    std::unique_ptr<Connection> m_connection;  // while open
};
