/*
 * Feeds packet numbers of one sender into the statistics and compares the lost list, the requested
 * range and the counters after each step. Most cases are tables of steps run by one helper on a
 * fresh object, so state builds up within a scenario and never crosses into the next; the order of
 * the rows is therefore part of each case. The last two tests call the lookups and the channel's
 * own list directly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "room/VoiceChannelStatistics.h"

using namespace room;

namespace {

constexpr std::uint64_t kUin = 10001;

enum class Op { Voice, Retransmitted, NotAvailable };

// One input and the full state expected after it. The counters are running totals, not changes: a
// row that alters nothing repeats the numbers of the row above.
struct Step {
    const char* name;
    Op op;
    std::uint64_t seq;
    SeqRange requested;
    std::vector<std::uint32_t> lost;
    std::uint64_t lastSeq, lostCnt, normalCnt, reverseCnt, retransmitCnt;
};

// Consecutive numbers from first on: numbers(106, 999) is 106 to 1104.
std::vector<std::uint32_t> numbers(std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        out.push_back(first + i);
    }
    return out;
}

void play(const char* scenario, const std::vector<Step>& steps) {
    VoiceChannelStatistics stats;
    for (const Step& step : steps) {
        // Made anew for each step and filled by voice packets alone, so rows for retransmissions
        // must expect an empty range.
        SeqRange requested;
        switch (step.op) {
            case Op::Voice:
                requested = stats.recvVoicePacket(kUin, step.seq);
                break;
            case Op::Retransmitted:
                stats.recvRetransmitPacket(kUin, static_cast<std::uint32_t>(step.seq), true);
                break;
            case Op::NotAvailable:
                stats.recvRetransmitPacket(kUin, static_cast<std::uint32_t>(step.seq), false);
                break;
        }
        const VoiceChannel* channel = stats.getVoiceChannel(kUin);
        // The channel is dereferenced below, so a null one must stop here. The assertion leaves
        // only this helper; the calling test goes on with its next scenario.
        ASSERT_NE(channel, nullptr) << scenario << " / " << step.name;
        EXPECT_EQ(requested, step.requested) << scenario << " / " << step.name;
        EXPECT_EQ(channel->lostList(), step.lost) << scenario << " / " << step.name;
        EXPECT_EQ(channel->lastSeq, step.lastSeq) << scenario << " / " << step.name;
        EXPECT_EQ(channel->lostCnt, step.lostCnt) << scenario << " / " << step.name;
        EXPECT_EQ(channel->normalCnt, step.normalCnt) << scenario << " / " << step.name;
        EXPECT_EQ(channel->reverseCnt, step.reverseCnt) << scenario << " / " << step.name;
        EXPECT_EQ(channel->retransmitCnt, step.retransmitCnt) << scenario << " / " << step.name;
    }
}

// In the first scenario 105 after 101 asks for three numbers from 102. The resent 103 lowers
// lostCnt from 3 to 2, and its second copy counts nowhere. An unavailable 104 leaves the list but
// stays in lostCnt. 1106 lies 1001 past 105: the list is emptied, nothing is requested, and the
// packet counts as normal.
TEST(VoiceChannelStatistics, GapsRetransmissionsAndJumps) {
    //  name, op, seq, requested, lost list, lastSeq, lostCnt, normalCnt, reverseCnt, retransmitCnt
    play("gap_then_jump",
         {
             {"first_number", Op::Voice, 100, {}, {}, 100, 0, 0, 0, 0},
             {"in_order", Op::Voice, 101, {}, {}, 101, 0, 1, 0, 0},
             {"gap", Op::Voice, 105, {102, 3}, {102, 103, 104}, 105, 3, 1, 0, 0},
             {"retransmitted", Op::Retransmitted, 103, {}, {102, 104}, 105, 2, 1, 0, 1},
             {"retransmitted_again", Op::Retransmitted, 103, {}, {102, 104}, 105, 2, 1, 0, 1},
             {"not_available", Op::NotAvailable, 104, {}, {102}, 105, 2, 1, 0, 1},
             {"jump_past_window", Op::Voice, 1106, {}, {}, 1106, 2, 2, 0, 1},
         });
    // 1105 - 105 = 1000 is the largest step still treated as a gap, with 999 numbers missing in
    // between.
    play("widest_gap", {
                           {"first", Op::Voice, 105, {}, {}, 105, 0, 0, 0, 0},
                           {"gap_of_999", Op::Voice, 1105, {106, 999}, numbers(106, 999), 1105, 999, 0, 0, 0},
                       });
    // A last number of 0 counts as no starting point, so 7 after 0 opens no gap and raises no
    // counter; 8 is the first normal packet.
    play("zero_start", {
                           {"zero", Op::Voice, 0, {}, {}, 0, 0, 0, 0, 0},
                           {"starting_point", Op::Voice, 7, {}, {}, 7, 0, 0, 0, 0},
                           {"next", Op::Voice, 8, {}, {}, 8, 0, 1, 0, 0},
                       });
}

TEST(VoiceChannelStatistics, LatePacketsAndWrappedCounters) {
    // Only a late number still on the list changes anything: 12 moves from lostCnt to reverseCnt.
    // Its repeat, the last number again, and 9, which was never missing, change nothing. A resent
    // 12 after the late one finds no entry, so retransmitCnt stays 0.
    play("late", {
                     {"first", Op::Voice, 10, {}, {}, 10, 0, 0, 0, 0},
                     {"gap", Op::Voice, 14, {11, 3}, {11, 12, 13}, 14, 3, 0, 0, 0},
                     {"late_lost_number", Op::Voice, 12, {}, {11, 13}, 14, 2, 0, 1, 0},
                     {"late_again", Op::Voice, 12, {}, {11, 13}, 14, 2, 0, 1, 0},
                     {"repeat_of_last", Op::Voice, 14, {}, {11, 13}, 14, 2, 0, 1, 0},
                     {"late_never_lost", Op::Voice, 9, {}, {11, 13}, 14, 2, 0, 1, 0},
                     {"retransmit_after_late", Op::Retransmitted, 12, {}, {11, 13}, 14, 2, 0, 1, 0},
                 });
    // 5002 - 4002 = 1000 is still ignored as late. At 1001 behind, 4001 becomes the new last
    // number, empties the list and counts as normal, while lostCnt keeps its 1.
    play("far_behind", {
                           {"first", Op::Voice, 5000, {}, {}, 5000, 0, 0, 0, 0},
                           {"gap", Op::Voice, 5002, {5001, 1}, {5001}, 5002, 1, 0, 0, 0},
                           {"exactly_1000_behind", Op::Voice, 4002, {}, {5001}, 5002, 1, 0, 0, 0},
                           {"1001_behind_resets", Op::Voice, 4001, {}, {}, 4001, 1, 1, 0, 0},
                           {"in_order_again", Op::Voice, 4002, {}, {}, 4002, 1, 2, 0, 0},
                       });
    // The step from the 32-bit top to 1 ends like the far jump back: a normal packet, with 0 not
    // requested. Gaps are then found from the new position.
    play("wrapped", {
                        {"near_top", Op::Voice, 4294967294u, {}, {}, 4294967294u, 0, 0, 0, 0},
                        {"top", Op::Voice, 4294967295u, {}, {}, 4294967295u, 0, 1, 0, 0},
                        {"wrapped_to_1", Op::Voice, 1, {}, {}, 1, 0, 2, 0, 0},
                        {"then_gap", Op::Voice, 3, {2, 1}, {2}, 3, 1, 2, 0, 0},
                    });
}

TEST(VoiceChannelStatistics, QueriesCreateNoChannel) {
    VoiceChannelStatistics stats;
    EXPECT_FALSE(stats.isPacketLost(kUin, 5));
    // A retransmission for a uin without any voice packet must not create its channel.
    stats.recvRetransmitPacket(kUin, 5, true);
    EXPECT_EQ(stats.getVoiceChannel(kUin), nullptr);

    (void)stats.recvVoicePacket(kUin, 1);
    (void)stats.recvVoicePacket(kUin, 4);
    EXPECT_TRUE(stats.isPacketLost(kUin, 2));
    EXPECT_FALSE(stats.isPacketLost(kUin, 4));
    EXPECT_FALSE(stats.isPacketLost(kUin + 1, 2)) << "another uin";
    EXPECT_EQ(stats.getVoiceChannel(kUin + 1), nullptr);

    stats.clear();
    EXPECT_EQ(stats.getVoiceChannel(kUin), nullptr);
}

// The second argument is a count: (7, 2) adds 7 and 8, (7, 1) adds 7 again, (9, 0) adds nothing.
// Accepting 7 takes out the front copy only, and the result tells whether an entry was found.
TEST(VoiceChannel, LostListKeepsDuplicatesAndRemovesTheFirst) {
    VoiceChannel channel(kUin);
    channel.addLost(7, 2);
    channel.addLost(7, 1);
    channel.addLost(9, 0);
    EXPECT_EQ(channel.lostList(), (std::vector<std::uint32_t>{7, 8, 7}));
    EXPECT_TRUE(channel.accept(7));
    EXPECT_EQ(channel.lostList(), (std::vector<std::uint32_t>{8, 7}));
    EXPECT_FALSE(channel.accept(9));
    channel.addLost(4294967295u, 2);
    EXPECT_TRUE(channel.isLost(0)) << "numbers wrap as 32-bit";
    channel.clear();
    EXPECT_FALSE(channel.isLost(8));
}

}  // namespace
