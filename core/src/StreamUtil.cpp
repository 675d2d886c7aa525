/*
 * Reads and writes integers, texts and data blocks on byte streams in either byte order. Integers
 * pass through combine() and spread(), which undo each other. Texts and blocks follow a length of
 * one byte in the C forms, or of two bytes in the chosen order in the W forms, so both sides must
 * agree on form, order and encoding. A stream that ends early yields what it gave, while an
 * integer width outside 1 to 8 throws.
 */
#include "core/StreamUtil.h"

#include <array>
#include <cstdio>

namespace core {

namespace {

constexpr std::size_t kCLengthMax = 0xFF;
constexpr std::size_t kWLengthMax = 0xFFFF;

// Must run before the width is used: the scratch buffers of readNumber() and writeNumber() hold
// eight bytes.
void checkLength(int length) {
    if (length < 1 || length > 8) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "length[0\xEF\xBC\x8C 8] %d is invalid. ", length);
        throw IllegalArgument(reason);
    }
}

// The bytes 01 02 give 258 in big-endian order and 513 otherwise; every order but kBigEndian is
// taken as little-endian. With k above 8 the earliest bytes would be shifted out.
std::uint64_t combine(const std::uint8_t* bytes, std::size_t k, int endian) {
    std::uint64_t value = 0;
    if (endian == kBigEndian) {
        for (std::size_t i = 0; i < k; ++i) {
            value = value << 8 | bytes[i];
        }
    } else {
        for (std::size_t i = k; i > 0; --i) {
            value = value << 8 | bytes[i - 1];
        }
    }
    return value;
}

// Works from the lowest byte up and mirrors the index for big-endian. For 0x0102 in two bytes, 02
// goes to out[1] and 01 to out[0]. Higher bytes that do not fit are dropped, so 0x12345 is written
// as 23 45. The caller provides room for length bytes.
void spread(std::uint64_t number, int length, int endian, std::uint8_t* out) {
    for (int i = 0; i < length; ++i) {
        const auto byte = static_cast<std::uint8_t>(number >> (8 * i));
        out[endian == kBigEndian ? length - 1 - i : i] = byte;
    }
}

// Fills a zeroed block of the stated length from the stream; the part the stream lacks stays zero.
// Answers the block and how many bytes the stream gave.
std::pair<Bytes, std::size_t> readStated(InputStream& stream, std::int64_t length) {
    Bytes block(static_cast<std::size_t>(length), 0);
    std::int64_t got = 0;
    while (got < length) {
        // One read may give less than was asked, so it is repeated until the block is full or the
        // stream gives nothing more.
        const std::int64_t n = stream.readData(block.data() + got, length - got);
        if (n < 1) {
            break;
        }
        got += n;
    }
    return {std::move(block), static_cast<std::size_t>(got)};
}

std::optional<std::string> decodeRead(InputStream& stream, std::int64_t length,
                                      platform::TextEncoding encoding) {
    // Catches a length of zero and the -1 of a failed readShort() before a block is sized by it.
    if (length < 1) {
        return std::nullopt;
    }
    // Only the bytes received are decoded; the zero padding of a short read would otherwise end up
    // in the text.
    auto [block, got] = readStated(stream, length);
    return platform::decodeText(std::span<const std::uint8_t>(block).first(got), encoding);
}

void writeLength(OutputStream& stream, std::size_t length, bool wide, int endian) {
    if (wide) {
        StreamUtil::writeShort(stream, length, endian);
    } else {
        stream.write(static_cast<int>(length));
    }
}

void writeText(OutputStream& stream, std::string_view text, bool wide, int endian,
               platform::TextEncoding encoding) {
    // The limit is the largest number the length field can express, so length and bytes cannot
    // disagree.
    const auto bytes = platform::encodeTextPrefix(text, encoding, wide ? kWLengthMax : kCLengthMax);
    // Text that cannot be encoded is sent with length zero, so the reader still finds a field
    // where it expects one.
    const std::size_t length = bytes ? bytes->size() : 0;
    writeLength(stream, length, wide, endian);
    if (length > 0) {
        stream.write(bytes->data(), static_cast<std::int64_t>(length));
    }
}

void writeBlock(OutputStream& stream, std::span<const std::uint8_t> data, bool wide, int endian) {
    // Longer data is cut rather than refused: 300 bytes behind a one-byte length go out as 255 and
    // the first 255 bytes.
    const std::size_t length = std::min(data.size(), wide ? kWLengthMax : kCLengthMax);
    writeLength(stream, length, wide, endian);
    if (length > 0) {
        stream.write(data.data(), static_cast<std::int64_t>(length));
    }
}

}  // namespace

std::uint64_t StreamUtil::readNumber(InputStream& stream, int length, int endian) {
    checkLength(length);
    std::array<std::uint8_t, 8> scratch{};
    const std::int64_t got = stream.readData(scratch.data(), length);
    // All bits set reports that nothing was read. For eight bytes a real value can look the same;
    // for shorter widths it cannot.
    if (got < 1) {
        return ~std::uint64_t{0};
    }
    // Combines just the bytes that came: a four-byte big-endian read that gets only 01 02 gives
    // 258.
    return combine(scratch.data(), static_cast<std::size_t>(got), endian);
}

// The value is not sign-extended: FF FF reads 65535, so -1 means only that the read failed.
std::int32_t StreamUtil::readShort(InputStream& stream, int endian) {
    const std::uint64_t value = readNumber(stream, 2, endian);
    return value == ~std::uint64_t{0} ? -1 : static_cast<std::int32_t>(value);
}

std::int64_t StreamUtil::readInt32(InputStream& stream, int endian) {
    const std::uint64_t value = readNumber(stream, 4, endian);
    return value == ~std::uint64_t{0} ? -1 : static_cast<std::int64_t>(value);
}

std::int64_t StreamUtil::readInt64(InputStream& stream, int endian) {
    return static_cast<std::int64_t>(readNumber(stream, 8, endian));
}

std::optional<std::string> StreamUtil::readCString(InputStream& stream, platform::TextEncoding encoding) {
    return decodeRead(stream, stream.read(), encoding);
}

std::optional<std::string> StreamUtil::readWString(InputStream& stream, int endian,
                                                   platform::TextEncoding encoding) {
    return decodeRead(stream, readShort(stream, endian), encoding);
}

// The block has the stated length even if the stream ended early; its tail is then zero.
std::optional<Bytes> StreamUtil::readCLenData(InputStream& stream) {
    const int length = stream.read();
    if (length < 1) {
        return std::nullopt;
    }
    return readStated(stream, length).first;
}

std::optional<Bytes> StreamUtil::readWLenData(InputStream& stream, int endian) {
    const std::int32_t length = readShort(stream, endian);
    if (length < 1) {
        return std::nullopt;
    }
    return readStated(stream, length).first;
}

std::optional<Bytes> StreamUtil::readLeftData(InputStream& stream) {
    if (stream.available() < 1) {
        return std::nullopt;
    }
    Bytes block;
    stream.readDataTo(block, stream.available());
    return block;
}

// A block shorter than length is no error, and its own size is used instead. Narrow values stay
// positive, so a single FF gives 255, while eight bytes of FF give -1.
std::int64_t StreamUtil::parseNumberFromBytes(std::span<const std::uint8_t> block, int length, int endian) {
    if (block.empty() || length < 1 || length > 8) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "data is nil or count[0\xEF\xBC\x8C 8] %d is invalid. ", length);
        throw IllegalArgument(reason);
    }
    const std::size_t k = std::min(block.size(), static_cast<std::size_t>(length));
    return static_cast<std::int64_t>(combine(block.data(), k, endian));
}

Bytes StreamUtil::numberToBytes(std::uint64_t number, int length, int endian) {
    checkLength(length);
    Bytes bytes(static_cast<std::size_t>(length));
    spread(number, length, endian, bytes.data());
    return bytes;
}

void StreamUtil::writeNumber(OutputStream& stream, std::uint64_t number, int length, int endian) {
    checkLength(length);
    std::array<std::uint8_t, 8> bytes{};
    spread(number, length, endian, bytes.data());
    stream.write(bytes.data(), length);
}

void StreamUtil::writeShort(OutputStream& stream, std::uint64_t number, int endian) {
    writeNumber(stream, number, 2, endian);
}

void StreamUtil::writeInt32(OutputStream& stream, std::uint64_t number, int endian) {
    writeNumber(stream, number, 4, endian);
}

void StreamUtil::writeInt64(OutputStream& stream, std::uint64_t number, int endian) {
    writeNumber(stream, number, 8, endian);
}

void StreamUtil::writeCString(OutputStream& stream, std::string_view text, platform::TextEncoding encoding) {
    // The byte order passed here has no effect, since the length is a single byte.
    writeText(stream, text, false, kBigEndian, encoding);
}

void StreamUtil::writeWString(OutputStream& stream, std::string_view text, int endian,
                              platform::TextEncoding encoding) {
    writeText(stream, text, true, endian, encoding);
}

void StreamUtil::writeCLenData(OutputStream& stream, std::span<const std::uint8_t> data) {
    writeBlock(stream, data, false, kBigEndian);
}

void StreamUtil::writeWLenData(OutputStream& stream, std::span<const std::uint8_t> data, int endian) {
    writeBlock(stream, data, true, endian);
}

}  // namespace core
