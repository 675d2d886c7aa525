// Checks and sample operations on the 16-bit PCM frames that the engine's nodes pass between them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

// A rate that the resamplers serve: 8000 to 192000 Hz, a multiple of 8000 or of 11025.
inline bool IsUsablePcmRate(std::int32_t rate) {
    return rate >= 8000 && rate <= 192000 && (rate % 8000 == 0 || rate % 11025 == 0);
}

// A usable rate with 1 to 8 channels.
inline bool IsUsablePcmFormat(std::int32_t rate, std::int32_t channels) {
    return IsUsablePcmRate(rate) && channels >= 1 && channels <= 8;
}

// The channel pairs that IAudioUtil::convertChannels serves; any other pair stops the process there.
inline bool IsConvertibleChannelPair(std::int32_t from, std::int32_t to) {
    return (from == 1 && to == 2) || (from == 2 && to == 1) ||
           (to == 2 && (from == 4 || from == 6 || from == 8));
}

// sample x gain, limited to the 16-bit range; a gain that is not a number gives silence.
inline std::int16_t ScalePcmSample(std::int16_t sample, float gain) {
    const float value = static_cast<float>(sample) * gain;
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 32767.0F) {
        return 32767;
    }
    if (value <= -32768.0F) {
        return -32768;
    }
    return static_cast<std::int16_t>(value);
}

// Scales every whole sample of bytes in place; the bytes need no alignment.
inline void ApplyPcmGain(std::span<std::uint8_t> bytes, float gain) {
    const std::size_t samples = bytes.size() / 2;
    for (std::size_t i = 0; i < samples; ++i) {
        std::int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + 2 * i, 2);
        sample = ScalePcmSample(sample, gain);
        std::memcpy(bytes.data() + 2 * i, &sample, 2);
    }
}
