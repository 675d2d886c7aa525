// Rate conversion of whole blocks through two mono SpeexDSP resamplers, one per channel (type 2).
//
// Nothing in the engine creates it; it exists for callers of the factory. Blocks are at most 9600
// samples per channel in and out.
#pragma once

#include <memory>
#include <vector>

#include "AudioProcess/libAudioDsp/AudioUtil.h"
#include "AudioProcess/libAudioDsp/CDsp.h"

struct SpeexResamplerState_;

namespace audiodsp {

class CResampleEx final : public CDsp, public IResampleEx {
public:
    static constexpr int kMaxSamplesPerChannel = 9600;
    static constexpr int kQuality = 4;

    CResampleEx();

    // Clears the enabled flag; processing does not look at it.
    void Flush() override { m_enabled = false; }
    int Process(std::int16_t*, int, int, int) override { return -1; }
    int Process(const std::int16_t*, int, int, int, std::int16_t*, int*) override { return -1; }
    // samples counts one channel; *outCount holds the capacity of out per channel on entry and the
    // samples produced per channel on return. 0, or -1 for a failed reset, a block above
    // kMaxSamplesPerChannel, no output, or output beyond the capacity.
    int Process(const std::int16_t* in, int inRate, std::int16_t* out, int outRate, int samples, int channels,
                int* outCount) override;
    int ProcessEx() override { return -1; }

private:
    struct Destroy {
        void operator()(SpeexResamplerState_* state) const;
    };
    using Resampler = std::unique_ptr<SpeexResamplerState_, Destroy>;

    [[nodiscard]] bool reset(int inRate, int outRate);
    // Pushes samples through one resampler; the count produced, or -1.
    [[nodiscard]] int run(int channel, const std::int16_t* in, int samples, std::int16_t* out, int capacity);

    int m_inRate = 8000;
    int m_outRate = 16000;
    Resampler m_resampler[2];
    std::vector<std::int16_t> m_left;
    std::vector<std::int16_t> m_right;
    std::vector<std::int16_t> m_joint;
    audioutil::IAudioUtil* m_util;
};

}  // namespace audiodsp
