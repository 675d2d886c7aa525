#include "framework/AudioVolume.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

int CAudioVolume::UpdateMeter(const std::uint8_t* samples, int byteCount) {
    if (samples == nullptr || byteCount <= 0) {
        return -1;
    }
    int peak = 0;
    for (int i = 0; i + 1 < byteCount; i += 2) {
        std::int16_t sample = 0;
        std::memcpy(&sample, samples + i, sizeof sample);
        // Widened first: the magnitude of -32768 is 32768.
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    const std::lock_guard lock(m_mutex);
    ++m_updates;
    m_level = std::max(m_level * 0.97F, static_cast<float>(peak));
    return 0;
}

int CAudioVolume::GetLevel(std::uint32_t* out) {
    if (out == nullptr) {
        return -1;
    }
    const std::lock_guard lock(m_mutex);
    if (m_updates == m_updatesAtRead) {
        m_level *= 0.65F;
    }
    const float doubled = 2.0F * m_level;
    *out = doubled > 65535.0F ? 65535U : static_cast<std::uint32_t>(doubled);
    m_updatesAtRead = m_updates;
    return 0;
}
