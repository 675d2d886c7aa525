/*
 * Bridges the engine's capture calls to the capture side of an IAudioDevice. SetFormat fixes the
 * frame size that ReadData needs, so until a usable format is set, reads deliver no audio. Start
 * and Stop go straight to the device without looking at the initialised flag, and the output
 * callbacks run through them too. The device is borrowed and not deleted here.
 */
#include "framework/AudCapIOS.h"

#include <new>

#include "framework/AudioDevice.h"

namespace {

// No frame is larger than the capture ring, which bounds the arithmetic of a format given
// unchecked.
std::int32_t FrameBytes(std::int32_t rate, std::int32_t channels) {
    // Bytes in 20 ms of 16-bit samples: 2 bytes x 20 ms gives the factor 40, so 48000 Hz stereo
    // yields 3840. A result of 0 makes ReadData take nothing.
    const long long bytes = static_cast<long long>(rate) * channels * 40 / 1000;
    return (bytes > 0 && bytes <= IAudioDevice::kRingBytes) ? static_cast<std::int32_t>(bytes) : 0;
}

}  // namespace

CAudCapIOS::CAudCapIOS(IAudioDevice* device) : CAudCap(kNodeName), m_device(device) {}

CAudCapIOS::~CAudCapIOS() = default;

std::unique_ptr<CAudCap> CAudCapIOS::Make(IAudioDevice& device) {
    return std::unique_ptr<CAudCap>(new (std::nothrow) CAudCapIOS(&device));
}

void CAudCapIOS::Register(CaptureFactoryList& list, IAudioDevice& device) {
    // The factory holds a reference, so the device must outlive its use.
    list.SetPlatformFactory([&device] { return Make(device); });
}

int CAudCapIOS::Start() {
    if (m_device != nullptr) {
        m_device->StartCapture();
    }
    return 1;
}

int CAudCapIOS::Stop() {
    if (m_device != nullptr) {
        m_device->StopCapture();
    }
    return 1;
}

int CAudCapIOS::Init() {
    if (m_device == nullptr) {
        return -1;
    }
    m_initialised = true;
    return 0;
}

int CAudCapIOS::UnInit() {
    m_initialised = false;
    return 0;
}

int CAudCapIOS::EnableAEC(bool on) {
    m_aec = on;
    return 1;
}

int CAudCapIOS::EnableAGC(bool on) {
    m_agc = on;
    return m_initialised ? 1 : 0;
}

int CAudCapIOS::EnableNS(bool on) {
    m_ns = on;
    return m_initialised ? 1 : 0;
}

int CAudCapIOS::OnOutputOn() {
    Start();
    return 0;
}

int CAudCapIOS::OnOutputOff() {
    Stop();
    return 0;
}

int CAudCapIOS::ReadData(std::uint8_t* buffer, int length, int* buffered) {
    if (buffer == nullptr) {
        return -1;
    }
    int left = 0;
    int read = 0;
    // A frame larger than the buffer would be written past its end.
    if (m_device != nullptr && m_frameSize > 0 && m_frameSize <= length) {
        read = m_device->ReadCapture(buffer, m_frameSize, &left);
    } else if (m_device != nullptr) {
        left = m_device->GetCaptureBuffered();
    }
    // Judged on what remains after this read: at 3840 bytes a frame, 7680 or more left sets the
    // flag.
    m_moreData = m_frameSize > 0 && left >= 2 * m_frameSize;
    if (buffered != nullptr) {
        *buffered = left;
    }
    return read;
}

int CAudCapIOS::SetFormat(int rate, int channels, int) {
    m_sampleRate = rate;
    m_channels = channels;
    m_frameSize = FrameBytes(rate, channels);
    // Without a device this Init fails, yet the format and frame size stay stored.
    if (!m_initialised) {
        Init();
    }
    if (m_device != nullptr) {
        m_device->SetCapFormat(rate, channels);
    }
    return 1;
}
