// The platform capture node: reads microphone audio from the device's capture ring, one 20-ms frame
// per read. Owner: the render thread (see CAudCap).
#pragma once

#include <memory>

#include "framework/AudCap.h"

class IAudioDevice;

class CAudCapIOS final : public CAudCap {
public:
    static constexpr const char* kNodeName = "AudCapIOS";

    // A node over device (null: a node without a device, which refuses Init).
    explicit CAudCapIOS(IAudioDevice* device = nullptr);
    ~CAudCapIOS() override;

    // A node over device; null when memory is exhausted.
    static std::unique_ptr<CAudCap> Make(IAudioDevice& device);
    // Makes device's node the platform factory of list.
    static void Register(CaptureFactoryList& list, IAudioDevice& device);

    // Device StartCapture / StopCapture; 1.
    int Start() override;
    int Stop() override;
    // 0, or -1 without a device.
    int Init() override;
    int UnInit() override;
    // The switches are only recorded: echo cancellation comes from the device's speak mode.
    int EnableAEC(bool on) override;
    int EnableAGC(bool on) override;
    int EnableNS(bool on) override;
    int OnOutputOn() override;
    int OnOutputOff() override;
    // One whole frame or nothing: the frame size in bytes, or 0 when less than a frame waits or the
    // buffer's length cannot hold one; -1 without a buffer.
    int ReadData(std::uint8_t* buffer, int length, int* buffered) override;
    int GetCaptureDelay() override { return 0; }
    // Stores the format and passes it to the device; 1. The bits are ignored.
    int SetFormat(int rate, int channels, int bits) override;

    bool IsMoreDataWaiting() const { return m_moreData; }
    std::int32_t GetFrameSize() const { return m_frameSize; }
    bool IsAecOn() const { return m_aec; }
    bool IsAgcOn() const { return m_agc; }
    bool IsNsOn() const { return m_ns; }

protected:
    bool IsPlatformDevice() const override { return true; }

private:
    bool m_initialised = false;
    IAudioDevice* m_device = nullptr;
    bool m_aec = false;
    bool m_agc = false;
    bool m_ns = false;
};
