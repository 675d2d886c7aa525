#pragma once
// Big-endian writing and bounds-checked reading over plain byte vectors and spans: every read
// checks what is left before it takes anything, and a failed read leaves the cursor failed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace room::detail {

class Writer {
public:
    Writer() = default;
    // Room for what the payload will hold, so that building it allocates once.
    explicit Writer(std::size_t capacity) { m_out.reserve(capacity); }

    Writer& u8(std::uint8_t v) {
        m_out.push_back(v);
        return *this;
    }
    Writer& u16(std::uint16_t v) {
        m_out.push_back(static_cast<std::uint8_t>(v >> 8));
        m_out.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Writer& u32(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            m_out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
        return *this;
    }
    Writer& raw(std::span<const std::uint8_t> bytes) {
        m_out.insert(m_out.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // False, writing nothing, when the bytes do not fit a u8 length.
    [[nodiscard]] bool clen(std::span<const std::uint8_t> bytes) {
        if (bytes.size() > 0xFF) {
            return false;
        }
        u8(static_cast<std::uint8_t>(bytes.size()));
        raw(bytes);
        return true;
    }
    [[nodiscard]] bool wlen(std::span<const std::uint8_t> bytes) {
        if (bytes.size() > 0xFFFF) {
            return false;
        }
        u16(static_cast<std::uint16_t>(bytes.size()));
        raw(bytes);
        return true;
    }
    std::vector<std::uint8_t> take() { return std::move(m_out); }

private:
    std::vector<std::uint8_t> m_out;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : m_in(in) {}

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] std::size_t left() const { return m_ok ? m_in.size() - m_at : 0; }
    [[nodiscard]] std::span<const std::uint8_t> rest() const {
        return m_in.subspan(m_ok ? m_at : m_in.size());
    }

    std::uint8_t u8() { return static_cast<std::uint8_t>(number<1>()); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number<2>()); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number<4>()); }
    std::span<const std::uint8_t> bytes(std::size_t n) {
        if (!take(n)) {
            return {};
        }
        return m_in.subspan(m_at - n, n);
    }
    std::span<const std::uint8_t> clen() { return bytes(u8()); }
    std::span<const std::uint8_t> wlen() { return bytes(u16()); }
    std::string cstring() {
        const auto text = clen();
        return {text.begin(), text.end()};
    }

private:
    bool take(std::size_t n) {
        if (!m_ok || m_in.size() - m_at < n) {
            m_ok = false;
            return false;
        }
        m_at += n;
        return true;
    }
    // Spelled out per width: the voice path reads five numbers a packet, and a byte loop costs
    // more than the rest of the read.
    template <std::size_t N>
    std::uint32_t number() {
        static_assert(N == 1 || N == 2 || N == 4);
        if (!take(N)) {
            return 0;
        }
        const std::uint8_t* at = m_in.data() + (m_at - N);
        if constexpr (N == 1) {
            return at[0];
        } else if constexpr (N == 2) {
            return static_cast<std::uint32_t>(at[0]) << 8 | at[1];
        } else {
            return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
                   static_cast<std::uint32_t>(at[2]) << 8 | at[3];
        }
    }

    std::span<const std::uint8_t> m_in;
    std::size_t m_at = 0;
    bool m_ok = true;
};

}  // namespace room::detail
