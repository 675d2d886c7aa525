#pragma once
// Numbers of 1 to 8 bytes in either byte order, and blocks and texts behind a one-byte (C) or
// two-byte (W) length, over the streams of ByteStreams.h. Endian 1 is big-endian, 0 little-endian.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/ByteStreams.h"
#include "platform/TextCodec.h"

namespace core {

inline constexpr int kBigEndian = 1;
inline constexpr int kLittleEndian = 0;

struct StreamUtil {
    // The bytes read as an unsigned number; fewer than length when the stream ends early; the
    // all-ones value when no byte is left. Throws IllegalArgument for a length outside 1..8.
    [[nodiscard]] static std::uint64_t readNumber(InputStream& stream, int length, int endian);
    // 0..65535, or -1 at the end.
    [[nodiscard]] static std::int32_t readShort(InputStream& stream, int endian);
    // 0..4294967295, or -1 at the end.
    [[nodiscard]] static std::int64_t readInt32(InputStream& stream, int endian);
    [[nodiscard]] static std::int64_t readInt64(InputStream& stream, int endian);

    // Length-prefixed reads give none for a missing or zero length. A text is none when its bytes
    // are not valid in the encoding; a block always has the stated length, zero where the stream
    // ran short.
    [[nodiscard]] static std::optional<std::string> readCString(InputStream& stream,
                                                                platform::TextEncoding encoding);
    [[nodiscard]] static std::optional<std::string> readWString(InputStream& stream, int endian,
                                                                platform::TextEncoding encoding);
    [[nodiscard]] static std::optional<Bytes> readCLenData(InputStream& stream);
    [[nodiscard]] static std::optional<Bytes> readWLenData(InputStream& stream, int endian);
    [[nodiscard]] static std::optional<Bytes> readLeftData(InputStream& stream);

    // From the first min(length, size) bytes. Throws IllegalArgument for an empty block or a
    // length outside 1..8.
    [[nodiscard]] static std::int64_t parseNumberFromBytes(std::span<const std::uint8_t> block, int length,
                                                           int endian);
    [[nodiscard]] static Bytes numberToBytes(std::uint64_t number, int length, int endian);

    static void writeNumber(OutputStream& stream, std::uint64_t number, int length, int endian);
    static void writeShort(OutputStream& stream, std::uint64_t number, int endian);
    static void writeInt32(OutputStream& stream, std::uint64_t number, int endian);
    static void writeInt64(OutputStream& stream, std::uint64_t number, int endian);

    // A text or block longer than its length field holds is cut to what the field holds (a text
    // on a character boundary), so the length written always matches the bytes that follow. A
    // text that cannot be encoded is written as a zero length, as is an absent
    // (empty) one.
    static void writeCString(OutputStream& stream, std::string_view text, platform::TextEncoding encoding);
    static void writeWString(OutputStream& stream, std::string_view text, int endian,
                             platform::TextEncoding encoding);
    static void writeCLenData(OutputStream& stream, std::span<const std::uint8_t> data);
    static void writeWLenData(OutputStream& stream, std::span<const std::uint8_t> data, int endian);
};

}  // namespace core
