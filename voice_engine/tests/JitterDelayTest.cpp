#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "recvtest/RecvScenario.h"

namespace {

using recv_test::BuildPacketV4;
using recv_test::ScenarioRunner;
using recv_test::Talker;

constexpr std::uint32_t kT0 = 1000000;
constexpr int kFrameMs = 40;  // the rooms' codec
constexpr int kSpurtMs = 5000;
constexpr int kTurnMs = 10000;  // a spurt, then the other side's
constexpr int kSpurts = 24;

// What the network between a talker and a listener does: each way delays a packet by 0..jitterMs,
// the way to the listener loses some and may deliver some twice.
struct Path {
    const char* name;
    double loss = 0;
    int jitterMs = 0;      // each way
    double duplicate = 0;  // share of frames that come a second time, 400 ms after the first
};

// The mean delay from sending to hearing of the frames of each spurt.
std::vector<int> SpurtDelays(const Path& path) {
    ScenarioRunner run(kT0);
    for (int c = 0; c < 4; ++c) {
        run.Jitter(c).SetJitterDelay(600, 600, 1200);
    }
    Talker talker;
    talker.uid = 77;
    talker.codecType = recv_test::kTypeAac;
    talker.rateIdx = 7;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> jitter(0, path.jitterMs);
    auto arrival = [&](std::uint32_t sendMs) {
        return sendMs + 2 + static_cast<std::uint32_t>(jitter(rng) + jitter(rng));
    };
    FmtInfo eosInfo;
    eosInfo.cOptions = FMT_OPT_UID | FMT_OPT_LEN;
    eosInfo.nUid = talker.uid;
    std::vector<std::uint8_t> eos(16);
    std::size_t eosLength = 0;
    EXPECT_EQ(fmt_enc_eos_v4(eosInfo, eos, eosLength), 0);
    eos.resize(eosLength);

    std::map<std::uint32_t, std::uint32_t> sentAt;  // by frame sequence number
    std::uint32_t seq = 1;
    for (int s = 0; s < kSpurts; ++s) {
        const std::uint32_t start = kT0 + static_cast<std::uint32_t>(s * kTurnMs);
        for (int offset = 0; offset < kSpurtMs; offset += kFrameMs, ++seq) {
            const std::uint32_t sendMs = start + static_cast<std::uint32_t>(offset);
            sentAt[seq] = sendMs;
            if (unit(rng) < path.loss) {
                continue;
            }
            const std::uint32_t atMs = arrival(sendMs);
            run.ArriveAt(atMs, talker.uid, BuildPacketV4(talker, seq));
            if (unit(rng) < path.duplicate) {
                run.ArriveAt(atMs + 400, talker.uid, BuildPacketV4(talker, seq));
            }
        }
        if (unit(rng) >= path.loss) {
            run.ArriveAt(arrival(start + kSpurtMs), talker.uid, eos);
        }
        seq += 50;  // the sender's gap after an end of speech
    }
    run.RunUntil(kT0 + kSpurts * kTurnMs);

    std::vector<std::pair<double, int>> sums(kSpurts);
    for (const ScenarioRunner::Played& p : run.PlayedFrames()) {
        const std::uint32_t sendMs = sentAt.at(p.seq);
        auto& [sum, n] = sums[(sendMs - kT0) / kTurnMs];
        sum += p.heardMs - sendMs;
        ++n;
    }
    std::vector<int> delays;
    for (const auto& [sum, n] : sums) {
        delays.push_back(n > 0 ? static_cast<int>(sum / n) : 0);
    }
    return delays;
}

// The first spurt starts from the configured delay; the others from what the node learnt.
int MeanAfterFirst(const std::vector<int>& delays) {
    return std::accumulate(delays.begin() + 1, delays.end(), 0) / static_cast<int>(delays.size() - 1);
}

// Loss must not be taken for delay: a lost frame never arrives, and counting its concealment made
// each spurt start with a longer prefetch, up to the prefetch's time limit (some 800 ms above the
// clean delay under 30 % loss). Frames that come after their turn must still lengthen the next
// spurts' prefetch, and copies of frames already played must not.
TEST(JitterDelay, StaysNearTheCleanDelayOverManySpurtsUnderLossAndJitter) {
    const int base = MeanAfterFirst(SpurtDelays({"clean"}));
    struct Row {
        Path path;
        int meanAtLeastAboveBase;
        int meanAtMostAboveBase;
    };
    const Row rows[] = {
        {{"30 % loss", 0.3}, 0, 300},
        {{"0..200 ms jitter each way", 0, 200}, 0, 300},
        {{"30 % loss and 0..200 ms jitter each way", 0.3, 200}, 100, 500},
        {{"half the frames twice, 0..200 ms jitter each way", 0, 200, 0.5}, 0, 300},
        {{"0..600 ms jitter each way: frames come after their turn", 0, 600}, 620, 900},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.name);
        const int mean = MeanAfterFirst(SpurtDelays(row.path));
        EXPECT_GE(mean, base + row.meanAtLeastAboveBase);
        EXPECT_LE(mean, base + row.meanAtMostAboveBase);
    }
}

}  // namespace
