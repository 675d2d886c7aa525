/*
 * Takes each microphone frame through up to three optional steps, rewriting its samples in the
 * same buffer, and then hands it to output 0. Commands set the switches and the gain, which the
 * next frame reads. Repair and gain control share one work buffer: the frame is copied in, and
 * copied back only when the stage returns 0, so a failed stage leaves the frame's samples as they
 * were.
 */
#include "framework/MicDataProcess.h"

#include <algorithm>
#include <cstring>

#include "AudioProcess/libAudioDsp/AudioDsp.h"
#include "framework/PcmFormat.h"

CMicDataProcess::CMicDataProcess() : TNode(kName), m_util(audioutil::GetAudioUtil()) {}

CMicDataProcess::~CMicDataProcess() = default;

int CMicDataProcess::Process(CDatBuf* buffer) {
    AssertOwned();
    if (buffer == nullptr) {
        return -1;
    }
    if ((buffer->GetFlags() & DBF_EOS) == 0) {
        std::int32_t rate = 0;
        std::int32_t channels = 0;
        buffer->GetFormat(&rate, &channels);
        if (!IsUsablePcmFormat(rate, channels)) {
            ++m_unusable;
            return -1;
        }
        // Stages made for the old format are dropped here; if gain control is on, GainControl
        // makes new ones for this same frame.
        if (rate != m_rate || channels != m_channels) {
            m_rate = rate;
            m_channels = channels;
            m_agcStage.reset();
            m_anlgStage.reset();
        }
        // Checked after the format was taken over, so even an empty frame can drop the stages.
        if (buffer->GetLen() == 0) {
            return -1;
        }
        ++m_processed;
        if (m_repair && channels == 2) {
            Repair(*buffer);
        }
        if (m_agc) {
            GainControl(*buffer);
        }
        if (m_gain != 1.0F) {
            ApplyPcmGain(buffer->View(), m_gain);
        }
    }
    if (TNode* next = GetLink(0)) {
        next->Process(buffer);
    }
    return 0;
}

void CMicDataProcess::Repair(CDatBuf& buffer) {
    const std::span<std::uint8_t> pcm = buffer.View();
    // Whole stereo pairs only: a stray tail is left as it is.
    const std::size_t pairs = pcm.size() / 4;
    // The work buffer only grows, so it can be longer than the frame and the length goes along
    // separately. A frame of 3840 bytes has 960 pairs and needs 1920 samples.
    m_work.resize(std::max(m_work.size(), 2 * pairs));
    std::memcpy(m_work.data(), pcm.data(), 4 * pairs);
    if (m_util->StereoToDualMono(m_work.data(), static_cast<int>(4 * pairs)) == 0) {
        std::memcpy(pcm.data(), m_work.data(), 4 * pairs);
        ++m_repaired;
    }
}

void CMicDataProcess::GainControl(CDatBuf& buffer) {
    if (!m_agcStage) {
        m_agcStage = audiodsp::CreateDsp<audiodsp::IAgc>(audiodsp::kDspAgc);
        m_anlgStage = audiodsp::CreateDsp<audiodsp::IAnlgAgc>(audiodsp::kDspAnlgAgc);
        // Only this stage is required. If it could not be made, the frame goes on without gain
        // control and the next one tries again.
        if (!m_agcStage) {
            return;
        }
    }
    // Process calls this only while m_agc is true, so the step can only switch stages on.
    if (m_agcStage->GetEnabled() != m_agc) {
        m_agcStage->SetEnabled(m_agc);
        if (m_anlgStage) {
            m_anlgStage->SetEnabled(m_agc);
        }
    }
    const std::span<std::uint8_t> pcm = buffer.View();
    const std::size_t samples = pcm.size() / 2;
    m_work.resize(std::max(m_work.size(), samples));
    std::memcpy(m_work.data(), pcm.data(), 2 * samples);
    // Samples for each channel, not in total: 3840 bytes of stereo give 3840 / (2 x 2) = 960.
    const int perChannel = static_cast<int>(pcm.size() / (static_cast<std::size_t>(m_channels) * 2));
    if (m_agcStage->Process(m_work.data(), m_rate, m_channels, perChannel) == 0) {
        std::memcpy(pcm.data(), m_work.data(), 2 * samples);
        ++m_gainControlled;
    }
}

int CMicDataProcess::OnCmd(const CommandRecord& record) {
    switch (record.CmdId()) {
        case ENG_EVT_ENABLE_NS:
            m_ns = record.ParamByte() != 0;
            return 0;
        case ENG_EVT_ENABLE_VAD:
            // No detection state is kept, so a change has nothing to clear.
            m_vad = record.ParamByte() != 0;
            return 0;
        case ENG_EVT_ENABLE_AGC:
            m_agc = record.ParamByte() != 0;
            return 0;
        case ENG_EVT_SET_MIC_REPAIR:
            m_repair = record.ParamByte() != 0;
            return 0;
        case ENG_EVT_SET_MIC_GAIN: {
            const std::span<const std::uint8_t> block = record.ParamBlock();
            // A block too short for a float keeps the previous gain and still returns 0.
            if (block.size() >= sizeof m_gain) {
                std::memcpy(&m_gain, block.data(), sizeof m_gain);
            }
            return 0;
        }
        default:
            return -1;
    }
}
