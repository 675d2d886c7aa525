/*
 * Reads and writes big-endian integers, byte runs and length-prefixed strings. The cursor calls
 * work in a fixed area: take and put test the room first and move the position only on success,
 * and the buf_ functions turn that into 0 or a negative code. The put_ functions append to a
 * growing vector instead and report nothing.
 */
#include "login/PloginBytes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace login {

// out becomes a view into the cursor's data, not a copy, so it is valid only as long as that data.
// On failure neither out nor the position changes.
bool ReadCursor::take(std::size_t n, std::span<const std::uint8_t>& out) {
    if (n > remaining()) {
        return false;
    }
    out = m_data.subspan(m_pos, n);
    m_pos += n;
    return true;
}

bool ReadCursor::skip(std::size_t n) {
    std::span<const std::uint8_t> ignored;
    return take(n, ignored);
}

bool WriteCursor::put(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > remaining()) {
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), m_data.begin() + static_cast<std::ptrdiff_t>(m_pos));
    m_pos += bytes.size();
    return true;
}

namespace {

template <typename T>
bool readBigEndian(ReadCursor& cur, T& out) {
    std::span<const std::uint8_t> bytes;
    if (!cur.take(sizeof(T), bytes)) {
        return false;
    }
    T value = 0;
    for (std::uint8_t b : bytes) {
        // Earlier bytes move up eight bits for the next one: 0x08 then 0x12 gives 0x0812.
        value = static_cast<T>((value << 8) | b);
    }
    out = value;
    return true;
}

template <typename T>
std::array<std::uint8_t, sizeof(T)> bigEndian(T value) {
    std::array<std::uint8_t, sizeof(T)> bytes{};
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[sizeof(T) - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return bytes;
}

}  // namespace

int buf_read_u8(ReadCursor& cur, std::uint8_t& out) {
    return readBigEndian(cur, out) ? 0 : -1;
}
int buf_read_u16(ReadCursor& cur, std::uint16_t& out) {
    return readBigEndian(cur, out) ? 0 : -1;
}
int buf_read_u32(ReadCursor& cur, std::uint32_t& out) {
    return readBigEndian(cur, out) ? 0 : -1;
}
int buf_read_u64(ReadCursor& cur, std::uint64_t& out) {
    return readBigEndian(cur, out) ? 0 : -2;
}

int buf_read_string(ReadCursor& cur, std::span<char> text) {
    if (text.empty()) {
        return -1;
    }
    std::uint16_t length = 0;
    if (buf_read_u16(cur, length) != 0) {
        return -1;
    }
    std::span<const std::uint8_t> bytes;
    // A failure here leaves the cursor behind the length prefix, unlike a failed read of the
    // prefix itself, which does not move it.
    if (!cur.take(length, bytes)) {
        return -2;
    }
    // A long text is cut to leave room for the terminator, yet the cursor has already passed its
    // full length: "hello" into four chars gives "hel" and moves the cursor by seven bytes.
    const std::size_t kept = std::min<std::size_t>(length, text.size() - 1);
    std::memcpy(text.data(), bytes.data(), kept);
    text[kept] = '\0';
    return 0;
}

int buf_write_u8(WriteCursor& cur, std::uint8_t value) {
    return cur.put(bigEndian(value)) ? 0 : -1;
}
int buf_write_u16(WriteCursor& cur, std::uint16_t value) {
    return cur.put(bigEndian(value)) ? 0 : -1;
}
int buf_write_u32(WriteCursor& cur, std::uint32_t value) {
    return cur.put(bigEndian(value)) ? 0 : -1;
}
int buf_write_u64(WriteCursor& cur, std::uint64_t value) {
    return cur.put(bigEndian(value)) ? 0 : -2;
}
int buf_write_bytes(WriteCursor& cur, std::span<const std::uint8_t> bytes) {
    return cur.put(bytes) ? 0 : -2;
}

void put_u8(std::vector<std::uint8_t>& out, std::uint8_t value) {
    out.push_back(value);
}
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    put_bytes(out, bigEndian(value));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put_bytes(out, bigEndian(value));
}
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    put_bytes(out, bigEndian(value));
}
// bytes must not be a view of out itself, since the insertion may move the vector's storage.
void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace login
