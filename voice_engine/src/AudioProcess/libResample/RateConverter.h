// One channel's rate converter inside CLowResample, and the rule that picks it.
#pragma once

#include <cstdint>
#include <memory>

namespace audiodsp {

// Converter types; the numbers are those the stage reports through GetConverterType.
enum ConverterType : int {
    kUp2 = 0,           // half-band allpass pair, x2
    kDown2 = 1,         // half-band allpass pair, /2
    kUp16kTo44k = 2,    // 16000 -> 44100
    kUp8kTo44k = 3,     // 8000 -> 44100 (x2, then type 2)
    kDown44kTo8k = 4,   // 44100 -> 8000
    kDown44kTo16k = 5,  // 44100 -> 16000
    kDown3 = 6,         // biquad, keep every third
    kUp3 = 7,           // zero-stuff, biquad
    kUp44kTo48k = 8,    // 44100 -> 48000
    kDown48kTo44k = 9,  // 48000 -> 44100
    kUp11kTo48k = 12,   // 11025 -> 48000
    kUp22kTo48k = 13,   // 22050 -> 48000
    kSpeex = 14,        // SpeexDSP fractional resampler, any pair
};

class IRateConverter {
public:
    virtual ~IRateConverter() = default;
    // Converts count samples of one channel and writes exactly outCount samples: a method that
    // produces fewer (a partial block at the end of the input) zero-fills the rest, one that could
    // produce more stops at outCount. Returns 0, or -1 when the input is too short for the method.
    [[nodiscard]] virtual int Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) = 0;
};

// The converter type for a rate pair (both rates positive).
[[nodiscard]] int SelectConverterType(int inRate, int outRate);

// A fresh converter with zeroed state, or null when it cannot be made (the SpeexDSP resampler
// refused the rates).
[[nodiscard]] std::unique_ptr<IRateConverter> MakeRateConverter(int type, int inRate, int outRate);

}  // namespace audiodsp
