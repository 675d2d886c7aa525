/*
 * Evens out irregular arrival: frames are stored by sequence number and released in order, at most
 * one per pull. Process with a buffer stores it through ProcessInput; with null it runs Pull,
 * where ProcessOutput fills m_output with a frame, a request to conceal, a marker or an empty
 * notice for the decoder on link 0. Play-out normally goes from idle through prefetching to
 * playing, and ResetLocked leads back to idle. m_cursor is the next sequence number due, or -1
 * when there is none. Both directions share the store, the delay estimate and the statistics, so
 * Process and DoCmd hold m_mutex throughout.
 */
#include "framework/CJitterEx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "format/Codecs.h"
#include "framework/EngineContext.h"
#include "libCSys/SysTime.h"
#include "libOSCpp/SysLog.h"

namespace {

// Frames further behind the play cursor than this are not late but a new start.
constexpr std::int64_t kLateWindowMs = 20000;
// A hole longer than this is skipped instead of concealed.
constexpr std::int64_t kJumpMs = 600;
constexpr std::uint32_t kPrefetchTimeoutMs = 1200;
constexpr int kLateResetMs = 1000;
// Sets how long a gap may be concealed: 60 frames of 20 ms. Codecs with 40-ms frames use the fixed
// count below instead, 25 frames or 1000 ms.
constexpr int kConcealLimitMs = 1200;
constexpr std::int16_t kConcealLimit40Ms = 25;
// Sequence numbers at or below this skip the surplus trims (a stream that just started).
constexpr int kTrimMinSeq = 10;
constexpr int kCursorTrimStep = 25;
// Longer gaps than these two limits are left out of the count of jumped frames.
constexpr int kTrimJumpMax = 49;
constexpr int kPlayJumpMax = 25;
// Video synchronisation limits, in stored entries.
constexpr int kSyncForcePlay = 1404;
constexpr int kSyncDropAbove = 4212;
constexpr int kSyncWaitMax = 1203;
constexpr int kSyncDropMs = 10000;
constexpr std::uint32_t kSyncAheadMs = 2000;
constexpr int kBufferedMaxMs = 3000;
constexpr int kBufferedMaxSyncMs = 80000;
constexpr int kRendererFullMs = 1000;
constexpr int kArrivalBinMs = 200;
constexpr std::uint32_t kSeqPeriod = 65536;
constexpr std::uint32_t kWrapLow = 100;
constexpr std::uint32_t kWrapHigh = 60000;

constexpr std::int32_t kDelayMinMs = 80;
constexpr std::int32_t kDelayMaxMs = 2000;

constexpr std::uint32_t kOutNormal = DBF_TSO;
constexpr std::uint32_t kOutFirst = DBF_FIRST | DBF_TSO;

// Resets that are part of normal operation; every other reason counts as abnormal.
bool IsNormalReset(int reason) {
    // Depends on the order of the reset reasons: whatever is numbered up to kResetNewUid counts as
    // normal, so a new reason must be placed with that in mind.
    return reason <= CJitterEx::kResetNewUid || reason == CJitterEx::kResetEndOfStream ||
           reason == CJitterEx::kResetSpeakerOff || reason == CJitterEx::kResetSyncEnd;
}

// The fields of a synchronisation record that a command block carries; missing bytes read as 0.
struct SyncFields {
    std::uint64_t uid = 0;
    std::uint32_t word2 = 0;  // video time stamp, or the sync type
    std::uint32_t word3 = 0;  // audio time stamp, or the ms to drop
};

SyncFields ReadSync(const CommandRecord& record) {
    std::uint8_t bytes[16] = {};
    const auto block = record.ParamBlock();
    std::memcpy(bytes, block.data(), std::min(block.size(), sizeof bytes));
    SyncFields f;
    std::memcpy(&f.uid, bytes, sizeof f.uid);
    std::memcpy(&f.word2, bytes + 8, sizeof f.word2);
    std::memcpy(&f.word3, bytes + 12, sizeof f.word3);
    return f;
}

}  // namespace

CJitterEx::CJitterEx() : TNode(kNodeName) {
    // Needs no lock, since no other thread can know the object yet. ClearStats follows, so nothing
    // this reset counts stays in the statistics.
    ResetLocked(kResetConstruct);
    ClearStats();
}

CJitterEx::~CJitterEx() = default;

bool CJitterEx::SpeakerOn() const {
    const EngineContext* context = GetContext();
    const EngineSettings* settings = context != nullptr ? context->GetSettings() : nullptr;
    // Without a context or settings the speaker counts as on, so the node plays when it stands
    // alone.
    return settings == nullptr || settings->speakerOn.load(std::memory_order_relaxed) != 0;
}

bool CJitterEx::HasDataAt(int seq) const {
    std::uint32_t flags = 0;
    // Once Contains has confirmed the key, FindFrom returns that same entry, and its flags tell a
    // frame from an end-of-stream marker.
    return m_store.Contains(seq) && m_store.FindFrom(seq, &flags) == seq && (flags & DBF_EOS) == 0;
}

int CJitterEx::Process(CDatBuf* buffer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (buffer != nullptr) {
        ProcessInput(buffer);
        return 0;
    }
    return Pull();
}

// Filters a frame before it reaches the store. The order matters: a new uid may reset the cursor
// and the numbering, Unwrap may change the sequence number, a new codec changes the frame
// duration, and the late check needs the result of all three. Process ignores the return value.
int CJitterEx::ProcessInput(CDatBuf* frame) {
    if (!SpeakerOn() && !HoldsForVideo()) {
        return -1;
    }
    if ((frame->GetFlags() & DBF_EOS) != 0) {
        EngineLog(GeneralLog(), "[INFO] Dunmore CJitterEx::ProcessInput recv EOS, uid=%u!]\n", m_streamUid);
        ++m_stats.eosCount;
        // Taken now, while the events of this spurt are still recorded; the reset with
        // kResetEndOfStream keeps this value instead of estimating again.
        m_targetDelay = m_estimate.Estimate();
        // The spurt ended before its prefetch was full. No more frames are expected to fill it, so
        // what is stored plays at once, and with no data stored the stream is simply reset.
        if (m_playState != kPlaying) {
            if (m_store.CountData() == 0) {
                ResetLocked(kResetEndOfStream);
                return 0;
            }
            m_cursor = m_store.FirstKey();
            m_playState = kPlaying;
            m_estimate.ClearEvents();
        }
        // The first marker already ends the stream and empties the store when it plays; another one
        // would only hold its packet's block and step the marker key further up the range.
        if (!m_store.HasEos()) {
            // A key of 0 lets Insert place the marker itself, kEosOffset above the last inserted
            // frame.
            m_store.Insert(frame, 0);
        }
        return 0;
    }

    const std::uint32_t uid = frame->GetUid();
    if (!m_hasUid) {
        m_hasUid = true;
        m_streamUid = uid;
        m_store.SetUid(uid);
    } else if (uid != m_streamUid) {
        m_syncOn = false;
        ResetLocked(kResetNewUid);
        m_streamUid = uid;
        m_store.SetUid(uid);
    }

    const CParStrmType* type = frame->StrmType();
    const std::int32_t codecId = type != nullptr ? type->GetCodecId() : -1;
    if (frame->GetType() == 4) {
        // Has to come before the range check and the lookups below, which work on the extended
        // sequence number.
        Unwrap(frame);
    }
    const std::int64_t seq64 = frame->GetSeq();
    // Sequence number 0 is refused as well, because Insert would take it as a request for a marker
    // key.
    if (seq64 < 1 || seq64 > kMaxSeq || codecId < 1) {
        ++m_refusedInputs;
        return -1;
    }
    const int seq = static_cast<int>(seq64);
    // Compared with m_decisionCodecId, which a reset leaves alone, unlike m_codecId. A stream that
    // resumes with the same codec therefore does not rescale its delays or lose its statistics.
    if (codecId != m_decisionCodecId) {
        ApplyCodec(codecId);
    }
    m_codecId = codecId;

    // Catches copies of frames still waiting. A copy of one already played lies behind the cursor
    // and is counted as late below.
    if (m_store.Contains(seq)) {
        CountDrop(kDropDuplicate, 1);
        return 0;
    }
    if (m_cursor >= 1) {
        const std::int64_t aheadMs = (static_cast<std::int64_t>(seq) - m_cursor) * m_frameMs;
        if (aheadMs < 0) {
            // At 20 ms a frame, a number up to 1000 behind the cursor is late; 1001 behind is
            // 20020 ms and is taken as a new numbering.
            if (aheadMs >= -kLateWindowMs) {
                CountDrop(kDropLate, 1);
                // The frame was concealed or skipped in its turn: the shortfall the delay estimate
                // follows. A copy of a frame that was played is no shortfall.
                if (m_playState == kPlaying && !m_store.Seen(seq)) {
                    m_estimate.AddEvent(JBEstimate::kEventPlay);
                }
                const int before = m_consecutiveLate++;
                // At 20 ms a frame the limit is 50, so the 51st late frame in a row forces the
                // reset. A frame that passes the checks below sets the count back to 0.
                if (before >= kLateResetMs / m_frameMs) {
                    ResetLocked(kResetLate);
                }
                return 0;
            }
            // While playing, the frame is stored without a reset. Once nothing is left at or above
            // the cursor, FindFrom returns the lowest key and ProcessOutput can jump to the new
            // numbering.
            if (m_playState != kPlaying) {
                ResetLocked(kResetFarBehind);
            }
        }
    }
    if (m_store.Count() >= kMaxStored) {
        ++m_refusedInputs;
        return -1;
    }
    m_consecutiveLate = 0;
    if (m_playState == kIdle) {
        m_playState = kPrefetching;
    }
    if (m_store.Insert(frame, seq) != 0) {
        ++m_refusedInputs;
        return -1;
    }
    RecordArrival(*frame, seq);
    if (m_playState == kPlaying) {
        m_estimate.AddEvent(JBEstimate::kEventArrival);
    }
    // A stream synchronised with video may have to wait for the picture, so it is not trimmed to
    // the target. With the speaker off it is bounded all the same: above 4212 entries the oldest
    // 10000 ms go, 500 frames of 20 ms.
    if (!m_syncOn) {
        TrimToTarget();
    } else if (m_store.Count() > kSyncDropAbove && !SpeakerOn()) {
        m_store.DropMs(kSyncDropMs);
    }
    return 0;
}

// Extends a 16-bit sequence number by the wraps seen so far. With 65530 as the highest, a 5 starts
// the first wrap and becomes 65541; a 65534 that arrives after it belongs before the wrap and
// stays 65534.
void CJitterEx::Unwrap(CDatBuf* frame) {
    const std::uint32_t b = frame->GetSeq() % kSeqPeriod;
    const std::uint32_t h = static_cast<std::uint32_t>(m_store.HighestSeq()) % kSeqPeriod;
    if (b < kWrapLow && h > kWrapHigh) {
        ++m_wrapCount;
    }
    if (m_wrapCount > 0) {
        std::uint32_t seq = b + static_cast<std::uint32_t>(m_wrapCount) * kSeqPeriod;
        if (b > kWrapHigh && h < kWrapLow) {
            seq -= kSeqPeriod;  // a late frame from before the wrap
        }
        frame->SetSeq(seq);
    }
}

void CJitterEx::ApplyCodec(std::int32_t codecId) {
    const int oldMs = m_frameMs;
    const int ms = CodecFrameMs(codecId);
    m_estimate.SetFrameMs(ms);
    m_frameMs = ms;
    m_store.SetFrameMs(ms);
    // Follows the assignment of m_frameMs, which ClearStats copies into the fresh statistics.
    ClearStats();
    // Delays are kept in frames, so they are rescaled to cover the same time: 10 frames of 20 ms
    // become 5 of 40 ms. A pending prefetch target is also cut to seven tenths, here from 5 to 3.
    // The new duration must not be 0, as it divides here.
    m_targetDelay = m_targetDelay * oldMs / ms;
    if (m_prefetchTarget != 0) {
        m_prefetchTarget = (m_prefetchTarget * oldMs / ms) * 7 / 10;
    }
    m_concealLimit = ms == 40 ? kConcealLimit40Ms : static_cast<std::int16_t>(kConcealLimitMs / ms);
    m_decisionCodecId = codecId;
}

void CJitterEx::TrimToTarget() {
    const int removed = m_store.TrimToCount(m_targetDelay);
    if (removed > 0) {
        AfterFrontDrop(removed, kDropTrim);
        // A trim succeeds only with at least 2000 ms stored, so a stream still prefetching has no
        // reason to wait longer.
        m_playState = kPlaying;
    }
}

// Moves the cursor to the new front and counts numbers that never arrived as jumped. With 100,
// 101, 104 and 105 stored and the cursor at 100, removing two leaves 104 in front, and 104 - 100 -
// 2 = 2 gives the missing 102 and 103.
void CJitterEx::AfterFrontDrop(int removed, DropCause cause) {
    const int oldCursor = m_cursor;
    m_cursor = m_store.FirstKey();
    CountDrop(cause, removed);
    if (oldCursor >= 0 && m_cursor >= 0) {
        const int gap = m_cursor - oldCursor - removed;
        if (gap >= 1 && gap <= kTrimJumpMax) {
            m_stats.jumped += gap;
        }
    }
}

// Returns 0 when a frame or a stored marker was taken out, 3 when there was a notice, a
// concealment or no need for data, and -1 without a renderer.
int CJitterEx::Pull() {
    if (m_renderer == nullptr) {
        return -1;
    }
    if (m_mixer != nullptr && !m_mixer->IsNeedFillData()) {
        return 3;
    }
    const int result = ProcessOutput();
    TNode* decoder = GetLink(0);
    if (m_output && (m_output->GetFlags() & DBF_NOTNEED) == 0 && decoder != nullptr) {
        // Runs with m_mutex held, and std::mutex cannot be locked twice by one thread, so the
        // decoder must not call back into a method here that locks. Notices reach it too, except
        // DBF_NOTNEED.
        decoder->Process(m_output.Get());
    }
    return result;
}

void CJitterEx::Notice(std::uint32_t flags) {
    m_output->SetFlags(flags);
    if (m_output->GetMaxLen() > 0) {
        m_output->SetLen(0);
    }
}

int CJitterEx::ProcessOutput() {
    // The steps below write flags into whatever m_output holds from the pull before, so a buffer
    // is fetched just when there is none.
    if (!m_output && GetBuf(m_output) != 0) {
        return 3;
    }
    if (!SpeakerOn()) {
        Notice(DBF_NODATA);
        return 3;
    }
    if (m_playState == kPrefetching) {
        if (!CanPlay()) {
            Notice(DBF_PREFETCH);
            return 3;
        }
        m_playState = kPlaying;
        m_estimate.ClearEvents();
        m_cursor = m_store.FirstKey();
        // Zero tells CanPlay to work out a new target at the next prefetch.
        m_prefetchTarget = 0;
    } else if (m_playState == kIdle) {
        Notice(DBF_NODATA);
        return 3;
    }

    // A trim that empties the store leaves the cursor at -1; it is picked up again from the next
    // stored entry.
    if (m_cursor < 0) {
        m_cursor = m_store.FirstKey();
    }
    // The trims come before the lookup because both can move the cursor.
    if (!m_syncOn && m_store.FirstKey() > kTrimMinSeq) {
        OverflowTrim();
        BurstTrim();
    }
    if (HasDataAt(m_cursor)) {
        GetNormalPacket();
        return 0;
    }
    // A missing frame is awaited as long as the renderer still has more than 60 ms to play.
    if (!m_renderer->IsBufferLow() || (m_mixer != nullptr && !m_mixer->IsNeedFillData())) {
        Notice(DBF_NOTNEED);
        return 3;
    }
    std::uint32_t flags = 0;
    const int next = m_store.FindFrom(m_cursor, &flags);
    // The next entry is the marker, so the frames missing before it are not concealed and the
    // stream ends here. Taking the marker out has already emptied the store, so the reset finds no
    // frames to count as dropped.
    if (next >= 0 && (flags & DBF_EOS) != 0) {
        m_cursor = next;
        CRefPtr<CDatBuf> marker;
        m_store.Get(next, marker);
        m_output = std::move(marker);
        ResetLocked(kResetEndOfStream);
        return 0;
    }
    if (m_store.CountData() == 0) {
        if (m_store.HasEos()) {
            Notice(DBF_EOS);
            ResetLocked(kResetEndOfStream);
        } else {
            Notice(DBF_NODATA);
            ResetLocked(kResetNothingToPlay);
        }
        return 3;
    }
    // With the cursor at 100 and 20-ms frames, a next frame at 130 is 600 ms away and the hole is
    // concealed; at 131 it is 620 ms and the cursor jumps. The absolute value covers a next frame
    // below the cursor, which FindFrom returns when nothing lies above.
    const int distance = std::abs(next - m_cursor);
    if (static_cast<std::int64_t>(distance) * m_frameMs > kJumpMs) {
        m_cursor = next;
        CountJump(distance);
        if (HasDataAt(m_cursor)) {
            GetNormalPacket();
            return 0;
        }
    }
    ConcealPacket();
    return 3;
}

// Expects a data frame under m_cursor, as HasDataAt confirms. The stored buffer itself becomes
// m_output, without a copy of its bytes.
void CJitterEx::GetNormalPacket() {
    CRefPtr<CDatBuf> frame;
    m_store.Get(m_cursor, frame);
    m_output = std::move(frame);
    m_output->SetSource(static_cast<std::uint32_t>(m_cursor), 0);
    ++m_cursor;
    ++m_stats.played;
    // Read before SetFlags below replaces the flags the frame arrived with.
    if ((m_output->GetFlags() & DBF_RESEND) != 0) {
        ++m_stats.resentPlayed;
    }
    FinishConcealRun();
    m_output->SetFlags(m_firstFrame ? kOutFirst : kOutNormal);
    m_firstFrame = false;
    m_estimate.AddEvent(JBEstimate::kEventPlay);
}

void CJitterEx::ConcealPacket() {
    // At 20 ms a frame, 60 misses in a row are concealed; the 61st resets the stream instead.
    if (m_consecutiveConceals >= m_concealLimit) {
        ResetLocked(kResetConcealLimit);
        Notice(DBF_NODATA);
        return;
    }
    // Not a play event for the delay estimate: a lost frame never arrives, so counting its
    // concealment would read every loss as delay, and under steady loss the estimate (and with it
    // the next spurt's prefetch) would sit at the maximum. A frame that only came late is counted
    // when it arrives.
    ++m_consecutiveConceals;
    // The buffer keeps the previous frame's bytes: the decoder conceals from its own state.
    m_output->SetFlags(DBF_LOST);
    m_output->SetSource(static_cast<std::uint32_t>(m_cursor), 0);
    ++m_stats.concealed;
    // Gives the missing frame up for good: if it still arrives, ProcessInput finds it behind the
    // cursor and counts it as late.
    ++m_cursor;
}

bool CJitterEx::CanPlay() {
    if (m_prefetchTarget == 0) {
        // Worked out at the first pull of a prefetch and then kept, so that the goal does not move
        // while frames collect. A target set beforehand, as after a speaker-off reset, is used as
        // it is.
        m_prefetchTarget = m_estimate.CalcPrefetch();
        m_targetDelay = m_prefetchTarget;
    }
    const std::uint32_t now = EngineNowMs(GetContext());
    if (!m_prefetchStarted) {
        m_prefetchStarted = true;
        m_prefetchStart = now;
    }
    const bool holdsForVideo = HoldsForVideo();
    // After 1200 ms, measured from the first pull, a single stored frame is enough, so a thin
    // stream still starts. The unsigned difference stays right when the clock wraps.
    if (now - m_prefetchStart >= kPrefetchTimeoutMs && m_playState == kPrefetching &&
        m_store.CountData() >= 1 && !holdsForVideo) {
        return true;
    }
    if (holdsForVideo) {
        if (m_store.Count() >= kSyncForcePlay) {
            EngineLog(GeneralLog(),
                      "[INFO] Dunmore CJitterEx::CanPlay,the data is too more, force to play!!!\n");
            m_playAllowed = true;
            return true;
        }
        // A full prefetch does not suffice here; ENG_EVT_SYNC_PLAY or the forced start above must
        // also have allowed play-out.
        return m_store.Count() >= m_prefetchTarget && m_playAllowed;
    }
    return m_store.Count() >= m_prefetchTarget;
}

void CJitterEx::OverflowTrim() {
    if (m_store.HasEos() || m_frameMs <= 0 || m_targetDelay == 0 || m_renderer == nullptr) {
        m_surplus = false;
        return;
    }
    // Two thresholds keep the trim from switching back and forth. With an estimate of 10 frames
    // the surplus starts at a level of 30 and ends at 12, where the level counts stored frames
    // plus those the renderer has yet to play.
    const int e = m_estimate.Estimate();
    const int limit = e * 6 / 5;
    const int level = m_store.CountData() + m_renderer->GetPlayDelay() / m_frameMs;
    if (!m_surplus) {
        if (level < 3 * e) {
            return;
        }
        m_surplus = true;
    } else if (level <= limit) {
        m_surplus = false;
        return;
    }
    if (CodecFrameMs(m_codecId) == 40) {
        const int removed = m_store.DropFront(limit);
        if (removed > 0) {
            AfterFrontDrop(removed, kDropOverflow);
        }
        m_surplus = false;
        return;
    }
    // Other frame durations shed the surplus gradually, at cursor positions divisible by 25, which
    // at 20 ms a frame means at most once in 500 ms.
    if (m_cursor % kCursorTrimStep != 0) {
        return;
    }
    if (m_store.FirstKey() == m_cursor) {
        // Removes exactly one frame. A low-rate stream allows it too, because the lowest key
        // equals the cursor and so is a multiple of 25.
        const int removed = m_store.DropFront(m_store.Count() - 1);
        if (removed > 0) {
            CountDrop(kDropOverflow, removed);
        }
    } else {
        CountJump(1);
    }
    m_cursor = m_store.FirstKey();
}

void CJitterEx::BurstTrim() {
    if (m_surplus || m_frameMs <= 0 || m_renderer == nullptr) {
        return;
    }
    const int delayFrames = m_renderer->GetPlayDelay() / m_frameMs;
    if (!m_estimate.IsBurst(delayFrames + m_store.CountData())) {
        return;
    }
    // The renderer's share is taken off the goal: with an estimate of 10 and 3 frames in the
    // renderer, 12 - 3 = 9 stored frames may stay. At 0 or below nothing is dropped, since
    // DropFront could then empty the store.
    const int keep = m_estimate.Estimate() * 6 / 5 - delayFrames;
    if (keep > 0) {
        const int removed = m_store.DropFront(keep);
        if (removed > 0) {
            AfterFrontDrop(removed, kDropOverflow);
        }
    }
}

void CJitterEx::Reset(int reason) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ResetLocked(reason);
}

// Expects m_mutex to be held. The old state is read before it is wiped: the statistics need the
// cursor and the stored frames, and the target delay goes to the estimator before the store is
// cleared.
void CJitterEx::ResetLocked(int reason) {
    EngineLog(GeneralLog(), "[INFO] Dunmore CJitterEx::Reset jbResetReason=%d,packetCount=%d]\n", reason,
              m_store.Count());
    ++m_resets;
    m_lastResetReason = reason;
    m_firstFrame = true;
    m_codecId = 0;
    // Without a play position there is nothing to close, so such a reset is left out of the
    // statistics by reason.
    if (m_cursor != -1) {
        CloseLossWindow();
        // Statistics cleared since these frames arrived must not go below zero.
        m_stats.arrivals = std::max(0, m_stats.arrivals - m_store.CountData());
        if (reason >= 0 && reason < static_cast<int>(std::size(m_stats.resetsByReason))) {
            ++m_stats.resetsByReason[reason];
        }
        if (!IsNormalReset(reason)) {
            ++m_stats.abnormalResets;
        }
    }
    FinishConcealRun();
    // At the end of a stream ProcessInput has already set the target from the full spurt.
    if (reason != kResetEndOfStream) {
        m_targetDelay = m_estimate.Estimate();
    }
    m_estimate.AddDelaySample(m_targetDelay * m_frameMs, false);
    m_playState = kIdle;
    CountDrop(kDropReset, m_store.Clear());
    m_consecutiveLate = 0;
    m_prefetchStarted = false;
    m_prefetchStart = 0;
    m_estimate.AddEvent(JBEstimate::kEventNone);
    m_prefetchTarget = 0;
    if (reason == kResetSpeakerOff && m_frameMs > 0) {
        // Presets the shortest prefetch for the return of the speaker, converted from the
        // estimator's frame duration to the one in use.
        m_prefetchTarget = m_estimate.MinDelay() * m_estimate.FrameMs() / m_frameMs;
    }
    m_cursor = -1;
    m_surplus = false;
    // Goes back to 0 together with the store's highest number, the two values from which Unwrap
    // extends a sequence number.
    m_wrapCount = 0;
}

int CJitterEx::SetJitterDelay(int defaultMs, int minMs, int maxMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return SetJitterDelayLocked(defaultMs, minMs, maxMs);
}

// Kept apart from the public method because OnCmd runs under the lock DoCmd has taken, and taking
// it again would block.
int CJitterEx::SetJitterDelayLocked(int defaultMs, int minMs, int maxMs) {
    EngineLog(GeneralLog(),
              "[INFO] Dunmore CJitterEx: SetJitterDelay [nDefaultMS=%d, nMinMS=%d, nMaxMS=%d]\n", defaultMs,
              minMs, maxMs);
    if (minMs < kDelayMinMs || defaultMs < minMs || maxMs > kDelayMaxMs) {
        return -1;
    }
    m_estimate.AddDelaySample(minMs, true);
    // The estimator counts in frames, so milliseconds are rounded down: 100 ms at 40 ms a frame
    // becomes 2.
    m_estimate.SetParams(defaultMs / m_frameMs, minMs / m_frameMs, maxMs / m_frameMs, m_frameMs);
    m_prefetchTarget = 0;
    m_targetDelay = minMs / m_frameMs;
    return 0;
}

int CJitterEx::DoCmd(CDatBuf* command) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return TNode::DoCmd(command);
}

int CJitterEx::OnCmd(const CommandRecord& record) {
    switch (record.CmdId()) {
        case ENG_EVT_ENABLE_SPEAKER:
            if (record.ParamByte() == 0 && !HoldsForVideo()) {
                ResetLocked(kResetSpeakerOff);
            }
            return 0;
        case ENG_EVT_SET_JITTER_DELAY: {
            std::int32_t limits[3] = {};  // minimum, default, maximum
            const auto block = record.ParamBlock();
            std::memcpy(limits, block.data(), std::min(block.size(), sizeof limits));
            // The record starts with the minimum while the method takes the default first, hence
            // the swapped indices.
            SetJitterDelayLocked(limits[1], limits[0], limits[2]);
            return 0;
        }
        case ENG_EVT_RESET_JITTER_STAT:
            ClearStats();
            return 0;
        case ENG_EVT_JB_DUMP:
            m_dump = record.ParamByte() != 0;
            return 0;
        case ENG_EVT_SYNC_VIDEO_AUDIO: {
            const SyncFields f = ReadSync(record);
            OnSyncVideo(f.uid, f.word2);
            return 0;
        }
        case ENG_EVT_SYNC_PLAY:
            if (ReadSync(record).uid == m_streamUid && m_syncOn) {
                m_playAllowed = true;
            }
            return 0;
        case ENG_EVT_SYNC_END:
            if (ReadSync(record).uid == m_streamUid) {
                m_syncOn = false;
                m_playAllowed = false;
                ResetLocked(kResetSyncEnd);
            }
            return 0;
        case ENG_EVT_SYNC_RESUME:
            if (ReadSync(record).uid == m_streamUid) {
                // Stops play-out without dropping anything; the stored frames wait until CanPlay
                // agrees again.
                m_playState = kPrefetching;
                m_playAllowed = false;
            }
            return 0;
        case ENG_EVT_SYNC_CLEAR: {
            const SyncFields f = ReadSync(record);
            if (f.uid == m_streamUid) {
                OnSyncClear(f.word3);
            }
            return 0;
        }
        case ENG_EVT_SYNC_TYPE:
            m_syncType = static_cast<int>(ReadSync(record).word2);
            return 0;
        default:
            return -1;
    }
}

void CJitterEx::OnSyncVideo(std::uint64_t uid, std::uint32_t videoTs) {
    m_syncUid = uid;
    m_videoTs = videoTs;
    m_syncOn = true;
    // The request is remembered for a different uid as well, but the queue is left alone, since
    // its frames belong to another stream.
    if (uid != m_streamUid) {
        return;
    }
    // This is the stamp of the lowest stored frame that has one. Below videoTs the audio is behind
    // the picture; otherwise the difference cannot wrap, and 12500 against 10000 is 2500 ms ahead,
    // more than the limit of 2000.
    const std::uint32_t v = m_store.LastVideoTs();
    if (v < videoTs) {
        if (v != 0 && !SpeakerOn()) {
            CountDrop(kDropSyncVideo, m_store.DropBeforeVideoTs(videoTs));
        }
    } else if (m_syncType == 1 && v - videoTs > kSyncAheadMs && videoTs != 0 && m_playState == kPlaying &&
               m_store.Count() <= kSyncWaitMax) {
        // The audio is more than 2 s ahead of the picture: wait for the video.
        m_playState = kPrefetching;
        m_playAllowed = false;
    }
}

void CJitterEx::OnSyncClear(std::uint32_t ms) {
    // Limited to the range of int, since a larger value could turn negative and DropMs would
    // refuse it.
    const int removed = m_store.DropMs(static_cast<int>(std::min<std::uint32_t>(ms, INT32_MAX)));
    if (removed > 0) {
        AfterFrontDrop(removed, kDropSyncClear);
    }
    if (m_renderer != nullptr) {
        m_renderer->ClearRender();
    }
}

int CJitterEx::GetReport(JitterReport& report) {
    std::lock_guard<std::mutex> lock(m_mutex);
    report = JitterReport{};
    if (m_renderer == nullptr) {
        ClearStats();
        return -1;
    }
    // Outside the playing state the report keeps its defaults, yet the statistics are cleared all
    // the same, so each report covers the time since the previous call.
    if (m_playState == kPlaying) {
        CloseLossWindow();
        const Stats& s = m_stats;
        const int bursts10 = s.concealBurstHist[JitterReport::kBins - 1];
        const int nothingToPlay = s.resetsByReason[kResetNothingToPlay];
        const int abnormalLess = s.abnormalResets - nothingToPlay;
        report.lateDrops = s.drops[kDropLate];
        report.trimDrops = s.drops[kDropTrim];
        report.concealed = s.concealed;
        report.syncMarker = m_syncOn ? 1 : 0;
        std::copy(std::begin(s.arrivalHist), std::end(s.arrivalHist), report.arrivalHist);
        report.jumpedPlusConcealed = s.jumped + s.concealed;
        report.codecId = m_codecId;
        const int total = s.concealed + s.arrivals + s.jumped;
        // Three concealed, two jumped and 95 arrived frames give 5 / 100 = 0.05.
        report.lossRatio =
            total != 0 ? static_cast<float>(s.jumped + s.concealed) / static_cast<float>(total) : 0.0f;
        const int playMs = m_renderer->GetPlayDelay();
        // Adds both queues: 200 ms in the renderer and 10 stored frames of 20 ms make 400. A
        // renderer at 1000 ms or more, or a sum above the limit below, is reported as 0 and not as
        // a capped value.
        int buffered = playMs < kRendererFullMs ? playMs + m_store.CountData() * m_frameMs : 0;
        if (buffered > (m_syncOn ? kBufferedMaxSyncMs : kBufferedMaxMs)) {
            buffered = 0;
        }
        report.bufferedMs = buffered;
        report.arrivals = s.arrivals;
        std::copy(std::begin(s.concealBurstHist), std::end(s.concealBurstHist), report.concealBurstHist);
        report.lossScore10 = abnormalLess + 10 * bursts10;
        report.lossScore1 = abnormalLess + bursts10;
        report.abnormalLessNothingToPlay = abnormalLess;
        report.dropTotal = s.dropTotal;
        report.abnormalResets = s.abnormalResets;
        report.jumpedFrames = s.jumped;
        report.nothingToPlayResets = nothingToPlay;
        report.netDrops = s.dropTotal - s.drops[kDropDuplicate] - s.drops[kDropReset];
        report.resentArrivals = s.resentArrivals;
        report.resentPlayed = s.resentPlayed;
        report.framesTotal = total;
    }
    ClearStats();
    return 0;
}

int CJitterEx::SetRenderer(IJitterRenderer* renderer) {
    if (renderer == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The node does not own the renderer, which must stay valid while pulls, commands or reports
    // can use it; null is refused, so it can be replaced but not removed.
    m_renderer = renderer;
    return 0;
}

int CJitterEx::SetMixer(IJitterMixer* mixer) {
    if (mixer == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mixer = mixer;
    return 0;
}

std::uint32_t CJitterEx::GetVideoTs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Needs the lock even as a query, because LastVideoTs updates the value it remembers.
    return m_store.LastVideoTs();
}

CJitterEx::State CJitterEx::GetState() {
    std::lock_guard<std::mutex> lock(m_mutex);
    State s;
    s.playState = m_playState;
    s.cursor = m_cursor;
    s.stored = m_store.Count();
    s.storedData = m_store.CountData();
    s.targetDelay = m_targetDelay;
    s.prefetchTarget = m_prefetchTarget;
    s.frameMs = m_frameMs;
    s.concealLimit = m_concealLimit;
    s.consecutiveConceals = m_consecutiveConceals;
    s.streamUid = m_streamUid;
    s.refusedInputs = m_refusedInputs;
    s.estimatorMin = m_estimate.MinDelay();
    s.estimatorMax = m_estimate.MaxDelay();
    s.resets = m_resets;
    s.lastResetReason = m_lastResetReason;
    return s;
}

bool CJitterEx::IsIdle() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playState == kIdle && m_store.Count() == 0;
}

void CJitterEx::CountDrop(DropCause cause, int n) {
    if (n <= 0) {
        return;
    }
    m_stats.drops[cause] += n;
    m_stats.dropTotal += n;
    // One call is one event, however many frames it covers.
    ++m_stats.dropEvents;
}

void CJitterEx::CountJump(int frames) {
    if (frames >= 1 && frames <= kPlayJumpMax) {
        m_stats.jumped += frames;
    }
}

void CJitterEx::FinishConcealRun() {
    if (m_consecutiveConceals > 0) {
        // A run of one goes into bin 0, and runs of kBins frames or more share the last bin.
        ++m_stats.concealBurstHist[std::min(m_consecutiveConceals, JitterReport::kBins) - 1];
        m_consecutiveConceals = 0;
    }
}

void CJitterEx::RecordArrival(const CDatBuf& frame, int seq) {
    Stats& s = m_stats;
    if ((frame.GetFlags() & DBF_RESEND) != 0) {
        ++s.resentArrivals;
    }
    ++s.arrivals;
    const std::uint32_t now = EngineNowMs(GetContext());
    if (s.hasLastArrival) {
        // An interval of 450 ms falls into bin 2; long pauses collect in the last bin.
        const std::uint32_t bin =
            std::min<std::uint32_t>((now - s.lastArrival) / kArrivalBinMs, JitterReport::kBins - 1);
        ++s.arrivalHist[bin];
    }
    s.hasLastArrival = true;
    s.lastArrival = now;
    if (m_frameMs >= 1 && m_frameMs <= 100) {
        // At 20 ms a frame the span is 1000. With a window of 100 to 300, number 5000 lies
        // outside, so 200 is added to expectedFrames and a new window starts at 5000.
        const int span = static_cast<int>(kLateWindowMs) / m_frameMs;
        if (s.lossLow < 0) {
            s.lossLow = s.lossHigh = seq;
        } else if (seq < s.lossLow - span || seq > s.lossHigh + span) {
            s.expectedFrames += s.lossHigh - s.lossLow;
            s.lossLow = s.lossHigh = seq;
        } else {
            s.lossLow = std::min(s.lossLow, seq);
            s.lossHigh = std::max(s.lossHigh, seq);
        }
    }
}

void CJitterEx::CloseLossWindow() {
    if (m_stats.lossLow >= 0) {
        m_stats.expectedFrames += m_stats.lossHigh - m_stats.lossLow;
    }
    // Marks the window as closed, so a second call adds nothing and the next arrival opens a new
    // one.
    m_stats.lossLow = -1;
    m_stats.lossHigh = -1;
}

void CJitterEx::ClearStats() {
    m_stats = Stats{};
    // Restored at once, since the wipe also took the frame duration.
    m_stats.frameMs = m_frameMs;
}

void CJitterEx::OnContextSet() {
    m_estimate.SetClock(GetContext() != nullptr ? GetContext()->Clock() : SysMonotonicClock());
}
