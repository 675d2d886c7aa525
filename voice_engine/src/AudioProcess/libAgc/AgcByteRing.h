// A fixed-capacity byte FIFO for the block adapter of CAgcEx.
#pragma once

#include <cstdint>
#include <vector>

namespace audiodsp {

class AgcByteRing {
public:
    explicit AgcByteRing(int capacity) : m_data(static_cast<std::size_t>(capacity)) {}

    // Stores up to n bytes; returns how many fitted.
    int Push(const std::uint8_t* src, int n);
    // Takes up to n bytes; returns how many there were.
    int Pop(std::uint8_t* dst, int n);
    // Empties the ring.
    void Reset() { m_read = m_fill = 0; }
    [[nodiscard]] int Fill() const { return m_fill; }
    [[nodiscard]] int Capacity() const { return static_cast<int>(m_data.size()); }

private:
    std::vector<std::uint8_t> m_data;
    int m_read = 0;
    int m_fill = 0;
};

}  // namespace audiodsp
