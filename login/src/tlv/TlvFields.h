#pragma once
// Field codecs shared by the record classes: each record lists its fields in wire order and these
// read them from a cursor bounded by the value, or append them to a value being built.

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "login/PloginBytes.h"

namespace login::tlv {

// True for well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::span<const std::uint8_t> bytes);
bool isAscii(std::span<const std::uint8_t> bytes);

// Texts that arrive in bytes not valid in their encoding are kept empty; the read still succeeds.
enum class TextKind { Utf8, Ascii };

template <typename S>
struct Text16 {
    S& s;
    TextKind kind = TextKind::Utf8;
};
template <typename S>
struct Text8 {
    S& s;
    TextKind kind = TextKind::Utf8;
};
template <typename B>
struct Bytes16 {
    B& b;
};
// A u16 that is read and dropped, or written as 0.
struct Reserved16 {};
// A u16-length part that is read and dropped.
struct SkippedBytes16 {};

template <typename S>
Text16<S> text16(S& s, TextKind kind = TextKind::Utf8) {
    return {s, kind};
}
template <typename S>
Text8<S> text8(S& s, TextKind kind = TextKind::Utf8) {
    return {s, kind};
}
template <typename B>
Bytes16<B> bytes16(B& b) {
    return {b};
}

void assignText(std::string& out, std::span<const std::uint8_t> bytes, TextKind kind);

inline bool readField(ReadCursor& v, std::uint8_t& x) {
    return buf_read_u8(v, x) == 0;
}
inline bool readField(ReadCursor& v, std::int8_t& x) {
    std::uint8_t raw = 0;
    if (buf_read_u8(v, raw) != 0) {
        return false;
    }
    x = static_cast<std::int8_t>(raw);
    return true;
}
inline bool readField(ReadCursor& v, std::uint16_t& x) {
    return buf_read_u16(v, x) == 0;
}
inline bool readField(ReadCursor& v, std::uint32_t& x) {
    return buf_read_u32(v, x) == 0;
}
template <std::size_t N>
bool readField(ReadCursor& v, std::array<std::uint8_t, N>& x) {
    std::span<const std::uint8_t> bytes;
    if (!v.take(N, bytes)) {
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), x.begin());
    return true;
}
bool readField(ReadCursor& v, Text16<std::string> f);
bool readField(ReadCursor& v, Text8<std::string> f);
bool readField(ReadCursor& v, Bytes16<std::vector<std::uint8_t>> f);
bool readField(ReadCursor& v, Reserved16);
bool readField(ReadCursor& v, SkippedBytes16);

// Reads the fields in order; each is set as soon as it is read, so a read that fails part-way
// leaves the earlier ones set. 0 or -1.
template <typename... F>
int readFields(ReadCursor& v, F&&... fields) {
    return (readField(v, std::forward<F>(fields)) && ...) ? 0 : -1;
}

inline bool writeField(std::vector<std::uint8_t>& out, std::uint8_t x) {
    put_u8(out, x);
    return true;
}
inline bool writeField(std::vector<std::uint8_t>& out, std::uint16_t x) {
    put_u16(out, x);
    return true;
}
inline bool writeField(std::vector<std::uint8_t>& out, std::uint32_t x) {
    put_u32(out, x);
    return true;
}
// A counted part whose length does not fit its u16 count refuses the record.
bool writeCounted16(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);
inline bool writeField(std::vector<std::uint8_t>& out, Text16<const std::string> f) {
    return writeCounted16(out, asBytes(f.s));
}
inline bool writeField(std::vector<std::uint8_t>& out, Bytes16<const std::vector<std::uint8_t>> f) {
    return writeCounted16(out, f.b);
}
inline bool writeField(std::vector<std::uint8_t>& out, Reserved16) {
    put_u16(out, 0);
    return true;
}

// Appends the fields in order. 0 or -1.
template <typename... F>
int writeFields(std::vector<std::uint8_t>& out, F&&... fields) {
    return (writeField(out, std::forward<F>(fields)) && ...) ? 0 : -1;
}

}  // namespace login::tlv

namespace login::tlv {

// Server-list slots hold a host text of at most 31 bytes with its terminator; a longer host from a
// reply is refused rather than cut into another name.
inline constexpr std::size_t kMaxLoginHostLength = 31;

}  // namespace login::tlv
