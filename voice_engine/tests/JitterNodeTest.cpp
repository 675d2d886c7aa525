/*
 * Drives a single jitter buffer node through its input, pull and command entry points and checks
 * what it plays, drops, conceals, counts and resets. A non-null buffer given to Process is a frame
 * or an end-of-stream marker to store; a null one is a pull that may send a frame or a notice on
 * to the recording sink. Time moves only when a test advances the bound clock, so prefetch
 * time-outs and arrival gaps are exact. State() shows the node's internals at any moment, while a
 * report is filled only once the node plays and clears the statistics it returns, which fixes the
 * order of steps in many tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "format/Codecs.h"
#include "framework/CJitterEx.h"
#include "recvtest/RecvFakes.h"

namespace {

using recv_test::FakeMixer;
using recv_test::FakeRenderer;
using recv_test::MakeCommand;
using recv_test::MakeSyncCommand;
using recv_test::Output;
using recv_test::RecordingSink;
using recv_test::ScopedClock;

constexpr std::uint32_t kUid = 7;
constexpr std::uint32_t kFrameFlags = 0x38C;  // as the unpacker leaves a received frame

// What Push stamps on a frame; the defaults describe an ordinary received frame, and a test
// changes the one trait it is about. A codecId of 0 leaves the frame without a stream type.
struct FrameTraits {
    std::int32_t codecId = 4102;
    std::int32_t sampleRate = 16000;
    std::uint32_t uid = kUid;
    std::uint8_t type = 4;  // header version
    std::uint32_t flags = kFrameFlags;
    std::uint32_t time = 0;
};

// One jitter node as the engine wires it, with the engine's start values (600, 600, 1200).
class JitterRig {
public:
    // The context gets the address of m_settings, so a test can switch speakerOn later and the
    // node sees it on the next frame. The renderer has to be set: without one the node answers
    // reports and pulls with -1.
    JitterRig() {
        m_clock.Bind(m_context);
        m_settings.speakerOn = 1;
        m_context.SetSettings(&m_settings);
        m_node.SetContext(&m_context);
        m_node.SetRenderer(&m_renderer);
        m_node.SetMixer(&m_mixer);
        m_sink.SetContext(&m_context);
        m_node.Link(0, &m_sink);
        EXPECT_EQ(m_node.SetJitterDelay(600, 600, 1200), 0);
    }

    // Process must return 0 even for a frame the node refuses or drops, so the outcome has to be
    // read from State() or Report(). The 40 payload bytes are left unfilled.
    void Push(std::uint32_t seq, const FrameTraits& traits = {}) {
        CRefPtr<CDatBuf> frame;
        CRefPtr<CDatBlk> block;
        CDatBuf::Create(frame);
        CDatBlk::Create(block, 40);
        frame->SetBlk(block.Get(), 0, 40);
        if (traits.codecId > 0) {
            CRefPtr<CParStrmType> type;
            // The declared duration is 20 ms whatever the codec, also in the tests that expect the
            // node to count 40 ms per frame.
            CParStrmType::MakeAudioType(type, traits.codecId, traits.sampleRate, 1, 16, kFrameDuration20Ms,
                                        18000);
            frame->SetStrmType(type.Get());
        }
        frame->SetSeq(seq);
        frame->SetUid(traits.uid);
        frame->SetType(traits.type);
        frame->SetFlags(traits.flags);
        frame->SetTime(traits.time);
        EXPECT_EQ(m_node.Process(frame.Get()), 0);
    }
    // Both ends are included. The last number must stay below the largest 32-bit value, or the
    // loop condition would hold for ever.
    void PushRange(std::uint32_t first, std::uint32_t last, const FrameTraits& traits = {}) {
        for (std::uint32_t seq = first; seq <= last; ++seq) {
            Push(seq, traits);
        }
    }
    // Frames first..last carrying video time stamps firstTs, firstTs + 20, ...
    void PushWithVideoTs(std::uint32_t first, std::uint32_t last, std::uint32_t firstTs) {
        FrameTraits tagged;
        tagged.flags = kFrameFlags | DBF_VIDEO_TS;
        for (std::uint32_t seq = first; seq <= last; ++seq) {
            // With first 1 and firstTs 1020, frame 4 is stamped 1020 + 3 x 20 = 1080.
            tagged.time = firstTs + (seq - first) * 20;
            Push(seq, tagged);
        }
    }
    // The marker has no block, stream type, uid or sequence number; the flag alone makes it one.
    void PushEos() {
        CRefPtr<CDatBuf> marker;
        CDatBuf::Create(marker);
        marker->SetFlags(DBF_EOS);
        EXPECT_EQ(m_node.Process(marker.Get()), 0);
    }

    // One pull 20 ms after the previous one; the result and what reached the decoder (flags 0 when
    // nothing did).
    struct Pulled {
        int result = 0;
        std::uint32_t flags = 0;
        std::uint32_t cursor = 0;
    };
    // The clock moves before the node is asked, so afterMs counts towards any time-out checked in
    // this pull. Comparing the sink's size before and after tells a silent pull from one that sent
    // something; if several outputs came, the last is returned.
    Pulled Pull(std::uint32_t afterMs = 20) {
        m_clock.Advance(afterMs);
        const std::size_t before = m_sink.outputs.size();
        Pulled p;
        p.result = m_node.Process(nullptr);
        if (m_sink.outputs.size() > before) {
            p.flags = m_sink.outputs.back().flags;
            p.cursor = m_sink.outputs.back().cursor;
        }
        return p;
    }
    // Pulls n times; the cursors of the frames played, with -cursor for concealments.
    std::vector<int> PullCursors(int n) {
        // Prefetch, no-data and end-of-stream notices add nothing, so the list can be shorter than
        // n. A test can therefore pull once more than there are frames to take the marker as well.
        std::vector<int> cursors;
        for (int i = 0; i < n; ++i) {
            const Pulled p = Pull();
            if ((p.flags & DBF_TSO) != 0) {
                cursors.push_back(static_cast<int>(p.cursor));
            } else if (p.flags == DBF_LOST) {
                cursors.push_back(-static_cast<int>(p.cursor));
            }
        }
        return cursors;
    }
    // Prefetches frames first..first+20 and plays through last-but-none of them: the cursor ends at
    // first + played.
    void StartPlaying(std::uint32_t first, int played, const FrameTraits& traits = {}) {
        // 21 frames are just the first prefetch target, so the first pull already plays. With
        // played 0 the node is still prefetching with everything stored; with 21 the store is
        // empty and the next missing number is first + 21. The ASSERT leaves this helper alone,
        // not the calling test.
        PushRange(first, first + 20, traits);
        for (int i = 0; i < played; ++i) {
            ASSERT_NE(Pull().flags & DBF_TSO, 0u);
        }
    }
    CJitterEx::State State() { return m_node.GetState(); }
    // Reading clears the statistics, so a test takes one report and checks its fields rather than
    // calling this for each of them.
    JitterReport Report() {
        JitterReport report;
        EXPECT_EQ(m_node.GetReport(report), 0);
        return report;
    }

    ScopedClock m_clock;
    EngineSettings m_settings;
    EngineContext m_context;
    FakeRenderer m_renderer;
    FakeMixer m_mixer;
    RecordingSink m_sink;
    // Declared last and so destroyed first, while the context, renderer, mixer and sink it was
    // given still exist.
    CJitterEx m_node;
};

class JitterNode : public ::testing::Test, public JitterRig {};

// A refused call must leave the earlier limits in force, which is why each row starts again from
// the engine's values.
TEST_F(JitterNode, SetJitterDelayChecksItsLimits) {
    struct Row {
        const char* name;
        int def;
        int min;
        int max;
        int result;
    };
    const Row rows[] = {
        {"engine start values", 600, 600, 1200, 0},    {"minimum below 80", 600, 70, 1200, -1},
        {"default below minimum", 500, 600, 1200, -1}, {"maximum above 2000", 600, 600, 2001, -1},
        {"the widest accepted", 2000, 80, 2000, 0},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(m_node.SetJitterDelay(600, 600, 1200), 0);
        EXPECT_EQ(m_node.SetJitterDelay(row.def, row.min, row.max), row.result) << row.name;
        // Delays are kept in frames of 20 ms: an accepted minimum of 80 gives 4, a refused row
        // stays at 600 / 20 = 30. The target follows the minimum, not the default, as the last row
        // shows with 4 rather than 100.
        const int min = row.result == 0 ? row.min / 20 : 30;
        EXPECT_EQ(State().estimatorMin, min) << row.name;
        EXPECT_EQ(State().targetDelay, min) << row.name;
    }

    // The command carries {minimum, default, maximum}.
    const std::int32_t limits[3] = {800, 900, 1600};
    // The order differs from SetJitterDelay, which takes the default first. 800 and 1600 ms become
    // 40 and 80 frames; had the first two been swapped, the minimum would read 45.
    EXPECT_EQ(m_node.DoCmd(MakeCommand(ENG_EVT_SET_JITTER_DELAY, "JitterEx", limits, sizeof limits).Get()),
              0);
    EXPECT_EQ(State().estimatorMin, 40);
    EXPECT_EQ(State().estimatorMax, 80);
}

// The target of 21 is 7/10 of the 30 frames in 600 ms. Twenty stored frames still wait, and the
// twenty-first lets the next pull play.
TEST_F(JitterNode, PrefetchesTwentyOneFramesThenPlaysWithTheFirstFrameMarked) {
    PushRange(1, 20);
    EXPECT_EQ(State().playState, CJitterEx::kPrefetching);
    const Pulled waiting = Pull();
    EXPECT_EQ(waiting.result, 3);
    EXPECT_EQ(waiting.flags, DBF_PREFETCH);
    EXPECT_EQ(State().prefetchTarget, 21);

    Push(21);
    const Pulled first = Pull();
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.flags, DBF_FIRST | DBF_TSO);
    EXPECT_EQ(first.cursor, 1u);
    const Pulled second = Pull();
    EXPECT_EQ(second.flags, DBF_TSO);
    EXPECT_EQ(second.cursor, 2u);
}

// The wait runs from the first pull that finds too few frames, not from the arrival: 1199 ms later
// the node still waits, 1 ms more and it plays the single frame.
TEST_F(JitterNode, PrefetchGivesUpWaitingAfter1200Ms) {
    Push(5);
    EXPECT_EQ(Pull().flags, DBF_PREFETCH);
    EXPECT_EQ(Pull(1199).flags, DBF_PREFETCH) << "1199 ms after the first check";
    const Pulled p = Pull(1);
    EXPECT_EQ(p.flags, DBF_FIRST | DBF_TSO);
    EXPECT_EQ(p.cursor, 5u);
}

// Frame 22 is missing but 80 ms of sound are still queued, so the node answers 3 and keeps its
// cursor. Frame 22 then comes in time and nothing is concealed.
TEST_F(JitterNode, MissingFrameIsAwaitedWhileTheRendererHoldsMoreThan60Ms) {
    StartPlaying(1, 21);
    Push(23);
    m_renderer.bufferedMs = 80;
    const Pulled wait = Pull();
    EXPECT_EQ(wait.result, 3);
    EXPECT_EQ(wait.flags, 0u) << "the not-needed notice does not reach the decoder";
    Push(22);
    EXPECT_EQ(Pull().cursor, 22u);
    EXPECT_EQ(Pull().cursor, 23u);
    EXPECT_EQ(Report().concealed, 0);
}

// After 61 frames played the cursor is 62. Frame 30 lies behind it and is late; frame 70 is still
// stored, so its second copy is a duplicate. Neither disturbs playing.
TEST_F(JitterNode, ALateFrameAndADuplicateAreCountedAndDropped) {
    StartPlaying(1, 21);
    PushRange(22, 80);
    for (int i = 0; i < 40; ++i) {
        Pull();
    }
    ASSERT_EQ(State().cursor, 62);
    Push(30);
    Push(70);
    JitterReport r = Report();
    EXPECT_EQ(r.lateDrops, 1);
    EXPECT_EQ(r.dropTotal, 2);
    EXPECT_EQ(r.netDrops, 1) << "duplicates are not counted as net drops";
    EXPECT_EQ(State().playState, CJitterEx::kPlaying);
}

// Frame 3000 is 2001 behind the cursor. During prefetch this counts as a new start, whereas a
// playing node drops a frame from behind as late.
TEST_F(JitterNode, AFrameFarBehindRestartsANodeThatIsNotPlaying) {
    StartPlaying(5000, 1);
    m_node.DoCmd(MakeSyncCommand(ENG_EVT_SYNC_RESUME, kUid, 0).Get());  // prefetching, cursor kept
    ASSERT_EQ(State().playState, CJitterEx::kPrefetching);
    ASSERT_EQ(State().cursor, 5001);
    Push(3000);
    EXPECT_EQ(State().lastResetReason, CJitterEx::kResetFarBehind);
    EXPECT_EQ(State().stored, 1) << "the frame starts the new prefetch";
}

TEST_F(JitterNode, SequenceNumbersWrapOnlyForVersion4Frames) {
    for (std::uint32_t seq : {65534u, 65535u, 0u, 1u}) {
        Push(seq);
    }
    // Four frames are short of the target, so this pull starts the wait and the 1200 ms below end
    // it.
    Pull();
    m_clock.Advance(1200);
    // The 16-bit numbers 0 and 1 continue as 65536 and 65537, which keeps the frames in the order
    // they were sent.
    EXPECT_EQ(PullCursors(4), (std::vector<int>{65534, 65535, 65536, 65537}));
    Push(65533);
    EXPECT_EQ(Report().lateDrops, 1) << "a frame from before the wrap is late, not 2^16 ahead";

    m_node.Reset(CJitterEx::kResetConstruct);
    FrameTraits v3;
    v3.type = 3;
    Push(0, v3);
    EXPECT_EQ(State().refusedInputs, 1) << "sequence 0 is refused";
    for (std::uint32_t seq : {65534u, 65535u, 1u}) {
        Push(seq, v3);
    }
    Pull();
    m_clock.Advance(1200);
    EXPECT_EQ(PullCursors(2), (std::vector<int>{1, 65534})) << "no unwrap: 1 plays first, then a jump";
}

// A 32-bit sequence number comes straight from the packet: near the top of the int range the
// cursor, the end-of-stream key and the loss window would step past it.
TEST_F(JitterNode, SequenceNumbersNearTheTopOfTheRangeAreRefused) {
    // The refusals are counted and nothing is stored, so the highest accepted numbers can be tried
    // on the same node.
    PushRange(0x7FFFFFFCu, 0x7FFFFFFFu);
    EXPECT_EQ(State().refusedInputs, 4);
    EXPECT_EQ(State().stored, 0);

    // The highest accepted numbers play out (the marker plays what is stored at once).
    const auto highest = static_cast<std::uint32_t>(CJitterEx::kMaxSeq);
    PushRange(highest - 1, highest);
    PushEos();
    // The third pull takes the marker, which adds no cursor but resets the node.
    EXPECT_EQ(PullCursors(3), (std::vector<int>{CJitterEx::kMaxSeq - 1, CJitterEx::kMaxSeq}));
    EXPECT_EQ(State().lastResetReason, CJitterEx::kResetEndOfStream);
    EXPECT_EQ(State().refusedInputs, 4);

    // End-of-speech packets repeated by a sender add no further markers (each would hold its packet
    // and be keyed 10 above the one before, past the top of the range).
    PushRange(highest - 1, highest);
    for (int i = 0; i < 7000; ++i) {
        PushEos();
    }
    // Two frames and one marker. Keyed 10 apart, 7000 markers would have spread over 70,000
    // numbers.
    EXPECT_EQ(State().stored, 3);
    EXPECT_EQ(PullCursors(3), (std::vector<int>{CJitterEx::kMaxSeq - 1, CJitterEx::kMaxSeq}));
    EXPECT_EQ(State().stored, 0);
    EXPECT_EQ(State().lastResetReason, CJitterEx::kResetEndOfStream);
}

// A frame without a stream type is refused and counted. One that comes while the speaker is off is
// discarded uncounted, so the count stays at 1 after both.
TEST_F(JitterNode, RefusedInput) {
    FrameTraits noCodec;
    noCodec.codecId = 0;
    Push(5, noCodec);
    m_settings.speakerOn = 0;
    Push(6);
    EXPECT_EQ(State().stored, 0);
    EXPECT_EQ(State().refusedInputs, 1) << "the speaker refusal is not a frame fault";
    EXPECT_EQ(Pull().flags, DBF_NODATA);
}

TEST_F(JitterNode, EndOfStream) {
    // Played out, then the marker.
    StartPlaying(1, 0);
    PushEos();
    // The 21 frames and the marker, which takes a place in the store like a frame.
    EXPECT_TRUE(State().stored == 22);
    const std::vector<int> cursors = PullCursors(21);
    EXPECT_EQ(cursors.size(), 21u);
    const Pulled end = Pull();
    EXPECT_EQ(end.result, 0);
    EXPECT_EQ(end.flags, DBF_EOS);
    EXPECT_EQ(State().lastResetReason, CJitterEx::kResetEndOfStream);

    // A marker during prefetch plays what is there at once.
    PushRange(100, 104);
    // Five frames are far below the target; the marker ends the prefetch without the 1200 ms wait,
    // since no more of this speech will come.
    PushEos();
    EXPECT_EQ(State().playState, CJitterEx::kPlaying);
    EXPECT_EQ(PullCursors(6), (std::vector<int>{100, 101, 102, 103, 104}));

    // A marker with nothing stored resets at once.
    const int resets = State().resets;
    // The last reset had the same reason, so the count is what proves that the marker caused
    // another one.
    PushEos();
    EXPECT_EQ(State().resets, resets + 1);
    EXPECT_EQ(State().lastResetReason, CJitterEx::kResetEndOfStream);
}

TEST_F(JitterNode, NothingLeftToPlayResets) {
    StartPlaying(1, 21);
    const Pulled p = Pull();
    EXPECT_EQ(p.result, 3);
    EXPECT_EQ(p.flags, DBF_NODATA);
    EXPECT_EQ(State().lastResetReason, CJitterEx::kResetNothingToPlay);
    EXPECT_EQ(Pull().flags, DBF_NODATA) << "idle";

    // Resets are counted while the next spurt plays; nothing-to-play resets apart from the others.
    PushRange(100, 104);
    // Starts the prefetch wait, which the next pull ends after 1200 ms. The node has to be playing
    // before the report, or the report would be empty.
    Pull();
    ASSERT_NE(Pull(1200).flags & DBF_TSO, 0u);
    JitterReport r = Report();
    EXPECT_EQ(r.abnormalResets, 1);
    EXPECT_EQ(r.nothingToPlayResets, 1);
    EXPECT_EQ(r.abnormalLessNothingToPlay, 0);
    // The node is playing here, so this reset counts. It also ends playing, which is why the next
    // one does not.
    m_node.Reset(CJitterEx::kResetLate);
    m_node.Reset(CJitterEx::kResetSpeakerOff);  // not playing: not counted
    PushRange(200, 203);
    Pull();
    ASSERT_NE(Pull(1200).flags & DBF_TSO, 0u);
    r = Report();
    EXPECT_EQ(r.abnormalResets, 1);
    EXPECT_EQ(r.nothingToPlayResets, 0);
    EXPECT_EQ(r.lossScore10, 1);
    EXPECT_EQ(r.arrivals, 4)
        << "the 4 frames dropped by the reset arrived before the last report: no negative count";
}

// Frames of two talkers must not be mixed: the 16 frames of uid 7 still stored are discarded, and
// the frame of uid 8 is the first of a new prefetch.
TEST_F(JitterNode, ANewTalkerOnTheStreamResets) {
    StartPlaying(1, 5);
    FrameTraits other;
    other.uid = 8;
    Push(400, other);
    EXPECT_EQ(State().lastResetReason, CJitterEx::kResetNewUid);
    EXPECT_EQ(State().streamUid, 8u);
    EXPECT_EQ(State().playState, CJitterEx::kPrefetching);
    EXPECT_EQ(State().stored, 1);
}

// Switching on changes nothing; switching off discards the stream. Both commands are still passed
// on to the next node.
TEST_F(JitterNode, SpeakerSwitchedOffResets) {
    StartPlaying(1, 5);
    EXPECT_EQ(m_node.DoCmd(MakeCommand(ENG_EVT_ENABLE_SPEAKER, "JitterEx", std::uint8_t{1}).Get()), 0);
    EXPECT_EQ(State().playState, CJitterEx::kPlaying);
    EXPECT_EQ(m_node.DoCmd(MakeCommand(ENG_EVT_ENABLE_SPEAKER, "JitterEx", std::uint8_t{0}).Get()), 0);
    EXPECT_EQ(State().lastResetReason, CJitterEx::kResetSpeakerOff);
    EXPECT_EQ(State().prefetchTarget, 30) << "the next prefetch is the minimum delay";
    EXPECT_EQ(m_sink.commands, (std::vector<std::int32_t>{ENG_EVT_ENABLE_SPEAKER, ENG_EVT_ENABLE_SPEAKER}));
}

TEST_F(JitterNode, CodecWithFortyMsFramesRescalesTheDelays) {
    PushRange(1, 5);
    Pull();
    ASSERT_EQ(State().prefetchTarget, 21);
    FrameTraits aac;
    aac.codecId = kCodecIdAacPlus;
    aac.sampleRate = 48000;
    Push(6, aac);
    const CJitterEx::State s = State();
    EXPECT_EQ(s.frameMs, 40);
    EXPECT_EQ(s.concealLimit, 25);
    EXPECT_EQ(s.prefetchTarget, 7) << "21 x 20 / 40 = 10, then x 7 / 10";
    EXPECT_EQ(s.targetDelay, 10);
    // The minimum of 600 ms is now 600 / 40 = 15 frames.
    EXPECT_EQ(s.estimatorMin, 15);

    // A single frame of the other codec is enough to switch back. The concealment limit is not one
    // fixed time: 25 x 40 is 1000 ms, 60 x 20 is 1200 ms.
    Push(7);
    EXPECT_EQ(State().frameMs, 20);
    EXPECT_EQ(State().concealLimit, 60);
}

TEST_F(JitterNode, TrimsOnInputWhenTwoSecondsAreStored) {
    StartPlaying(1, 21);
    PushRange(22, 120);
    // 99 frames are 1980 ms, just below the limit; frame 121 makes it 2000 ms. The trim drops 22
    // to 100, which is 79 frames, and keeps 101 to 121. These count as trim drops, not as jumped
    // frames.
    EXPECT_EQ(State().stored, 99);
    Push(121);
    EXPECT_EQ(State().stored, 21) << "trimmed to the target delay (the prefetch of 21)";
    EXPECT_EQ(State().cursor, 101);
    const JitterReport r = Report();
    EXPECT_EQ(r.trimDrops, 79);
    EXPECT_EQ(r.jumpedFrames, 0);

    // Behind a stored end-of-stream marker nothing is trimmed, yet a sender that keeps sending
    // frames below the marker cannot make the store grow without bound.
    Push(1000000);
    PushEos();
    // The 21 frames kept, frame 1000000 and the marker.
    ASSERT_EQ(State().stored, 23);
    PushRange(122, 122 + CJitterEx::kMaxStored + 100);
    EXPECT_EQ(State().stored, CJitterEx::kMaxStored);
    // kMaxStored + 101 frames are pushed into kMaxStored - 23 free places, so 101 + 23 = 124 are
    // refused.
    EXPECT_EQ(State().refusedInputs, 124);
    EXPECT_EQ(Pull().cursor, 101u);
}

// The excess is worked off by one frame at a time, at cursors divisible by 25, rather than in one
// audible jump. The level counts stored frames plus the renderer's 400 ms, which are 20 frames.
TEST_F(JitterNode, OverflowTrimDropsOneFrameAtEveryTwentyFifthCursor) {
    FrameTraits wide;
    wide.sampleRate = 48000;
    PushRange(11, 80, wide);
    m_renderer.bufferedMs = 400;  // level 70 + 20 = 3 x the default delay of 30
    const std::vector<int> cursors = PullCursors(40);
    ASSERT_EQ(cursors.size(), 40u);
    EXPECT_EQ(cursors[13], 24);
    EXPECT_EQ(cursors[14], 26) << "frame 25 was dropped";
    // From 26 at index 14 the cursor would reach 50 at index 38; that frame is dropped too, so 51
    // plays.
    EXPECT_EQ(cursors[38], 51) << "and 50: the level is still above the limit (36)";
    EXPECT_EQ(Report().dropTotal, 2);
}

// Unlike the gradual trim above, the whole excess goes in one pull: 11 to 41 are dropped, which is
// 31 frames, 42 plays and 17 stay.
TEST_F(JitterNode, OverflowTrimKeepsOnlyTheLimitOfFortyMsFrames) {
    FrameTraits aac;
    aac.codecId = kCodecIdAacPlus;
    aac.sampleRate = 48000;
    PushRange(11, 59, aac);  // 49 frames (under 2 s); default delay 15, so 3e = 45
    const Pulled p = Pull();
    EXPECT_EQ(p.cursor, 42u) << "18 frames kept (6/5 of 15)";
    EXPECT_EQ(State().stored, 17);
    EXPECT_EQ(Report().dropTotal, 31);
}

TEST_F(JitterNode, ReportFillsTheEngineRecordAndClearsTheStatistics) {
    StartPlaying(1, 21);
    Push(23, FrameTraits{4102, 16000, kUid, 4, kFrameFlags | DBF_RESEND});
    Push(23);  // duplicate
    PushRange(25, 30);
    PullCursors(9);  // 22 concealed, 23, 24 concealed, 25..30
    Push(2);         // late
    m_renderer.bufferedMs = 100;

    JitterReport r = Report();
    EXPECT_EQ(r.concealed, 2);
    EXPECT_EQ(r.lateDrops, 1);
    EXPECT_EQ(r.dropTotal, 2);
    EXPECT_EQ(r.netDrops, 1);
    // 21 frames, then 23 and 25 to 30. The duplicate and the late frame are not arrivals.
    EXPECT_EQ(r.arrivals, 28);
    EXPECT_EQ(r.resentArrivals, 1);
    EXPECT_EQ(r.resentPlayed, 1);
    EXPECT_EQ(r.concealBurstHist[0], 2);
    // The 28 arrivals and the 2 concealed frames.
    EXPECT_EQ(r.framesTotal, 30);
    EXPECT_FLOAT_EQ(r.lossRatio, 2.0f / 30.0f);
    EXPECT_EQ(r.bufferedMs, 100);
    EXPECT_EQ(r.codecId, 4102);
    // 28 arrivals have 27 gaps between them: 26 of 0 ms, and the one before frame 23, during which
    // 21 pulls of 20 ms passed.
    EXPECT_EQ(r.arrivalHist[0], 26);
    EXPECT_EQ(r.arrivalHist[2], 1) << "frame 23 came 420 ms after frame 21";

    JitterStat stat{};
    ASSERT_EQ(FillJitterStat(stat, 2, r), 0);
    // Read as plain words so that the position of each value is checked, not just its content. The
    // loss ratio is compared by its bits because the record holds it as a float.
    const auto* words = reinterpret_cast<const std::int32_t*>(&stat);
    std::int32_t lossBits = 0;
    std::memcpy(&lossBits, &r.lossRatio, 4);
    struct Word {
        const char* name;
        int index;
        std::int32_t value;
    };
    // For slot 2 a single value sits 2 words into its group, the burst bins start 20 words in and
    // the arrival bins 40.
    const Word expected[] = {
        {"codec id", 14 + 2, 4102}, {"loss ratio bits", 22 + 2, lossBits}, {"buffered", 30 + 2, 100},
        {"arrivals", 38 + 2, 28},   {"frames total", 46 + 2, 30},          {"concealed", 54 + 2, 2},
        {"burst sum", 62 + 2, 2},   {"burst bin 1", 70 + 20, 2},           {"drop total", 246 + 2, 2},
        {"late drops", 342 + 2, 1}, {"arrival bin 0", 350 + 40, 26},       {"arrival bin 2", 350 + 42, 1},
        {"net drops", 542 + 2, 1},  {"resent arrivals", 550 + 2, 1},       {"resent played", 558 + 2, 1},
    };
    int nonZero = 0;
    for (int i = 0; i < JitterStat::kWords; ++i) {
        nonZero += words[i] != 0 ? 1 : 0;
    }
    for (const Word& w : expected) {
        EXPECT_EQ(words[w.index], w.value) << w.name;
    }
    // All expected values are non-zero, so an equal count means that no other word of the record
    // was touched.
    EXPECT_EQ(nonZero, static_cast<int>(std::size(expected))) << "nothing else is written";
    EXPECT_EQ(FillJitterStat(stat, 4, r), -1);

    const JitterReport cleared = Report();
    EXPECT_EQ(cleared.arrivals, 0);
    EXPECT_EQ(cleared.codecId, 4102);
}

// A prefetching node answers successfully but with an empty report, even the codec id. A node
// without a renderer fails instead.
TEST_F(JitterNode, ReportOfANodeThatIsNotPlayingIsEmpty) {
    PushRange(1, 5);
    const JitterReport r = Report();
    EXPECT_EQ(r.arrivals, 0);
    EXPECT_EQ(r.codecId, 0);

    CJitterEx bare;
    JitterReport none;
    EXPECT_EQ(bare.GetReport(none), -1) << "no renderer";
    EXPECT_EQ(bare.Process(nullptr), -1);
    EXPECT_EQ(bare.SetRenderer(nullptr), -1);
}

// Enough frames are stored to play, yet a mixer that needs nothing ends the pull before the
// prefetch is even checked.
TEST_F(JitterNode, PullAsksTheMixerFirst) {
    StartPlaying(1, 0);
    m_mixer.needsData = false;
    const Pulled p = Pull();
    EXPECT_EQ(p.result, 3);
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(State().playState, CJitterEx::kPrefetching);
}

// An unknown id addressed to this node is an error and goes no further; the same id addressed to
// another node is passed on. The sink therefore sees two commands, not three.
TEST_F(JitterNode, CommandsStopAtUnknownIdsAndPassOtherwise) {
    EXPECT_EQ(m_node.DoCmd(MakeCommand(ENG_EVT_SET_VOLUME, "JitterEx", 5).Get()), -1);
    EXPECT_EQ(m_node.DoCmd(MakeCommand(ENG_EVT_SET_VOLUME, "AudRndIOS", 5).Get()), 0);
    EXPECT_EQ(m_node.DoCmd(MakeCommand(ENG_EVT_JB_DUMP, "JitterEx", std::uint8_t{1}).Get()), 0);
    EXPECT_EQ(m_sink.commands, (std::vector<std::int32_t>{ENG_EVT_SET_VOLUME, ENG_EVT_JB_DUMP}));
    CRefPtr<CDatBuf> notRecord;
    CDatBuf::Create(notRecord);
    EXPECT_EQ(m_node.DoCmd(notRecord.Get()), -1);

    StartPlaying(1, 21);
    Push(23);
    // Conceals 22 and plays 23, so that there is a concealment for the command to clear.
    PullCursors(2);
    EXPECT_EQ(m_node.DoCmd(MakeCommand(ENG_EVT_RESET_JITTER_STAT, "JitterEx", std::uint8_t{0}).Get()), 0);
    EXPECT_EQ(Report().concealed, 0);
}

TEST_F(JitterNode, VideoSynchronisation) {
    EXPECT_EQ(m_node.DoCmd(MakeSyncCommand(ENG_EVT_SYNC_TYPE, 0, 1).Get()), 0);
    EXPECT_EQ(m_node.DoCmd(MakeSyncCommand(ENG_EVT_SYNC_VIDEO_AUDIO, kUid, 5000).Get()), 0);
    // 30 frames are more than the prefetch needs, so what holds them back below is the picture and
    // not the level.
    PushWithVideoTs(1, 30, 5000);
    EXPECT_EQ(m_node.GetVideoTs(), 5000u);
    EXPECT_EQ(Pull().flags, DBF_PREFETCH) << "held for the picture";
    m_clock.Advance(1500);
    EXPECT_EQ(Pull().flags, DBF_PREFETCH) << "no time-out while held";

    m_node.DoCmd(MakeSyncCommand(ENG_EVT_SYNC_PLAY, kUid, 5000).Get());
    EXPECT_EQ(Pull().cursor, 1u);

    m_node.DoCmd(MakeSyncCommand(ENG_EVT_SYNC_CLEAR, kUid, 0, 100).Get());
    EXPECT_EQ(m_renderer.clears, 1);
    // Frames 2 to 6 are gone, and the renderer's queued sound was cleared along with them.
    EXPECT_EQ(Pull().cursor, 7u) << "100 ms (5 frames) dropped";

    m_node.DoCmd(MakeSyncCommand(ENG_EVT_SYNC_CLEAR, 99, 0, 100).Get());
    EXPECT_EQ(m_renderer.clears, 1) << "another uid's record changes nothing here";

    m_node.DoCmd(MakeSyncCommand(ENG_EVT_SYNC_RESUME, kUid, 0).Get());
    EXPECT_EQ(State().playState, CJitterEx::kPrefetching);

    // The picture 3 s behind the audio: the audio waits.
    m_node.DoCmd(MakeSyncCommand(ENG_EVT_SYNC_PLAY, kUid, 0).Get());
    EXPECT_EQ(Pull().cursor, 8u);
    // The next frame, 9, is stamped 5000 + 8 x 20 = 5160, over 3 s ahead of the picture's 2000, so
    // the node returns to prefetching.
    m_node.DoCmd(MakeSyncCommand(ENG_EVT_SYNC_VIDEO_AUDIO, kUid, 2000).Get());
    EXPECT_EQ(State().playState, CJitterEx::kPrefetching);

    // The speaker off does not reset a stream held for the picture.
    m_node.DoCmd(MakeCommand(ENG_EVT_ENABLE_SPEAKER, "JitterEx", std::uint8_t{0}).Get());
    // Frames 9 to 30 are all still there, whereas without the hold the same command empties the
    // store.
    EXPECT_EQ(State().stored, 22);

    m_node.DoCmd(MakeSyncCommand(ENG_EVT_SYNC_END, kUid, 0).Get());
    EXPECT_EQ(State().lastResetReason, CJitterEx::kResetSyncEnd);
    EXPECT_EQ(State().stored, 0);
}

TEST_F(JitterNode, SyncDropsAudioBeforeThePictureWhileTheSpeakerIsOff) {
    EXPECT_EQ(m_node.DoCmd(MakeSyncCommand(ENG_EVT_SYNC_TYPE, 0, 1).Get()), 0);
    EXPECT_EQ(m_node.DoCmd(MakeSyncCommand(ENG_EVT_SYNC_VIDEO_AUDIO, kUid, 1).Get()), 0);
    PushWithVideoTs(1, 10, 1020);
    // Switched off after the frames are in, since a frame pushed with the speaker off would not be
    // stored at all.
    m_settings.speakerOn = 0;
    m_node.DoCmd(MakeSyncCommand(ENG_EVT_SYNC_VIDEO_AUDIO, kUid, 1100).Get());
    // The frame stamped 1100, equal to the picture's time, stays, and so do the five up to 1200.
    EXPECT_EQ(State().stored, 6) << "frames stamped 1020 to 1080 dropped";
}

}  // namespace
