// The demultiplexer: gives each talking sender one of four streams, so that up to four people are
// heard at once, and notices when a sender stops (end-of-speech packet or silence).
//
// Runs on the receive caller's thread under the receive processor's mutex; it has no lock of its
// own. Time-outs are checked only when a packet is demultiplexed: with no traffic at all, no stream
// times out here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Node.h"

class Dmx final : public TNode {
public:
    static constexpr const char* kNodeName = "Dmx";
    static constexpr int kStreams = 4;
    static constexpr int kGapRingSize = 1024;
    static constexpr int kHistogramBins = 85;  // 60 x 10 ms, 24 x 100 ms, one for 3000 ms and more

    // Statistics report ids.
    static constexpr int kReportLongGap = 4003;
    static constexpr int kReportGapRing = 4004;
    static constexpr int kReportHistogram = 4005;

    enum StreamState : int { kFree = 0, kActive = 1, kIdle = 2 };

    struct Counters {
        int undecodable = 0;
        int refusedBusy = 0;
        int takeOvers = 0;
        int timeOuts = 0;
        int noBuffer = 0;  // end-of-stream notices lost for want of a buffer
    };

    // The inter-arrival gaps of one stream, oldest first.
    struct GapRing {
        std::array<std::uint32_t, kGapRingSize> gaps{};
        int read = 0;
        int write = 0;
        int count = 0;

        void Push(std::uint32_t gap);
        // "n&SS&g1&g2&...&" with n at most 200 values from the read index (which advances).
        std::string TakeText(int streamIndex);
    };

    Dmx();

    // Assigns and forwards a packet; 0 in every case but a null buffer (-1).
    int Process(CDatBuf* buffer) override;
    // Commands passed on go to all four outputs.
    int DoCmd(CDatBuf* command) override;

    // Counters, histogram and per-stream report times back to 0.
    void ClearStats();
    // Offers the gap histogram to the report hook when any packet with extra bytes was seen.
    void ReportHistogram();

    int GetStreamState(int index) const { return m_streams[index].state; }
    std::uint32_t GetStreamUid(int index) const { return m_streams[index].uid; }
    bool IsStreamMuted(int index) const { return m_streams[index].muted; }
    bool IsSpeakerOn() const { return m_speakerOn; }
    const Counters& GetCounters() const { return m_counters; }
    const std::array<std::uint32_t, kHistogramBins>& GetHistogram() const { return m_histogram; }

    // Bin of an inter-arrival gap in the histogram.
    static int HistogramBin(std::uint32_t gapMs);
    // The histogram as "%u" values joined by "&".
    static std::string HistogramText(const std::array<std::uint32_t, kHistogramBins>& histogram);

protected:
    int OnCmd(const CommandRecord& record) override;

private:
    struct Stream {
        int state = kFree;
        std::uint32_t uid = 0xFFFFFFFFu;
        std::uint32_t lastArrival = 0;
        bool muted = false;
        bool hasExtraTime = false;
        std::uint32_t lastExtraTime = 0;  // last packet with extra bytes
        bool hasLongGapTime = false;
        std::uint32_t lastLongGapTime = 0;  // last gap of 281 ms or more
        GapRing ring;
    };

    // The stream index for a packet of uid, or -1 when it is refused or ignored.
    int AssignStream(std::uint32_t uid, bool endOfSpeech, std::uint32_t arrival);
    // Gives stream index to uid and reports it.
    void TakeStream(int index, std::uint32_t uid);
    void CheckTimeOuts(std::uint32_t arrival);
    // Feeds the gap statistics for a packet on stream index.
    void RecordGap(int index, bool hadStream, const CDatBuf& buffer);
    void Fire(std::uint32_t uid, int what);
    void Offer(int reportId, const std::string& text);
    int TakeOverMs() const;
    int IdleTimeoutMs() const;
    bool VideoSyncOn() const;

    std::array<Stream, kStreams> m_streams;
    bool m_speakerOn = true;
    bool m_sawExtra = false;
    Counters m_counters;
    std::array<std::uint32_t, kHistogramBins> m_histogram{};
};
