/*
 * Extends CAgc with a caller-supplied microphone level and a far-end input. SetMicInLevel seeds
 * the channel levels, the inherited Process runs captureStep and the gain control, and
 * GetMicOutLevel reads the averaged result. The far-end and capture paths have their own
 * resamplers but share m_blocks, m_work and m_low, so they must not run at the same time on one
 * object.
 */
#include "AudioProcess/libAgc/CAnlgAgc.h"

#include <algorithm>

#include "AudioProcess/libAudioDsp/AudioDsp.h"
#include "libOSCpp/SysLog.h"

namespace audiodsp {

CAnlgAgc::CAnlgAgc() : CAgc(kAgcModeAdaptiveAnalog, 0, 255) {
    m_micLevelIn = 0;
    // Reported by GetMicOutLevel until the first frame has been processed.
    m_micLevelOut = 127;
    if (!m_initialised) {
        return;
    }
    m_farDown = CreateDsp<IResample>(kDspLowResample);
    m_farUp = CreateDsp<IResample>(kDspLowResample);
    if (m_farDown == nullptr || m_farUp == nullptr) {
        // Makes Process and PreprocessFarend return -1, as they do when the base constructor
        // fails.
        m_initialised = false;
    }
}

void CAnlgAgc::SetMicInLevel(int level) {
    ENGINE_ASSERT(m_initialised);
    // Clamps to 0..255, so 300 becomes 255. Both channels start from this value; without a new
    // call, each goes on from the level its last frame returned.
    const int value = level > m_maxLevel ? m_maxLevel : std::max(level, m_minLevel);
    m_channelLevel = {value, value};
    m_micLevelIn = value;
}

int CAnlgAgc::GetMicInLevel() {
    return m_initialised ? m_micLevelIn : -1;
}

int CAnlgAgc::GetMicOutLevel() {
    return m_initialised ? m_micLevelOut : -1;
}

bool CAnlgAgc::IsSaturated() {
    ENGINE_ASSERT(m_initialised);
    return m_saturated;
}

void CAnlgAgc::SetEchoState(bool echo) {
    ENGINE_ASSERT(m_initialised);
    // Passed to every later gain-control call until it is changed.
    m_echo = echo;
}

int CAnlgAgc::captureStep(int channel, std::int16_t* block, int, int, int samples) {
    // Both 80-sample halves are analysed before the gain control handles the first. Only whole
    // 80-sample pieces are fed: 200 samples would use 160.
    for (int offset = 0; offset + kLegacyAgcCallSamples <= samples; offset += kLegacyAgcCallSamples) {
        std::int16_t* const mic[1] = {block + offset};
        if (WebRtcAgc_AddMic(m_instances[static_cast<std::size_t>(channel)].get(), mic, 1,
                             kLegacyAgcCallSamples) < 0) {
            return -1;
        }
    }
    return 0;
}

int CAnlgAgc::ProcessRender(int channel, const std::int16_t* block, int samples) {
    ENGINE_ASSERT(m_initialised);
    // The channel indexes the two instances, so only 0 and 1 are valid.
    if (channel < 0 || channel > 1 || block == nullptr) {
        return -1;
    }
    for (int offset = 0; offset + kLegacyAgcCallSamples <= samples; offset += kLegacyAgcCallSamples) {
        if (WebRtcAgc_AddFarend(m_instances[static_cast<std::size_t>(channel)].get(), block + offset,
                                kLegacyAgcCallSamples) < 0) {
            return -1;
        }
    }
    return 0;
}

void CAnlgAgc::setFarendFormat(int rate, int channels) {
    // Tracked apart from the capture format, so playout at 48000 Hz and capture at 16000 Hz do not
    // flush each other. Needs both far-end resamplers, which m_initialised guarantees.
    if (rate != m_farRate || channels != m_farChannels) {
        m_farRate = rate;
        m_farChannels = channels;
        m_farDown->Flush();
        m_farUp->Flush();
    }
}

void CAnlgAgc::FlushAll() {
    if (m_farDown != nullptr) {
        m_farDown->Flush();
        m_farUp->Flush();
    }
    Flush();
}

int CAnlgAgc::PreprocessFarend(std::int16_t* data, int rate, int channels, int samples) {
    if (!m_initialised) {
        return -1;
    }
    if (!m_enabled) {
        return 0;
    }
    if (!isServedFrame(data, rate, channels, samples)) {
        return -1;
    }
    setFarendFormat(rate, channels);
    if (!toChannelBlocks(data, rate, channels, samples, *m_farDown)) {
        return -1;
    }
    for (int i = 0; i < channels; ++i) {
        // Far-end channel i goes to the instance that also handles capture channel i.
        if (ProcessRender(i, m_blocks[static_cast<std::size_t>(i)].data(), kBlockSamples) < 0) {
            return -1;
        }
    }
    return fromChannelBlocks(data, rate, channels, samples, *m_farUp) ? 0 : -1;
}

// Follows the path of Process without runGainControl, so the output level stays as it was. Process
// runs the same captureStep, so a frame sent through both is analysed twice.
int CAnlgAgc::ProcessCapture(std::int16_t* data, int rate, int channels, int samples) {
    ENGINE_ASSERT(m_initialised);
    if (!isServedFrame(data, rate, channels, samples)) {
        return -1;
    }
    SetFormat(rate, channels);
    if (!toChannelBlocks(data, rate, channels, samples, *m_down)) {
        return -1;
    }
    for (int i = 0; i < channels; ++i) {
        if (captureStep(i, m_blocks[static_cast<std::size_t>(i)].data(), kLowRate, channels, kBlockSamples) <
            0) {
            return -1;
        }
    }
    return fromChannelBlocks(data, rate, channels, samples, *m_up) ? 0 : -1;
}

}  // namespace audiodsp
