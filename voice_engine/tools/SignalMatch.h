// How well one recording matches another and how far it lags behind: cross-correlation on
// 8000-Hz mono copies, for the engine's end-to-end tests, its benchmark and voicelab.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace voicelab {

inline constexpr int kMatchRate = 8000;

// A mono 8000-Hz copy of interleaved PCM at rate (a multiple of 8000): the channels averaged, then
// each run of rate / 8000 samples averaged.
[[nodiscard]] std::vector<float> ToMatchRate(std::span<const std::int16_t> interleaved, int channels,
                                             int rate);

struct Match {
    bool found = false;
    double lagMs = 0.0;        // observed[t] follows reference[t - lag]
    double correlation = 0.0;  // normalised, -1 to 1, at that lag
};

// The lag in 0..maxLagMs at which the window [startMs, startMs + windowMs) of observed correlates
// best with the reference (both at kMatchRate). Not found when the window or the reference part it
// needs falls outside the signals, or either is silent there.
[[nodiscard]] Match FindLag(std::span<const float> reference, std::span<const float> observed, double startMs,
                            double windowMs, double maxLagMs);

}  // namespace voicelab
