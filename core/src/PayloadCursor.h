#pragma once
// Big-endian reading and writing of the hand-built payloads of the room directory and the
// services. The cursor reads like the byte streams: a read that finds too few bytes fails and
// leaves the rest unread, so a parser stops at the end of the data.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/TextCodec.h"

namespace core::payload {

using Bytes = std::vector<std::uint8_t>;

class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    [[nodiscard]] std::size_t remaining() const { return m_bytes.size() - m_pos; }
    [[nodiscard]] bool atEnd() const { return m_pos >= m_bytes.size(); }

    [[nodiscard]] std::optional<std::uint64_t> number(std::size_t width) {
        if (remaining() < width) {
            m_pos = m_bytes.size();
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value = (value << 8) | m_bytes[m_pos++];
        }
        return value;
    }
    [[nodiscard]] std::optional<std::uint8_t> u8() {
        const auto value = number(1);
        return value ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*value)) : std::nullopt;
    }
    [[nodiscard]] std::optional<std::uint16_t> u16() {
        const auto value = number(2);
        return value ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value)) : std::nullopt;
    }
    [[nodiscard]] std::optional<std::uint32_t> u32() {
        const auto value = number(4);
        return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
    }
    // Exactly n bytes, or none (the cursor then stands at the end).
    [[nodiscard]] std::optional<Bytes> bytes(std::size_t n) {
        if (remaining() < n) {
            m_pos = m_bytes.size();
            return std::nullopt;
        }
        Bytes out(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos),
                  m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + n));
        m_pos += n;
        return out;
    }
    bool skip(std::size_t n) { return bytes(n).has_value(); }
    // A u8 length and that many bytes; the block read (empty for length 0) or none at the end.
    [[nodiscard]] std::optional<Bytes> cBlock() {
        const auto length = u8();
        return length ? bytes(*length) : std::nullopt;
    }
    [[nodiscard]] std::optional<Bytes> wBlock() {
        const auto length = u16();
        return length ? bytes(*length) : std::nullopt;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

// The UTF-8 text of the bytes; none when they are not valid UTF-8.
[[nodiscard]] inline std::optional<std::string> utf8(std::span<const std::uint8_t> bytes) {
    if (!platform::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes.begin(), bytes.end());
}
[[nodiscard]] inline std::optional<std::string> utf8(const std::optional<Bytes>& bytes) {
    return bytes ? utf8(std::span<const std::uint8_t>(*bytes)) : std::nullopt;
}

inline void putU8(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
}
inline void putU16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}
inline void putU32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}
inline void putU64(Bytes& out, std::uint64_t value) {
    putU32(out, static_cast<std::uint32_t>(value >> 32));
    putU32(out, static_cast<std::uint32_t>(value));
}

}  // namespace core::payload
