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

// Below this correlation a window is taken not to follow the input.
inline constexpr double kMatchThreshold = 0.3;

struct LatencyReport {
    bool matched = false;    // at least one window follows the input
    double latencyMs = 0.0;  // median of the matching windows' lags
    double minMs = 0.0;
    double maxMs = 0.0;
    // The windows that should carry the input once it arrives (from the latency on, and while the
    // input lasts when it was played once), and how many of them do.
    int windows = 0;
    int matching = 0;
    // The mean correlation at the latency over all those windows, matching or not.
    double meanCorrelation = 0.0;
};

// How far observed lags behind input (both at kMatchRate), in windows of windowMs. Each window is
// searched against the input played once over every lag the recording allows, so a lag longer than
// a looped input is still found; with looped, later passes of the input are folded back onto the
// first one.
[[nodiscard]] LatencyReport MeasureLatency(std::span<const float> input, bool looped,
                                           std::span<const float> observed, double windowMs);

}  // namespace voicelab
