// Adaptive digital gain control of 20-ms microphone frames (factory type 6).
//
// The gain control runs at 8000 Hz, one instance per channel: a frame at 8000, 16000, 32000, 44100
// or 48000 Hz, mono or stereo, is resampled down to 160 samples per channel, processed, and
// resampled back, so it returns carrying only its 8-kHz band. Target level 4 dB below full scale,
// compression gain 40 dB, limiter on.
#pragma once

#include <array>
#include <cstdint>

#include "AudioProcess/libAgc/LegacyAgc.h"
#include "AudioProcess/libAudioDsp/CDsp.h"

namespace audiodsp {

class CAgc : public CDsp, public virtual IAgc {
public:
    static constexpr int kLowRate = 8000;
    static constexpr int kBlockSamples = 160;  // 20 ms at 8000 Hz
    static constexpr int kWorkSamples = 1920;  // 20 ms of 48-kHz stereo
    static constexpr int kDefaultTarget = 4;
    static constexpr int kDefaultCompressionDb = 40;

    CAgc();
    ~CAgc() override = default;

    // Flushes both resamplers.
    void Flush() override;
    // In place; samples counts one channel and must make 20 ms at the rate.
    int Process(std::int16_t* data, int rate, int channels, int samples) override;
    // *count holds the capacity of out per channel (at least samples) and receives samples.
    int Process(const std::int16_t* in, int rate, int channels, int samples, std::int16_t* out,
                int* count) override;
    int Process(const std::int16_t*, int, std::int16_t*, int, int, int, int*) override { return -1; }

    void SetTargetLevel(int level) override;
    int GetTargetLevel() override;

    // Records the format; a change flushes the stage.
    void SetFormat(int rate, int channels);
    // The level the gain control returned, averaged over the channels of the last frame.
    [[nodiscard]] int MicLevelOut() const { return m_micLevelOut; }

protected:
    // Builds the stage with its instances in the given mode; leaves it uninitialised on failure.
    CAgc(LegacyAgcMode mode, int minLevel, int maxLevel);

    // Called for each channel's 8-kHz block before the gain control processes it; negative fails the
    // frame.
    virtual int captureStep(int channel, std::int16_t* block, int rate, int channels, int samples);

    // Whether the stage serves the format: 1 or 2 channels at 8000, 16000, 32000, 44100 or 48000 Hz.
    [[nodiscard]] static bool isServedFormat(int rate, int channels);
    // A served format with a 20-ms frame of samples per channel.
    [[nodiscard]] static bool isServedFrame(const std::int16_t* data, int rate, int channels, int samples) {
        return data != nullptr && isServedFormat(rate, channels) && samples == rate * 20 / 1000;
    }
    // Resamples a frame down to 8000 Hz into the channel blocks; false unless exactly 160 samples
    // per channel came out.
    [[nodiscard]] bool toChannelBlocks(const std::int16_t* in, int rate, int channels, int samples,
                                       IResample& down);
    // Joins the channel blocks and resamples them up into out (samples per channel); false unless
    // exactly samples per channel came out.
    [[nodiscard]] bool fromChannelBlocks(std::int16_t* out, int rate, int channels, int samples,
                                         IResample& up);
    // Feeds 160 samples to the gain control in the 80-sample calls it accepts at 8000 Hz.
    [[nodiscard]] int runGainControl(int channel);

    std::array<LegacyAgcHandle, 2> m_instances;
    DspPtr<IResample> m_down;
    DspPtr<IResample> m_up;
    std::array<std::array<std::int16_t, kBlockSamples>, 2> m_blocks{};
    std::array<std::int16_t, kWorkSamples> m_work{};
    std::array<std::int16_t, 2 * kBlockSamples> m_low{};
    int m_minLevel = 0;
    int m_maxLevel = 0;
    int m_micLevelIn = 0;
    int m_micLevelOut = 0;
    std::array<int, 2> m_channelLevel{};
    int m_mode = 0;
    bool m_echo = false;
    bool m_saturated = false;  // never cleared once set
};

}  // namespace audiodsp
