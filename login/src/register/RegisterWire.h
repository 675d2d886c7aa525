#pragma once
// Building and reading registration bodies. Length fields of one or two bytes are checked rather
// than cut: a value that does not fit marks the body as failed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "login/Md5.h"
#include "login/PloginBytes.h"

namespace login::reg {

class BodyWriter {
public:
    void u8(std::uint8_t v) { put_u8(m_bytes, v); }
    void u16(std::uint16_t v) { put_u16(m_bytes, v); }
    void u32(std::uint32_t v) { put_u32(m_bytes, v); }
    void u64(std::uint64_t v) { put_u64(m_bytes, v); }
    void raw(std::span<const std::uint8_t> bytes) { put_bytes(m_bytes, bytes); }
    // One length byte and the bytes.
    void bytes8(std::span<const std::uint8_t> bytes);
    void text8(std::string_view text) { bytes8(asBytes(text)); }
    // Two length bytes and the bytes.
    void bytes16(std::span<const std::uint8_t> bytes);
    // One tag byte (the tag's low byte), one length byte, the value.
    void tlv8(std::uint16_t tag, std::span<const std::uint8_t> value);
    void fail() { m_ok = false; }

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    bool m_ok = true;
};

// Length-counted reads; a text that is not UTF-8 reads as empty.
[[nodiscard]] int readBytes8(ReadCursor& cur, std::vector<std::uint8_t>& out);
[[nodiscard]] int readBytes16(ReadCursor& cur, std::vector<std::uint8_t>& out);
[[nodiscard]] int readText8(ReadCursor& cur, std::string& out);
[[nodiscard]] int readText16(ReadCursor& cur, std::string& out);
std::string utf8OrEmpty(std::span<const std::uint8_t> bytes);

// MD5 of a text's bytes; none only when the digest cannot run.
[[nodiscard]] std::optional<Md5Digest> md5Of(std::string_view text);

}  // namespace login::reg
