/*
 * Copies one jitter node's report into the entries of the engine-wide record that belong to its
 * channel. The values go over unchanged, except that the total of concealment bursts is summed
 * here; a refused channel leaves the record untouched.
 */
#include "framework/JitterStat.h"

#include <cstring>

int FillJitterStat(JitterStat& stat, int channel, const JitterReport& report) {
    if (channel < 0 || channel > 3) {
        return -1;
    }
    const int c = channel;
    stat.syncMarker[c] = report.syncMarker;
    stat.codecId[c] = report.codecId;
    // Copies the float's bytes without converting the number, so a reader must turn the word back
    // the same way.
    std::memcpy(&stat.lossRatioBits[c], &report.lossRatio, sizeof report.lossRatio);
    stat.bufferedMs[c] = report.bufferedMs;
    stat.arrivals[c] = report.arrivals;
    stat.framesTotal[c] = report.framesTotal;
    stat.concealed[c] = report.concealed;
    std::int32_t bursts = 0;
    for (int i = 0; i < JitterReport::kBins; ++i) {
        stat.concealBurstHist[c][i] = report.concealBurstHist[i];
        // Sums runs, not frames: three runs of 1 and one run of 2 give 4 bursts.
        bursts += report.concealBurstHist[i];
        stat.arrivalHist[c][i] = report.arrivalHist[i];
    }
    stat.concealBursts[c] = bursts;
    stat.lossScore10[c] = report.lossScore10;
    stat.lossScore1[c] = report.lossScore1;
    stat.dropTotal[c] = report.dropTotal;
    stat.lateDrops[c] = report.lateDrops;
    stat.abnormalResets[c] = report.abnormalResets;
    stat.trimDrops[c] = report.trimDrops;
    stat.jumpedFrames[c] = report.jumpedFrames;
    stat.nothingToPlayResets[c] = report.nothingToPlayResets;
    stat.netDrops[c] = report.netDrops;
    stat.resentArrivals[c] = report.resentArrivals;
    stat.resentPlayed[c] = report.resentPlayed;
    return 0;
}
