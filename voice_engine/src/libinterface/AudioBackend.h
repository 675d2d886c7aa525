// What the audio device asks of the sound hardware, and what the hardware tells it.
//
// A backend offers one stream of 16-bit interleaved PCM at one format fixed for its life, output
// always and input on request: a sound card's 48000 Hz stereo, or a virtual device at the engine's
// own format, so that no conversion runs where no rate or channel count differs. Everything the
// platform mixer and converters did on other systems (per-channel rates, mixing, volume) is done
// above it by the device, so every backend behaves alike.
#pragma once

#include <chrono>
#include <cstdint>

// The sound card's format.
inline constexpr int kStreamRate = 48000;
inline constexpr int kStreamChannels = 2;

struct StreamFormat {
    int rate = kStreamRate;
    int channels = kStreamChannels;
    bool operator==(const StreamFormat&) const = default;
};

// The formats a stream may have: a rate of whole 10-ms blocks the converters serve (8000 to 48000
// Hz), mono or stereo.
[[nodiscard]] constexpr bool IsStreamFormat(StreamFormat format) {
    return format.rate >= 8000 && format.rate <= 48000 && format.rate % 100 == 0 &&
           (format.channels == 1 || format.channels == 2);
}

// Receives the stream's samples. Called on the backend's audio thread (or the stepping thread of a
// test); an implementation moves samples only: no allocation, no logging, no lock but a ring's.
class IAudioStreamSink {
public:
    // frames of input, interleaved at the stream's channel count.
    virtual void OnCaptureSamples(const std::int16_t* input, int frames) = 0;
    // Must fill frames of output, interleaved at the stream's channel count.
    virtual void OnRenderSamples(std::int16_t* output, int frames) = 0;

protected:
    ~IAudioStreamSink() = default;
};

// Events of the host's audio session. Called on whatever thread the backend reports them from,
// never on the audio thread and never while a stream call of the backend is in progress; the
// listener may call the backend's stream operations.
class IAudioSessionListener {
public:
    // begin: another user took the hardware. At the end, shouldResume says whether we may take it
    // back.
    virtual void OnInterruption(bool begin, bool shouldResume) = 0;
    // The hardware output volume changed.
    virtual void OnHardwareVolumeChanged() = 0;

protected:
    ~IAudioSessionListener() = default;
};

// One stream on one sound device. Owner: the audio device, which calls every operation under
// its own mutex but SetSessionListener; the backend's audio thread only calls the sink.
class IAudioBackend {
public:
    virtual ~IAudioBackend() = default;

    // Opens the stream (output, and input when withInput: speak mode, a voice chat, whose echo a
    // backend that can cancels) for sink. 0, or -1 when the hardware cannot be opened; nothing is
    // open then and a later Open may succeed.
    [[nodiscard]] virtual int Open(bool withInput, IAudioStreamSink* sink) = 0;
    // Stops and closes the stream; nothing when none is open.
    virtual void Close() = 0;
    // Starts the callbacks. 0 (also when already started), or -1 when no stream is open or the
    // hardware refused.
    [[nodiscard]] virtual int Start() = 0;
    // Stops the callbacks; when it returns no callback runs or will run.
    virtual void Stop() = 0;

    // False too once the hardware dropped an open stream (its sound server went away).
    [[nodiscard]] virtual bool IsOpen() const = 0;
    [[nodiscard]] virtual bool HasInput() const = 0;
    [[nodiscard]] virtual bool IsStarted() const = 0;

    // A stream without a clock of its own runs the callbacks of the periods due by now on the
    // caller's thread (the engine's render tick, under the device mutex); others do nothing.
    virtual void RunDuePeriods(std::chrono::steady_clock::time_point now) { static_cast<void>(now); }
    // The stream's format, the same before and after Open.
    [[nodiscard]] virtual StreamFormat Format() const { return {}; }
    // Whether the stream runs only from RunDuePeriods.
    [[nodiscard]] virtual bool RunsOnTicks() const { return false; }

    // Where session events go; null stops them, and once it returns no event is reported. The
    // listener must outlive its registration. Called without the owner's mutex, which a listener
    // call under way may be waiting for.
    virtual void SetSessionListener(IAudioSessionListener* listener) = 0;
};
