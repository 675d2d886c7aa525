// The delay estimator of one jitter node: watches the arrival and play-out rhythm of the last
// seconds and proposes how many frames to hold before and while playing.
//
// Delays are in frames of the current frame duration unless a name says ms. Time is the engine's
// monotonic clock, which its jitter node hands in. No lock of its own: only its jitter node touches
// it, under the node's mutex.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "libCSys/SysTime.h"

class JBEstimate {
public:
    enum EventKind : int { kEventNone = 0, kEventArrival = 1, kEventPlay = 2 };

    // Events this old or older are forgotten.
    static constexpr std::uint32_t kEventMaxAgeMs = 15001;
    // Only the newest delay sample is ever read; older ones are kept up to this count.
    static constexpr std::size_t kSampleLimit = 64;

    JBEstimate() = default;

    // The clock events are timed on (the system's until set); it must outlive the estimator.
    void SetClock(IClockSource& clock) { m_clock = &clock; }

    void SetParams(int defaultDelay, int minDelay, int maxDelay, int frameMs);
    // A different duration converts the three delays to it (value x old / new).
    void SetFrameMs(int ms);
    // Records an event of kind (none only ages the lists) and forgets events kEventMaxAgeMs old.
    void AddEvent(int kind);
    void ClearEvents();

    // The difference between plays and arrivals of the last 3 s, held between 7/10 of the minimum
    // and the maximum; the default delay while no arrival is recorded.
    [[nodiscard]] int Estimate() const;
    // Records a delay sample in ms (a restart forgets the older ones and takes 7/10 of ms; 0 means
    // the minimum delay).
    void AddDelaySample(int ms, bool restart);
    // Frames to collect before play-out starts: the newest sample, held between 7/10 of the minimum
    // and the maximum.
    [[nodiscard]] int CalcPrefetch() const;
    // Whether a level of that many frames is a stable surplus that may be cut.
    [[nodiscard]] bool IsBurst(int level);

    int MinDelay() const { return m_min; }
    int DefaultDelay() const { return m_default; }
    int MaxDelay() const { return m_max; }
    int FrameMs() const { return m_frameMs; }
    std::size_t ArrivalEvents() const { return m_arrivals.size(); }
    std::size_t PlayEvents() const { return m_plays.size(); }

private:
    IClockSource* m_clock = &SysMonotonicClock();
    // frames raised to 7/10 of the minimum, then lowered to the maximum.
    int Bound(int frames) const;

    std::deque<std::uint32_t> m_arrivals;   // newest first
    std::deque<std::uint32_t> m_plays;      // newest first
    std::map<std::int64_t, int> m_samples;  // minus the sample time -> ms; newest first
    int m_min = 4;
    int m_default = 20;
    int m_max = 100;
    int m_frameMs = 20;
    bool m_burst = false;
};
