#pragma once
// A fixed-size big-endian payload builder and reader. A buffer is either built (writes, then
// toData) or loaded once and read; number reads past the loaded bytes give zeros, so a parser
// reads optional trailing fields that a shorter payload lacks as 0.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/ByteStreams.h"

namespace core {

class TLV;

class RVXBuffer {
public:
    static constexpr std::int32_t kCapacity = 102400;

    RVXBuffer() = default;
    // A load larger than the capacity is refused: the buffer stays empty (see loaded()).
    explicit RVXBuffer(std::span<const std::uint8_t> bytes) { (void)setBuffer(bytes); }

    // Copies the bytes to the front and resets the cursor; false (and empty) when they do not fit.
    [[nodiscard]] bool setBuffer(std::span<const std::uint8_t> bytes);

    [[nodiscard]] std::int32_t getLength() const { return m_offset; }
    [[nodiscard]] std::int32_t getRemainSize() const {
        return m_offset > m_getOffset ? m_offset - m_getOffset : 0;
    }
    // The bytes held, in place.
    [[nodiscard]] std::span<const std::uint8_t> getBuffer() const {
        return std::span<const std::uint8_t>(m_buffer).first(static_cast<std::size_t>(m_offset));
    }
    [[nodiscard]] Bytes toData() const { return Bytes(getBuffer().begin(), getBuffer().end()); }
    // False once a write was refused because it would have passed the capacity; such a write
    // stores nothing, so what is held never ends in a cut field.
    [[nodiscard]] bool writesFit() const { return !m_overflow; }

    void writeChar(std::uint8_t value);
    void writeShort(std::uint16_t value);
    void writeInt(std::uint32_t value);
    void writeBuffer(std::span<const std::uint8_t> bytes);

    [[nodiscard]] std::uint8_t getChar();
    [[nodiscard]] std::uint16_t getShort();
    [[nodiscard]] std::uint32_t getInt();
    // The next n bytes; none, without moving the cursor, when n < 1 or fewer remain.
    [[nodiscard]] std::optional<Bytes> getBuffer(std::int32_t n);
    [[nodiscard]] bool getBuffer(std::uint8_t* destination, std::int32_t n);

    // Prefixed reads consume the prefix in every case. When fewer bytes remain than it states, the
    // cursor stays after the prefix and the result is zeros of the stated length (getWString: the
    // empty text).
    [[nodiscard]] std::optional<Bytes> getCStrBuffer();
    [[nodiscard]] std::optional<Bytes> getWStrBuffer();
    // Exactly the stated bytes as UTF-8 (zero bytes included); the empty text for length 0.
    [[nodiscard]] std::optional<std::string> getCString();
    // Up to the first zero byte within the stated bytes; none for length 0.
    [[nodiscard]] std::optional<std::string> getWString();
    [[nodiscard]] TLV getTLV();

private:
    [[nodiscard]] bool reserve(std::int32_t n);
    [[nodiscard]] std::uint32_t readBigEndian(int width);
    [[nodiscard]] std::optional<Bytes> prefixedBlock(std::int32_t length);

    std::array<std::uint8_t, kCapacity> m_buffer{};
    std::int32_t m_offset = 0;
    std::int32_t m_getOffset = 0;
    bool m_overflow = false;
};

// Type (one byte), length (two bytes in the caller's byte order) and value.
class TLV {
public:
    TLV() = default;
    TLV(std::int64_t typeId, std::optional<Bytes> typeValue)
        : m_typeId(typeId), m_typeValue(std::move(typeValue)) {}

    // typeId -1 when the stream ended before the type byte; no value for length 0 or at the end.
    [[nodiscard]] static TLV read(InputStream& stream, int endian);
    void readFrom(InputStream& stream, int endian);
    void writeTo(OutputStream& stream, int endian) const;

    [[nodiscard]] std::int64_t typeId() const { return m_typeId; }
    [[nodiscard]] const std::optional<Bytes>& typeValue() const { return m_typeValue; }
    [[nodiscard]] std::size_t length() const { return m_typeValue ? m_typeValue->size() : 0; }

    // Big-endian from the first min(n, length) value bytes. Throw IllegalArgument on an empty
    // value: test length() first on a received record.
    [[nodiscard]] std::int64_t int64Value() const;
    [[nodiscard]] std::uint32_t unsignedIntValue() const;
    [[nodiscard]] std::int32_t intValue() const;
    [[nodiscard]] std::int32_t shortValue() const;
    // -1 / false when there is no value byte.
    [[nodiscard]] int byteValue() const;
    [[nodiscard]] bool boolValue() const;
    [[nodiscard]] std::optional<std::string> stringValue() const;

private:
    [[nodiscard]] std::span<const std::uint8_t> value() const {
        return m_typeValue ? std::span<const std::uint8_t>(*m_typeValue) : std::span<const std::uint8_t>();
    }

    std::int64_t m_typeId = 0;
    std::optional<Bytes> m_typeValue;
};

}  // namespace core
