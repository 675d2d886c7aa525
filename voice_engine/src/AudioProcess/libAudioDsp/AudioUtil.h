// Small helpers on 16-bit interleaved PCM, shared by the mixers, the resampling nodes and the stages.
//
// One process-wide instance without state: any thread may call it. Byte counts are of 16-bit
// samples, so an odd count is never a whole sample.
#pragma once

#include <cstdint>

namespace audioutil {

// Clamps to the 16-bit range and truncates toward zero.
[[nodiscard]] inline std::int16_t SaturateToInt16(float value) {
    if (value >= 32767.0f) {
        return 32767;
    }
    if (value <= -32768.0f) {
        return -32768;
    }
    return static_cast<std::int16_t>(value);
}

class IAudioUtil {
public:
    IAudioUtil() = default;
    IAudioUtil(const IAudioUtil&) = delete;
    IAudioUtil& operator=(const IAudioUtil&) = delete;

    // Converts between channel counts: 1->2 duplicates, 2->1 averages, 4/6/8->2 keeps the first two
    // channels. *dstBytes holds the capacity of dst on entry and the bytes written on return. Equal
    // counts do nothing and give 0; missing pointers give -1. Another pair, or a dst too small for
    // the result, is a programming error that stops the process.
    [[nodiscard]] virtual int convertChannels(const std::int16_t* src, int srcChannels, int bytes,
                                              std::int16_t* dst, int* dstBytes, int dstChannels) = 0;
    // Mixes src into dst: samples of one sign with the soft-knee a + b -/+ ab/32767, samples of
    // opposite sign as the plain sum. -1 for a missing buffer or an odd byte count.
    [[nodiscard]] virtual int MixSamples(std::int16_t* dst, const std::int16_t* src, int bytes) = 0;
    // Scales by volume / 65535 (65535 is unity), rounding by +0.5 and truncating.
    virtual void ScaleVolume(std::int16_t* data, int bytes, int volume) = 0;
    virtual void Deinterleave(const std::int16_t* stereo, std::int16_t* left, std::int16_t* right,
                              int frames) = 0;
    // Even positions come from the second argument, odd positions from the first.
    virtual void Interleave(const std::int16_t* right, const std::int16_t* left, std::int16_t* stereo,
                            int frames) = 0;
    [[nodiscard]] virtual float DbToLinear(float db) = 0;
    // 20 log10(x), floored at the level of one LSB (-90.30873 dB) below 1/32767.
    [[nodiscard]] virtual float LinearToDb(float x) = 0;
    [[nodiscard]] virtual int MsToSamples(int rate, int ms) = 0;
    [[nodiscard]] virtual float SamplesToMs(int samples, int rate) = 0;
    // Both samples of each stereo frame become L/2 + R/2. 0, or -1 for a missing buffer or a count
    // that is not a positive multiple of 4.
    [[nodiscard]] virtual int StereoToDualMono(std::int16_t* data, int bytes) = 0;
    // Frame i becomes mono sample i (L/2 + R/2), packed to the front. 0, or -11 as above.
    [[nodiscard]] virtual int StereoToMono(std::int16_t* data, int bytes) = 0;

protected:
    virtual ~IAudioUtil() = default;
};

// The shared instance.
IAudioUtil* GetAudioUtil();

}  // namespace audioutil
