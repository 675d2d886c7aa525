// Ratio-3 converters around one low-pass biquad (types 6 and 7).
//
// The biquad runs in transposed direct form II in single precision with two state values; its
// denominator is 1 - 0.7194 z^-1 + 0.3859 z^-2. Down-sampling keeps every third output, which gives
// a DC gain of 0.5941 / 0.6665 (about 0.891). Up-sampling feeds x, 0, 0 through the same filter
// with its numerator scaled by 3.
#pragma once

#include "AudioProcess/libResample/RateConverter.h"

namespace audiodsp {

class Biquad {
public:
    Biquad(float b0, float b1, float b2, float a1, float a2)
        : m_b0(b0), m_b1(b1), m_b2(b2), m_a1(a1), m_a2(a2) {}
    float Run(float x) {
        const float y = m_z0 + m_b0 * x;
        m_z0 = m_z1 + x * m_b1 - y * m_a1;
        m_z1 = x * m_b2 - y * m_a2;
        return y;
    }

private:
    float m_b0, m_b1, m_b2, m_a1, m_a2;
    float m_z0 = 0.0f;
    float m_z1 = 0.0f;
};

// Type 6: output n is the filter output at input 3n; needs at least 3 input samples.
class BiquadDown3 final : public IRateConverter {
public:
    BiquadDown3();
    int Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) override;

private:
    Biquad m_filter;
};

// Type 7: every input becomes three outputs.
class BiquadUp3 final : public IRateConverter {
public:
    BiquadUp3();
    int Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) override;

private:
    Biquad m_filter;
};

}  // namespace audiodsp
