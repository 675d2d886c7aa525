/*
 * Doubles or halves the sample rate by running two allpass branches, each at the lower of the two
 * rates. Both converters clamp their results, zero the part of the output they could not fill, and
 * carry the branch states into the next call, so one object must serve one continuous channel.
 */
#include "AudioProcess/libResample/AllpassConverter.h"

#include <algorithm>

#include "AudioProcess/libAudioDsp/AudioUtil.h"

namespace audiodsp {
namespace {

constexpr float kA1 = 0.1248f;
constexpr float kA2 = 0.6653f;
constexpr float kB1 = 0.3942f;
constexpr float kB2 = 0.8924f;

}  // namespace

AllpassUp2::AllpassUp2() : m_a(kA1, kA2), m_b(kB1, kB2) {}

int AllpassUp2::Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) {
    const int produced = std::min(outCount, 2 * count);
    for (int i = 0; i < produced; ++i) {
        const float x = static_cast<float>(in[i / 2]);
        out[i] = audioutil::SaturateToInt16(i % 2 == 0 ? m_a.Run(x) : m_b.Run(x));
    }
    std::fill(out + produced, out + outCount, std::int16_t{0});
    return 0;
}

AllpassDown2::AllpassDown2() : m_a(kA1, kA2), m_b(kB1, kB2) {}

int AllpassDown2::Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) {
    const int produced = std::min(outCount, count / 2);
    for (int n = 0; n < produced; ++n) {
        const float a = m_a.Run(static_cast<float>(in[2 * n]));
        // B takes the odd sample of the previous pair, so it must run before m_last is replaced:
        // for n = 1 the branches see in[2] and in[1].
        const float b = m_b.Run(m_last);
        m_last = static_cast<float>(in[2 * n + 1]);
        out[n] = audioutil::SaturateToInt16(0.5f * (a + b));
    }
    if (count > 0) {
        m_last = static_cast<float>(in[count - 1]);
    }
    std::fill(out + produced, out + outCount, std::int16_t{0});
    return 0;
}

}  // namespace audiodsp
