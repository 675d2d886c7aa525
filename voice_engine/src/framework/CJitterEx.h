// The jitter buffer of one receive stream.
//
// Frames come in on the receive caller's thread (inside the receive processor's call); the render
// thread pulls one frame at a time and passes it to the stream's decoder; the engine's statistics
// call reads reports from the caller's thread. The node therefore has one mutex of its own, and
// every entry point below holds it for its whole run (the decoder runs under it during a pull).
#pragma once

#include <cstdint>
#include <mutex>

#include "Node.h"
#include "framework/CJBBuffer.h"
#include "framework/JBEstimate.h"
#include "framework/JitterPeers.h"
#include "framework/JitterStat.h"

class CJitterEx final : public TNode {
public:
    static constexpr const char* kNodeName = "JitterEx";

    enum PlayState : int { kIdle = 0, kPrefetching = 1, kPlaying = 2 };

    enum ResetReason : int {
        kResetConstruct = 0,
        kResetRenderStop = 2,
        kResetNewUid = 3,
        kResetFarBehind = 4,
        kResetEndOfStream = 6,
        kResetLate = 8,
        kResetNothingToPlay = 10,
        kResetConcealLimit = 11,
        kResetSpeakerOff = 13,
        kResetSyncEnd = 15,
    };

    // The highest frame number taken. Received numbers reach the int range's top, and the node
    // counts past the frames it holds (the cursor, the end-of-stream key, the loss window); the
    // headroom keeps all of that inside the range.
    static constexpr int kMaxSeq = INT32_MAX - 65536;
    // The most entries a node stores; further frames are refused. Trimming keeps a node far below
    // it, except behind a stored end-of-stream marker (nothing is trimmed until the marker plays) and
    // while video sync holds the audio back (which drops 10 s at a time above half of this).
    static constexpr int kMaxStored = 8424;

    // A copy of the node's state, for diagnostics and tests.
    struct State {
        int playState = kIdle;
        int cursor = -1;
        int stored = 0;      // entries, end-of-stream markers included
        int storedData = 0;  // entries without end-of-stream markers
        int targetDelay = 0;
        int prefetchTarget = 0;
        int frameMs = 0;
        int concealLimit = 0;
        int consecutiveConceals = 0;
        std::uint32_t streamUid = 0;
        int refusedInputs = 0;  // frames refused without a sequence number, codec or store room
        int estimatorMin = 0;
        int estimatorMax = 0;
        int resets = 0;  // since construction
        int lastResetReason = kResetConstruct;
    };

    CJitterEx();
    ~CJitterEx() override;

    // With a buffer: takes a frame (always 0). Without: a pull (see ProcessOutput).
    int Process(CDatBuf* buffer) override;
    // The node's commands, then the standard passing to the decoder; all under the mutex.
    int DoCmd(CDatBuf* command) override;

    // 0, or -1 when minimum < 80, default < minimum or maximum > 2000 (nothing changes then).
    int SetJitterDelay(int defaultMs, int minMs, int maxMs);
    void Reset(int reason);
    // Fills report (zeroed first) while playing and clears the statistics. -1 without a renderer.
    int GetReport(JitterReport& report);
    // -1 for null.
    int SetRenderer(IJitterRenderer* renderer);
    int SetMixer(IJitterMixer* mixer);
    std::uint32_t GetVideoTs();

    State GetState();
    // Nothing stored and nothing playing: a pull only reports that there is no data.
    bool IsIdle();

protected:
    int OnCmd(const CommandRecord& record) override;
    // The estimator times its events on the context's clock.
    void OnContextSet() override;

private:
    // Drop causes of the statistics.
    enum DropCause : int {
        kDropReset = 0,
        kDropLate = 1,
        kDropDuplicate = 2,
        kDropTrim = 3,
        kDropOverflow = 5,
        kDropSyncClear = 7,
        kDropSyncVideo = 8,
        kDropCauses = 9,
    };

    struct Stats {
        int lossLow = -1;
        int lossHigh = -1;
        int frameMs = 0;
        bool hasLastArrival = false;
        std::uint32_t lastArrival = 0;
        int eosCount = 0;
        int played = 0;
        int resentArrivals = 0;
        int resentPlayed = 0;
        int arrivals = 0;
        int dropTotal = 0;
        int drops[kDropCauses] = {};
        int dropEvents = 0;
        int concealBurstHist[JitterReport::kBins] = {};
        int concealed = 0;
        int abnormalResets = 0;
        int resetsByReason[16] = {};
        std::int64_t expectedFrames = 0;
        int jumped = 0;
        int arrivalHist[JitterReport::kBins] = {};
    };

    int ProcessInput(CDatBuf* frame);
    int Pull();
    int ProcessOutput();
    void GetNormalPacket();
    void ConcealPacket();
    bool CanPlay();
    void OverflowTrim();
    void BurstTrim();
    void ResetLocked(int reason);
    int SetJitterDelayLocked(int defaultMs, int minMs, int maxMs);
    void ApplyCodec(std::int32_t codecId);
    void Unwrap(CDatBuf* frame);
    void TrimToTarget();
    void OnSyncVideo(std::uint64_t uid, std::uint32_t videoTs);
    void OnSyncClear(std::uint32_t ms);

    bool SpeakerOn() const;
    bool SyncOnForStream() const { return m_syncOn && m_syncUid == std::uint64_t{m_streamUid}; }
    bool HoldsForVideo() const { return SyncOnForStream() && m_syncType == 1; }
    bool HasDataAt(int seq) const;
    // The output buffer becomes an empty notice with these flags.
    void Notice(std::uint32_t flags);
    // After frames were removed from the front: cursor to the first stored frame, the removed ones
    // counted under cause, a remaining gap of 1 to 49 frames counted as jumped.
    void AfterFrontDrop(int removed, DropCause cause);
    void CountDrop(DropCause cause, int n);
    void CountJump(int frames);
    void FinishConcealRun();
    void RecordArrival(const CDatBuf& frame, int seq);
    void CloseLossWindow();
    void ClearStats();

    std::mutex m_mutex;  // guards every field below
    CJBBuffer m_store;
    JBEstimate m_estimate;
    int m_playState = kIdle;
    int m_cursor = -1;
    std::uint32_t m_streamUid = 0;
    bool m_hasUid = false;
    std::int32_t m_codecId = 0;
    std::int32_t m_decisionCodecId = 0;
    int m_frameMs = 20;
    int m_targetDelay = 0;
    int m_prefetchTarget = 0;
    bool m_prefetchStarted = false;
    std::uint32_t m_prefetchStart = 0;
    int m_consecutiveConceals = 0;
    std::int16_t m_concealLimit = 60;
    int m_consecutiveLate = 0;
    bool m_firstFrame = true;
    bool m_surplus = false;
    int m_wrapCount = 0;
    CRefPtr<CDatBuf> m_output;
    IJitterRenderer* m_renderer = nullptr;
    IJitterMixer* m_mixer = nullptr;
    bool m_syncOn = false;
    bool m_playAllowed = false;
    std::uint64_t m_syncUid = 0;
    std::uint32_t m_videoTs = 0;
    int m_syncType = -1;
    bool m_dump = false;
    int m_refusedInputs = 0;
    int m_resets = 0;
    int m_lastResetReason = kResetConstruct;
    Stats m_stats;
};
