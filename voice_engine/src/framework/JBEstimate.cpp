/*
 * Estimates how many frames to hold before playback and tells when far too many are held. AddEvent
 * stamps arrivals and plays, newest first; Estimate and IsBurst read those histories, while
 * CalcPrefetch works from the newest delay sample alone. Limits are kept in frames, so SetFrameMs
 * rescales them to cover the same time.
 */
#include "framework/JBEstimate.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>

#include "libCSys/SysTime.h"

namespace {

constexpr std::uint32_t kWindowMs = 3000;
constexpr std::uint32_t kSliceMs = 3000;
constexpr int kSlices = 5;
constexpr int kBurstPlayMs = 15000;
constexpr int kBurstPlaySlack = 50;
constexpr int kSliceToleranceMs = 120;

void DropOlderThan(std::deque<std::uint32_t>& events, std::uint32_t now, std::uint32_t maxAge) {
    while (!events.empty() && now - events.back() >= maxAge) {
        events.pop_back();
    }
}

// Stops at the first event past the window, which relies on newest-first order; unsigned
// subtraction keeps ages right when the clock wraps.
int CountWithin(const std::deque<std::uint32_t>& events, std::uint32_t now, std::uint32_t window) {
    int n = 0;
    for (std::uint32_t t : events) {
        if (now - t > window) {
            break;
        }
        ++n;
    }
    return n;
}

std::array<int, kSlices> Slices(const std::deque<std::uint32_t>& events, std::uint32_t now) {
    std::array<int, kSlices> counts{};
    for (std::uint32_t t : events) {
        // Ages of 12 s and more all land in the last slice.
        const std::uint32_t slice = std::min<std::uint32_t>((now - t) / kSliceMs, kSlices - 1);
        ++counts[slice];
    }
    return counts;
}

}  // namespace

void JBEstimate::SetParams(int defaultDelay, int minDelay, int maxDelay, int frameMs) {
    m_default = defaultDelay;
    m_min = minDelay;
    m_max = maxDelay;
    m_frameMs = frameMs;
}

void JBEstimate::SetFrameMs(int ms) {
    if (ms <= 0 || ms == m_frameMs) {
        return;
    }
    // Needs the old m_frameMs, which is therefore replaced last: 10 frames of 20 ms become 3 of 60
    // ms, the remainder dropped.
    m_min = m_min * m_frameMs / ms;
    m_default = m_default * m_frameMs / ms;
    m_max = m_max * m_frameMs / ms;
    m_frameMs = ms;
}

void JBEstimate::AddEvent(int kind) {
    const std::uint32_t now = m_clock->NowMs();
    if (kind == kEventArrival) {
        m_arrivals.push_front(now);
    } else if (kind == kEventPlay) {
        m_plays.push_front(now);
    }
    DropOlderThan(m_arrivals, now, kEventMaxAgeMs);
    DropOlderThan(m_plays, now, kEventMaxAgeMs);
}

void JBEstimate::ClearEvents() {
    m_arrivals.clear();
    m_plays.clear();
}

int JBEstimate::Bound(int frames) const {
    // Raised first, then lowered: a maximum below the floor wins.
    return std::min(std::max(frames, m_min * 7 / 10), m_max);
}

int JBEstimate::Estimate() const {
    if (m_arrivals.empty()) {
        return m_default;
    }
    const std::uint32_t now = m_clock->NowMs();
    const int arrivals = CountWithin(m_arrivals, now, kWindowMs);
    const int plays = CountWithin(m_plays, now, kWindowMs);
    return Bound(std::abs(plays - arrivals));
}

void JBEstimate::AddDelaySample(int ms, bool restart) {
    if (restart) {
        m_samples.clear();
        ms = ms * 7 / 10;
    }
    if (ms == 0) {
        ms = m_min * m_frameMs;
    }
    // Negated time sorts the newest sample first; another in the same millisecond steps one lower,
    // so it still goes ahead, and the trim below drops the oldest.
    std::int64_t key = -static_cast<std::int64_t>(m_clock->NowMs());
    while (m_samples.count(key) != 0) {
        --key;
    }
    m_samples.emplace(key, ms);
    while (m_samples.size() > kSampleLimit) {
        m_samples.erase(std::prev(m_samples.end()));
    }
}

int JBEstimate::CalcPrefetch() const {
    const int ms = m_samples.empty() ? 0 : m_samples.begin()->second;
    const int frames = m_frameMs > 0 ? ms / m_frameMs : 0;
    return Bound(frames);
}

// Begins and ends at different levels so it does not flicker: with an estimate of 10, a burst
// begins at 21 and lasts until the level is 12 or less. At 20 ms a frame, beginning also takes 700
// held plays, and arrivals within 6 of plays in each slice.
bool JBEstimate::IsBurst(int level) {
    const int e = Estimate();
    if (m_burst) {
        if (level > e * 6 / 5) {
            return true;
        }
        m_burst = false;
        return false;
    }
    if (m_frameMs <= 0 || level <= 2 * e ||
        static_cast<int>(m_plays.size()) < kBurstPlayMs / m_frameMs - kBurstPlaySlack) {
        return false;
    }
    const std::uint32_t now = m_clock->NowMs();
    const auto arrivals = Slices(m_arrivals, now);
    const auto plays = Slices(m_plays, now);
    for (int i = 0; i < kSlices; ++i) {
        if (std::abs(arrivals[i] - plays[i]) > kSliceToleranceMs / m_frameMs) {
            return false;
        }
    }
    m_burst = true;
    return true;
}
