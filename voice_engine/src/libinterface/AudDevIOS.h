// The platform audio device: one per engine, handed to the device nodes through their factories and
// to the render thread as an IAudioDevice.
//
// It keeps one capture ring and four render rings between the engine and the hardware stream,
// chooses the format the render channels are mixed at, switches between listen mode (output only)
// and speak mode (input and output), applies the output volume and reacts to the host's audio
// session events. The hardware itself is an IAudioBackend handed in at construction, so two
// engines in one process each drive their own device.
//
// Threads: the engine's threads call the control operations and MixRender, which run under the
// device mutex; ReadCapture and the capture queries run under the capture mutex, WriteRender and
// the render queries touch only rings. The backend's audio thread runs the stream callbacks, which
// only copy into or out of a ring and take no lock but the ring's. Locks nest device mutex, then
// capture mutex, then a ring's, never the other way round.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "framework/AudioDevice.h"
#include "libinterface/AudStreamPath.h"
#include "libinterface/AudioBackend.h"
#include "libinterface/SafeRingBuf.h"

class CAudDevIOS final : public IAudioDevice, private IAudioStreamSink, private IAudioSessionListener {
public:
    static constexpr int kRenderChannels = CRenderPath::kChannels;
    static constexpr int kInitialVolume = 50;
    static constexpr int kListenHardwareRate = 48000;
    static constexpr int kSpeakHardwareRate = 24000;

    // The kind of I/O the stream provides: plain, or input and output for voice chat.
    enum class IoSubtype { kPlainIO, kVoiceProcessingIO };
    enum class SessionCategory { kNone, kMediaPlayback, kPlayAndRecord };
    enum class SessionMode { kNone, kDefault, kVoiceChat };

    // The host session settings as this device last set them.
    struct SessionState {
        bool initialised = false;
        bool active = false;
        bool volumeListener = false;
        SessionCategory category = SessionCategory::kNone;
        SessionMode mode = SessionMode::kNone;
        bool mixWithOthers = false;
        bool defaultToSpeaker = false;
        double preferredSampleRate = 0.0;
    };

    struct Format {
        int rate;
        int channels;
        bool operator==(const Format&) const = default;
    };

    // backend must not be null.
    explicit CAudDevIOS(std::unique_ptr<IAudioBackend> backend);
    ~CAudDevIOS();
    CAudDevIOS(const CAudDevIOS&) = delete;
    CAudDevIOS& operator=(const CAudDevIOS&) = delete;

    // Session set-up and tear-down, run by the engine context's construction and destruction.
    void InitSession();
    void UninitSession();

    // Builds the stream and the mixing paths at the stored formats. 0 (also when already built), or
    // -1 when the hardware cannot be opened: the device stays uninitialised and the next start
    // tries again.
    int CreateGraph();
    void DisposeGraph();
    // Starts the callbacks, building the stream first when needed. 0, or -1 without hardware.
    int StartGraph();
    // Stops the callbacks and empties every ring.
    void StopGraph();

    int StartCapture() override;
    void StopCapture() override;
    // Takes exactly length bytes from the capture ring when that many are there: returns length,
    // else 0. *usedAfter (when given) receives the bytes left.
    int ReadCapture(void* buffer, int length, int* usedAfter) override;
    // Stores the capture format; applied at once when the stream exists, else when it is built.
    // 0, or -1 for a format the device cannot deliver (capture then delivers nothing).
    int SetCapFormat(int rate, int channels) override;

    // Render channels 0 to 3; other indexes give -1 or do nothing.
    int StartRender(int index) override;
    void StopRender(int index) override;
    // Appends length bytes to ring index when they fit: returns length, else 0 (-1 for a bad index).
    // *usedAfter (when given) receives the bytes held after the write.
    int WriteRender(int index, const void* data, int length, int* usedAfter) override;
    [[nodiscard]] int GetRenderBuffered(int index) const override;
    // Stores channel index's format; applied like SetCapFormat. -1 for a bad index or a format the
    // device cannot play (the channel then plays silence).
    int SetRndFormat(int index, int rate, int channels) override;
    // Empties the four render rings, and what was mixed from them ahead of the stream.
    void ClearRender() override;
    // Mixes the active channels ahead of the stream by the path's lead; nothing before the graph
    // exists.
    void MixRender() override;
    // The same by a lead of frames, for tests that step the stream in large callbacks; the blocks
    // mixed.
    int MixRenderAhead(int frames);
    // Runs the backend's due periods while the stream runs.
    void RunDuePeriods() override;

    // Volume in percent: 100 is unity. Kept when the stream does not exist yet.
    void SetOutputVolume(int percent) override;
    void SetSpeakMode(bool on);

    // The format the render channels are mixed at: on a stream at the card's 48000 stereo, 48000
    // stereo when any active channel runs at 48000 or none is active, else 16000 mono; on a stream
    // of another format, that format.
    [[nodiscard]] Format GetOutPutFormat() const;

    // Observers, for the engine's reports and for tests.
    [[nodiscard]] bool IsGraphInitialised() const;
    [[nodiscard]] bool IsRunning() const { return m_running.load(std::memory_order_relaxed); }
    [[nodiscard]] bool RunsOnTicks() const override { return m_backend->RunsOnTicks(); }
    [[nodiscard]] bool IsCapturing() const { return m_capturing.load(std::memory_order_relaxed); }
    [[nodiscard]] bool IsRenderActive(int index) const;
    [[nodiscard]] bool IsSpeakMode() const;
    [[nodiscard]] bool HasInputStream() const;
    [[nodiscard]] IoSubtype GetIoSubtype() const;
    [[nodiscard]] int GetCurrentOutputRate() const;
    [[nodiscard]] int GetVolume() const;
    [[nodiscard]] Format GetCapFormat() const;
    [[nodiscard]] Format GetRndFormat(int index) const;
    [[nodiscard]] SessionState GetSessionState() const;
    [[nodiscard]] int GetCaptureBuffered() const override;

    IAudioBackend& Backend() { return *m_backend; }
    // Let a test prove that the stream callbacks never wait for the device's locks.
    std::mutex& DeviceMutexForTest() { return m_mutex; }
    std::mutex& CaptureMutexForTest() { return m_captureMutex; }

private:
    // IAudioStreamSink: the audio thread.
    void OnCaptureSamples(const std::int16_t* input, int frames) override;
    void OnRenderSamples(std::int16_t* output, int frames) override;
    // IAudioSessionListener: the host's notification thread.
    void OnInterruption(bool begin, bool shouldResume) override;
    void OnHardwareVolumeChanged() override;

    // Every helper below runs under m_mutex.
    int CreateGraphLocked();
    void DisposeGraphLocked();
    int StartGraphLocked();
    void StopGraphLocked();
    int OpenIoLocked();
    void CloseIoLocked();
    void ResetRingsLocked();
    void SetOutputVolumeLocked(int percent);
    void UpdateOutputFormatLocked();
    Format GetOutPutFormatLocked() const;
    bool AnyRenderActiveLocked() const;
    // Empties the capture ring and the path's input; takes the capture mutex.
    void ResetCapture();

    mutable std::mutex m_mutex;  // the device mutex: guards every plain field below
    std::unique_ptr<IAudioBackend> m_backend;
    const StreamFormat m_streamFormat;  // the backend's, fixed for its life
    IoSubtype m_ioSubtype = IoSubtype::kPlainIO;
    bool m_graphInit = false;
    bool m_ioPresent = false;
    bool m_speakMode = false;
    bool m_interrupted = false;
    // Read by the audio thread and the observers without the mutex.
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_capturing{false};

    // Guards m_capturePath's conversion side and the converting of input into m_capRing.
    mutable std::mutex m_captureMutex;
    CSafeRingBuf m_capRing;
    CSafeRingBuf m_rndRing[kRenderChannels];

    Format m_capFormat{kStreamRate, kStreamChannels};
    Format m_rndFormat[kRenderChannels];
    bool m_rndActive[kRenderChannels] = {};
    int m_currentOutputRate = 0;
    Format m_mixFormat{kStreamRate, kStreamChannels};  // the render path's output format
    int m_volume = kInitialVolume;
    SessionState m_session;

    // The device mutex guards the render path but its stream side; the capture mutex the capture
    // path but its stream side.
    CRenderPath m_renderPath;
    CCapturePath m_capturePath;
};
