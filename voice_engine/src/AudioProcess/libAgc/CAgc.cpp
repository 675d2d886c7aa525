/*
 * Levels 20-ms microphone frames with one gain-control instance per channel. A frame passes from
 * Process through toChannelBlocks into m_blocks, then channel by channel through captureStep and
 * runGainControl, and fromChannelBlocks rebuilds it at the caller's rate. m_work and m_low are
 * scratch buffers of the object, so one frame must finish before another starts. The constructor
 * sets m_initialised as its last step, and processing and the target-level calls check it first.
 */
#include "AudioProcess/libAgc/CAgc.h"

#include <algorithm>

#include "AudioProcess/libAudioDsp/AudioDsp.h"
#include "AudioProcess/libAudioDsp/AudioUtil.h"
#include "libOSCpp/SysLog.h"

namespace audiodsp {
namespace {

// A 20-ms frame is a whole number of samples at each of these rates: 160 at 8000 Hz, 882 at 44100
// Hz, 960 at 48000 Hz.
bool isServedRate(int rate) {
    return rate == 8000 || rate == 16000 || rate == 32000 || rate == 44100 || rate == 48000;
}

}  // namespace

CAgc::CAgc() : CAgc(kAgcModeAdaptiveDigital, 0, 0) {}

// The library is always initialised with the range 0..255; minLevel and maxLevel are only stored
// here. Any failure drops both instances and returns before m_initialised is set.
CAgc::CAgc(LegacyAgcMode mode, int minLevel, int maxLevel) {
    for (LegacyAgcHandle& instance : m_instances) {
        instance.reset(WebRtcAgc_Create());
        if (instance == nullptr || WebRtcAgc_Init(instance.get(), 0, 255, mode, kLowRate) != 0) {
            m_instances = {};
            return;
        }
    }
    m_down = CreateDsp<IResample>(kDspLowResample);
    m_up = CreateDsp<IResample>(kDspLowResample);
    WebRtcAgcConfig config{};
    // Starting from the library's own configuration keeps its limiter setting, since only the
    // target and the compression gain are replaced below.
    if (m_down == nullptr || m_up == nullptr || WebRtcAgc_get_config(m_instances[0].get(), &config) != 0) {
        m_instances = {};
        return;
    }
    config.targetLevelDbfs = kDefaultTarget;
    config.compressionGaindB = kDefaultCompressionDb;
    for (LegacyAgcHandle& instance : m_instances) {
        if (WebRtcAgc_set_config(instance.get(), config) != 0) {
            m_instances = {};
            return;
        }
    }
    m_minLevel = minLevel;
    m_maxLevel = maxLevel;
    m_mode = mode == kAgcModeAdaptiveAnalog ? 1 : 0;
    m_initialised = true;
}

void CAgc::Flush() {
    // Either resampler is null when construction failed early, and Flush may still be called on
    // such a stage.
    if (m_down != nullptr) {
        m_down->Flush();
    }
    if (m_up != nullptr) {
        m_up->Flush();
    }
}

void CAgc::SetFormat(int rate, int channels) {
    // Resampler history belongs to one format, so it is dropped on a change. Flush is virtual: in
    // a derived stage the change also clears what that stage buffers.
    if (rate != m_sampRate || channels != m_numOfChans) {
        m_sampRate = rate;
        m_numOfChans = channels;
        Flush();
    }
}

bool CAgc::isServedFormat(int rate, int channels) {
    return (channels == 1 || channels == 2) && isServedRate(rate);
}

int CAgc::Process(std::int16_t* data, int rate, int channels, int samples) {
    int count = samples;
    // Qualified: a derived stage's copying form may itself run the in-place form.
    return CAgc::Process(data, rate, channels, samples, data, &count);
}

int CAgc::Process(const std::int16_t* in, int rate, int channels, int samples, std::int16_t* out,
                  int* count) {
    if (!m_initialised) {
        return -1;
    }
    // A disabled stage reports success and leaves out and *count untouched, so the in-place form
    // passes audio through.
    if (!m_enabled) {
        return 0;
    }
    // The frame check also bounds the buffers: the largest frame, 960 stereo samples at 48000 Hz,
    // is exactly the 1920 values of m_work.
    if (out == nullptr || count == nullptr || *count < samples ||
        !isServedFrame(in, rate, channels, samples)) {
        return -1;
    }
    SetFormat(rate, channels);
    if (!toChannelBlocks(in, rate, channels, samples, *m_down)) {
        return -1;
    }
    int levelSum = 0;
    for (int i = 0; i < channels; ++i) {
        // captureStep must see the block before runGainControl overwrites it in place; if it
        // fails, the gain control is skipped.
        if (captureStep(i, m_blocks[static_cast<std::size_t>(i)].data(), kLowRate, channels, kBlockSamples) <
                0 ||
            runGainControl(i) < 0) {
            return -1;
        }
        levelSum += m_channelLevel[static_cast<std::size_t>(i)];
    }
    // Integer division drops the fraction: channel levels 100 and 103 give 101.
    m_micLevelOut = levelSum / channels;
    if (!fromChannelBlocks(out, rate, channels, samples, *m_up)) {
        return -1;
    }
    *count = samples;
    m_active = true;
    return 0;
}

int CAgc::runGainControl(int channel) {
    const auto c = static_cast<std::size_t>(channel);
    // Two calls cover the 160 samples. The level returned for the first half is the input level of
    // the second, and the last one stays in m_channelLevel for the next frame.
    for (int offset = 0; offset < kBlockSamples; offset += kLegacyAgcCallSamples) {
        std::int16_t* block = m_blocks[c].data() + offset;
        const std::int16_t* const in[1] = {block};
        std::int16_t* const out[1] = {block};
        std::int32_t levelOut = 0;
        std::uint8_t saturation = 0;
        if (WebRtcAgc_Process(m_instances[c].get(), in, 1, kLegacyAgcCallSamples, out, m_channelLevel[c],
                              &levelOut, m_echo ? 1 : 0, &saturation) < 0) {
            return -1;
        }
        m_channelLevel[c] = levelOut;
        if (saturation != 0) {
            m_saturated = true;
        }
    }
    return 0;
}

int CAgc::captureStep(int, std::int16_t*, int, int, int) {
    return 0;
}

bool CAgc::toChannelBlocks(const std::int16_t* in, int rate, int channels, int samples, IResample& down) {
    const int total = samples * channels;
    std::copy_n(in, total, m_work.data());
    const std::int16_t* low = m_work.data();
    if (rate != kLowRate) {
        // Holds the capacity of m_low on entry and the number of values written on return, counted
        // over all channels: 160 for mono, 320 for stereo.
        int produced = static_cast<int>(m_low.size());
        if (down.Process(m_work.data(), rate, m_low.data(), kLowRate, total, channels, &produced) != 0 ||
            produced != kBlockSamples * channels) {
            return false;
        }
        low = m_low.data();
    }
    if (channels == 1) {
        // Mono fills block 0 only; block 1 keeps old samples, which the loops bounded by channels
        // do not read.
        std::copy_n(low, kBlockSamples, m_blocks[0].data());
    } else {
        audioutil::GetAudioUtil()->Deinterleave(low, m_blocks[0].data(), m_blocks[1].data(), kBlockSamples);
    }
    return true;
}

bool CAgc::fromChannelBlocks(std::int16_t* out, int rate, int channels, int samples, IResample& up) {
    // At 8000 Hz the blocks are joined straight into out; at other rates m_low holds them for the
    // resampler.
    std::int16_t* joined = rate == kLowRate ? out : m_low.data();
    if (channels == 1) {
        std::copy_n(m_blocks[0].data(), kBlockSamples, joined);
    } else {
        // Interleave takes the right channel first, hence block 1 before block 0.
        audioutil::GetAudioUtil()->Interleave(m_blocks[1].data(), m_blocks[0].data(), joined, kBlockSamples);
    }
    if (rate == kLowRate) {
        return true;
    }
    int produced = samples * channels;
    return up.Process(m_low.data(), kLowRate, out, rate, kBlockSamples * channels, channels, &produced) ==
               0 &&
           produced == samples * channels;
}

void CAgc::SetTargetLevel(int level) {
    if (!m_initialised) {
        return;
    }
    WebRtcAgcConfig config{};
    if (WebRtcAgc_get_config(m_instances[0].get(), &config) != 0) {
        return;
    }
    // Out-of-range levels are clamped, so 40 becomes 31 and -3 becomes 0. The other fields come
    // from instance 0 and are written back to both instances, which keeps them alike.
    config.targetLevelDbfs = static_cast<std::int16_t>(std::clamp(level, 0, 31));
    for (LegacyAgcHandle& instance : m_instances) {
        const int ret = WebRtcAgc_set_config(instance.get(), config);
        ENGINE_ASSERT(!ret);
    }
}

// Reads both instances and returns the last value; a failed read of either gives -1.
int CAgc::GetTargetLevel() {
    if (!m_initialised) {
        return -1;
    }
    int target = -1;
    for (LegacyAgcHandle& instance : m_instances) {
        WebRtcAgcConfig config{};
        if (WebRtcAgc_get_config(instance.get(), &config) != 0) {
            return -1;
        }
        target = config.targetLevelDbfs;
    }
    return target;
}

}  // namespace audiodsp
