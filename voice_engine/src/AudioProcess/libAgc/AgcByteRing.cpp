/*
 * Queues bytes first in, first out in a ring that keeps only a read index and a fill count; the
 * write position is derived from both.
 */
#include "AudioProcess/libAgc/AgcByteRing.h"

#include <algorithm>
#include <cstring>

namespace audiodsp {

int AgcByteRing::Push(const std::uint8_t* src, int n) {
    const int capacity = Capacity();
    // Bytes that don't fit are left out: with capacity 10 and 8 held, n = 5 stores 2. A negative n
    // stores nothing.
    const int stored = std::clamp(n, 0, capacity - m_fill);
    int write = (m_read + m_fill) % capacity;
    int done = 0;
    while (done < stored) {
        const int span = std::min(stored - done, capacity - write);
        std::memcpy(m_data.data() + write, src + done, static_cast<std::size_t>(span));
        done += span;
        write = (write + span) % capacity;
    }
    m_fill += stored;
    return stored;
}

int AgcByteRing::Pop(std::uint8_t* dst, int n) {
    const int capacity = Capacity();
    const int taken = std::clamp(n, 0, m_fill);
    int done = 0;
    while (done < taken) {
        // Stops at the ring's end: capacity 10, m_read 8 and taken 5 copy 2 bytes, then 3 from
        // index 0.
        const int span = std::min(taken - done, capacity - m_read);
        std::memcpy(dst + done, m_data.data() + m_read, static_cast<std::size_t>(span));
        done += span;
        m_read = (m_read + span) % capacity;
    }
    m_fill -= taken;
    return taken;
}

}  // namespace audiodsp
