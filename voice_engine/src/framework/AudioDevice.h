// What the device nodes and the render thread need of the platform audio device: one capture ring
// and four render rings between the engine and the hardware stream, and the formats they carry.
// The platform layer implements it; the engine hands its device to the nodes' factories and to the
// render thread.
//
// Threads: every operation may be called from any engine thread. The reads and writes touch only a
// ring; the rest is serialised inside the device.
#pragma once

#include <cstdint>

class IAudioDevice {
public:
    // 1 s of 48000 Hz stereo: no ring holds more, so no frame is larger.
    static constexpr std::uint32_t kRingBytes = 192000;

    virtual ~IAudioDevice() = default;

    virtual int StartCapture() = 0;
    virtual void StopCapture() = 0;
    // Takes exactly length bytes from the capture ring when that many are there: returns length,
    // else 0. *usedAfter (when given) receives the bytes left.
    virtual int ReadCapture(void* buffer, int length, int* usedAfter) = 0;
    [[nodiscard]] virtual int GetCaptureBuffered() const = 0;
    // 0, or -1 for a format the device cannot deliver (capture then delivers nothing).
    virtual int SetCapFormat(int rate, int channels) = 0;

    // Render channels 0 to 3; other indexes give -1 or do nothing.
    virtual int StartRender(int index) = 0;
    virtual void StopRender(int index) = 0;
    // Appends length bytes to ring index when they fit: returns length, else 0 (-1 for a bad index).
    // *usedAfter (when given) receives the bytes held after the write.
    virtual int WriteRender(int index, const void* data, int length, int* usedAfter) = 0;
    [[nodiscard]] virtual int GetRenderBuffered(int index) const = 0;
    // -1 for a bad index or a format the device cannot play (the channel then plays silence).
    virtual int SetRndFormat(int index, int rate, int channels) = 0;
    // Empties the four render rings.
    virtual void ClearRender() = 0;
    // The render thread, once a tick: mixes the active channels ahead of the hardware stream, whose
    // callback only copies what was mixed.
    virtual void MixRender() = 0;
    // The render thread, once a tick after MixRender: a stream without a clock of its own runs the
    // periods now due here, so that one wake-up serves the device's period and the engine's tick.
    // Nothing for a stream that the hardware clocks.
    virtual void RunDuePeriods() {}
    // True when the stream has no clock of its own: its periods run only from RunDuePeriods.
    [[nodiscard]] virtual bool RunsOnTicks() const = 0;
    // Volume in percent: 100 is unity.
    virtual void SetOutputVolume(int percent) = 0;

protected:
    IAudioDevice() = default;
    IAudioDevice(const IAudioDevice&) = default;
    IAudioDevice& operator=(const IAudioDevice&) = default;
};
