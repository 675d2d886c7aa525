// Converters between the 44.1-kHz family (11025, 22050, 44100 Hz) and 8000, 16000 and 48000 Hz
// (types 2, 3, 4, 5, 8, 9, 12 and 13).
//
// Each raises the rate by an integer factor (zero-stuffing into a ten-pole IIR low-pass, or a
// polyphase FIR), mends the 441/440 mismatch by repeating or dropping one raised sample in every 441,
// and keeps every n-th raised sample times a fixed gain, clamped and truncated. The layouts make the
// engine's 10- and 20-ms frames come out exact; a remainder of a partial 40-sample block or 441-sample
// run is not converted (the converter zero-fills the outputs it could not make).
#pragma once

#include <array>
#include <vector>

#include "AudioProcess/libResample/AllpassConverter.h"
#include "AudioProcess/libResample/RateConverter.h"

namespace audiodsp {

// Five second-order sections (1 + b1 z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2), transposed direct
// form II: double-precision coefficients and arithmetic, single-precision states and section outputs.
class IirSet {
public:
    struct Section {
        double b1;
        double a1;
        double a2;
    };
    static constexpr int kSections = 5;
    using Coefficients = std::array<Section, kSections>;

    explicit IirSet(const Coefficients& coefficients) : m_coefficients(coefficients) {}
    // Filters count samples; in and out may be the same array.
    void Filter(const float* in, float* out, int count);

private:
    Coefficients m_coefficients;
    std::array<std::array<float, 2>, kSections> m_state{};
};

// The low-pass for 16000 -> 44100 and the conversions out of 44100 Hz.
const IirSet::Coefficients& IirSetA();
// The low-pass for 48000 -> 44100.
const IirSet::Coefficients& IirSetB();

// Types 2 and 9: x11 in blocks of 40 inputs; each block's 440 raised samples follow the last raised
// sample of the block before (0 at first), so every block stream has 441 samples.
class IirBlockUpConverter final : public IRateConverter {
public:
    IirBlockUpConverter(const IirSet::Coefficients& set, int keepEvery, float gain);
    int Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) override;

private:
    static constexpr int kBlockInputs = 40;
    static constexpr int kFactor = 11;
    static constexpr int kBlockStream = kBlockInputs * kFactor + 1;

    IirSet m_filter;
    int m_keepEvery;
    float m_gain;
    float m_carry = 0.0f;
    std::array<float, kBlockStream> m_stream{};  // carried sample, then the block's raised samples
};

// Types 4 and 5: x2 or x4, then the raised stream is cut into runs of 441 of which the first 440
// are kept.
class IirRunDownConverter final : public IRateConverter {
public:
    IirRunDownConverter(int factor, float gain);
    int Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) override;

private:
    IirSet m_filter;
    int m_factor;
    float m_gain;
    std::vector<float> m_raised;  // the call's whole raised block
};

// Type 8: x12 through a 12-phase, 5-tap FIR, runs of 441 keeping 440, every 11th sample.
class Fir44To48Converter final : public IRateConverter {
public:
    int Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) override;

private:
    static constexpr int kTaps = 5;
    std::array<float, kTaps - 1> m_history{};  // x[n-1], x[n-2], ...
};

// Types 12 and 13: a small polyphase FIR raises 11025 or 22050 Hz to 44100 Hz (clamped to 16
// bits), then type 8 takes it to 48000 Hz.
class FirTo48Converter final : public IRateConverter {
public:
    // phases x taps coefficients, phase-major.
    FirTo48Converter(int phases, int taps, const float* coefficients);
    int Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) override;

private:
    int m_phases;
    int m_taps;
    const float* m_coefficients;
    std::vector<float> m_history;  // x[n-1], x[n-2], ...: taps - 1 samples
    std::vector<std::int16_t> m_raised;
    Fir44To48Converter m_to48;
};

// Type 3: x2 by the allpass pair, then type 2.
class Up8kTo44kConverter final : public IRateConverter {
public:
    Up8kTo44kConverter();
    int Convert(const std::int16_t* in, int count, std::int16_t* out, int outCount) override;

private:
    AllpassUp2 m_up2;
    IirBlockUpConverter m_to44k;
    std::vector<std::int16_t> m_doubled;
};

// The FIR tables of types 12 and 13.
extern const float kFir11kTable[4 * 3];
extern const float kFir22kTable[2 * 7];

}  // namespace audiodsp
