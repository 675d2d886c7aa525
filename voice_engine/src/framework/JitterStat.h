// The statistics records of the jitter nodes: the report one node fills, and the engine-wide
// record of all playback channels that the engine's statistics call returns.
#pragma once

#include <cstddef>
#include <cstdint>

// One jitter node's report: counts since the previous report or statistics reset, each value once
// (the engine-wide record repeats some). All 0 while the node is not playing.
struct JitterReport {
    static constexpr int kBins = 10;

    std::int32_t lateDrops = 0;
    std::int32_t trimDrops = 0;
    std::int32_t concealed = 0;
    std::int32_t syncMarker = 0;           // 1 while the stream is in video synchronisation
    std::int32_t arrivalHist[kBins] = {};  // inter-arrival times, 200-ms bins, the last 1800 ms and more
    std::int32_t jumpedPlusConcealed = 0;
    std::int32_t codecId = 0;
    float lossRatio = 0.0f;  // (jumped + concealed) / (concealed + arrivals + jumped)
    std::int32_t bufferedMs = 0;
    std::int32_t arrivals = 0;
    std::int32_t concealBurstHist[kBins] = {};  // runs of 1 to 9 concealments, then 10 or more
    std::int32_t lossScore10 = 0;               // abnormal - nothing-to-play resets + 10 x runs of 10 or more
    std::int32_t lossScore1 = 0;                // abnormal - nothing-to-play resets + 1 x runs of 10 or more
    std::int32_t abnormalLessNothingToPlay = 0;
    std::int32_t dropTotal = 0;
    std::int32_t abnormalResets = 0;
    std::int32_t jumpedFrames = 0;
    std::int32_t nothingToPlayResets = 0;
    std::int32_t netDrops = 0;  // drop total minus duplicate and reset drops
    std::int32_t resentArrivals = 0;
    std::int32_t resentPlayed = 0;
    std::int32_t framesTotal = 0;  // concealed + arrivals + jumped
};

// 566 signed 32-bit words. Most values come in groups of kChannels words, channel c at the group's
// first word + c; channels 0 to 3 are filled, 4 to 7 stay 0.
struct JitterStat {
    static constexpr int kChannels = 8;
    static constexpr int kWords = 566;
    using Group = std::int32_t[kChannels];

    std::int32_t reserved0[6];
    Group syncMarker;
    Group codecId;
    Group lossRatioBits;  // a 32-bit float stored bit for bit
    Group bufferedMs;
    Group arrivals;
    Group framesTotal;
    Group concealed;
    Group concealBursts;  // sum of the channel's ten histogram bins
    std::int32_t concealBurstHist[kChannels][JitterReport::kBins];
    Group lossScore10;
    Group lossScore1;
    std::int32_t reserved166[80];
    Group dropTotal;
    std::int32_t reserved254[88];
    Group lateDrops;
    std::int32_t arrivalHist[kChannels][20];  // ten bins, then ten words 0
    Group abnormalResets;
    Group trimDrops;
    Group jumpedFrames;
    Group nothingToPlayResets;
    Group netDrops;
    Group resentArrivals;
    Group resentPlayed;
};
static_assert(sizeof(JitterStat) == JitterStat::kWords * 4);
static_assert(offsetof(JitterStat, syncMarker) == 6 * 4);
static_assert(offsetof(JitterStat, concealBurstHist) == 70 * 4);
static_assert(offsetof(JitterStat, lossScore10) == 150 * 4);
static_assert(offsetof(JitterStat, dropTotal) == 246 * 4);
static_assert(offsetof(JitterStat, lateDrops) == 342 * 4);
static_assert(offsetof(JitterStat, arrivalHist) == 350 * 4);
static_assert(offsetof(JitterStat, abnormalResets) == 510 * 4);
static_assert(offsetof(JitterStat, resentPlayed) == 558 * 4);

// Writes one channel's report into its words of the record; -1 for a channel outside 0 to 3.
int FillJitterStat(JitterStat& stat, int channel, const JitterReport& report);
