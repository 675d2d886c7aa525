// Type 14: one mono SpeexDSP fractional resampler at quality 3, for every pair without a converter
// of its own.
#pragma once

#include <memory>

#include "AudioProcess/libResample/RateConverter.h"

struct SpeexResamplerState_;

namespace audiodsp {

class SpeexConverter final : public IRateConverter {
public:
    static constexpr int kQuality = 3;

    // Null when SpeexDSP refuses the rates.
    [[nodiscard]] static std::unique_ptr<SpeexConverter> Create(int inRate, int outRate);

    // Honours the count SpeexDSP actually produces and zero-fills a shortfall.
    int Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) override;

private:
    struct Destroy {
        void operator()(SpeexResamplerState_* state) const;
    };
    explicit SpeexConverter(SpeexResamplerState_* state) : m_state(state) {}

    std::unique_ptr<SpeexResamplerState_, Destroy> m_state;
};

}  // namespace audiodsp
