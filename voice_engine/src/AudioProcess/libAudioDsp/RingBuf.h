// A fixed-capacity byte ring for one playback channel of the play mixer and for the gain control.
//
// Transfers are partial: a push stores what fits and loses the rest, a pop takes what there is. The
// ring never blocks and keeps no lock; its owner uses it from one thread.
#pragma once

#include <cstdint>
#include <memory>

namespace audioutil {

class CRingBuf {
public:
    // A ring of capacity bytes, zeroed; not valid when capacity is not positive or memory is short.
    explicit CRingBuf(std::int32_t capacity);
    CRingBuf(const CRingBuf&) = delete;
    CRingBuf& operator=(const CRingBuf&) = delete;

    // Stores up to n bytes of src; the bytes stored, or -1 when not valid, for n < 0 or n above the
    // capacity.
    [[nodiscard]] int Push(const std::uint8_t* src, std::int32_t n);
    // Takes up to n bytes into dst; the bytes taken, or -1 as for Push.
    [[nodiscard]] int Pop(std::uint8_t* dst, std::int32_t n);
    // Empties the ring and zeroes its bytes.
    void Reset();

    // Bytes stored, or -1 when not valid.
    [[nodiscard]] std::int32_t GetFill() const;
    [[nodiscard]] std::int32_t GetCapacity() const { return m_capacity; }
    [[nodiscard]] bool IsValid() const { return m_valid; }

private:
    bool m_valid = false;
    std::int32_t m_read = 0;
    std::int32_t m_write = 0;
    std::int32_t m_capacity = 0;
    // The write position has restarted at 0 while unread bytes remain at the end.
    bool m_wrapped = false;
    std::unique_ptr<std::uint8_t[]> m_data;
};

}  // namespace audioutil
