// The desktop's sound: the sound server directly when one answers, else PortAudio on the default
// devices (a bare sound card, or a server reached only through the card layer).
//
// Each Open chooses again, so a server started after the engine is used from the next stream on.
// A server that is there but answers nothing (stopped, hung) is not asked again through
// PortAudio, whose default device on such a desktop is that same server.
// Threads and ownership as the backend it delegates to.
#pragma once

#include <string>

#include "libinterface/AudioBackend.h"
#include "libinterface/PortAudioBackend.h"
#include "libinterface/PulseAudioBackend.h"

class CSystemAudioBackend final : public IAudioBackend {
public:
    // server: as CPulseAudioBackend's.
    explicit CSystemAudioBackend(std::string server = {});

    // Whether anything can play: a sound server answers, or none is there and PortAudio finds a
    // default output. A few seconds at most.
    [[nodiscard]] static bool HasOutput();

    [[nodiscard]] int Open(bool withInput, IAudioStreamSink* sink) override;
    void Close() override;
    [[nodiscard]] int Start() override;
    void Stop() override;
    [[nodiscard]] bool IsOpen() const override;
    [[nodiscard]] bool HasInput() const override;
    [[nodiscard]] bool IsStarted() const override;
    void SetSessionListener(IAudioSessionListener* listener) override;

    // Whether the open stream runs on the sound server directly.
    [[nodiscard]] bool OnServer() const { return m_current == &m_server; }
    [[nodiscard]] const CPulseAudioBackend& Server() const { return m_server; }

private:
    CPulseAudioBackend m_server;
    CPortAudioBackend m_card;
    IAudioBackend* m_current = nullptr;  // m_server, m_card or null
};
