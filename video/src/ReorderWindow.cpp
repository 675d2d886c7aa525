/*
 * Puts frames that arrive out of order back into sequence before they enter the encoded queue. The
 * window covers m_size numbers from m_start, and onFrameExtracted moves or grows it until a frame
 * fits, then insert stores it. Once ready, frames leave when a fill is requested, when the room is
 * used up or when a frame lands beyond the end. VideoDecoder makes the calls that change the slots
 * under one lock, while the held count and the ready and fill flags are atomic because it also
 * reads them without that lock.
 */
#include "video/ReorderWindow.h"

#include <algorithm>

namespace video {

ReorderWindow::ReorderWindow(JitterBuffer<VideoFrame>& encoded, BufferingListener onBuffering)
    : m_encoded(encoded), m_onBuffering(std::move(onBuffering)) {}

void ReorderWindow::onCodecOpened() {
    // Called after reset when a codec opens: the next frame taken must be a key frame, and its
    // number becomes the start of the window.
    m_needKeyFrame = true;
    m_placed = false;
    m_received = 0;
}

void ReorderWindow::reset() {
    m_slots.fill(nullptr);
    m_start = 0;
    m_size = kMinSize;
    m_room = 0;
    m_minSeq = UINT32_MAX;
    m_maxSeq = 0;
    m_held.store(0);
    m_received = 0;
    m_needFill.store(false);
}

void ReorderWindow::onFrameExtracted(VideoFramePtr frame) {
    if (!frame || !m_shouldReceive) {
        return;
    }
    if (m_needKeyFrame) {
        // Frames ahead of the first key frame are dropped without counting as lost.
        if (frame->type != 2) {
            return;
        }
        m_needKeyFrame = false;
    }
    const std::uint32_t s = frame->seq;
    if (!m_placed) {
        m_start = s;
        m_size = kMinSize;
        m_room = kMinSize;
        m_placed = true;
    }
    // The window has already passed this number, and releasing it now would break the order.
    if (s < m_start) {
        ++m_lost;
        return;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // In 64 bits: near the top of the range start + size must not wrap.
        if (std::uint64_t{s} < std::uint64_t{m_start} + static_cast<std::uint64_t>(m_size)) {
            insert(std::move(frame));
            return;
        }
        for (;;) {
            // The cheapest way to make room comes first: release the run at the start, then grow,
            // and only at full size give up missing frames. After each change the outer loop tests
            // the frame again.
            if (shift() != 0) {
                break;
            }
            if (m_size < kMaxSize) {
                const std::int32_t grown = std::min(m_size + kStep, kMaxSize);
                // Growing adds free places, so m_room rises by the same number.
                m_room += grown - m_size;
                m_size = grown;
                break;
            }
            if (holdsAny()) {
                // A full-size window that cannot move: give up what is missing before the lowest
                // frame held and release from there.
                m_lost += m_minSeq - m_start;
                m_start = m_minSeq;
                continue;
            }
            // Nothing is held, so the window can jump to make s its last place: with a size of 100
            // and s = 500 it covers 401 to 500. This cannot go below zero, because s is at least
            // m_start + m_size here.
            m_start = s + 1 - static_cast<std::uint32_t>(m_size);
            break;
        }
    }
    ++m_lost;
}

void ReorderWindow::insert(VideoFramePtr frame) {
    const std::uint32_t s = frame->seq;
    ++m_received;
    m_minSeq = std::min(m_minSeq, s);
    m_maxSeq = std::max(m_maxSeq, s);
    VideoFramePtr& place = slot(s);
    // A repeated sequence number replaces the frame held but is not held twice.
    if (!place) {
        m_held.fetch_add(1);
    }
    place = std::move(frame);
    --m_room;
    if (m_room <= 0) {
        releaseAll();
    } else if (m_needFill.load()) {
        fillJitter();
    }
    if (m_ready.load()) {
        return;
    }
    const bool nowReady = m_received >= kReadyCount;
    m_ready.store(nowReady);
    // The product is taken in 64 bits and the result capped at 100. The listener hears only of a
    // changed whole percent.
    const int percent =
        static_cast<int>(std::min<std::uint64_t>(std::uint64_t{m_received} * 100 / kReadyCount, 100));
    if (m_onBuffering && percent != m_lastPercent) {
        m_lastPercent = percent;
        m_onBuffering(percent);
    }
    // Reaching the ready count releases the first run without waiting for a request.
    if (nowReady) {
        fillJitter();
    }
}

void ReorderWindow::release(std::uint32_t seq) {
    VideoFramePtr& place = slot(seq);
    // A full queue loses the frame: the decoder is too far behind to want it.
    (void)m_encoded.offer(std::move(place));
    place.reset();
}

// Releases the unbroken run at the start of the window and returns how many places became free, or
// 0 if the first frame is missing. With m_start = 5 and 5, 6 and 8 held, it releases 5 and 6,
// moves the start to 7, sets m_minSeq to 8 and returns 2.
std::int32_t ReorderWindow::shift() {
    std::int32_t n = 0;
    if (!holdsAny()) {
        n = 0;
    } else if (m_minSeq > m_start) {
        // The start is still missing: nothing moves yet.
    } else {
        bool gap = false;
        std::uint32_t g = 0;
        std::uint32_t h = 0;
        // The counter has 64 bits because a 32-bit one could never pass an m_maxSeq of UINT32_MAX,
        // and the loop would not end.
        for (std::uint64_t seq = m_minSeq; seq <= m_maxSeq; ++seq) {
            const auto s = static_cast<std::uint32_t>(seq);
            const bool held = slot(s) != nullptr;
            if (!gap && held) {
                release(s);
            } else if (!gap) {
                gap = true;
                g = s;
            } else if (held) {
                // m_maxSeq is itself held, so a gap is always followed by a held frame, which
                // becomes the new lowest.
                h = s;
                break;
            }
        }
        if (gap) {
            const auto run = static_cast<std::int32_t>(g - m_minSeq);
            m_held.fetch_sub(run);
            m_room += run;
            n = run;
            m_start = g;
            m_minSeq = h;
        } else {
            m_held.store(0);
            m_minSeq = UINT32_MAX;
            m_start = m_maxSeq + 1;
            m_maxSeq = 0;
            m_room = m_size;
            // With no gap the window is empty again and the whole size is reported, not the number
            // of frames released.
            n = m_size;
        }
    }
    m_needFill.store(false);
    return n;
}

// Empties the window in order, gaps included, and shrinks it to the smallest size. With m_start =
// 10 and only 12 and 14 held, 10, 11 and 13 count as lost and the start moves to 15.
void ReorderWindow::releaseAll() {
    if (holdsAny()) {
        if (m_minSeq > m_start) {
            m_lost += m_minSeq - m_start;
        }
        for (std::uint64_t seq = m_minSeq; seq <= m_maxSeq; ++seq) {
            const auto s = static_cast<std::uint32_t>(seq);
            if (slot(s)) {
                release(s);
            } else {
                ++m_lost;
            }
        }
        m_start = m_maxSeq + 1;
    }
    m_size = kMinSize;
    m_room = kMinSize;
    m_minSeq = UINT32_MAX;
    m_maxSeq = 0;
    m_held.store(0);
    m_needFill.store(false);
}

void ReorderWindow::fillJitter() {
    // Without the first frame nothing may leave. Returning before shift also keeps a pending fill
    // request standing, since shift clears it.
    if (!holdsAny() || m_minSeq != m_start) {
        return;
    }
    const std::int32_t n = shift();
    // A long run released from a grown window lets it shrink by one step, never below kMinSize.
    if (n >= 11 && m_size >= 31) {
        const std::int32_t shrunk = std::max(m_size - kStep, kMinSize);
        m_room -= m_size - shrunk;
        m_size = shrunk;
    }
}

}  // namespace video
