/*
 * Checks the frame store CJBBuffer and the delay estimator JBEstimate. The store tests build
 * frames with StoredFrame, insert them under sequence numbers, then read back counts, keys and
 * return codes. The estimator tests share a fixture whose clock is set by hand, so ages and time
 * windows do not depend on real time. Both classes keep state between calls, such as the numbers
 * already seen or whether a burst is on, so the order of calls inside a test matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/CJBBuffer.h"
#include "framework/JBEstimate.h"
#include "recvtest/RecvFakes.h"

namespace {

using recv_test::ScopedClock;

// A rate of 0 or less leaves the frame without a stream type. Otherwise the type says 20 ms per
// frame, on which the millisecond figures below rest: 120 frames are 2400 ms.
CRefPtr<CDatBuf> StoredFrame(std::uint32_t flags = DBF_TSO, std::int32_t sampleRate = 16000,
                             std::uint32_t time = 0) {
    CRefPtr<CDatBuf> buffer;
    CDatBuf::Create(buffer);
    buffer->SetFlags(flags);
    buffer->SetTime(time);
    if (sampleRate > 0) {
        CRefPtr<CParStrmType> type;
        CParStrmType::MakeAudioType(type, 4102, sampleRate, 1, 16, kFrameDuration20Ms, 18000);
        buffer->SetStrmType(type.Get());
    }
    return buffer;
}

// Fill(store, 40, 3) stores 40, 41 and 42. A failed ASSERT leaves only this helper and the calling
// test runs on, so one bad insert can cause several later failures.
void Fill(CJBBuffer& store, int first, int count, std::int32_t sampleRate = 16000) {
    for (int seq = first; seq < first + count; ++seq) {
        ASSERT_EQ(store.Insert(StoredFrame(DBF_TSO, sampleRate).Get(), seq), 0);
    }
}

TEST(JitterStore, InsertKeepsOrderAndRefusesWhatItHasSeen) {
    CJBBuffer store;
    EXPECT_EQ(store.Insert(StoredFrame().Get(), 5), 0);
    EXPECT_EQ(store.Insert(StoredFrame().Get(), 7), 0);
    EXPECT_EQ(store.Insert(StoredFrame().Get(), 6), 0);
    EXPECT_EQ(store.Count(), 3);
    EXPECT_EQ(store.FirstKey(), 5);
    EXPECT_EQ(store.Insert(StoredFrame().Get(), 6), -1);
    EXPECT_EQ(store.DuplicateCount(), 1);
    // The null frame is refused but not counted as a duplicate: the count reaches 2 only with the
    // repeat of 5 below.
    EXPECT_EQ(store.Insert(nullptr, 8), -1);

    // A frame played (taken out) and sent again is still a duplicate.
    CRefPtr<CDatBuf> out;
    ASSERT_EQ(store.Get(5, out), 0);
    EXPECT_EQ(store.Insert(StoredFrame().Get(), 5), -1);
    EXPECT_EQ(store.DuplicateCount(), 2);
    EXPECT_EQ(store.HighestSeq(), 7);
}

TEST(JitterStore, SeenSetForgetsItsLowestBeyondOneThousand) {
    CJBBuffer store;
    // The thousandth insert pushes seq 1 out of the seen set. Both 1 and 2 are then taken out of
    // the store, because a number still stored is refused whatever the seen set holds.
    Fill(store, 1, 1000);
    CRefPtr<CDatBuf> out;
    ASSERT_EQ(store.Get(1, out), 0);
    out.Reset();
    ASSERT_EQ(store.Get(2, out), 0);
    EXPECT_EQ(store.Insert(StoredFrame().Get(), 1), 0) << "seq 1 left the seen set when it reached 1000";
    EXPECT_EQ(store.Insert(StoredFrame().Get(), 2), -1) << "seq 2 is still remembered";
}

TEST(JitterStore, AFrameStillStoredButNoLongerSeenIsRefusedAndItsSlotServesTheNextFrame) {
    CJBBuffer store;
    Fill(store, 1, 1000);
    CRefPtr<CDatBuf> out;
    // Taking 500 out leaves 999 frames, with 1 still among them. The refusal of 1 therefore comes
    // from the stored key, and the unchanged count and the accepted 1001 show that the refused try
    // used up no room.
    ASSERT_EQ(store.Get(500, out), 0);
    out.Reset();
    // Held by name to the end of the test, so no other frame can reuse its address and the pointer
    // comparison below means something.
    const CRefPtr<CDatBuf> again = StoredFrame();
    EXPECT_EQ(store.Insert(again.Get(), 1), -1) << "seq 1 left the seen set but is still stored";
    EXPECT_EQ(store.Count(), 999);
    EXPECT_EQ(store.Insert(StoredFrame().Get(), 1001), 0);
    ASSERT_EQ(store.Get(1001, out), 0);
    EXPECT_EQ(out->GetFlags(), DBF_TSO);
    out.Reset();
    ASSERT_EQ(store.Get(1, out), 0);
    EXPECT_NE(out.Get(), again.Get()) << "the refused frame was not stored";
}

TEST(JitterStore, EndOfStreamMarkerGoesTenAfterTheLastFrameAndTakingItEmptiesTheStore) {
    CJBBuffer store;
    Fill(store, 40, 3);
    // The 0 passed here does not become the key: the highest number is 42, so the marker lands at
    // 42 + 10 = 52. Count includes it, CountData does not.
    ASSERT_EQ(store.Insert(StoredFrame(DBF_EOS, 0).Get(), 0), 0);
    EXPECT_TRUE(store.Contains(52));
    EXPECT_TRUE(store.HasEos());
    EXPECT_EQ(store.Count(), 4);
    EXPECT_EQ(store.CountData(), 3);
    std::uint32_t flags = 0;
    EXPECT_EQ(store.FindFrom(43, &flags), 52);
    EXPECT_EQ(flags, DBF_EOS);

    CRefPtr<CDatBuf> marker;
    ASSERT_EQ(store.Get(52, marker), 0);
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.HighestSeq(), 0);
    EXPECT_EQ(store.Insert(StoredFrame().Get(), 40), 0) << "the seen set went with the store";
}

TEST(JitterStore, FindFromFallsBackToTheLowestKey) {
    CJBBuffer store;
    EXPECT_EQ(store.FindFrom(1, nullptr), -1);
    ASSERT_EQ(store.Insert(StoredFrame().Get(), 3), 0);
    ASSERT_EQ(store.Insert(StoredFrame().Get(), 5), 0);
    // The search returns the first key at or above its start, so 4 and 5 both give 5. Nothing lies
    // at or above 8, so it wraps to 3.
    EXPECT_EQ(store.FindFrom(4, nullptr), 5);
    EXPECT_EQ(store.FindFrom(5, nullptr), 5);
    EXPECT_EQ(store.FindFrom(8, nullptr), 3);
}

TEST(JitterStore, TrimsAndDrops) {
    struct Row {
        const char* name;
        int stored;
        std::int32_t sampleRate;
        int firstSeq;
        int (*op)(CJBBuffer&);
        int result;
        int firstLeft;  // -1: store empty
        int countLeft;
    };
    // Rows sit on both sides of the limits. 100 frames are exactly 2000 ms, enough for a trim,
    // while 90 frames are 1800 ms and stay. DropFront depends on the rate class: at 16000 Hz it
    // takes one frame if the lowest number divides by 25, and at 48000 Hz it cuts 20 frames to 10,
    // leaving 61 lowest.
    const Row rows[] = {
        {"trim 120 frames to 30 keeps the 30 highest", 120, 16000, 1,
         [](CJBBuffer& s) { return s.TrimToCount(30); }, 90, 91, 30},
        {"trim below 2000 ms does nothing", 90, 16000, 1, [](CJBBuffer& s) { return s.TrimToCount(30); }, -1,
         1, 90},
        {"trim removes at least one", 100, 48000, 1, [](CJBBuffer& s) { return s.TrimToCount(200); }, 1, 2,
         99},
        {"low-rate drop-front removes a lowest seq that is a multiple of 25", 20, 16000, 50,
         [](CJBBuffer& s) { return s.DropFront(10); }, 1, 51, 19},
        {"low-rate drop-front leaves any other lowest seq", 20, 16000, 51,
         [](CJBBuffer& s) { return s.DropFront(10); }, -1, 51, 20},
        {"high-rate drop-front keeps n", 20, 48000, 51, [](CJBBuffer& s) { return s.DropFront(10); }, 10, 61,
         10},
        {"drop 100 ms takes five 20-ms frames", 20, 48000, 1, [](CJBBuffer& s) { return s.DropMs(100); }, 5,
         6, 15},
        {"drop more than is stored empties", 3, 48000, 1, [](CJBBuffer& s) { return s.DropMs(1000); }, 3, -1,
         0},
        {"drop 0 ms is refused", 3, 48000, 1, [](CJBBuffer& s) { return s.DropMs(0); }, -1, 1, 3},
        {"drop from an empty store", 0, 48000, 1, [](CJBBuffer& s) { return s.DropMs(40); }, 0, -1, 0},
    };
    for (const Row& row : rows) {
        CJBBuffer store;
        Fill(store, row.firstSeq, row.stored, row.sampleRate);
        EXPECT_EQ(row.op(store), row.result) << row.name;
        EXPECT_EQ(store.FirstKey(), row.firstLeft) << row.name;
        EXPECT_EQ(store.Count(), row.countLeft) << row.name;
    }
}

TEST(JitterStore, TrimsRefuseWhileAnEndOfStreamMarkerIsStored) {
    CJBBuffer store;
    // Without a marker both calls would remove frames, as 2400 ms is over the trim limit and
    // high-rate DropFront keeps 10. The refusals are thus due to the marker alone.
    Fill(store, 1, 120, 48000);
    ASSERT_EQ(store.Insert(StoredFrame(DBF_EOS, 0).Get(), 0), 0);
    EXPECT_EQ(store.TrimToCount(30), -1);
    EXPECT_EQ(store.DropFront(10), -1);
    EXPECT_EQ(store.Count(), 121);
}

// The data count and the marker test are kept as the store changes, not counted on demand: a marker
// that leaves with the front (a sync clear dropping every entry) or with a clear must not be
// counted afterwards, or the trims would stay refused and the data count stay short.
TEST(JitterStore, AMarkerDroppedWithTheFrontOrClearedIsNoLongerCounted) {
    CJBBuffer store;
    Fill(store, 1, 3, 48000);
    ASSERT_EQ(store.Insert(StoredFrame(DBF_EOS, 0).Get(), 0), 0);
    EXPECT_EQ(store.DropMs(60), 3);
    EXPECT_TRUE(store.HasEos());
    EXPECT_EQ(store.CountData(), 0);
    // The marker was stored at 3 + 10 = 13 and is the only entry left, so dropping one 20 ms step
    // takes the marker itself.
    EXPECT_EQ(store.DropMs(20), 1);
    EXPECT_FALSE(store.HasEos());
    Fill(store, 20, 120, 48000);
    EXPECT_EQ(store.CountData(), 120);
    EXPECT_EQ(store.TrimToCount(30), 90);

    ASSERT_EQ(store.Insert(StoredFrame(DBF_EOS, 0).Get(), 0), 0);
    EXPECT_EQ(store.Clear(), 31);
    EXPECT_FALSE(store.HasEos());
    Fill(store, 200, 2, 48000);
    EXPECT_EQ(store.CountData(), 2);
}

TEST(JitterStore, RateClassComesFromTheFirstFrameAfterAClear) {
    struct Row {
        const char* name;
        std::int32_t sampleRate;  // 0: no stream type
        int rateClass;
    };
    const Row rows[] = {
        {"16000 Hz is low-rate", 16000, CJBBuffer::kRateLow},
        {"23999 Hz is low-rate", 23999, CJBBuffer::kRateLow},
        {"24000 Hz is high-rate", 24000, CJBBuffer::kRateHigh},
        {"a frame without stream type counts as low-rate", 0, CJBBuffer::kRateLow},
    };
    for (const Row& row : rows) {
        CJBBuffer store;
        // This marker has a high rate, which must be ignored. In the 16000 and 24000 rows the
        // second data frame is of the other class, so only the first data frame can give the
        // expected result.
        ASSERT_EQ(store.Insert(StoredFrame(DBF_EOS, 48000).Get(), 0), 0);
        EXPECT_EQ(store.GetRateClass(), CJBBuffer::kRateUnset) << row.name << ": markers do not set it";
        ASSERT_EQ(store.Insert(StoredFrame(DBF_TSO, row.sampleRate).Get(), 30), 0);
        ASSERT_EQ(store.Insert(StoredFrame(DBF_TSO, row.sampleRate == 16000 ? 48000 : 16000).Get(), 31), 0);
        EXPECT_EQ(store.GetRateClass(), row.rateClass) << row.name;
        store.Clear();
        EXPECT_EQ(store.GetRateClass(), CJBBuffer::kRateUnset) << row.name;
    }
}

TEST(JitterStore, VideoTimeStamps) {
    CJBBuffer store;
    ASSERT_EQ(store.Insert(StoredFrame(DBF_TSO, 48000, 11).Get(), 1), 0);
    ASSERT_EQ(store.Insert(StoredFrame(DBF_TSO | DBF_VIDEO_TS, 48000, 5000).Get(), 2), 0);
    ASSERT_EQ(store.Insert(StoredFrame(DBF_TSO | DBF_VIDEO_TS, 48000, 5020).Get(), 3), 0);
    ASSERT_EQ(store.Insert(StoredFrame(DBF_TSO | DBF_VIDEO_TS, 48000, 5040).Get(), 4), 0);
    // The value is the stamp of the lowest stored frame that carries one, 5000 from frame 2, not
    // the newest. Frame 1 has time 11 but lacks the flag.
    EXPECT_EQ(store.LastVideoTs(), 5000u);

    EXPECT_EQ(store.DropBeforeVideoTs(5040), 0) << "the lowest frame carries no video time stamp";
    CRefPtr<CDatBuf> out;
    ASSERT_EQ(store.Get(1, out), 0);
    EXPECT_EQ(store.DropBeforeVideoTs(5040), 2);
    EXPECT_EQ(store.FirstKey(), 4);
    EXPECT_EQ(store.LastVideoTs(), 5040u);

    ASSERT_EQ(store.DropMs(20), 1);
    EXPECT_EQ(store.LastVideoTs(), 5040u) << "remembered once nothing is stored";
    store.Clear();
    EXPECT_EQ(store.LastVideoTs(), 0u);
}

TEST(JitterStore, SetUidForgetsTheSeenSetOnlyForAnotherUid) {
    CJBBuffer store;
    store.SetUid(7);
    Fill(store, 1, 2);
    store.Clear();
    Fill(store, 1, 1);
    store.SetUid(7);
    EXPECT_EQ(store.Insert(StoredFrame().Get(), 1), -1);
    store.SetUid(8);
    CRefPtr<CDatBuf> out;
    // Frame 1 survives the change of uid and has to be taken out first, since a stored number is
    // refused even when the seen set has forgotten it.
    ASSERT_EQ(store.Get(1, out), 0);
    EXPECT_EQ(store.Insert(StoredFrame().Get(), 1), 0);
}

class JitterEstimate : public ::testing::Test {
protected:
    JitterEstimate() { m_estimate.SetClock(m_clock.Source()); }

    // count events of kind spread evenly over the span before now (the newest at now).
    void Events(int kind, int count, std::uint32_t spanMs) {
        const std::uint32_t now = m_clock.Now();
        // Goes from oldest to newest, so one call adds its events in time order. Five events over
        // 100 ms land 80, 60, 40, 20 and 0 ms before now, and a span of 0 puts them all at now.
        // The 64-bit product cannot overflow.
        for (int i = count - 1; i >= 0; --i) {
            m_clock.Set(now - static_cast<std::uint32_t>(static_cast<std::uint64_t>(spanMs) * i / count));
            m_estimate.AddEvent(kind);
        }
        m_clock.Set(now);
    }

    ScopedClock m_clock;
    JBEstimate m_estimate;
};

TEST_F(JitterEstimate, EstimateIsThePlayArrivalDifferenceHeldBetweenItsLimits) {
    EXPECT_EQ(m_estimate.Estimate(), 20) << "the default while no arrival is recorded";
    m_estimate.SetParams(30, 30, 60, 20);
    struct Row {
        const char* name;
        int plays;
        int arrivals;
        int expected;
    };
    // The sign of the difference is dropped: 10 plays against 100 arrivals give 90, held to 60. A
    // difference of 10 is raised to 30 * 7 / 10 = 21. The 2900 ms span keeps the events inside the
    // 3 s window.
    const Row rows[] = {
        {"difference 10 is raised to 7/10 of the minimum", 150, 140, 21},
        {"difference 40 stands", 150, 110, 40},
        {"difference 90 is lowered to the maximum", 10, 100, 60},
    };
    for (const Row& row : rows) {
        m_estimate.ClearEvents();
        Events(JBEstimate::kEventPlay, row.plays, 2900);
        Events(JBEstimate::kEventArrival, row.arrivals, 2900);
        EXPECT_EQ(m_estimate.Estimate(), row.expected) << row.name;
    }
    // Events older than 3 s do not count.
    m_clock.Advance(3001);
    EXPECT_EQ(m_estimate.Estimate(), 21);
}

TEST_F(JitterEstimate, EventsAgeOutAfterFifteenSeconds) {
    Events(JBEstimate::kEventArrival, 5, 100);
    Events(JBEstimate::kEventPlay, 5, 100);
    m_clock.Advance(15000);
    // kEventNone adds no arrival and no play, but the call still drops old events. The five are
    // now 15080 to 15000 ms old, so just the last one is kept.
    m_estimate.AddEvent(JBEstimate::kEventNone);
    EXPECT_EQ(m_estimate.ArrivalEvents(), 1u) << "only the newest is younger than 15001 ms";
    m_clock.Advance(1);
    m_estimate.AddEvent(JBEstimate::kEventNone);
    EXPECT_EQ(m_estimate.ArrivalEvents(), 0u);
    EXPECT_EQ(m_estimate.PlayEvents(), 0u);
}

TEST_F(JitterEstimate, PrefetchFollowsTheNewestDelaySample) {
    m_estimate.SetParams(30, 30, 60, 20);
    // Samples are in milliseconds, the prefetch in 20 ms frames: 420 gives 21 and 1000 gives 50.
    // The last sample, 5000, would be 250 frames and is held to the maximum of 60.
    m_estimate.AddDelaySample(600, true);
    EXPECT_EQ(m_estimate.CalcPrefetch(), 21) << "600 ms restart records 420 ms";
    m_estimate.AddDelaySample(1000, false);
    EXPECT_EQ(m_estimate.CalcPrefetch(), 50) << "a second sample at the same ms is the newer one";
    m_clock.Advance(1);
    m_estimate.AddDelaySample(0, false);
    EXPECT_EQ(m_estimate.CalcPrefetch(), 30) << "0 means the minimum";
    m_estimate.AddDelaySample(5000, false);
    EXPECT_EQ(m_estimate.CalcPrefetch(), 60);
}

TEST_F(JitterEstimate, FrameDurationChangeConvertsTheLimits) {
    m_estimate.SetParams(30, 30, 60, 20);
    // The limits are frame counts, so keeping their length in time halves them: 30 * 20 / 40 = 15.
    // Setting 40 again must not convert them a second time.
    m_estimate.SetFrameMs(40);
    EXPECT_EQ(m_estimate.MinDelay(), 15);
    EXPECT_EQ(m_estimate.DefaultDelay(), 15);
    EXPECT_EQ(m_estimate.MaxDelay(), 30);
    m_estimate.SetFrameMs(40);
    EXPECT_EQ(m_estimate.MinDelay(), 15);
}

TEST_F(JitterEstimate, BurstNeedsFifteenSecondsOfEvenPlayAndHasHysteresis) {
    m_estimate.SetParams(30, 30, 60, 20);
    // Steady play-out: one arrival and one play every 20 ms for 14.9 s. Estimate = 21.
    Events(JBEstimate::kEventArrival, 745, 14900);
    Events(JBEstimate::kEventPlay, 699, 14900);
    EXPECT_FALSE(m_estimate.IsBurst(60)) << "699 plays are fewer than 700";
    m_estimate.ClearEvents();
    Events(JBEstimate::kEventArrival, 745, 14900);
    Events(JBEstimate::kEventPlay, 745, 14900);
    // IsBurst remembers its state, so these calls must keep their order. With an estimate of 21 it
    // turns on above 42 and then stays on above 21 * 6 / 5, about 25. The last 26 fails because
    // the higher limit applies again.
    EXPECT_FALSE(m_estimate.IsBurst(42)) << "not above twice the estimate";
    EXPECT_TRUE(m_estimate.IsBurst(43));
    EXPECT_TRUE(m_estimate.IsBurst(26)) << "stays on above 6/5 of the estimate";
    EXPECT_FALSE(m_estimate.IsBurst(25));
    EXPECT_FALSE(m_estimate.IsBurst(26)) << "off again until the full test passes";

    // An uneven slice: 7 more arrivals than plays in the newest 3 s (more than 120 / 20).
    m_estimate.ClearEvents();
    Events(JBEstimate::kEventArrival, 745, 14900);
    Events(JBEstimate::kEventPlay, 745, 14900);
    // All 7 extra arrivals fall at now, inside the newest slice. 120 / 20 allows a difference of
    // 6, so 7 blocks a level of 60 that would otherwise pass.
    Events(JBEstimate::kEventArrival, 7, 0);
    EXPECT_FALSE(m_estimate.IsBurst(60));
    Events(JBEstimate::kEventPlay, 1, 0);
    EXPECT_TRUE(m_estimate.IsBurst(60)) << "6 more is within the tolerance";
}

}  // namespace
