#include "AudioProcess/libAudioDsp/CFadeInout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "libOSCpp/SysLog.h"

namespace audiodsp {
namespace {

// The curve is defined with the single-precision value of pi.
constexpr float kPi = 3.1415925f;

// Frames scaled per step of the gain loops. A step spreads the curve over its samples first and then
// scales sample by sample, both loops of a fixed count: the optimiser turns such loops into vector
// instructions, which it does not do for a loop counted at run time or one that repeats each gain
// across the channels. The frames left over go one at a time.
constexpr int kStepFrames = 16;

template <int Channels>
void scaleFrames(const float* curve, const std::int16_t* in, std::int16_t* out, int frames) {
    for (int k = 0; k < frames; ++k) {
        const float gain = curve[k];
        for (int c = 0; c < Channels; ++c) {
            out[k * Channels + c] =
                static_cast<std::int16_t>(gain * static_cast<float>(in[k * Channels + c]));
        }
    }
}

// One step's gains, each repeated for the frame's channels.
template <int Channels>
void spreadStep(const float* curve, float* gains) {
    for (int j = 0; j < kStepFrames; ++j) {
        for (int c = 0; c < Channels; ++c) {
            gains[j * Channels + c] = curve[j];
        }
    }
}

template <int Channels>
void scaleInPlace(const float* curve, std::int16_t* data, int frames) {
    constexpr int kStepSamples = kStepFrames * Channels;
    int k = 0;
    for (; k + kStepFrames <= frames; k += kStepFrames) {
        float gains[kStepSamples];
        spreadStep<Channels>(curve + k, gains);
        std::int16_t* step = data + k * Channels;
        for (int i = 0; i < kStepSamples; ++i) {
            step[i] = static_cast<std::int16_t>(gains[i] * static_cast<float>(step[i]));
        }
    }
    scaleFrames<Channels>(curve + k, data + k * Channels, data + k * Channels, frames - k);
}

// The buffers do not overlap: the restrict qualifiers spare the optimiser a check it would not make.
template <int Channels>
void scaleApart(const float* curve, const std::int16_t* __restrict in, std::int16_t* __restrict out,
                int frames) {
    constexpr int kStepSamples = kStepFrames * Channels;
    int k = 0;
    for (; k + kStepFrames <= frames; k += kStepFrames) {
        float gains[kStepSamples];
        spreadStep<Channels>(curve + k, gains);
        const std::int16_t* from = in + k * Channels;
        std::int16_t* to = out + k * Channels;
        for (int i = 0; i < kStepSamples; ++i) {
            to[i] = static_cast<std::int16_t>(gains[i] * static_cast<float>(from[i]));
        }
    }
    scaleFrames<Channels>(curve + k, in + k * Channels, out + k * Channels, frames - k);
}

template <int Channels>
void applyCurve(const float* curve, const std::int16_t* in, std::int16_t* out, int frames) {
    const auto samples = static_cast<std::uintptr_t>(frames) * Channels * sizeof(std::int16_t);
    const auto from = reinterpret_cast<std::uintptr_t>(in);
    const auto to = reinterpret_cast<std::uintptr_t>(out);
    if (from == to) {
        scaleInPlace<Channels>(curve, out, frames);
    } else if (from + samples <= to || to + samples <= from) {
        scaleApart<Channels>(curve, in, out, frames);
    } else {
        // Partly overlapping buffers keep the sample-by-sample order.
        scaleFrames<Channels>(curve, in, out, frames);
    }
}

}  // namespace

int CFadeInout::Process(std::int16_t* data, int rate, int channels, int samples) {
    int count = samples;
    return Process(data, rate, channels, samples, data, &count);
}

int CFadeInout::Process(const std::int16_t* in, int rate, int channels, int samples, std::int16_t* out,
                        int* count) {
    if (!m_enabled) {
        return 0;
    }
    SetFormat(rate, channels);
    ENGINE_ASSERT(m_sampRate > 0 && m_numOfChans > 0);
    if (m_stale && !rebuildCurves()) {
        // Without a curve the audio passes unfaded; the next call tries the allocation again.
        if (out != in && in != nullptr && out != nullptr && samples > 0) {
            std::memmove(out, in,
                         sizeof(std::int16_t) * static_cast<std::size_t>(samples) *
                             static_cast<std::size_t>(channels));
        }
        m_active = false;
        if (count != nullptr) {
            *count = samples;
        }
        return 0;
    }
    ENGINE_ASSERT(m_fadeType == kFadeIn || m_fadeType == kFadeOut);
    if (channels != 1 && channels != 2) {
        EngineLog(GeneralLog(),
                  "CFadeInout::Process [Error]: An invalid number of channels was given. numOfChans=%d",
                  channels);
        return 0;
    }
    const std::vector<float>& curve = m_fadeType == kFadeIn ? m_fadeInCurve : m_fadeOutCurve;
    int faded = 0;
    if (m_position < m_length && samples > 0) {
        faded = std::min(samples, m_length - m_position);
        const float* gains = curve.data() + m_position;
        if (channels == 1) {
            applyCurve<1>(gains, in, out, faded);
        } else {
            applyCurve<2>(gains, in, out, faded);
        }
        m_position += faded;
    }
    // Frames past the end of the fade pass through; a separate out buffer still receives them.
    if (out != in && samples > faded) {
        std::memmove(out + faded * channels, in + faded * channels,
                     sizeof(std::int16_t) * static_cast<std::size_t>(samples - faded) *
                         static_cast<std::size_t>(channels));
    }
    m_active = m_position < m_length;
    if (count != nullptr) {
        *count = samples;
    }
    return 0;
}

void CFadeInout::SetFadeTime(int ms) {
    const int magnitude = std::abs(ms);
    if (magnitude == 0 || magnitude > kMaxFadeTimeMs) {
        EngineLog(GeneralLog(),
                  "CFadeInout::SetFadeTime [ERROR]: The given fading time is out of range. fadeTime=%d", ms);
        return;
    }
    if (magnitude != m_fadeTimeMs) {
        m_fadeTimeMs = magnitude;
        m_stale = true;
    }
}

void CFadeInout::SetFadeType(int type) {
    if (type != kFadeIn && type != kFadeOut) {
        EngineLog(GeneralLog(),
                  "CFadeInout::SetFadeType [ERROR]: An invalid fading type was given. typeFadeIn != "
                  "fadeType && typeFadeOut != fadeType");
        return;
    }
    m_fadeType = type;
}

void CFadeInout::SetFormat(int rate, int channels) {
    if (rate != m_sampRate || channels != m_numOfChans) {
        m_sampRate = rate;
        m_numOfChans = channels;
        m_stale = true;
    }
}

bool CFadeInout::rebuildCurves() {
    ENGINE_ASSERT(m_fadeTimeMs >= 1 && m_fadeTimeMs <= kMaxFadeTimeMs);
    const int length = static_cast<int>(static_cast<long long>(m_fadeTimeMs) * m_sampRate / 1000);
    try {
        m_fadeOutCurve.assign(static_cast<std::size_t>(length), 0.0f);
        m_fadeInCurve.assign(static_cast<std::size_t>(length), 0.0f);
    } catch (const std::bad_alloc&) {
        m_fadeOutCurve.clear();
        m_fadeInCurve.clear();
        EngineLog(GeneralLog(),
                  "NULL == m_pTabOfFadeOutCurve || NULL == m_pTabOfFadeInCurve [ERROR]: Not enough memory.");
        return false;
    }
    m_length = length;
    m_position = 0;
    // A one-frame fade has no span to divide; its single point is the curve's start.
    const float span = length > 1 ? static_cast<float>(length - 1) : 1.0f;
    for (int i = 0; i < length; ++i) {
        const float x = std::cos(static_cast<float>(i) * kPi / span);
        m_fadeOutCurve[static_cast<std::size_t>(i)] = (1.0f + x) / 2.0f;
        m_fadeInCurve[static_cast<std::size_t>(i)] = (1.0f - x) / 2.0f;
    }
    m_stale = false;
    return true;
}

}  // namespace audiodsp
