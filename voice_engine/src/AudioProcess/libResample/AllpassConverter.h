// Ratio-2 converters built from two branches of first-order allpass sections (types 0 and 1).
//
// Branch A (0.1248, 0.6653) and branch B (0.3942, 0.8924) form a half-band pair: up-sampling
// interleaves their outputs, down-sampling averages them over even and odd inputs. Everything is
// single precision; outputs are clamped and truncated while the states keep the unclamped values.
#pragma once

#include "AudioProcess/libResample/RateConverter.h"

namespace audiodsp {

// Two cascaded allpass sections t = s + k v, s' = v - k t.
class AllpassBranch {
public:
    AllpassBranch(float k1, float k2) : m_k1(k1), m_k2(k2) {}
    float Run(float v) {
        const float t1 = m_s1 + m_k1 * v;
        m_s1 = v - m_k1 * t1;
        const float t2 = m_s2 + m_k2 * t1;
        m_s2 = t1 - m_k2 * t2;
        return t2;
    }

private:
    float m_k1;
    float m_k2;
    float m_s1 = 0.0f;
    float m_s2 = 0.0f;
};

// Type 0: output 2n is A(x[n]), output 2n + 1 is B(x[n]).
class AllpassUp2 final : public IRateConverter {
public:
    AllpassUp2();
    int Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) override;

private:
    AllpassBranch m_a;
    AllpassBranch m_b;
};

// Type 1: output n is (A(x[2n]) + B(x[2n - 1])) / 2, where x[-1] is the previous call's last sample.
class AllpassDown2 final : public IRateConverter {
public:
    AllpassDown2();
    int Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) override;

private:
    AllpassBranch m_a;
    AllpassBranch m_b;
    float m_last = 0.0f;
};

}  // namespace audiodsp
