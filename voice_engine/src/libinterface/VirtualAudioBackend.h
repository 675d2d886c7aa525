// Sound hardware without a card: a scripted microphone and a recorded loudspeaker.
//
// Stepped mode runs the callbacks only when a test calls Step, on the test's thread, so a whole
// engine becomes deterministic. Clocked mode runs them from a thread of its own at the period's
// real pace and writes what it plays to a WAV file or hands it to a sink, for soak and
// ThreadSanitizer runs. Ticked mode has no thread: the engine's render tick runs the periods due on
// the steady clock, so that a client without sound hardware wakes once per period, not twice, and
// plays and records like clocked mode. Odd period
// sizes (441, 512 frames) catch framing faults. The host session's interruptions and hardware
// volume changes, and a missing card or microphone, are simulated on request. Each engine gets its
// own instance; nothing is shared between instances.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VirtualSound.h"
#include "libinterface/AudioBackend.h"
#include "libinterface/WavFile.h"

// The sources below write the card's stereo layout, for streams at the card's format.
class CSilenceSource final : public IVirtualSource {
public:
    void Fill(std::int16_t* out, int frames) override;
};

// A sine tone on both channels.
class CToneSource final : public IVirtualSource {
public:
    CToneSource(double frequency, std::int16_t amplitude)
        : m_step(frequency / kStreamRate), m_amplitude(amplitude) {}
    void Fill(std::int16_t* out, int frames) override;

private:
    double m_step;
    std::int16_t m_amplitude;
    double m_phase = 0.0;  // in cycles
};

// Frame n carries n on the left and -n on the right (both wrapping at 16 bits): a lost, repeated
// or misaligned sample shows at once.
class CRampSource final : public IVirtualSource {
public:
    void Fill(std::int16_t* out, int frames) override;

private:
    std::uint16_t m_next = 0;
};

// The samples of a 48000 Hz WAV file (mono is played on both channels), looped or once followed by
// silence.
class CWavSource final : public IVirtualSource {
public:
    // Null when the file cannot be read or is not 48000 Hz mono or stereo.
    [[nodiscard]] static std::unique_ptr<CWavSource> FromFile(const std::string& path, bool loop);
    // Null for audio that is not 48000 Hz mono or stereo.
    [[nodiscard]] static std::unique_ptr<CWavSource> FromAudio(WavAudio audio, bool loop);
    void Fill(std::int16_t* out, int frames) override;

private:
    CWavSource(WavAudio audio, bool loop) : m_audio(std::move(audio)), m_loop(loop) {}

    WavAudio m_audio;
    bool m_loop;
    std::size_t m_frame = 0;
};

class CVirtualAudioBackend final : public IAudioBackend {
public:
    enum class Mode { kStepped, kClocked, kTicked };
    // Step and the clock run larger requests as several callbacks of at most this size.
    static constexpr int kMaxCallbackFrames = 8192;

    struct Options {
        Mode mode = Mode::kStepped;
        // Clocked and ticked modes: frames per callback; the period is this many frames at the
        // stream's rate.
        int periodFrames = 480;
        // The stream's format: the card's, or the engine's own for a client that has no card.
        StreamFormat format;
        // Where the played stream is written as WAV; empty for nowhere.
        std::string wavPath;
        // Clocked and ticked modes: takes each period played, with the period's end on the clock;
        // null for none.
        std::shared_ptr<IVirtualSink> sink;
    };

    // Null for a period outside 1..kMaxCallbackFrames, a format IsStreamFormat refuses or a WAV file
    // that cannot be created.
    [[nodiscard]] static std::unique_ptr<CVirtualAudioBackend> Create(Options options);
    [[nodiscard]] static std::unique_ptr<CVirtualAudioBackend> Create() { return Create(Options{}); }
    ~CVirtualAudioBackend() override;
    CVirtualAudioBackend(const CVirtualAudioBackend&) = delete;
    CVirtualAudioBackend& operator=(const CVirtualAudioBackend&) = delete;

    [[nodiscard]] int Open(bool withInput, IAudioStreamSink* sink) override;
    void Close() override;
    [[nodiscard]] int Start() override;
    void Stop() override;
    [[nodiscard]] bool IsOpen() const override;
    [[nodiscard]] bool HasInput() const override;
    [[nodiscard]] bool IsStarted() const override;
    void SetSessionListener(IAudioSessionListener* listener) override;
    // Ticked mode: the periods whose end is at most half a period after now (the render tick wakes
    // about when a period ends, a little early or late). The first call after a start runs one
    // period ending at now; a caller more than kMaxCatchUpPeriods behind skips what it missed and
    // runs one, like a hardware stream that the system could not serve in time.
    void RunDuePeriods(std::chrono::steady_clock::time_point now) override;
    static constexpr std::int64_t kMaxCatchUpPeriods = 10;
    [[nodiscard]] bool RunsOnTicks() const override { return m_options.mode == Mode::kTicked; }
    [[nodiscard]] StreamFormat Format() const override { return m_options.format; }

    // The microphone's script; null means silence.
    void SetSource(std::unique_ptr<IVirtualSource> source);
    // Without output Open fails like on a machine without a card; without input an Open that
    // asks for input fails.
    void SetHardwareAvailable(bool output, bool input);
    // Successful Opens so far.
    [[nodiscard]] int OpenCount() const;

    // Stepped mode: one input callback (when the stream has input) with frames from the source, then
    // one render callback whose output is appended to the recording. The frames run, or 0 when the
    // stream is not started or the mode is clocked.
    int Step(int frames);
    // Room for frames of recording, so that stepping allocates nothing.
    void ReserveRecording(std::size_t frames);
    // The recorded output (interleaved at the stream's channel count) since the last call.
    [[nodiscard]] std::vector<std::int16_t> TakeRecording();
    // Drops the recorded output but keeps its storage, so that a long run of steps that nobody
    // listens to touches the same memory again instead of fresh pages.
    void ClearRecording();

    // Clocked and ticked modes: waits until count more periods have run; false when timeout passed first.
    [[nodiscard]] bool WaitForPeriods(std::uint64_t count, std::chrono::milliseconds timeout);

    // Session events, delivered on the caller's thread as the host would.
    void BeginInterruption();
    void EndInterruption(bool shouldResume);
    void ChangeHardwareVolume();

private:
    CVirtualAudioBackend(Options options, std::unique_ptr<CWavWriter> writer);
    void RunCallbacksLocked(int frames);
    // Runs until the generation it was started with ends.
    void ClockLoop(std::uint64_t generation);
    void StopLocked(std::unique_lock<std::mutex>& lock);

    const Options m_options;
    mutable std::mutex m_mutex;      // the stream lock: guards every field below but the listener
    std::condition_variable m_wake;  // the clock's stop request
    std::condition_variable m_periodDone;
    std::unique_ptr<CWavWriter> m_writer;
    std::unique_ptr<IVirtualSource> m_source;
    IAudioStreamSink* m_sink = nullptr;
    bool m_open = false;
    bool m_input = false;
    bool m_started = false;
    bool m_outputAvailable = true;
    bool m_inputAvailable = true;
    std::uint64_t m_clockGeneration = 0;  // raised by every stop
    int m_openCount = 0;
    std::uint64_t m_periods = 0;
    std::vector<std::int16_t> m_in;
    std::vector<std::int16_t> m_out;
    std::vector<std::int16_t> m_recording;
    std::thread m_clock;
    // Ticked mode: the first period's start, and the periods run since then; the start is set by
    // the first RunDuePeriods after a start.
    std::optional<std::chrono::steady_clock::time_point> m_tickedStart;
    std::int64_t m_tickedRun = 0;
    std::atomic<IAudioSessionListener*> m_listener{nullptr};
};
