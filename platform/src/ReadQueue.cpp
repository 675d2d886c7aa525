/*
 * Matches arriving bytes with waiting reads, strictly in the order the reads were pushed. Bytes
 * before the start offset are already served and stay in the buffer until it empties or an append
 * compacts it.
 */
#include "ReadQueue.h"

namespace platform::detail {

void ReadQueue::append(std::span<const std::uint8_t> bytes) {
    // Compacting before a large copy keeps the buffer at about the size of what is unread.
    if (m_start > 0 && m_start * 2 >= m_buffer.size()) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

std::uint64_t ReadQueue::push(Request request) {
    request.serial = m_nextSerial++;
    m_reads.push_back(request);
    return request.serial;
}

// Only the front read is tried, so a short read waits behind a longer one. With 5 bytes buffered,
// an exact 8 waits, while a length of 0 takes all 5 but is not served from an empty buffer.
std::optional<ReadQueue::Served> ReadQueue::takeReady() {
    if (m_reads.empty()) {
        return std::nullopt;
    }
    const Request& front = m_reads.front();
    const std::size_t available = buffered();
    std::size_t take = 0;
    if (front.exactLength == 0) {
        take = available;
    } else if (available >= front.exactLength) {
        take = front.exactLength;
    }
    if (take == 0) {
        return std::nullopt;
    }
    const auto begin = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start);
    Served served{std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(take)), front.tag,
                  front.serial};
    m_start += take;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    m_reads.pop_front();
    return served;
}

// The serial counter runs on, so later reads do not reuse old serials.
void ReadQueue::clear() {
    m_buffer.clear();
    m_start = 0;
    m_reads.clear();
}

}  // namespace platform::detail
