// The report one jitter node fills, and how it enters the engine-wide statistics record.
#pragma once

#include <cstdint>

#include "SpeechEngineTypes.h"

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

// Writes one channel's report into its words of the record; -1 for a channel outside 0 to 3.
int FillJitterStat(JitterStat& stat, int channel, const JitterReport& report);
