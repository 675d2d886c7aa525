/*
 * Moves bytes in and out of one fixed array in at most two copies, one up to the array's end and
 * one from its start. Push advances m_write, Pop advances m_read, and m_wrapped tells which of the
 * two is ahead. The flag also settles the case of equal positions: the ring is empty when it is
 * clear and full when it is set.
 */
#include "AudioProcess/libAudioDsp/RingBuf.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace audioutil {

CRingBuf::CRingBuf(std::int32_t capacity) {
    if (capacity <= 0) {
        return;
    }
    m_data.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity)]());
    if (m_data) {
        m_capacity = capacity;
        m_valid = true;
    }
}

int CRingBuf::Push(const std::uint8_t* src, std::int32_t n) {
    if (!m_valid || n < 0 || n > m_capacity || (src == nullptr && n > 0)) {
        return -1;
    }
    if (n == 0) {
        return 0;
    }
    std::int32_t done = 0;
    if (!m_wrapped) {
        // With capacity 8, m_read 3, m_write 6 and n 6, two bytes go up to the end, the ring
        // wraps, and three more fit before m_read, so 5 is returned.
        const std::int32_t toEnd = std::min(n, m_capacity - m_write);
        std::memcpy(m_data.get() + m_write, src, static_cast<std::size_t>(toEnd));
        m_write += toEnd;
        done = toEnd;
        if (done == n) {
            return done;
        }
        m_wrapped = true;
        m_write = 0;
    }
    const std::int32_t room = std::min(n - done, m_read - m_write);
    std::memcpy(m_data.get() + m_write, src + done, static_cast<std::size_t>(room));
    m_write += room;
    return done + room;
}

int CRingBuf::Pop(std::uint8_t* dst, std::int32_t n) {
    if (!m_valid || n < 0 || n > m_capacity || (dst == nullptr && n > 0)) {
        return -1;
    }
    if (n == 0) {
        return 0;
    }
    std::int32_t done = 0;
    if (m_wrapped) {
        const std::int32_t toEnd = std::min(n, m_capacity - m_read);
        std::memcpy(dst, m_data.get() + m_read, static_cast<std::size_t>(toEnd));
        m_read += toEnd;
        done = toEnd;
        // m_read may stop at m_capacity with the flag still set; the next Pop then copies nothing
        // in this part and continues at 0.
        if (done == n) {
            return done;
        }
        m_wrapped = false;
        m_read = 0;
    }
    const std::int32_t stored = std::min(n - done, m_write - m_read);
    std::memcpy(dst + done, m_data.get() + m_read, static_cast<std::size_t>(stored));
    m_read += stored;
    return done + stored;
}

void CRingBuf::Reset() {
    m_read = 0;
    m_write = 0;
    m_wrapped = false;
    if (m_valid) {
        std::memset(m_data.get(), 0, static_cast<std::size_t>(m_capacity));
    }
}

std::int32_t CRingBuf::GetFill() const {
    if (!m_valid) {
        return -1;
    }
    return m_wrapped ? m_capacity + m_write - m_read : m_write - m_read;
}

}  // namespace audioutil
