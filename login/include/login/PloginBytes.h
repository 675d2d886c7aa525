#pragma once
// Big-endian cursor helpers of the login library. Every read and write is bounded by the span the
// cursor was made over: there is no unchecked "allowance" form. On failure the cursor keeps its
// position (buf_read_string excepted, see there).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace login {

// A reading position over received bytes.
class ReadCursor {
public:
    ReadCursor() = default;
    explicit ReadCursor(std::span<const std::uint8_t> data) : m_data(data) {}

    std::size_t remaining() const { return m_data.size() - m_pos; }
    std::size_t consumed() const { return m_pos; }
    std::span<const std::uint8_t> rest() const { return m_data.subspan(m_pos); }

    // Hands out the next n bytes and moves past them; false (nothing moved) when fewer remain.
    [[nodiscard]] bool take(std::size_t n, std::span<const std::uint8_t>& out);
    [[nodiscard]] bool skip(std::size_t n);

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
};

// A writing position over a fixed caller buffer.
class WriteCursor {
public:
    explicit WriteCursor(std::span<std::uint8_t> data) : m_data(data) {}

    std::size_t remaining() const { return m_data.size() - m_pos; }
    std::size_t written() const { return m_pos; }

    [[nodiscard]] bool put(std::span<const std::uint8_t> bytes);

private:
    std::span<std::uint8_t> m_data;
    std::size_t m_pos = 0;
};

// Results: 0 success, -1 (or -2 where noted) when the bytes do not fit.
[[nodiscard]] int buf_read_u8(ReadCursor& cur, std::uint8_t& out);
[[nodiscard]] int buf_read_u16(ReadCursor& cur, std::uint16_t& out);
[[nodiscard]] int buf_read_u32(ReadCursor& cur, std::uint32_t& out);
[[nodiscard]] int buf_read_u64(ReadCursor& cur, std::uint64_t& out);  // -2 when short

// Reads a u16 length L and L bytes; copies min(L, text.size() - 1) of them into text and a zero
// after them, then moves past all L bytes. -1 when the length cannot be read or text is empty;
// -2 when fewer than L bytes remain, with the length already consumed.
[[nodiscard]] int buf_read_string(ReadCursor& cur, std::span<char> text);

[[nodiscard]] int buf_write_u8(WriteCursor& cur, std::uint8_t value);
[[nodiscard]] int buf_write_u16(WriteCursor& cur, std::uint16_t value);
[[nodiscard]] int buf_write_u32(WriteCursor& cur, std::uint32_t value);
[[nodiscard]] int buf_write_u64(WriteCursor& cur, std::uint64_t value);                    // -2 when short
[[nodiscard]] int buf_write_bytes(WriteCursor& cur, std::span<const std::uint8_t> bytes);  // -2 when short

constexpr std::uint16_t swap16(std::uint16_t v) {
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}
constexpr std::uint32_t swap32(std::uint32_t v) {
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}
constexpr std::uint64_t swap64(std::uint64_t v) {
    return (static_cast<std::uint64_t>(swap32(static_cast<std::uint32_t>(v))) << 32) |
           swap32(static_cast<std::uint32_t>(v >> 32));
}
constexpr std::uint32_t tea_swap32(std::uint32_t v) {
    return swap32(v);
}

// Appending to a growable buffer: the form record encoders use.
void put_u8(std::vector<std::uint8_t>& out, std::uint8_t value);
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value);
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value);
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value);
void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);

inline std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace login
