#pragma once
// Growable byte streams: the frame drivers' receive buffers, the payloads that services write and
// read, and the files of the caches. End of data is reported by value (-1, a short count or no
// result), never by an exception; only misuse throws IllegalArgument.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace core {

using Bytes = std::vector<std::uint8_t>;

// Misuse of a codec (a number width outside 1..8, an empty block where a number is expected).
class IllegalArgument : public std::invalid_argument {
public:
    explicit IllegalArgument(const std::string& reason) : std::invalid_argument(reason) {}
    [[nodiscard]] static const char* name() { return "IllegalArgument"; }
};

class InputStream {
public:
    virtual ~InputStream() = default;
    [[nodiscard]] virtual std::int64_t available() const = 0;
    // The next byte as 0..255, or -1 at the end.
    virtual int read() = 0;
    // -1 at the end (also for n = 0 there); 0 for n = 0; else the number of bytes copied.
    virtual std::int64_t readData(std::uint8_t* buffer, std::int64_t n) = 0;
    // Appends up to n bytes to the block; answers how many.
    virtual std::int64_t readDataTo(Bytes& block, std::int64_t n);
    virtual std::int64_t skip(std::int64_t n) = 0;
    virtual void reset() = 0;
};

class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual void reset() = 0;
    [[nodiscard]] virtual std::int64_t size() const = 0;
    virtual void write(const std::uint8_t* bytes, std::int64_t n) = 0;
    // Stores the low 8 bits.
    virtual void write(int byte) = 0;
    void writeData(std::span<const std::uint8_t> block) {
        write(block, 0, static_cast<std::int64_t>(block.size()));
    }
    // Up to n bytes of the block from offset on; nothing when offset lies past the block.
    void write(std::span<const std::uint8_t> block, std::int64_t offset, std::int64_t n);
};

// A read-only cursor over bytes the caller owns and keeps alive while the stream is used.
class ByteArrayInputStream final : public InputStream {
public:
    explicit ByteArrayInputStream(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    [[nodiscard]] std::int64_t available() const override { return count() - m_pos; }
    int read() override;
    std::int64_t readData(std::uint8_t* buffer, std::int64_t n) override;
    // Straight from the bytes into the block, without a scratch area.
    std::int64_t readDataTo(Bytes& block, std::int64_t n) override;
    std::int64_t skip(std::int64_t n) override;
    void mark() { m_mark = m_pos; }
    void reset() override { m_pos = m_mark; }

    [[nodiscard]] std::int64_t position() const { return m_pos; }
    // The unread bytes, in place.
    [[nodiscard]] std::span<const std::uint8_t> remaining() const { return m_bytes.subspan(m_pos); }

private:
    [[nodiscard]] std::int64_t count() const { return static_cast<std::int64_t>(m_bytes.size()); }

    std::span<const std::uint8_t> m_bytes;
    std::int64_t m_pos = 0;
    std::int64_t m_mark = 0;
};

// A growable write buffer. Capacity grows to twice what a write needs.
class ByteArrayOutputStream final : public OutputStream {
public:
    ByteArrayOutputStream() : ByteArrayOutputStream(32) {}
    explicit ByteArrayOutputStream(std::size_t capacity) { m_buf.reserve(capacity); }

    void reset() override { m_buf.clear(); }
    [[nodiscard]] std::int64_t size() const override { return static_cast<std::int64_t>(m_buf.size()); }
    void write(const std::uint8_t* bytes, std::int64_t n) override;
    void write(int byte) override;
    using OutputStream::write;

    // A copy of the bytes written; empty (not none) when nothing was written.
    [[nodiscard]] Bytes toByteArray() const { return m_buf; }
    [[nodiscard]] std::span<const std::uint8_t> view() const { return m_buf; }
    // Hands the bytes over and leaves the stream empty.
    [[nodiscard]] Bytes take() { return std::exchange(m_buf, {}); }
    [[nodiscard]] std::size_t capacity() const { return m_buf.capacity(); }

private:
    void expand(std::size_t n);

    Bytes m_buf;
};

// One buffer written at the back and read at the front: a receive buffer that collects socket
// reads and yields whole frames. Invariant: 0 <= readPos <= writePos <= capacity.
class ByteStream final : public InputStream, public OutputStream {
public:
    ByteStream() : ByteStream(32) {}
    explicit ByteStream(std::size_t capacity) : m_buf(capacity) {}

    [[nodiscard]] std::int64_t available() const override { return m_writePos - m_readPos; }
    int read() override;
    std::int64_t readData(std::uint8_t* buffer, std::int64_t n) override;
    // Inline: the receive path skips every frame it takes.
    std::int64_t skip(std::int64_t n) override {
        if (n <= 0) {
            return 0;
        }
        const std::int64_t k = n < available() ? n : available();
        m_readPos += k;
        return k;
    }
    // As readData, without moving the read position.
    std::int64_t preReadData(std::uint8_t* buffer, std::int64_t n) const;
    [[nodiscard]] bool startWithData(const std::uint8_t* bytes, std::int64_t n) const;

    void mark();
    // Undoes the reads since mark(); nothing when no mark is set.
    void unmark();
    // unmark, then empty; the capacity stays.
    void reset() override;
    // Moves the unread bytes to the front. The mark is not adjusted: set a new one before unmark.
    void compact();

    [[nodiscard]] std::int64_t size() const override { return m_writePos; }
    void write(const std::uint8_t* bytes, std::int64_t n) override;
    void write(int byte) override;
    using OutputStream::write;

    // Bytes 0 .. writePos - 1 (read ones included); none when nothing was written.
    [[nodiscard]] std::optional<Bytes> toByteArray() const;
    [[nodiscard]] std::optional<Bytes> toByteArray(std::int64_t n) const;

    [[nodiscard]] std::int64_t readPos() const { return m_readPos; }
    [[nodiscard]] std::int64_t writePos() const { return m_writePos; }
    [[nodiscard]] std::int64_t capacity() const { return static_cast<std::int64_t>(m_buf.size()); }
    // The unread bytes, in place, valid until the next write or compact.
    [[nodiscard]] std::span<const std::uint8_t> unread() const {
        return std::span<const std::uint8_t>(m_buf).subspan(static_cast<std::size_t>(m_readPos),
                                                            static_cast<std::size_t>(available()));
    }

private:
    void expand(std::int64_t n);

    Bytes m_buf;
    std::int64_t m_readPos = 0;
    std::int64_t m_writePos = 0;
    std::int64_t m_mark = 0;
    bool m_markFlag = false;
};

// Byte searches over blocks.
struct ByteUtil {
    [[nodiscard]] static bool startsWith(std::span<const std::uint8_t> block,
                                         std::span<const std::uint8_t> bytes);
    [[nodiscard]] static bool endsWith(std::span<const std::uint8_t> block,
                                       std::span<const std::uint8_t> bytes);
    // Index of the first occurrence; -1 when the needle is empty or longer than the block.
    [[nodiscard]] static std::int64_t indexOf(std::span<const std::uint8_t> block,
                                              std::span<const std::uint8_t> bytes);
};

}  // namespace core
