#include "framework/AudioVolume.h"

#include <algorithm>
#include <cstring>

int CAudioVolume::UpdateMeter(const std::uint8_t* samples, int byteCount) {
    if (samples == nullptr || byteCount <= 0) {
        return -1;
    }
    // The largest and the smallest sample; the peak magnitude is the larger of their magnitudes,
    // widened first so that -32768 counts as 32768. Lanes of a fixed count are kept apart so that
    // the compiler turns the steps into vector instructions; the samples left over go one at a time.
    constexpr int kLanes = 16;
    std::int16_t highest[kLanes] = {};
    std::int16_t lowest[kLanes] = {};
    const int count = byteCount / 2;
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        std::int16_t step[kLanes];
        std::memcpy(step, samples + 2 * i, sizeof step);
        for (int k = 0; k < kLanes; ++k) {
            highest[k] = std::max(highest[k], step[k]);
            lowest[k] = std::min(lowest[k], step[k]);
        }
    }
    for (; i < count; ++i) {
        std::int16_t sample = 0;
        std::memcpy(&sample, samples + 2 * i, sizeof sample);
        highest[0] = std::max(highest[0], sample);
        lowest[0] = std::min(lowest[0], sample);
    }
    const int peak = std::max(static_cast<int>(*std::max_element(highest, highest + kLanes)),
                              -static_cast<int>(*std::min_element(lowest, lowest + kLanes)));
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
