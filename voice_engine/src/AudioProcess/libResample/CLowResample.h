// The engine's sample-rate converter for 16-bit mono or stereo blocks (factory type 1).
//
// The converter follows the rate pair: half-band allpass pairs for ratio 2, a biquad for ratio 3,
// dedicated converters between the 44.1-kHz family and 8/16/48 kHz, and the SpeexDSP resampler for
// every other pair. It is built on the first Process and rebuilt when a rate or the channel count
// changes; the filter state carries over between calls so consecutive blocks join without clicks.
#pragma once

#include <memory>
#include <vector>

#include "AudioProcess/libAudioDsp/CDsp.h"
#include "AudioProcess/libResample/RateConverter.h"

namespace audiodsp {

class CLowResample final : public CDsp, public IResample {
public:
    CLowResample() = default;

    void Flush() override {}
    int Process(std::int16_t*, int, int, int) override { return 0; }
    int Process(const std::int16_t*, int, int, int, std::int16_t*, int*) override { return 0; }
    // Converts count samples (all channels together). *outCount holds the capacity of out in samples
    // on entry and outRate * count / inRate on return. Results: 0; -1 for a missing out count, a
    // missing buffer or a capacity below the output; -2 for a channel count other than 1 or 2, or
    // while no converter could be built.
    int Process(const std::int16_t* in, int inRate, std::int16_t* out, int outRate, int count, int channels,
                int* outCount) override;

    // Marks the converter stale when anything changes.
    void SetFormat(int inRate, int outRate, int channels);
    // The type of the current converter, or -1 before one was built.
    [[nodiscard]] int GetConverterType() const { return m_ready ? m_type : -1; }

private:
    [[nodiscard]] int build();
    [[nodiscard]] int convert(const std::int16_t* in, int count, std::int16_t* out, int outCount);

    int m_sampRateOut = 0;
    bool m_stale = true;
    bool m_ready = false;
    int m_type = -1;
    std::unique_ptr<IRateConverter> m_state[2];
    // Stereo halves: left samples, then right. Grown when a later call brings a larger block.
    std::vector<std::int16_t> m_splitIn;
    std::vector<std::int16_t> m_splitOut;
};

}  // namespace audiodsp
