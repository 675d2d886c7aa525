/*
 * Drives the voice receive path with synthetic packets on a simulated clock and checks what it
 * plays, conceals, drops and reports. The helpers schedule packets at chosen arrival times, let
 * the runner advance, then reduce the recorded outputs and events to short lists that can be
 * compared with expected ones. A table of scenarios pins single rules at exact milliseconds, each
 * on a fresh runner, so packets must be scheduled before time passes their arrival. Two further
 * tests compare the statistics with randomly injected network faults, and run the chain from three
 * threads at once without the runner.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "recvtest/RecvScenario.h"

namespace {

using recv_test::BuildPacketV4;
using recv_test::Event;
using recv_test::kTypeAac;
using recv_test::MakeCommand;
using recv_test::MakeSyncCommand;
using recv_test::NetOutcome;
using recv_test::NetProfile;
using recv_test::Output;
using recv_test::ScenarioRunner;
using recv_test::Talker;

// Start of simulated time; offsets such as +240 in the comments below count from here.
constexpr std::uint32_t kT0 = 1000000;
constexpr std::uint32_t kDelayMs = 40;

// Frames first..first+count-1 sent every 20 ms from startMs, arriving kDelayMs later, except those
// the network loses. A sender that skips sequence numbers sends the frames of skipped without a
// pause (the next frame goes out 20 ms after the one before the gap).
void Talk(ScenarioRunner& run, const Talker& talker, std::uint32_t first, int count, std::uint32_t startMs,
          const std::set<std::uint32_t>& lost = {}, const std::set<std::uint32_t>& skipped = {}) {
    // Advances only for frames that are sent, lost ones included. A loss therefore leaves a hole
    // in the arrivals, while a skipped number leaves a hole in the sequence only. The scenarios
    // rely on this difference: 31 lost frames empty the store, 31 skipped ones are jumped.
    std::uint32_t sendMs = startMs;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t seq = first + static_cast<std::uint32_t>(i);
        if (skipped.count(seq) != 0) {
            continue;
        }
        if (lost.count(seq) == 0) {
            run.ArriveAt(sendMs + kDelayMs, talker.uid, BuildPacketV4(talker, seq));
        }
        // One AAC frame here covers 40 ms, other codecs 20 ms, so the send clock follows the media
        // time.
        sendMs += talker.codecType == recv_test::kTypeAac ? 40 : 20;
    }
}

// Both ends are included: Seqs(100, 129) holds 30 numbers.
std::set<std::uint32_t> Seqs(std::uint32_t first, std::uint32_t last) {
    std::set<std::uint32_t> seqs;
    for (std::uint32_t s = first; s <= last; ++s) {
        seqs.insert(s);
    }
    return seqs;
}

// Runs until done() holds, for at most limitMs; false when it never did.
bool RunUntilTrue(ScenarioRunner& run, const std::function<bool()>& done, std::uint32_t limitMs = 60000) {
    // Steps by 1 ms and tests before each step, so the run stops in the first millisecond in which
    // the condition holds and the caller can act at exactly that point.
    for (std::uint32_t t = 0; t < limitMs; ++t) {
        if (done()) {
            return true;
        }
        run.RunFor(1);
    }
    return done();
}

std::vector<int> Head(std::vector<int> v, std::size_t n) {
    // The minimum keeps resize from padding a short list with zeros; too few outputs then show up
    // as a shorter list in the comparison.
    v.resize(std::min(v.size(), n));
    return v;
}

Talker Speaker(std::uint32_t uid) {
    Talker t;
    t.uid = uid;
    return t;
}

// Played cursors of a channel, with minus the cursor of each concealment.
std::vector<int> Cursors(const std::vector<Output>& outputs) {
    // Frame 99 played, 100 concealed and 101 played give {99, -100, 101}. A played frame is tested
    // by bit because its flags may also hold DBF_FIRST; outputs without data and end-of-stream
    // outputs add nothing, so idle ticks do not disturb the comparison.
    std::vector<int> cursors;
    for (const Output& out : outputs) {
        if ((out.flags & DBF_TSO) != 0) {
            cursors.push_back(static_cast<int>(out.cursor));
        } else if (out.flags == DBF_LOST) {
            cursors.push_back(-static_cast<int>(out.cursor));
        }
    }
    return cursors;
}

// Counts upward in magnitude whatever the sign: Range(100, 129, -1) is -100, -101 and so on to
// -129, the form Cursors gives a concealment run. A first above last gives an empty list.
std::vector<int> Range(int first, int last, int sign = 1) {
    std::vector<int> v;
    for (int i = first; i <= last; ++i) {
        v.push_back(sign * i);
    }
    return v;
}

std::vector<int> Concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The first output of a channel that carries a frame.
const Output* FirstPlayed(const std::vector<Output>& outputs) {
    // The result points into the caller's vector, so it has to be used before more outputs are
    // recorded there. Null means that nothing has been played yet.
    for (const Output& out : outputs) {
        if ((out.flags & DBF_TSO) != 0) {
            return &out;
        }
    }
    return nullptr;
}

// Stream events (taken, released), without the unpackers' activity events.
std::vector<Event> StreamEvents(ScenarioRunner& run) {
    // Taking the events also removes them, so a second call returns just those since the first.
    // The third field of what remains is 1 for a stream taken and 0 for one released.
    std::vector<Event> events = run.Chain().events.Take();
    events.erase(std::remove_if(events.begin(), events.end(), [](const Event& e) { return e.param2 == 2; }),
                 events.end());
    return events;
}

// A talker whose network delay drops from 600 to 40 ms after 20 s: 28 frames arrive at once and stay
// as a surplus. The burst trim waits until 15 s of even play-out lie behind the jump, then cuts down
// to 6/5 of the estimate (25) less the renderer's 10 frames, within cutSeconds.
void SurplusAfterADelayDrop(ScenarioRunner& run, std::uint8_t rateIdx, int cutSeconds) {
    Talker t = Speaker(62);
    t.rateIdx = rateIdx;
    for (std::uint32_t seq = 1; seq <= 3000; ++seq) {
        // Frame 1000 arrives at 19980 + 600 = +20580, but frame 1001 already at 20000 + 40 =
        // +20040. From then until +20580 old and new frames arrive side by side, which puts 560 /
        // 20 = 28 frames more into the store than play-out removes.
        run.ArriveAt(kT0 + (seq - 1) * 20 + (seq <= 1000 ? 600 : kDelayMs), t.uid, BuildPacketV4(t, seq));
    }
    std::vector<int> dropsBySecond;
    for (std::uint32_t second = 1; second <= 55; ++second) {
        run.RunUntil(kT0 + second * 1000);
        // Read once per simulated second. The sums and the search for the last drop below depend
        // on each reading covering only the time since the one before.
        const JitterReport r = run.Report(0);
        EXPECT_EQ(r.concealed, 0);
        dropsBySecond.push_back(r.netDrops);
    }
    const auto first = std::find_if(dropsBySecond.begin(), dropsBySecond.end(), [](int n) { return n > 0; });
    // Searches from the back for the last second with a drop. The assertion on the forward search
    // covers this one too, since a match in one direction means a match in the other.
    const auto last = std::find_if(dropsBySecond.rbegin(), dropsBySecond.rend(), [](int n) { return n > 0; });
    ASSERT_NE(first, dropsBySecond.end());
    const int firstSecond = static_cast<int>(first - dropsBySecond.begin()) + 1;
    // The distance from a reverse iterator to rend() is the element's index plus one, which is the
    // same one-based second as firstSecond.
    const int lastSecond = static_cast<int>(dropsBySecond.rend() - last);
    // 20.6 s plus 15 s of even play-out is 35.6 s, which falls in second 36; one second either way
    // is allowed.
    EXPECT_GE(firstSecond, 35) << "the jump arrived at +20.6 s";
    EXPECT_LE(firstSecond, 37);
    // At 50 frames per second, one cut in 25 removes 2 frames per second, so 24 frames take 12
    // seconds. The high-rate case has to fit the same 24 into a single second.
    EXPECT_EQ(lastSecond - firstSecond + 1, cutSeconds);
    EXPECT_EQ(std::accumulate(dropsBySecond.begin(), dropsBySecond.end(), 0), 24);
    // These 15 and the renderer's 10 make up the 25 frames the trim aims for.
    EXPECT_EQ(run.Jitter(0).GetState().storedData, 15);
    // The count includes the reset at construction, so the surplus was removed without restarting
    // the stream.
    EXPECT_EQ(run.Jitter(0).GetState().resets, 1);
}

// One table row: the name labels failures, and run receives a fresh runner whose four channels
// already have their delay limits set. A failed ASSERT leaves only that row's function, and the
// later rows still run.
struct Scenario {
    const char* name;
    std::function<void(ScenarioRunner&)> run;
};

// Cases from the receive path's rules, each run through the whole chain on the scenario runner.
const Scenario kScenarios[] = {
    {"five talkers within one second: the fifth is refused, then takes over after more than 1000 ms of "
     "silence of another",
     [](ScenarioRunner& run) {
         // Talker 11 stops after 11 frames, the last sent at +200, while the other three go on;
         // its slot is the only one that can fall silent.
         for (std::uint32_t i = 0; i < 4; ++i) {
             Talk(run, Speaker(11 + i), 1, i == 0 ? 11 : 100, kT0 + i * 5);
         }
         Talk(run, Speaker(15), 1, 90, kT0 + 100);
         run.RunUntil(kT0 + 1259);  // 11's last packet arrived at +240
         EXPECT_EQ(StreamEvents(run), (std::vector<Event>{{1, 11, 1}, {1, 12, 1}, {1, 13, 1}, {1, 14, 1}}));
         // Talker 15's packets arrive at +140, +160 and so on. Those up to +1240 are refused, the
         // last because the silence is then exactly 1000 ms and not more: (1240 - 140) / 20 + 1 =
         // 56.
         EXPECT_EQ(run.Chain().recv.GetDmx().GetCounters().refusedBusy, 56);
         // The packet at +1260 finds 1020 ms of silence and takes the slot over.
         run.RunUntil(kT0 + 1261);
         EXPECT_EQ(StreamEvents(run), (std::vector<Event>{{1, 11, 0}, {1, 15, 1}}));
         EXPECT_EQ(run.Chain().recv.GetDmx().GetStreamUid(0), 15u);
         EXPECT_EQ(run.Chain().recv.GetDmx().GetCounters().takeOvers, 1);
         // The jitter buffer of the slot must start again, or frames of the new talker would be
         // ordered against the old talker's sequence numbers.
         EXPECT_EQ(run.Jitter(0).GetState().lastResetReason, CJitterEx::kResetNewUid);
         run.RunUntil(kT0 + 2000);
         EXPECT_EQ(run.Outputs(0).back().uid, 15u);
     }},
    {"a stream idle for 5.1 s while another talks gets an end-of-speech buffer; it plays out once the "
     "renderer runs low",
     [](ScenarioRunner& run) {
         Talk(run, Speaker(21), 1, 50, kT0);   // last arrival at +1020
         Talk(run, Speaker(22), 1, 350, kT0);  // arrivals at +40, +60, ...
         run.RunUntil(kT0 + 6039);
         // Discards the events so far, so that the next read shows only what happens at +6040. At
         // +6020 the silence was 5000 ms exactly, which did not end the stream.
         StreamEvents(run);
         // The other talker keeps the renderer above 60 ms: the silent stream waits for its frame.
         EXPECT_EQ(run.Jitter(0).GetState().playState, CJitterEx::kPlaying);
         EXPECT_EQ(run.Jitter(0).GetState().stored, 0);
         run.RunUntil(kT0 + 6040);  // 5020 ms after 21's last packet
         EXPECT_EQ(StreamEvents(run), (std::vector<Event>{{1, 21, 0}}));
         EXPECT_EQ(run.Chain().recv.GetDmx().GetStreamState(0), Dmx::kIdle);
         EXPECT_EQ(run.Chain().recv.GetDmx().GetCounters().timeOuts, 1);
         EXPECT_EQ(run.Jitter(0).GetState().stored, 1) << "the end-of-stream marker";
         // Talker 22's last packet arrives at 349 * 20 + 40 = +7020. After that the renderer can
         // run low, which lets the waiting marker play out.
         run.RunUntil(kT0 + 8000);
         EXPECT_EQ(run.Jitter(0).GetState().lastResetReason, CJitterEx::kResetEndOfStream);
         const auto& outputs = run.Outputs(0);
         EXPECT_TRUE(
             std::any_of(outputs.begin(), outputs.end(), [](const Output& o) { return o.flags == DBF_EOS; }));
     }},
    {"an end-of-speech packet plays out the spurt, then ends the stream",
     [](ScenarioRunner& run) {
         Talk(run, Speaker(31), 1, 30, kT0);
         FmtInfo info;
         info.cOptions = FMT_OPT_UID | FMT_OPT_LEN;
         info.nUid = 31;
         // The encoder reports the length it used, and the buffer is cut to that length so no
         // padding is sent.
         std::vector<std::uint8_t> eos(16);
         std::size_t length = 0;
         ASSERT_EQ(fmt_enc_eos_v4(info, eos, length), 0);
         eos.resize(length);
         // Takes the place of a 31st frame, 20 ms after the last voice packet.
         run.ArriveAt(kT0 + 30 * 20 + kDelayMs, 31, eos);
         run.RunUntil(kT0 + 2000);
         EXPECT_EQ(Cursors(run.Outputs(0)), Range(1, 30));
         const auto& outputs = run.Outputs(0);
         const auto last =
             std::find_if(outputs.begin(), outputs.end(), [](const Output& o) { return o.cursor == 30; });
         const auto end =
             std::find_if(last, outputs.end(), [](const Output& o) { return o.flags == DBF_EOS; });
         // Also catches a missing frame 30: the search would then start at the end and find
         // nothing, so last + 1 below is evaluated only for a valid position.
         ASSERT_NE(end, outputs.end());
         EXPECT_TRUE(std::all_of(last + 1, end, [](const Output& o) { return o.flags == DBF_NODATA; }) ||
                     last + 1 == end);
         EXPECT_EQ(run.Jitter(0).GetState().lastResetReason, CJitterEx::kResetEndOfStream);
         EXPECT_EQ(StreamEvents(run), (std::vector<Event>{{1, 31, 1}, {1, 31, 0}}));
     }},
    {"prefetch of 21 frames: the sender's first frame (0) is dropped, play starts when frame 21 arrives",
     [](ScenarioRunner& run) {
         Talk(run, Speaker(41), 0, 100, kT0);
         run.RunUntil(kT0 + 1000);
         const Output* first = FirstPlayed(run.Outputs(0));
         ASSERT_NE(first, nullptr);
         EXPECT_EQ(first->cursor, 1u);
         EXPECT_EQ(first->flags, DBF_FIRST | DBF_TSO);
         // Frame 0 used the first send time but does not count towards the prefetch, so the 21
         // frames are 1 to 21 and the last of them is sent at +420.
         EXPECT_EQ(first->timeMs, kT0 + 21 * 20 + kDelayMs);
         EXPECT_EQ(run.Jitter(0).GetState().refusedInputs, 1);
     }},
    {"SetJitterDelay (600,70,1200) and (500,600,1200) are refused: the prefetch stays 21",
     [](ScenarioRunner& run) {
         // The command carries {minimum, default, maximum}.
         const std::int32_t refused[2][3] = {{70, 600, 1200}, {600, 500, 1200}};
         for (const auto& limits : refused) {
             // The second set has a default below its minimum. The first differs from the limits
             // set by the table test only in its minimum of 70.
             run.Jitter(0).DoCmd(
                 MakeCommand(ENG_EVT_SET_JITTER_DELAY, "JitterEx", limits, sizeof limits).Get());
         }
         EXPECT_EQ(run.Jitter(0).GetState().estimatorMin, 30);
         Talk(run, Speaker(41), 1, 100, kT0);
         run.RunUntil(kT0 + 1000);
         ASSERT_NE(FirstPlayed(run.Outputs(0)), nullptr);
         // Numbering starts at 1 here, so the 21st frame is sent at +400 and play starts at +440.
         // A changed prefetch would move this time.
         EXPECT_EQ(FirstPlayed(run.Outputs(0))->timeMs, kT0 + 20 * 20 + kDelayMs);
     }},
    {"a short spurt plays after 1200 ms of prefetch",
     [](ScenarioRunner& run) {
         Talk(run, Speaker(42), 1, 5, kT0);  // frame 1 arrives at +40, first looked at by the tick at +40
         // Five frames never fill the prefetch, so only the time limit can start play. Checking at
         // +1239 and +1240 pins it to the millisecond: 40 + 1200.
         run.RunUntil(kT0 + 1239);
         EXPECT_EQ(FirstPlayed(run.Outputs(0)), nullptr);
         run.RunUntil(kT0 + 1240);
         ASSERT_NE(FirstPlayed(run.Outputs(0)), nullptr);
         EXPECT_EQ(Cursors(run.Outputs(0)), Range(1, 5));
     }},
    {"a lost packet is concealed once the renderer runs low",
     [](ScenarioRunner& run) {
         Talk(run, Speaker(51), 1, 150, kT0, {100});
         run.RunUntil(kT0 + 150 * 20);
         // 99 played, 1 concealed and 20 played make the 120 entries compared; later ones are left
         // out because the run stops while frames are still waiting.
         EXPECT_EQ(Head(Cursors(run.Outputs(0)), 120), Concat({Range(1, 99), {-100}, Range(101, 120)}));
         const JitterReport r = run.Report(0);
         EXPECT_EQ(r.concealed, 1);
         EXPECT_EQ(r.concealBurstHist[0], 1);
     }},
    {"a 30-frame gap in the sequence is concealed frame by frame: the longest run of 20-ms concealments",
     [](ScenarioRunner& run) {
         // The frames after the gap arrive without a pause, so the store does not run dry and the
         // concealment comes from the sequence gap alone.
         Talk(run, Speaker(52), 1, 200, kT0, {}, Seqs(100, 129));
         run.RunUntil(kT0 + 200 * 20);
         EXPECT_EQ(Head(Cursors(run.Outputs(0)), 139),
                   Concat({Range(1, 99), Range(100, 129, -1), Range(130, 139)}));
         EXPECT_EQ(run.Report(0).concealBurstHist[9], 1);
     }},
    {"a 31-frame gap in the sequence is jumped",
     [](ScenarioRunner& run) {
         // One frame more than in the case above; together the two pin the limit between 30 and 31
         // frames of 20 ms.
         Talk(run, Speaker(53), 1, 200, kT0, {}, Seqs(100, 130));
         run.RunUntil(kT0 + 3000);
         EXPECT_EQ(Head(Cursors(run.Outputs(0)), 120), Concat({Range(1, 99), Range(131, 151)}));
         EXPECT_EQ(run.Jitter(0).GetState().resets, 1) << "only the one at construction";
     }},
    {"a 16-frame gap of 40-ms frames is jumped and counted",
     [](ScenarioRunner& run) {
         Talker aac = Speaker(54);
         aac.codecType = kTypeAac;
         aac.rateIdx = 7;
         // 16 frames of 40 ms are 640 ms, more than the 600 ms that 30 concealed frames of 20 ms
         // cover; 15 such frames would be exactly 600 ms.
         Talk(run, aac, 1, 120, kT0, {}, Seqs(60, 75));
         run.RunUntil(kT0 + 100 * 40);
         EXPECT_EQ(Head(Cursors(run.Outputs(0)), 61), Concat({Range(1, 59), {76, 77}}));
         EXPECT_EQ(run.Report(0).jumpedFrames, 16);
     }},
    {"a burst loss of 31 packets empties the store: nothing to play (10), then a new prefetch",
     [](ScenarioRunner& run) {
         // Lost rather than skipped: nothing arrives between frame 99 at +2000 and frame 131 at
         // +2640, long enough for the stored frames to play out.
         Talk(run, Speaker(59), 1, 300, kT0, Seqs(100, 130));
         run.RunUntil(kT0 + 300 * 20);
         const std::vector<int> cursors = Cursors(run.Outputs(0));
         EXPECT_EQ(Head(cursors, 100), Concat({Range(1, 99), {131}}));
         // One reset at construction and one when the store ran empty.
         EXPECT_EQ(run.Jitter(0).GetState().resets, 2);
         const auto& outputs = run.Outputs(0);
         const auto restart =
             std::find_if(outputs.begin(), outputs.end(), [](const Output& o) { return o.cursor == 131; });
         ASSERT_NE(restart, outputs.end());
         EXPECT_EQ(restart->flags, DBF_FIRST | DBF_TSO);
         EXPECT_EQ(restart->timeMs, kT0 + 150 * 20 + kDelayMs)
             << "when frame 151, the 21st after the gap, came";
     }},
    {"a concealment run that reaches the conceal limit resets (11): 26 concealed 20-ms frames, then a "
     "40-ms frame lowers the limit to 25",
     [](ScenarioRunner& run) {
         Talk(run, Speaker(55), 1, 139, kT0, {}, Seqs(100, 129));
         // Counts afresh from the recorded outputs on each call, so it follows the run as time
         // advances.
         auto concealed = [&run] {
             return std::count_if(run.Outputs(0).begin(), run.Outputs(0).end(),
                                  [](const Output& o) { return o.flags == DBF_LOST; });
         };
         // Stops inside the run, with frames 100 to 125 concealed. That is well below the limit of
         // 60 and already above the 25 that the next packet brings.
         ASSERT_TRUE(RunUntilTrue(run, [&] { return concealed() == 26; }));
         EXPECT_EQ(run.Jitter(0).GetState().concealLimit, 60);
         Talker aac = Speaker(55);
         aac.codecType = kTypeAac;
         aac.rateIdx = 7;
         // Number 128 lies in the part of the gap not yet concealed, so the frame is not late; it
         // reaches the buffer and changes the frame length.
         run.ArriveAt(run.Now(), 55, BuildPacketV4(aac, 128));
         // Read before time moves on, so the loop below ends at the reset this packet causes.
         const int resets = run.Jitter(0).GetState().resets;
         ASSERT_TRUE(RunUntilTrue(run, [&] { return run.Jitter(0).GetState().resets != resets; }));
         EXPECT_EQ(run.Jitter(0).GetState().lastResetReason, CJitterEx::kResetConcealLimit);
         // No further frame was concealed between the arrival of the 40-ms frame and the reset.
         EXPECT_EQ(concealed(), 26);
     }},
    {"51 consecutive late frames reset (8); 50 are only counted",
     [](ScenarioRunner& run) {
         Talk(run, Speaker(56), 1, 300, kT0);
         for (std::uint32_t seq = 1; seq <= 50; ++seq) {
             // The regular packets arrive at multiples of 20 ms, so none falls between these and
             // the 50 late ones are consecutive.
             run.ArriveAt(kT0 + 3005, 56, BuildPacketV4(Speaker(56), seq));
         }
         for (std::uint32_t seq = 51; seq <= 101; ++seq) {
             run.ArriveAt(kT0 + 4005, 56, BuildPacketV4(Speaker(56), seq));
         }
         // One millisecond before the second group, so the counters show the first group alone.
         // That group has 50 frames and must not reset; the next has 51 and must.
         run.RunUntil(kT0 + 4004);
         EXPECT_EQ(run.Jitter(0).GetState().resets, 1);
         EXPECT_EQ(run.Report(0).lateDrops, 50);
         run.RunUntil(kT0 + 4005);
         EXPECT_EQ(run.Jitter(0).GetState().lastResetReason, CJitterEx::kResetLate);
     }},
    {"sequence numbers 65534, 65535, 0, 1 of a version-4 stream play as 65534 to 65537",
     [](ScenarioRunner& run) {
         Talk(run, Speaker(57), 65500, 100, kT0);  // 16-bit sequence numbers on the wire
         run.RunUntil(kT0 + 100 * 20 + 1000);
         // 65535 is followed by 0 on the wire, yet the cursor goes on to 65536. The run has 36
         // frames before the wrap and 64 after it, and none may be dropped or concealed.
         EXPECT_EQ(Cursors(run.Outputs(0)), Range(65500, 65599));
     }},
    {"a delay drop from 600 to 40 ms leaves a surplus of 28 frames: about 15 s later the burst trim cuts "
     "one frame in 25 of a low-rate stream",
     [](ScenarioRunner& run) { SurplusAfterADelayDrop(run, 2, 12); }},
    {"the same surplus of a high-rate stream is cut at once",
     [](ScenarioRunner& run) { SurplusAfterADelayDrop(run, 7, 1); }},
    {"video sync on and nothing pulled: the store grows until the receive pool is exhausted; later packets "
     "are refused and counted, and the stream recovers when the sync ends",
     [](ScenarioRunner& run) {
         run.SetRendering(false);
         run.Jitter(0).DoCmd(MakeSyncCommand(ENG_EVT_SYNC_VIDEO_AUDIO, 99, 1000).Get());
         Talk(run, Speaker(58), 1, 2100, kT0);
         // The last packet arrives at 2099 * 20 + 40 = +42020, so the whole talk has been offered
         // to the pool by now.
         run.RunUntil(kT0 + 2100 * 20 + kDelayMs);
         EXPECT_EQ(run.Jitter(0).GetState().stored, kPoolLimit);
         EXPECT_EQ(run.Chain().recv.PoolRefusals(), 2100 - kPoolLimit);
         run.Jitter(0).DoCmd(MakeSyncCommand(ENG_EVT_SYNC_END, 58, 0).Get());
         Talk(run, Speaker(58), 3000, 10, run.Now());
         run.RunFor(1000);
         // Only the ten new frames are stored: the backlog is gone, and rendering is still off, so
         // nothing has been pulled. The unchanged refusal count below shows that the pool had
         // buffers for them again.
         EXPECT_EQ(run.Jitter(0).GetState().stored, 10);
         EXPECT_EQ(run.Chain().recv.PoolRefusals(), 2100 - kPoolLimit);
     }},
};

TEST(RecvScenario, Table) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        // A new runner per row keeps streams, counters and time from carrying over, which the
        // exact times and counts in the table need.
        ScenarioRunner run(kT0);
        run.Jitter(0).SetJitterDelay(600, 600, 1200);
        for (int c = 1; c < 4; ++c) {
            run.Jitter(c).SetJitterDelay(600, 600, 1200);
        }
        scenario.run(run);
    }
}

// Seeded network profiles whose every impairment is resolved before the report: isolated losses,
// duplicates that arrive while the original is still stored, packets held back behind their
// successor, and delay spikes long enough to arrive after their frame was concealed.
TEST(RecvScenario, StatisticsEqualTheInjectedEvents) {
    struct Row {
        const char* name;
        NetProfile profile;
        std::uint32_t seed;
    };
    NetProfile mixed;
    mixed.baseDelayMs = 40;
    mixed.jitterMs = 30;
    mixed.lossRate = 0.02;
    mixed.duplicateRate = 0.03;
    mixed.reorderRate = 0.05;
    mixed.spikeRate = 0.01;
    // Longer than the buffered audio, so a delayed packet comes after its frame was concealed and
    // counts as both concealed and late.
    mixed.spikeMs = 1500;
    // Copies mixed as it stands, so spikes, duplicates and reordering apply to the burst-loss row
    // as well.
    NetProfile lossy = mixed;
    lossy.lossRate = 0.08;
    lossy.burstLength = 3.0;
    NetProfile clean;
    const Row rows[] = {
        {"clean", clean, 1},
        {"loss, duplicates, reorder and spikes", mixed, 7},
        {"same, another seed", mixed, 99},
        {"burst loss", lossy, 3},
    };
    constexpr int kPackets = 1600;
    // The clean tail gives late packets time to arrive before the report. The last impaired packet
    // is sent at 1499 * 20 = +29980; with the base delay and a spike it comes at about +31520,
    // while the report is read at +32100.
    constexpr int kImpaired = 1500;  // the last 100 packets arrive clean
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScenarioRunner run(kT0);
        run.Jitter(0).SetJitterDelay(600, 600, 1200);
        NetOutcome net = recv_test::SimulateNetwork(row.profile, kImpaired, kT0, row.seed);
        NetOutcome tail =
            recv_test::SimulateNetwork(NetProfile{}, kPackets - kImpaired, kT0 + kImpaired * 20, row.seed);
        for (recv_test::Delivery d : tail.deliveries) {
            // The second simulation numbers its packets from 0; the shift makes them follow the
            // impaired ones.
            d.index += kImpaired;
            net.deliveries.push_back(d);
        }
        int lost = 0;
        int spiked = 0;
        int spikedCopies = 0;
        int copies = 0;
        for (int i = 0; i < kImpaired; ++i) {
            lost += net.lost[static_cast<std::size_t>(i)] ? 1 : 0;
        }
        for (const recv_test::Delivery& d : net.deliveries) {
            // Without the test for a positive spikeMs, a profile with no spikes would mark each
            // packet as late, since any delay is at least 0.
            const bool late = d.arriveMs - d.sendMs >= static_cast<std::uint32_t>(row.profile.spikeMs) &&
                              row.profile.spikeMs > 0;
            // Late originals, late copies and copies in time are counted apart because they end up
            // in different statistics; an original in time adds to none of the three.
            spiked += late && !d.duplicate ? 1 : 0;
            spikedCopies += late && d.duplicate ? 1 : 0;
            copies += !late && d.duplicate ? 1 : 0;
        }
        const Talker talker = Speaker(61);
        run.Schedule(net, talker, 1);
        run.RunUntil(kT0 + kPackets * 20 + 100);

        JitterStat stat{};
        JitterReport report;
        ASSERT_EQ(run.Jitter(0).GetReport(report), 0);
        ASSERT_EQ(FillJitterStat(stat, 0, report), 0);
        // A frame counts as arrived once and only if it was in time. With 30 lost and 15 spiked,
        // 1555 arrive and 45 are concealed, which again makes 1600 frames in total.
        EXPECT_EQ(stat.arrivals[0], kPackets - lost - spiked);
        EXPECT_EQ(stat.concealed[0], lost + spiked);
        EXPECT_EQ(stat.lateDrops[0], spiked + spikedCopies);
        // Includes the copies that came while the original was stored; the late and network drops
        // leave those out.
        EXPECT_EQ(stat.dropTotal[0], spiked + spikedCopies + copies);
        EXPECT_EQ(stat.netDrops[0], spiked + spikedCopies);
        EXPECT_EQ(stat.jumpedFrames[0], 0);
        EXPECT_EQ(stat.abnormalResets[0], 0);
        EXPECT_EQ(stat.framesTotal[0], kPackets - lost - spiked + lost + spiked);
        // Makes sure the faults really occurred, since the equations above would also hold with
        // zeros throughout.
        if (row.profile.lossRate > 0) {
            EXPECT_GT(lost, 0);
            EXPECT_GT(spiked, 0);
            EXPECT_GT(copies, 0);
        }
    }
}

// The network thread feeds four talkers while the render thread pulls and sends jitter commands and
// a third thread reads the statistics and posts demultiplexer commands. Run under ThreadSanitizer.
TEST(RecvScenario, NetworkRenderAndStatisticsThreads) {
    // Declared before the threads, which use the chain by reference. Only the render loop below
    // moves this clock, so simulated time is not tied to how fast the network thread sends.
    recv_test::ScopedClock clock(kT0);
    recv_test::RecvChain chain;
    clock.Bind(chain.context);
    std::atomic<bool> done{false};
    std::atomic<int> received{0};

    std::thread network([&] {
        for (std::uint32_t seq = 1; seq <= 3000; ++seq) {
            for (std::uint32_t t = 0; t < 4; ++t) {
                const auto packet = BuildPacketV4(Speaker(70 + t), seq);
                if (chain.recv.Receive(packet.data(), static_cast<std::int32_t>(packet.size()), 70 + t, 0,
                                       static_cast<std::uint16_t>(seq), 0, nullptr, 0) == 0) {
                    ++received;
                }
            }
            if (seq % 500 == 0) {
                // Division and remainder go first, so 500, 1000, 1500 and 2000 end talkers 71, 72,
                // 73 and 70. Their packets go on afterwards, so streams end and start while the
                // other threads are working.
                chain.recv.ReceiveEos(70 + seq / 500 % 4, static_cast<std::uint16_t>(seq));
            }
        }
        done = true;
    });
    std::thread stats([&] {
        int rounds = 0;
        // At least ten rounds run even if the network thread finishes first, so the reports are
        // read and commands posted in any schedule.
        while (!done || rounds < 10) {
            JitterStat stat{};
            for (int c = 0; c < 4; ++c) {
                JitterReport report;
                if (chain.jitter[static_cast<std::size_t>(c)].GetReport(report) == 0) {
                    FillJitterStat(stat, c, report);
                }
                chain.jitter[static_cast<std::size_t>(c)].GetVideoTs();
            }
            // Sends 0 in rounds 0, 7, 14 and so on, and 1 otherwise. The result is ignored because
            // the test does not depend on whether a post succeeds.
            static_cast<void>(chain.recv.PostCommand(
                MakeCommand(ENG_EVT_ENABLE_SPEAKER, "Dmx", static_cast<std::uint8_t>(rounds % 7 != 0))
                    .Get()));
            ++rounds;
        }
    });
    int played = 0;
    int ticks = 0;
    // The test's own thread acts as the render thread. The minimum of 100 ticks guarantees that
    // the commands below are sent at least twice.
    while (!done || ticks < 100) {
        clock.Advance(20);
        for (int c = 0; c < 4; ++c) {
            CJitterEx& node = chain.jitter[static_cast<std::size_t>(c)];
            if (node.Process(nullptr) == 0) {
                ++played;
            }
        }
        if (++ticks % 50 == 0) {
            chain.jitter[0].DoCmd(MakeCommand(ENG_EVT_RESET_JITTER_STAT, "JitterEx", std::uint8_t{0}).Get());
            const std::int32_t limits[3] = {600, 600, 1200};
            chain.jitter[1].DoCmd(MakeCommand(ENG_EVT_SET_JITTER_DELAY, "JitterEx", limits, 12).Get());
        }
    }
    // Both threads must be joined before the counters are checked and before the chain and the
    // atomics they refer to are destroyed.
    network.join();
    stats.join();
    // 3000 packets from each of 4 talkers, none refused. The number of frames played depends on
    // thread timing, so only a lower bound is checked for it.
    EXPECT_EQ(received.load(), 12000);
    EXPECT_GT(played, 0);
}

}  // namespace
