// Noise suppression of microphone blocks with a quiet-block gate (factory type 0).
//
// The SpeexDSP preprocessor denoises each block (its own voice detection stays off); a block whose
// cleaned energy falls below a floor is replaced by silence and reported as not speech through
// IsActive. Stereo is processed as its mono mix, written back to both channels. The preprocessor is
// built on the first block and rebuilt when the rate, the channel count or the block length changes,
// since its frame size is fixed when it is made.
#pragma once

#include <memory>
#include <vector>

#include "AudioProcess/libAudioDsp/CDsp.h"

struct SpeexPreprocessState_;

namespace audiodsp {

class CVqe final : public CDsp, public IVqe {
public:
    static constexpr int kOptionSuppression = 0;
    // Noise attenuation of the preprocessor, in dB, for suppression option 0 and option 1.
    static constexpr int kNormalSuppressionDb = -15;
    static constexpr int kStrongSuppressionDb = -30;
    // RMS below which a cleaned block counts as quiet (about -60 dB below full scale).
    static constexpr float kQuietFloorRms = 32.0f;

    CVqe() = default;

    void Flush() override {}
    // In place; samples counts all channels and must be whole 10-ms frames at 8, 16, 32 or 48 kHz.
    int Process(std::int16_t* data, int rate, int channels, int samples) override;
    // Copies in to out and processes out; any even block at those rates or 44100 Hz. *count holds the
    // capacity of out on entry and samples on return.
    int Process(const std::int16_t* in, int rate, int channels, int samples, std::int16_t* out,
                int* count) override;
    int Process(const std::int16_t*, int, std::int16_t*, int, int, int, int*) override { return 0; }

    int SetOption(int key, int value) override;
    [[nodiscard]] int GetOption() const { return m_option; }

private:
    struct Destroy {
        void operator()(SpeexPreprocessState_* state) const;
    };

    void recordFormat(int rate, int channels, int samples);
    [[nodiscard]] bool rebuild();
    // Runs the preprocessor and the gate over one mono block; true when it was kept as speech.
    bool runBlock(std::int16_t* block, int samples);
    void processStored(std::int16_t* data);

    bool m_rebuild = true;
    std::unique_ptr<SpeexPreprocessState_, Destroy> m_preprocess;
    std::vector<std::int16_t> m_mix;
    int m_option = 0;
    int m_blockLength = 0;
};

}  // namespace audiodsp
