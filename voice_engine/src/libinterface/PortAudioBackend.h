// The real sound hardware through PortAudio: the default devices, one 48000 Hz stereo 16-bit
// stream in 20-ms callbacks.
//
// Construction never fails and needs no sound card: without one, Open fails and the next Open
// looks for devices again. PortAudio's library state is process-wide and not thread-safe, so every
// call into it is serialised across all backends; two engines may each hold one.
#pragma once

#include <memory>

#include "libinterface/AudioBackend.h"

class CPortAudioBackend final : public IAudioBackend {
public:
    // Frames per callback asked of the hardware: the engine's 20-ms frame, which its render tick
    // mixes ahead anyway. The device copes with any other size.
    static constexpr int kFramesPerBuffer = 960;
    // The least output latency asked for: three callbacks. A card's own low latency, a period or
    // two of a few ms, woke the audio thread (and a sound server's client thread below it) several
    // times per frame.
    static constexpr double kMinLatencySeconds = 0.06;

    CPortAudioBackend();
    ~CPortAudioBackend() override;
    CPortAudioBackend(const CPortAudioBackend&) = delete;
    CPortAudioBackend& operator=(const CPortAudioBackend&) = delete;

    // Whether PortAudio finds a default output device now.
    [[nodiscard]] static bool HasDefaultOutput();

    [[nodiscard]] int Open(bool withInput, IAudioStreamSink* sink) override;
    void Close() override;
    [[nodiscard]] int Start() override;
    void Stop() override;
    [[nodiscard]] bool IsOpen() const override;
    [[nodiscard]] bool HasInput() const override;
    [[nodiscard]] bool IsStarted() const override;
    // PortAudio reports no session events; the listener is kept for symmetry only.
    void SetSessionListener(IAudioSessionListener* listener) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
