#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "platform/Clock.h"

namespace platform::detail {

// Received bytes and the reads waiting for them, in order. Pure: the socket feeds it whatever
// pieces the network delivers and takes out the reads that can be served.
class ReadQueue {
public:
    struct Request {
        std::size_t exactLength = 0;  // 0: whatever is buffered
        std::int64_t tag = 0;
        Millis timeout{-1};
        std::uint64_t serial = 0;
    };
    struct Served {
        std::vector<std::uint8_t> bytes;
        std::int64_t tag = 0;
        std::uint64_t serial = 0;
    };

    void append(std::span<const std::uint8_t> bytes);
    // Answers the serial given to the request.
    std::uint64_t push(Request request);
    // The front read, taken out with its bytes, when the buffer can serve it.
    [[nodiscard]] std::optional<Served> takeReady();
    [[nodiscard]] const Request* front() const { return m_reads.empty() ? nullptr : &m_reads.front(); }
    [[nodiscard]] std::size_t buffered() const { return m_buffer.size() - m_start; }
    void clear();

private:
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_start = 0;
    std::deque<Request> m_reads;
    std::uint64_t m_nextSerial = 1;
};

}  // namespace platform::detail
