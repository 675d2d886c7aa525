// The capture device base: the first node of the capture chain.
//
// One call of Process produces one captured frame with its properties and gain and hands it on; the
// platform class fills the device slots (Start, ReadData and the rest). Owner: the render thread,
// which runs the capture graph; the platform's audio thread is met only inside ReadData, through
// the device's rings.
#pragma once

#include <cstdint>
#include <memory>

#include "Node.h"
#include "framework/DeviceFactoryList.h"

class CAudCap : public TNode {
public:
    // The node's default block; larger frames enlarge it.
    static constexpr std::int32_t kDefaultBlockSize = 3840;
    // Source words of a captured frame: capture delay without a divisor, echo delay without AEC.
    static constexpr std::uint32_t kDefaultCaptureDelay = 10;
    static constexpr std::uint32_t kDefaultEchoDelay = 80;

    explicit CAudCap(const char* name);
    ~CAudCap() override;

    // Null: one capture frame. -1 while output is off or no buffer can be taken; 0 when nothing was
    // captured or a frame went on; 2 when a frame went on and more wait.
    int Process(CDatBuf* buffer) override;

    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int Init() = 0;
    virtual int UnInit() = 0;
    virtual int EnableAEC(bool on) = 0;
    virtual int EnableAGC(bool on) = 0;
    virtual int EnableNS(bool on) = 0;
    virtual int OnOutputOn() = 0;
    virtual int OnOutputOff() = 0;
    // Reads into buffer (length bytes of room); returns the bytes read; *buffered receives the
    // bytes still waiting.
    virtual int ReadData(std::uint8_t* buffer, int length, int* buffered) = 0;
    // Nothing when unchanged; else OnOutputOn, or OnOutputOff and an end-of-stream buffer. 0.
    virtual int EnableOutput(bool on);
    virtual int GetCaptureDelay() = 0;
    virtual int SetFormat(int rate, int channels, int bits) = 0;

    // Stop, UnInit, Init, Start: -1 when Init fails or Start reports failure, else 0.
    int RestartCapture();
    // An empty buffer flagged end of stream to the next node. -1 when no buffer can be taken.
    int SendEos();

    bool IsOutputOn() const { return m_outputOn; }
    float GetPlatformGain() const { return m_platformGain; }
    float GetDeviceGain() const { return m_deviceGain; }

protected:
    int OnCmd(const CommandRecord& record) override;
    // The platform's own device: its gain and buffered bytes are the ones the engine tracks.
    virtual bool IsPlatformDevice() const { return false; }

    std::int32_t m_sampleRate = 0;
    std::int32_t m_channels = 0;
    std::int32_t m_bytesPerMs = 0;  // capture-delay divisor; 0 on this platform
    std::int32_t m_frameSize = 0;   // bytes of 20 ms
    bool m_outputOn = false;
    bool m_moreData = false;
    std::int32_t m_producedTime = 0;  // ms, + 20 per frame
    float m_platformGain = 1.0f;
    float m_deviceGain = 1.0f;
};

// The factories of capture device nodes; the platform's comes last.
class CaptureFactoryList final : public TDeviceFactoryList<CAudCap> {};
