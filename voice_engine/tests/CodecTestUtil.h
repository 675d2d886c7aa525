// Signals, fixtures and measurements shared by the codec tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "FixtureFiles.h"
#include "libinterface/WavFile.h"

namespace codectest {

inline const std::string kFixtureDir = "tests/data/codec/";

// The samples of a 16-bit PCM WAV fixture; empty, and the test failed with the file's path, when
// the file is missing or not 16-bit PCM.
inline std::vector<std::int16_t> ReadWav(const std::string& name) {
    std::optional<WavAudio> audio = ReadWavFile(kFixtureDir + name);
    if (!audio || audio->samples.empty()) {
        fixtures::ReportMissing(kFixtureDir + name);
        return {};
    }
    return std::move(audio->samples);
}

// The bytes of a fixture; empty, and the test failed with the file's path, when it cannot be read.
inline std::vector<std::uint8_t> ReadFile(const std::string& name) {
    std::ifstream file(kFixtureDir + name, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        fixtures::ReportMissing(kFixtureDir + name);
    }
    return bytes;
}

// A sine of `frames` frames, the same in every channel, at `levelDb` dB below full scale (peak).
inline std::vector<std::int16_t> Tone(int rate, int channels, double hz, double levelDb, int frames) {
    const double amplitude = 32767.0 * std::pow(10.0, levelDb / 20.0);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i) {
        const auto value = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate)));
        for (int c = 0; c < channels; ++c) {
            samples[static_cast<std::size_t>(i * channels + c)] = value;
        }
    }
    return samples;
}

inline std::span<const std::uint8_t> SampleBytes(std::span<const std::int16_t> samples) {
    return {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2};
}

inline std::vector<std::int16_t> Samples(std::span<const std::uint8_t> bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Every `stride`-th sample starting at `first`: one channel of interleaved PCM.
inline std::vector<std::int16_t> Channel(std::span<const std::int16_t> samples, int stride, int first) {
    std::vector<std::int16_t> out;
    for (std::size_t i = static_cast<std::size_t>(first); i < samples.size();
         i += static_cast<std::size_t>(stride)) {
        out.push_back(samples[i]);
    }
    return out;
}

// RMS level in dB relative to full scale.
inline double RmsDb(std::span<const std::int16_t> samples) {
    double energy = 0.0;
    for (std::int16_t s : samples) {
        energy += static_cast<double>(s) * s;
    }
    return 10.0 * std::log10(energy / static_cast<double>(std::max<std::size_t>(samples.size(), 1)) /
                                 (32768.0 * 32768.0) +
                             1e-20);
}

// Frequency of a clean tone from its upward zero crossings, interpolated between samples.
inline double ToneFrequency(std::span<const std::int16_t> samples, int rate) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            const double at = static_cast<double>(i - 1) +
                              static_cast<double>(-samples[i - 1]) / (samples[i] - samples[i - 1]);
            if (first < 0.0) {
                first = at;
            }
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

// The highest normalised correlation between `reference` and `test` delayed by 0..maxLag samples.
inline double BestCorrelation(std::span<const std::int16_t> reference, std::span<const std::int16_t> test,
                              int maxLag, int* bestLag = nullptr) {
    double best = -1.0;
    for (int lag = 0; lag <= maxLag; ++lag) {
        const std::size_t n =
            std::min(reference.size(), test.size() - std::min<std::size_t>(test.size(), lag));
        double xy = 0.0;
        double xx = 0.0;
        double yy = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = reference[i];
            const double y = test[i + static_cast<std::size_t>(lag)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double r = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
        if (r > best) {
            best = r;
            if (bestLag != nullptr) {
                *bestLag = lag;
            }
        }
    }
    return best;
}

}  // namespace codectest
