/*
 * Feeds one render channel of the device, selected by the node index, and decides when that
 * channel runs. SetFormat turns the format into byte thresholds; WriteData compares the ring's
 * fill with the lower one to start the channel, and stops it after a run of silence. OnNoData
 * sends its silence through WriteData as well, so one counter tracks gaps and is cleared by real
 * frames.
 */
#include "framework/AudRndIOS.h"

#include <new>

#include "framework/AudioDevice.h"

CAudRndIOS::CAudRndIOS(IAudioDevice* device) : CAudRnd(kNodeName), m_device(device) {}

CAudRndIOS::~CAudRndIOS() = default;

std::unique_ptr<CAudRnd> CAudRndIOS::Make(IAudioDevice& device) {
    return std::unique_ptr<CAudRnd>(new (std::nothrow) CAudRndIOS(&device));
}

void CAudRndIOS::Register(RenderFactoryList& list, IAudioDevice& device) {
    list.SetPlatformFactory([&device] { return Make(device); });
}

int CAudRndIOS::Init() {
    if (m_device == nullptr) {
        return -1;
    }
    m_silenceCount = 0;
    SetFormat(48000, 2);
    return 0;
}

int CAudRndIOS::UnInit() {
    m_silenceFrame = {};
    return 0;
}

int CAudRndIOS::Start() {
    if (m_started) {
        return 0;
    }
    if (m_device != nullptr) {
        m_device->StartRender(GetIndex());
    }
    m_started = true;
    return 1;
}

int CAudRndIOS::Stop() {
    if (!m_started) {
        return 0;
    }
    if (m_device != nullptr) {
        m_device->StopRender(GetIndex());
    }
    m_started = false;
    m_silenceCount = 0;
    return 1;
}

bool CAudRndIOS::IsNeedData() {
    return m_outputOn && GetBufferedBytes() < m_needDataBytes;
}

bool CAudRndIOS::IsBufferLow() {
    return GetBufferedBytes() <= m_lowBytes;
}

int CAudRndIOS::GetBufferedBytes() {
    return m_device != nullptr ? m_device->GetRenderBuffered(GetIndex()) : 0;
}

int CAudRndIOS::ApplyVolume() {
    return SetVolume(static_cast<int>(m_volume));
}

int CAudRndIOS::EnableOutput(bool on) {
    if (on != m_outputOn) {
        m_outputOn = on;
        // Turning output on starts nothing by itself: a later WriteData does so once enough is
        // buffered.
        if (!on && m_started) {
            Stop();
        }
    }
    return 0;
}

int CAudRndIOS::SetFormat(int rate, int channels) {
    if (rate < 8000 || rate > 48000 || channels < 1 || channels > 8) {
        return 0;
    }
    if (rate == m_playRate && channels == m_playChannels) {
        return 1;
    }
    m_playRate = rate;
    m_playChannels = channels;
    m_byteRate = rate * channels * 2;
    // 400 is 2 bytes per sample x 200 ms, and 120 below is 2 x 60 ms: 48000 Hz stereo gives 38400
    // and 11520 bytes.
    m_needDataBytes = rate * channels * 400 / 1000;
    m_lowBytes = rate * channels * 120 / 1000;
    // One fiftieth of a second: 192000 / 50 = 3840 zero bytes for 48000 Hz stereo.
    m_silenceFrame.assign(static_cast<std::size_t>(m_byteRate / 50), 0);
    if (m_device != nullptr) {
        m_device->SetRndFormat(GetIndex(), rate, channels);
    }
    return 1;
}

int CAudRndIOS::WriteData(const std::uint8_t* data, int length, int* buffered, bool silence) {
    if (!m_outputOn || length == 0) {
        return -1;
    }
    int used = 0;
    if (silence) {
        if (m_device != nullptr) {
            m_device->WriteRender(GetIndex(), m_silenceFrame.data(), static_cast<int>(m_silenceFrame.size()),
                                  &used);
        }
        ++m_silenceCount;
    } else {
        if (m_device != nullptr) {
            m_device->WriteRender(GetIndex(), data, length, &used);
        }
        // Keeps a silence write as long as the last real frame, so a gap fills the ring at the
        // pace of the audio it replaces.
        if (static_cast<std::size_t>(length) != m_silenceFrame.size()) {
            m_silenceFrame.assign(static_cast<std::size_t>(length), 0);
        }
        m_silenceCount = 0;
    }
    if (buffered != nullptr) {
        *buffered = used;
    }
    // Waiting for 60 ms keeps the channel from starting on a nearly empty ring. With 3840-byte
    // frames into an empty ring that is not yet draining, the third write reaches 11520 and starts
    // it.
    if (!m_started && used >= m_lowBytes) {
        Start();
    } else if (m_silenceCount >= kSilenceStop) {
        Stop();
    }
    return 0;
}

int CAudRndIOS::OnNoData(std::uint32_t flags) {
    // Without this, missing frames would fill the ring with silence and start an idle channel. An
    // empty buffer without DBF_NODATA goes on, and its silence counts toward the start level.
    if ((flags & DBF_NODATA) != 0 && !m_started) {
        return 2;
    }
    int buffered = 0;
    WriteData(m_silenceFrame.data(), static_cast<int>(m_silenceFrame.size()), &buffered, true);
    if ((flags & (DBF_NODATA | DBF_EOS)) != 0 && m_silenceCount >= kSilenceStop) {
        Stop();
    }
    return 0;
}

int CAudRndIOS::SetVolume(int volume) {
    m_volume = static_cast<float>(volume);
    if (m_device != nullptr) {
        m_device->SetOutputVolume(volume);
    }
    return 0;
}
