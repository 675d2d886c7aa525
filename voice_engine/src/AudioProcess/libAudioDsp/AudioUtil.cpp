/*
 * Converts, mixes and scales 16-bit PCM and translates between decibels, milliseconds and sample
 * counts. The methods work only on their arguments and share one stateless object from
 * GetAudioUtil. Sizes are bytes in some methods and frames in others, so callers must check which
 * one applies.
 */
#include "AudioProcess/libAudioDsp/AudioUtil.h"

#include <cmath>

#include "libOSCpp/SysLog.h"

namespace audioutil {
namespace {

constexpr float kLsbDb = -90.30873f;  // 20 log10(1/32767)
constexpr float kInvFullScale = 1.0f / 32767.0f;

// Copies the first two channels of each frame.
void keepFirstPair(const std::int16_t* src, int srcChannels, int frames, std::int16_t* dst) {
    // With 6 source channels, frame 2 is read from src[12] and src[13] and written to dst[4] and
    // dst[5].
    for (int i = 0; i < frames; ++i) {
        dst[2 * i] = src[srcChannels * i];
        dst[2 * i + 1] = src[srcChannels * i + 1];
    }
}

class CAudioUtil final : public IAudioUtil {
public:
    int convertChannels(const std::int16_t* src, int srcChannels, int bytes, std::int16_t* dst, int* dstBytes,
                        int dstChannels) override {
        // Equal counts return before the pointer checks and copy nothing, so dst and *dstBytes
        // stay as they were and the caller must go on using src.
        if (srcChannels == dstChannels) {
            return 0;
        }
        if (src == nullptr || dst == nullptr || dstBytes == nullptr) {
            return -1;
        }
        const bool supported = (srcChannels == 1 && dstChannels == 2) ||
                               (dstChannels == 2 && (srcChannels == 2 || srcChannels == 4 ||
                                                     srcChannels == 6 || srcChannels == 8)) ||
                               (srcChannels == 2 && dstChannels == 1);
        // Must come before the division below, which a srcChannels of 0 would break.
        ENGINE_ASSERT(supported);
        // Only whole frames are converted, so the count never covers bytes that were not written.
        const int frames = bytes > 0 ? bytes / (srcChannels * 2) : 0;
        // Ten bytes of stereo hold 2 whole frames and give 4 bytes of mono; the last 2 input bytes
        // are dropped.
        const int outBytes = frames * dstChannels * 2;
        if (frames == 0) {
            *dstBytes = 0;
            return 0;
        }
        ENGINE_ASSERT(*dstBytes >= outBytes);
        if (srcChannels == 1) {
            // Each frame writes two samples for one read, so dst must not overlap src: dst[1]
            // would overwrite src[1] before it is read.
            for (int i = 0; i < frames; ++i) {
                dst[2 * i] = src[i];
                dst[2 * i + 1] = src[i];
            }
        } else if (dstChannels == 1) {
            for (int i = 0; i < frames; ++i) {
                // The sum is formed in int, so two samples of 32767 average to 32767 without
                // overflow.
                dst[i] = static_cast<std::int16_t>((src[2 * i] + src[2 * i + 1]) / 2);
            }
        } else {
            keepFirstPair(src, srcChannels, frames, dst);
        }
        *dstBytes = outBytes;
        return 0;
    }

    int MixSamples(std::int16_t* dst, const std::int16_t* src, int bytes) override {
        if (dst == nullptr || src == nullptr || bytes % 2 != 0) {
            return -1;
        }
        // Mixing a buffer into itself leaves it unchanged rather than doubling it.
        if (dst == src || bytes < 2) {
            return 0;
        }
        const int samples = bytes / 2;
        for (int i = 0; i < samples; ++i) {
            const int a = src[i];
            const int b = dst[i];
            const int sum = a + b;
            float mixed;
            if (a < 0 && b < 0) {
                mixed = static_cast<float>(sum) + static_cast<float>(a * b) * kInvFullScale;
            } else if (a >= 0 && b >= 0) {
                // Two samples of 20000 give 40000 - 12207.4, stored as 27792; two of 32767 give
                // 32767. For two negatives the product is positive, so it is added to pull the sum
                // toward zero.
                mixed = static_cast<float>(sum) - static_cast<float>(a * b) * kInvFullScale;
            } else {
                // Opposite signs never leave the 16-bit range, and the knee term would pull the sum
                // the wrong way (20000 + -20000 would give 12207).
                mixed = static_cast<float>(sum);
            }
            dst[i] = SaturateToInt16(mixed);
        }
        return 0;
    }

    void ScaleVolume(std::int16_t* data, int bytes, int volume) override {
        if (data == nullptr || bytes < 2 || bytes % 2 != 0) {
            return;
        }
        const float factor = static_cast<float>(volume) / 65535.0f;
        for (int i = 0; i < bytes / 2; ++i) {
            // A volume above 65535 amplifies and may clip: 131070 doubles, so 20000 becomes 32767.
            data[i] = SaturateToInt16(factor * static_cast<float>(data[i]) + 0.5f);
        }
    }

    void Deinterleave(const std::int16_t* stereo, std::int16_t* left, std::int16_t* right,
                      int frames) override {
        // No pointer is checked: stereo must hold 2 * frames samples, left and right frames
        // samples each.
        for (int i = 0; i < frames; ++i) {
            left[i] = stereo[2 * i];
            right[i] = stereo[2 * i + 1];
        }
    }

    void Interleave(const std::int16_t* right, const std::int16_t* left, std::int16_t* stereo,
                    int frames) override {
        // stereo must not overlap either input, because its writes run ahead of the reads.
        for (int i = 0; i < frames; ++i) {
            stereo[2 * i] = left[i];
            stereo[2 * i + 1] = right[i];
        }
    }

    float DbToLinear(float db) override { return std::pow(10.0f, db / 20.0f); }

    float LinearToDb(float x) override {
        // Also keeps zero and negative values away from the logarithm.
        if (x < kInvFullScale) {
            return kLsbDb;
        }
        return 20.0f * std::log10(x);
    }

    int MsToSamples(int rate, int ms) override {
        // Multiplying in double avoids integer overflow for long times: 48000 * 60000 exceeds a
        // 32-bit int. The fraction is cut, so 20 ms at 11025 Hz gives 220, not 220.5.
        return static_cast<int>(static_cast<double>(rate) * ms * 0.001);
    }

    float SamplesToMs(int samples, int rate) override {
        ENGINE_ASSERT(rate > 0);
        return static_cast<float>(samples) * 1000.0f / static_cast<float>(rate);
    }

    int StereoToDualMono(std::int16_t* data, int bytes) override {
        if (data == nullptr || bytes <= 0 || bytes % 4 != 0) {
            return -1;
        }
        for (int i = 0; i < bytes / 4; ++i) {
            // Halving before adding keeps the sum within 16 bits but drops each odd half: 5 and 5
            // give 4, where convertChannels gives 5.
            const auto mono = static_cast<std::int16_t>(data[2 * i] / 2 + data[2 * i + 1] / 2);
            data[2 * i] = mono;
            data[2 * i + 1] = mono;
        }
        return 0;
    }

    int StereoToMono(std::int16_t* data, int bytes) override {
        if (data == nullptr || bytes <= 0 || bytes % 4 != 0) {
            return -11;
        }
        for (int i = 0; i < bytes / 4; ++i) {
            // Works in place because index i never passes the read position 2 * i. The second half
            // of the buffer keeps old samples.
            data[i] = static_cast<std::int16_t>(data[2 * i] / 2 + data[2 * i + 1] / 2);
        }
        return 0;
    }
};

}  // namespace

IAudioUtil* GetAudioUtil() {
    // Built on the first call, which C++ makes thread-safe. Callers do not own it, and the
    // protected destructor of IAudioUtil keeps them from deleting it.
    static CAudioUtil util;
    return &util;
}

}  // namespace audioutil
