/*
 * Reads and writes big-endian numbers, raw blocks and length-prefixed strings in a buffer of fixed
 * capacity, and converts type-length-value records to and from streams. Writing and reading move
 * separate offsets, so written data can be read back from the start. A write that does not fit is
 * left out whole and sets the overflow flag, while a number read past the data yields zeros
 * instead of failing.
 */
#include "core/RVXBuffer.h"

#include <algorithm>
#include <cstring>

#include "core/StreamUtil.h"
#include "platform/TextCodec.h"

namespace core {

// Starts over with new content: reading begins at 0 and the overflow flag is cleared. Input above
// the capacity is refused and leaves a length of 0.
bool RVXBuffer::setBuffer(std::span<const std::uint8_t> bytes) {
    m_getOffset = 0;
    m_overflow = false;
    if (bytes.size() > static_cast<std::size_t>(kCapacity)) {
        m_offset = 0;
        return false;
    }
    // Zero what an earlier load left behind, so reads past this load give zeros.
    if (static_cast<std::size_t>(m_offset) > bytes.size()) {
        std::fill(m_buffer.begin() + static_cast<std::ptrdiff_t>(bytes.size()), m_buffer.begin() + m_offset,
                  0);
    }
    std::copy(bytes.begin(), bytes.end(), m_buffer.begin());
    m_offset = static_cast<std::int32_t>(bytes.size());
    return true;
}

// Only checks for room; the caller moves m_offset. Subtracting from the capacity avoids the
// integer overflow that m_offset + n could cause for a large n.
bool RVXBuffer::reserve(std::int32_t n) {
    if (n > kCapacity - m_offset) {
        m_overflow = true;
        return false;
    }
    return true;
}

void RVXBuffer::writeChar(std::uint8_t value) {
    if (reserve(1)) {
        m_buffer[static_cast<std::size_t>(m_offset++)] = value;
    }
}

void RVXBuffer::writeShort(std::uint16_t value) {
    if (reserve(2)) {
        m_buffer[static_cast<std::size_t>(m_offset++)] = static_cast<std::uint8_t>(value >> 8);
        m_buffer[static_cast<std::size_t>(m_offset++)] = static_cast<std::uint8_t>(value);
    }
}

// The highest byte goes first, so 0x01020304 is stored as 01 02 03 04.
void RVXBuffer::writeInt(std::uint32_t value) {
    if (reserve(4)) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            m_buffer[static_cast<std::size_t>(m_offset++)] = static_cast<std::uint8_t>(value >> shift);
        }
    }
}

void RVXBuffer::writeBuffer(std::span<const std::uint8_t> bytes) {
    // The size is compared before the cast, since a span longer than an int32 can hold would turn
    // into a wrong count.
    if (bytes.size() > static_cast<std::size_t>(kCapacity) ||
        !reserve(static_cast<std::int32_t>(bytes.size()))) {
        m_overflow = true;
        return;
    }
    std::copy(bytes.begin(), bytes.end(), m_buffer.begin() + m_offset);
    m_offset += static_cast<std::int32_t>(bytes.size());
}

// Bytes 12 34 read with width 2 give 0x1234. If 12 is the last byte of the array the result is
// 0x1200 and the cursor stays at the capacity.
std::uint32_t RVXBuffer::readBigEndian(int width) {
    // Within the array the bytes past the loaded length are zero; past the array they read as
    // zero too, and the cursor stops at its end.
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        const std::uint8_t byte =
            m_getOffset < kCapacity ? m_buffer[static_cast<std::size_t>(m_getOffset)] : 0;
        value = value << 8 | byte;
        if (m_getOffset < kCapacity) {
            ++m_getOffset;
        }
    }
    return value;
}

std::uint8_t RVXBuffer::getChar() {
    return static_cast<std::uint8_t>(readBigEndian(1));
}

std::uint16_t RVXBuffer::getShort() {
    return static_cast<std::uint16_t>(readBigEndian(2));
}

std::uint32_t RVXBuffer::getInt() {
    return readBigEndian(4);
}

// Unlike the number reads this does not pad: a count below 1 or above what remains gives nullopt
// and leaves the cursor in place.
std::optional<Bytes> RVXBuffer::getBuffer(std::int32_t n) {
    if (n < 1 || getRemainSize() < n) {
        return std::nullopt;
    }
    Bytes out(m_buffer.begin() + m_getOffset, m_buffer.begin() + m_getOffset + n);
    m_getOffset += n;
    return out;
}

// The destination must have room for n bytes. It is left untouched when the result is false.
bool RVXBuffer::getBuffer(std::uint8_t* destination, std::int32_t n) {
    if (n < 1 || getRemainSize() < n) {
        return false;
    }
    std::memcpy(destination, m_buffer.data() + m_getOffset, static_cast<std::size_t>(n));
    m_getOffset += n;
    return true;
}

// Length 0 gives nullopt. A length beyond the remaining data gives that many zeros and consumes
// none of it: prefix 5 with 3 bytes left returns five zeros, and the 3 bytes stay unread.
std::optional<Bytes> RVXBuffer::prefixedBlock(std::int32_t length) {
    if (length == 0) {
        return std::nullopt;
    }
    if (auto block = getBuffer(length)) {
        return block;
    }
    return Bytes(static_cast<std::size_t>(length), 0);
}

std::optional<Bytes> RVXBuffer::getCStrBuffer() {
    return prefixedBlock(getChar());
}

std::optional<Bytes> RVXBuffer::getWStrBuffer() {
    return prefixedBlock(getShort());
}

std::optional<std::string> RVXBuffer::getCString() {
    const std::int32_t length = getChar();
    if (length == 0) {
        return std::string();
    }
    // The length is not 0 here, so prefixedBlock() returns a value and the dereference below is
    // valid.
    const auto block = prefixedBlock(length);
    return platform::decodeText(*block, platform::TextEncoding::Utf8);
}

// Treats the edge cases differently from getCString(): length 0 gives nullopt and a block that is
// cut short gives an empty string.
std::optional<std::string> RVXBuffer::getWString() {
    const std::int32_t length = getShort();
    if (length == 0) {
        return std::nullopt;
    }
    const auto block = getBuffer(length);
    if (!block) {
        return std::string();
    }
    // The text ends at the first zero byte, so a, b, 0, c decodes to "ab", yet the cursor has
    // moved past the whole block.
    const auto end = std::find(block->begin(), block->end(), std::uint8_t{0});
    return platform::decodeText(
        std::span<const std::uint8_t>(block->data(), static_cast<std::size_t>(end - block->begin())),
        platform::TextEncoding::Utf8);
}

TLV RVXBuffer::getTLV() {
    // Read in its own statement because the order in which call arguments are evaluated is not
    // fixed, and the type byte must be taken before the length.
    const std::int64_t type = getChar();
    return TLV(type, getWStrBuffer());
}

TLV TLV::read(InputStream& stream, int endian) {
    TLV tlv;
    tlv.readFrom(stream, endian);
    return tlv;
}

void TLV::readFrom(InputStream& stream, int endian) {
    m_typeId = stream.read();
    m_typeValue = StreamUtil::readWLenData(stream, endian);
}

void TLV::writeTo(OutputStream& stream, int endian) const {
    // Only the low byte of the type is written: 0x1FF goes out as 0xFF.
    stream.write(static_cast<int>(m_typeId & 0xFF));
    StreamUtil::writeWLenData(stream, value(), endian);
}

std::int64_t TLV::int64Value() const {
    return StreamUtil::parseNumberFromBytes(value(), 8, kBigEndian);
}

std::uint32_t TLV::unsignedIntValue() const {
    return static_cast<std::uint32_t>(StreamUtil::parseNumberFromBytes(value(), 4, kBigEndian));
}

std::int32_t TLV::intValue() const {
    return static_cast<std::int32_t>(StreamUtil::parseNumberFromBytes(value(), 4, kBigEndian));
}

std::int32_t TLV::shortValue() const {
    return static_cast<std::int32_t>(StreamUtil::parseNumberFromBytes(value(), 2, kBigEndian));
}

// An empty value gives -1, which no real byte from 0 to 255 can equal.
int TLV::byteValue() const {
    return value().empty() ? -1 : value()[0];
}

// Only the first byte counts, so the value 00 01 is false, as is an empty one.
bool TLV::boolValue() const {
    return !value().empty() && value()[0] != 0;
}

// An empty value gives nullopt and not an empty string.
std::optional<std::string> TLV::stringValue() const {
    if (value().empty()) {
        return std::nullopt;
    }
    return platform::decodeText(value(), platform::TextEncoding::Utf8);
}

}  // namespace core
