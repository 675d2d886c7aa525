// The platform render node: writes mixed playout into the device's render ring of its index and
// starts and stops that render channel by the amount buffered. Owner: the render thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/AudRnd.h"

class IAudioDevice;

class CAudRndIOS final : public CAudRnd {
public:
    static constexpr const char* kNodeName = "AudRndIOS";
    // Consecutive silence writes after which the channel stops.
    static constexpr int kSilenceStop = 50;
    static constexpr float kInitialVolume = 50.0f;

    // A node over device (null: a node without a device, which refuses Init).
    explicit CAudRndIOS(IAudioDevice* device = nullptr);
    ~CAudRndIOS() override;

    // A node over device; null when memory is exhausted.
    static std::unique_ptr<CAudRnd> Make(IAudioDevice& device);
    // Makes device's node the platform factory of list.
    static void Register(RenderFactoryList& list, IAudioDevice& device);

    // Sets 48000 Hz stereo. 0, or -1 without a device.
    int Init() override;
    int UnInit() override;
    // 1 when the channel was started (stopped), 0 when it already was.
    int Start() override;
    int Stop() override;
    // Output on and less than 200 ms buffered.
    bool IsNeedData() override;
    // 60 ms or less buffered.
    bool IsBufferLow() override;
    int GetBufferedBytes() override;
    int ApplyVolume() override;
    int EnableOutput(bool on) override;
    // 0 and no change outside 8000..48000 Hz or 1..8 channels; else 1.
    int SetFormat(int rate, int channels) override;
    // -1 while output is off or for length 0; else 0 (a write that does not fit is dropped).
    int WriteData(const std::uint8_t* data, int length, int* buffered, bool silence) override;
    // 2 without an input buffer before the channel started; else one silence frame and 0.
    int OnNoData(std::uint32_t flags) override;
    int SetVolume(int volume) override;

    bool IsStarted() const { return m_started; }
    int GetSilenceCount() const { return m_silenceCount; }
    float GetVolume() const { return m_volume; }

private:
    bool m_started = false;
    std::vector<std::uint8_t> m_silenceFrame;  // zeros, as long as the last data write
    int m_silenceCount = 0;
    int m_byteRate = 0;
    int m_needDataBytes = 0;  // 200 ms
    int m_lowBytes = 0;       // 60 ms
    IAudioDevice* m_device = nullptr;
    float m_volume = kInitialVolume;
};
