#include "framework/AudioVolume.h"

#include <algorithm>
#include <cstring>

int CAudioVolume::UpdateMeter(const std::uint8_t* samples, int byteCount) {
    if (samples == nullptr || byteCount <= 0) {
        return -1;
    }
    // The largest and the smallest sample, in one pass the compiler turns into vector
    // instructions; the peak magnitude is the larger of the two magnitudes, widened first so that
    // -32768 counts as 32768.
    std::int16_t highest = 0;
    std::int16_t lowest = 0;
    const int count = byteCount / 2;
    for (int i = 0; i < count; ++i) {
        std::int16_t sample = 0;
        std::memcpy(&sample, samples + 2 * i, sizeof sample);
        highest = std::max(highest, sample);
        lowest = std::min(lowest, sample);
    }
    const int peak = std::max(static_cast<int>(highest), -static_cast<int>(lowest));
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
