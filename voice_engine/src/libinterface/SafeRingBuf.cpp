/*
 * Keeps a byte queue in one circular block, where the read and write positions wrap at the size
 * and a flag settles what equal positions mean. Writing advances one position and reading the
 * other; free space is worked out from both, and used space is the size less that. Public calls
 * take the mutex themselves, so the shared helper expects it to be held already.
 */
#include "libinterface/SafeRingBuf.h"

#include <algorithm>
#include <cstring>
#include <new>

int CSafeRingBuf::Create(std::uint32_t capacity) {
    std::unique_ptr<std::uint8_t[]> storage;
    if (capacity > 0) {
        storage.reset(new (std::nothrow) std::uint8_t[capacity]);
    }
    std::lock_guard lock(m_mutex);
    m_storage = std::move(storage);
    m_size = m_storage ? capacity : 0;
    m_read = 0;
    m_write = 0;
    m_full = false;
    return (capacity > 0 && !m_storage) ? -1 : 0;
}

// The caller holds m_mutex. With size 8, read 2 and write 6, the free space is 2 + 8 - 6 = 4.
std::uint32_t CSafeRingBuf::FreeLocked() const {
    if (m_write < m_read) {
        return m_read - m_write;
    }
    if (m_write > m_read) {
        return m_read + m_size - m_write;
    }
    return m_full ? 0 : m_size;
}

std::uint32_t CSafeRingBuf::Write(const void* data, std::uint32_t length) {
    std::lock_guard lock(m_mutex);
    // A ring without storage has no free space, so it is refused here, before the modulo by
    // m_size.
    if (data == nullptr || length == 0 || length > FreeLocked()) {
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The part up to the end goes first, the rest to the front: size 8, write 6, length 5 copies 2
    // then 3, leaving write at 3.
    const std::uint32_t first = std::min(length, m_size - m_write);
    std::memcpy(m_storage.get() + m_write, bytes, first);
    std::memcpy(m_storage.get(), bytes + first, length - first);
    m_write = (m_write + length) % m_size;
    // Since length is above 0, equal positions here can only mean the ring has filled.
    m_full = m_write == m_read;
    return length;
}

int CSafeRingBuf::Read(void* buffer, std::uint32_t length, std::uint32_t* got) {
    std::lock_guard lock(m_mutex);
    if (m_size - FreeLocked() < length) {
        return 0;
    }
    // A zero-length read succeeds even without storage; skipping this block avoids a modulo by
    // zero and keeps m_full.
    if (length > 0) {
        if (buffer != nullptr) {
            auto* bytes = static_cast<std::uint8_t*>(buffer);
            const std::uint32_t first = std::min(length, m_size - m_read);
            std::memcpy(bytes, m_storage.get() + m_read, first);
            std::memcpy(bytes + first, m_storage.get(), length - first);
        }
        m_read = (m_read + length) % m_size;
        m_full = false;
    }
    if (got != nullptr) {
        *got = length;
    }
    return 1;
}

int CSafeRingBuf::Resize(std::uint32_t capacity) {
    std::lock_guard lock(m_mutex);
    const std::uint32_t used = m_size - FreeLocked();
    if (capacity == 0 || used >= capacity) {
        return 0;
    }
    // Allocated under the lock, so the bytes counted in used cannot change before they are copied.
    std::unique_ptr<std::uint8_t[]> storage(new (std::nothrow) std::uint8_t[capacity]);
    if (!storage) {
        return -1;
    }
    if (used > 0) {
        const std::uint32_t first = std::min(used, m_size - m_read);
        std::memcpy(storage.get(), m_storage.get() + m_read, first);
        std::memcpy(storage.get() + first, m_storage.get(), used - first);
    }
    m_storage = std::move(storage);
    m_size = capacity;
    m_read = 0;
    // used is below capacity here, so the write position is in range and the ring is not full.
    m_write = used;
    m_full = false;
    return 0;
}

void CSafeRingBuf::Reset() {
    std::lock_guard lock(m_mutex);
    m_read = 0;
    m_write = 0;
    m_full = false;
}

std::uint32_t CSafeRingBuf::GetFree() const {
    std::lock_guard lock(m_mutex);
    return FreeLocked();
}

std::uint32_t CSafeRingBuf::GetUsed() const {
    std::lock_guard lock(m_mutex);
    return m_size - FreeLocked();
}

std::uint32_t CSafeRingBuf::GetSize() const {
    std::lock_guard lock(m_mutex);
    return m_size;
}
