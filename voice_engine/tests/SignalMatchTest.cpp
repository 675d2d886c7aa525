// voicelab's latency measure: the lag of a recording behind its input, also beyond the length of a
// looped input, and a correlation that counts every window the input should have reached.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <vector>

#include "SignalMatch.h"

namespace {

using voicelab::kMatchRate;
using voicelab::LatencyReport;
using voicelab::MeasureLatency;

std::vector<float> Noise(std::size_t samples, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-8000.0F, 8000.0F);
    std::vector<float> out(samples);
    for (float& v : out) {
        v = value(random);
    }
    return out;
}

std::size_t Samples(double ms) {
    return static_cast<std::size_t>(ms * kMatchRate / 1000.0);
}

// What a listener records: silence for lag, then the input (repeated when looped) up to totalMs.
std::vector<float> Recording(const std::vector<float>& input, bool looped, double lagMs, double totalMs) {
    std::vector<float> out(Samples(totalMs), 0.0F);
    const std::size_t lag = Samples(lagMs);
    for (std::size_t i = lag; i < out.size(); ++i) {
        const std::size_t at = i - lag;
        if (looped || at < input.size()) {
            out[i] = input[at % input.size()];
        }
    }
    return out;
}

TEST(MeasureLatency, FindsTheTrueLagOfARecording) {
    struct Row {
        const char* name;
        bool looped;
        double lagMs;
        double totalMs;
    };
    const Row rows[] = {
        {"a short lag behind a looped input", true, 86.5, 10000.0},
        {"a lag longer than the looped input", true, 2108.625, 10000.0},
        {"a lag of several passes of the looped input", true, 4500.0, 12000.0},
        {"an input played once", false, 1600.0, 5000.0},
    };
    const std::vector<float> input = Noise(Samples(2000.0), 1);
    for (const Row& row : rows) {
        const LatencyReport r =
            MeasureLatency(input, row.looped, Recording(input, row.looped, row.lagMs, row.totalMs), 500.0);
        ASSERT_TRUE(r.matched) << row.name;
        EXPECT_NEAR(r.latencyMs, row.lagMs, 0.25) << row.name;
        EXPECT_GT(r.windows, 0) << row.name;
        EXPECT_EQ(r.matching, r.windows) << row.name;
        EXPECT_GT(r.meanCorrelation, 0.99) << row.name;
    }
}

TEST(MeasureLatency, SaysNoMatchForARecordingThatDoesNotFollowTheInput) {
    const std::vector<float> input = Noise(Samples(2000.0), 1);
    EXPECT_FALSE(MeasureLatency(input, true, Noise(Samples(10000.0), 2), 500.0).matched);
    EXPECT_FALSE(MeasureLatency(input, true, std::vector<float>(Samples(10000.0), 0.0F), 500.0).matched);
}

// Four windows in five lost to unrelated sound: the mean counts them, and one in five matches.
TEST(MeasureLatency, TheCorrelationIsTheMeanOverAllWindowsAfterTheFirstArrival) {
    const std::vector<float> input = Noise(Samples(2000.0), 1);
    const double lagMs = 300.0;
    std::vector<float> recording = Recording(input, true, lagMs, 10300.0);
    const std::vector<float> noise = Noise(recording.size(), 3);
    const std::size_t window = Samples(500.0);
    for (std::size_t k = 0; Samples(lagMs) + (k + 1) * window <= recording.size(); ++k) {
        if (k % 5 != 0) {
            for (std::size_t n = 0; n < window; ++n) {
                const std::size_t i = Samples(lagMs) + k * window + n;
                recording[i] = noise[i];
            }
        }
    }
    const LatencyReport r = MeasureLatency(input, true, recording, 500.0);
    ASSERT_TRUE(r.matched);
    EXPECT_NEAR(r.latencyMs, lagMs, 0.25);
    EXPECT_EQ(r.windows, 20);
    EXPECT_EQ(r.matching, 4);
    EXPECT_NEAR(r.meanCorrelation, 0.2, 0.03);
}

}  // namespace
