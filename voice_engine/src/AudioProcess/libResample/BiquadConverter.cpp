/*
 * Changes the rate by three around one low-pass filter that runs at the higher rate in both
 * directions. The filter state survives between calls, so the blocks of one channel must arrive in
 * order.
 */
#include "AudioProcess/libResample/BiquadConverter.h"

#include <algorithm>

#include "AudioProcess/libAudioDsp/AudioUtil.h"

namespace audiodsp {
namespace {

constexpr float kBiquadA1 = -0.7194f;
constexpr float kBiquadA2 = 0.3859f;

}  // namespace

BiquadDown3::BiquadDown3() : m_filter(0.1538f, 0.2865f, 0.1538f, kBiquadA1, kBiquadA2) {}

int BiquadDown3::Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) {
    if (count < 3) {
        return -1;
    }
    const int produced = std::min(outCount, count / 3);
    for (int i = 0; i < count; ++i) {
        // The filter must see the inputs whose output is dropped too, or its state would be wrong.
        // Seven inputs keep the results at 0 and 3; the one at 6 is left out because produced is
        // 2.
        const float y = m_filter.Run(static_cast<float>(in[i]));
        if (i % 3 == 0 && i / 3 < produced) {
            out[i / 3] = audioutil::SaturateToInt16(y);
        }
    }
    std::fill(out + produced, out + outCount, std::int16_t{0});
    return 0;
}

BiquadUp3::BiquadUp3() : m_filter(0.4613f, 0.8594f, 0.4613f, kBiquadA1, kBiquadA2) {}

int BiquadUp3::Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) {
    const int produced = std::min(outCount, 3 * count);
    for (int i = 0; i < produced; ++i) {
        const float x = i % 3 == 0 ? static_cast<float>(in[i / 3]) : 0.0f;
        out[i] = audioutil::SaturateToInt16(m_filter.Run(x));
    }
    std::fill(out + produced, out + outCount, std::int16_t{0});
    return 0;
}

}  // namespace audiodsp
