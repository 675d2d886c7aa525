/*
 * Byte streams in memory, plus prefix, suffix and search helpers for blocks. The readers copy what
 * is there, up to the wanted length, and move a position forward; single reads and buffer reads
 * answer -1 at the end. ByteStream joins both directions in one buffer: writes go in at
 * m_writePos, reads follow at m_readPos, and the bytes between the two are unread. Its reading can
 * be marked and rewound, and compact reclaims the part already read.
 */
#include "core/ByteStreams.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace core {

namespace {

// Chunk of readDataTo: the scratch area lives on the stack, so no chunk allocates.
constexpr std::int64_t kReadChunk = 1024;

}  // namespace

// Appends to block in steps of at most 1024 bytes: 2500 are fetched as 1024, 1024 and 452. A short
// read is taken as the end of the data for now. Returns the number appended, so the end of the
// stream gives 0, not -1.
std::int64_t InputStream::readDataTo(Bytes& block, std::int64_t n) {
    std::array<std::uint8_t, kReadChunk> scratch;
    std::int64_t total = 0;
    while (total < n) {
        const std::int64_t want = std::min(kReadChunk, n - total);
        const std::int64_t got = readData(scratch.data(), want);
        if (got < 1) {
            break;
        }
        block.insert(block.end(), scratch.begin(), scratch.begin() + got);
        total += got;
        if (got < want) {
            break;
        }
    }
    return total;
}

void OutputStream::write(std::span<const std::uint8_t> block, std::int64_t offset, std::int64_t n) {
    if (n <= 0 || offset < 0) {
        return;
    }
    const auto length = static_cast<std::int64_t>(block.size());
    // Cuts the range to the block: with 10 bytes, offset 8 and n 5, two bytes are written. An
    // offset at or past the end gives k of 0 or less, and nothing is written.
    const std::int64_t k = offset + n > length ? length - offset : n;
    if (k <= 0) {
        return;
    }
    write(block.data() + offset, k);
}

int ByteArrayInputStream::read() {
    if (m_pos >= count()) {
        return -1;
    }
    // The byte is unsigned, so data comes back as 0 to 255 and cannot be mistaken for -1.
    return m_bytes[static_cast<std::size_t>(m_pos++)];
}

std::int64_t ByteArrayInputStream::readData(std::uint8_t* buffer, std::int64_t n) {
    // The end is tested before n, so asking for 0 bytes gives -1 at the end and 0 elsewhere.
    if (m_pos >= count()) {
        return -1;
    }
    if (n <= 0) {
        return 0;
    }
    const std::int64_t k = std::min(n, count() - m_pos);
    std::memcpy(buffer, m_bytes.data() + m_pos, static_cast<std::size_t>(k));
    m_pos += k;
    return k;
}

// Replaces the chunked version with a single insert, since the source is already in memory. Like
// that version it reports the end as 0.
std::int64_t ByteArrayInputStream::readDataTo(Bytes& block, std::int64_t n) {
    const std::int64_t k = std::min(n, available());
    if (k <= 0) {
        return 0;
    }
    const auto from = m_bytes.subspan(static_cast<std::size_t>(m_pos), static_cast<std::size_t>(k));
    block.insert(block.end(), from.begin(), from.end());
    m_pos += k;
    return k;
}

std::int64_t ByteArrayInputStream::skip(std::int64_t n) {
    if (n <= 0) {
        return 0;
    }
    const std::int64_t k = std::min(n, available());
    m_pos += k;
    return k;
}

void ByteArrayOutputStream::expand(std::size_t n) {
    if (m_buf.size() + n > m_buf.capacity()) {
        // Reserving double the need spares later small writes a reallocation: 10 bytes held and 6
        // to come reserve 32.
        m_buf.reserve(2 * (m_buf.size() + n));
    }
}

void ByteArrayOutputStream::write(const std::uint8_t* bytes, std::int64_t n) {
    if (n <= 0) {
        return;
    }
    expand(static_cast<std::size_t>(n));
    m_buf.insert(m_buf.end(), bytes, bytes + n);
}

void ByteArrayOutputStream::write(int byte) {
    expand(1);
    // Only the low 8 bits are kept, so 0x1FF is stored as 0xFF.
    m_buf.push_back(static_cast<std::uint8_t>(byte));
}

int ByteStream::read() {
    if (m_readPos >= m_writePos) {
        return -1;
    }
    return m_buf[static_cast<std::size_t>(m_readPos++)];
}

// Copies without moving the read position, so the same bytes can be read again; readData adds the
// move.
std::int64_t ByteStream::preReadData(std::uint8_t* buffer, std::int64_t n) const {
    if (m_readPos >= m_writePos) {
        return -1;
    }
    if (n <= 0) {
        return 0;
    }
    const std::int64_t k = std::min(n, available());
    std::memcpy(buffer, m_buf.data() + m_readPos, static_cast<std::size_t>(k));
    return k;
}

std::int64_t ByteStream::readData(std::uint8_t* buffer, std::int64_t n) {
    const std::int64_t k = preReadData(buffer, n);
    if (k > 0) {
        m_readPos += k;
    }
    return k;
}

// Compares at the read position and consumes nothing. Fewer unread bytes than n counts as no
// match.
bool ByteStream::startWithData(const std::uint8_t* bytes, std::int64_t n) const {
    if (n <= 0 || bytes == nullptr || available() < n) {
        return false;
    }
    return std::memcmp(m_buf.data() + m_readPos, bytes, static_cast<std::size_t>(n)) == 0;
}

// There is one mark; a second call replaces the first.
void ByteStream::mark() {
    m_mark = m_readPos;
    m_markFlag = true;
}

// Takes reading back to the mark and uses the mark up. Without a mark the position stays put.
void ByteStream::unmark() {
    if (!m_markFlag) {
        return;
    }
    // A mark left from before a compact may lie past the data now; never read outside it.
    m_readPos = std::min(m_mark, m_writePos);
    m_markFlag = false;
}

void ByteStream::reset() {
    // Done for its side effect of dropping the mark, so that an old one cannot move the position
    // later. The buffer keeps its size.
    unmark();
    m_readPos = 0;
    m_writePos = 0;
}

void ByteStream::compact() {
    if (m_readPos == 0 || m_writePos == 0) {
        return;
    }
    if (m_readPos < m_writePos) {
        // The two ranges can overlap, which memmove allows and memcpy does not. With read position
        // 3 and write position 10, seven bytes move to the front and the positions become 0 and 7.
        std::memmove(m_buf.data(), m_buf.data() + m_readPos,
                     static_cast<std::size_t>(m_writePos - m_readPos));
        m_writePos -= m_readPos;
    } else {
        m_writePos = 0;
    }
    m_readPos = 0;
}

void ByteStream::expand(std::int64_t n) {
    if (m_writePos + n > capacity()) {
        // The buffer is resized, not just reserved, because writes go in by index. At write
        // position 8, adding 4 bytes to a full buffer makes it 24 long.
        m_buf.resize(static_cast<std::size_t>(2 * (m_writePos + n)));
    }
}

// The source must not lie in this stream's own buffer: expand may move that buffer before the
// copy.
void ByteStream::write(const std::uint8_t* bytes, std::int64_t n) {
    if (n <= 0) {
        return;
    }
    expand(n);
    std::memcpy(m_buf.data() + m_writePos, bytes, static_cast<std::size_t>(n));
    m_writePos += n;
}

void ByteStream::write(int byte) {
    expand(1);
    m_buf[static_cast<std::size_t>(m_writePos++)] = static_cast<std::uint8_t>(byte);
}

// Starts at the front of the buffer, not at the read position, so bytes already read but not
// compacted away are included.
std::optional<Bytes> ByteStream::toByteArray() const {
    if (m_writePos == 0) {
        return std::nullopt;
    }
    return Bytes(m_buf.begin(), m_buf.begin() + m_writePos);
}

std::optional<Bytes> ByteStream::toByteArray(std::int64_t n) const {
    if (m_writePos == 0 || n <= 0) {
        return std::nullopt;
    }
    return Bytes(m_buf.begin(), m_buf.begin() + std::min(m_writePos, n));
}

bool ByteUtil::startsWith(std::span<const std::uint8_t> block, std::span<const std::uint8_t> bytes) {
    return !bytes.empty() && bytes.size() <= block.size() &&
           std::equal(bytes.begin(), bytes.end(), block.begin());
}

// The size check also guards the iterator arithmetic, which would otherwise step before the start
// of block.
bool ByteUtil::endsWith(std::span<const std::uint8_t> block, std::span<const std::uint8_t> bytes) {
    return !bytes.empty() && bytes.size() <= block.size() &&
           std::equal(bytes.begin(), bytes.end(), block.end() - static_cast<std::ptrdiff_t>(bytes.size()));
}

// Gives the offset of the first match, or -1. An empty pattern counts as not found, although
// std::search would report it at 0.
std::int64_t ByteUtil::indexOf(std::span<const std::uint8_t> block, std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > block.size()) {
        return -1;
    }
    const auto it = std::search(block.begin(), block.end(), bytes.begin(), bytes.end());
    return it == block.end() ? -1 : it - block.begin();
}

}  // namespace core
