// Signals and measurements shared by the signal-processing tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "FixtureFiles.h"

namespace dsptest {

// The integer test signal of tests/data/dsp/make_golden.py: a +-20000 triangle every 100 samples,
// LCG noise of +-6000 and full-scale square bursts. Keep the two in step.
inline std::vector<std::int16_t> GoldenInput(int count) {
    std::uint32_t state = 20240601u;
    std::vector<std::int16_t> out(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
        const int noise = static_cast<int>((state >> 16) % 12001u) - 6000;
        const int phase = n % 100;
        const int tri = phase < 50 ? phase * 800 - 20000 : (100 - phase) * 800 - 20000;
        int value = tri + noise;
        if ((n / 50) % 10 == 9) {
            value = n % 4 < 2 ? 32767 : -32768;
        }
        value = value > 32767 ? 32767 : (value < -32768 ? -32768 : value);
        out[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(value);
    }
    return out;
}

// Raw little-endian int16 samples of a file under tests/data/dsp (tests run in voice_engine/); empty,
// and the test failed with the file's path, when it cannot be read.
inline std::vector<std::int16_t> ReadGolden(const std::string& name) {
    const std::string path = "tests/data/dsp/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fixtures::ReportMissing(path);
        return {};
    }
    std::vector<std::int16_t> out;
    unsigned char pair[2];
    while (file.read(reinterpret_cast<char*>(pair), 2)) {
        out.push_back(static_cast<std::int16_t>(pair[0] | (pair[1] << 8)));
    }
    return out;
}

// A sine of the given frequency and amplitude, interleaved over channels (same value in each).
inline std::vector<std::int16_t> Sine(int rate, double hz, double amplitude, int frames, int channels = 1,
                                      int startFrame = 0) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * (startFrame + i) / rate);
        for (int c = 0; c < channels; ++c) {
            out[static_cast<std::size_t>(i * channels + c)] = static_cast<std::int16_t>(std::lround(v));
        }
    }
    return out;
}

// Deterministic white noise of roughly the given RMS.
inline std::vector<std::int16_t> WhiteNoise(int count, double rms, std::uint32_t seed) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(count));
    const double span = rms * std::sqrt(3.0);  // uniform in [-span, span] has this RMS
    for (auto& sample : out) {
        seed = seed * 1664525u + 1013904223u;
        const double unit = static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
        sample = static_cast<std::int16_t>(std::lround((2.0 * unit - 1.0) * span));
    }
    return out;
}

inline double Rms(const std::int16_t* data, int count, int stride = 1) {
    double sum = 0.0;
    int n = 0;
    for (int i = 0; i < count; i += stride, ++n) {
        sum += static_cast<double>(data[i]) * data[i];
    }
    return n > 0 ? std::sqrt(sum / n) : 0.0;
}

inline double Rms(const std::vector<std::int16_t>& data) {
    return Rms(data.data(), static_cast<int>(data.size()));
}

}  // namespace dsptest

namespace dsptest {

// Speech-like test audio: a voiced buzz (140 Hz with ten falling harmonics) in syllables of about
// 200 ms with pauses, over faint noise. peak is the buzz amplitude.
inline std::vector<std::int16_t> Speechlike(int rate, int frames, double peak, int channels = 1,
                                            int startFrame = 0) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames * channels));
    std::uint32_t seed = 77u + static_cast<std::uint32_t>(startFrame);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(startFrame + i) / rate;
        const double syllable = std::fmod(t, 0.35);
        const double envelope = syllable < 0.2 ? std::sin(std::numbers::pi * syllable / 0.2) : 0.0;
        double buzz = 0.0;
        for (int h = 1; h <= 10; ++h) {
            if (140.0 * h < rate / 2.0) {
                buzz += std::sin(2.0 * std::numbers::pi * 140.0 * h * t) / h;
            }
        }
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * peak * 0.02;
        const double v = peak * 0.5 * envelope * buzz + noise;
        for (int c = 0; c < channels; ++c) {
            out[static_cast<std::size_t>(i * channels + c)] = static_cast<std::int16_t>(std::lround(v));
        }
    }
    return out;
}

}  // namespace dsptest
