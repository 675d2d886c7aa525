#include "AudioProcess/libAudioDsp/CFadeInout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "libOSCpp/SysLog.h"

namespace audiodsp {
namespace {

// The curve is defined with the single-precision value of pi.
constexpr float kPi = 3.1415925f;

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
        for (int k = 0; k < faded; ++k) {
            const float gain = curve[static_cast<std::size_t>(m_position + k)];
            for (int c = 0; c < channels; ++c) {
                const int i = k * channels + c;
                out[i] = static_cast<std::int16_t>(gain * static_cast<float>(in[i]));
            }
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
