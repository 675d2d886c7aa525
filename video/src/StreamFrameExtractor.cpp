/*
 * Cuts the downloaded byte stream into frames, each a header of kHeaderSize bytes followed by its
 * payload. onReceiveData appends a chunk to a fixed buffer and parse hands on each complete frame:
 * video as a VideoFrame, metadata as a stored block. The bytes not yet parsed lie at m_pos and
 * number m_bytes, and a partial frame waits there for the next chunk. The entry points for the
 * download assert that they run on the loop, so this state needs no lock.
 */
#include "video/StreamFrameExtractor.h"

#include <cstring>
#include <string>

#include "platform/Log.h"

namespace video {
namespace {

// Builds the number byte by byte, lowest first, so neither alignment nor the byte order of the
// machine matters: 10 01 00 00 in hex gives 272.
std::uint32_t u32At(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t u16At(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

enum Kind : std::uint8_t { Metadata = 1, Video = 2 };

}  // namespace

StreamFrameExtractor::StreamFrameExtractor(platform::Loop& loop)
    : m_loop(loop),
      m_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)),
      m_statTimer(loop, kStatInterval, [this] {
          if (m_delegate) {
              m_delegate->onStat();
          }
      }) {}

StreamFrameExtractor::~StreamFrameExtractor() = default;

bool StreamFrameExtractor::onPrepared(int /*httpStatus*/) {
    m_loop.assertOnLoop();
    if (m_delegate) {
        m_statTimer.start();
    }
    return true;
}

int StreamFrameExtractor::onReceiveData(std::span<const std::uint8_t> data) {
    m_loop.assertOnLoop();
    const std::size_t n = data.size();
    if (n == 0) {
        return Parsed;
    }
    // m_pos + m_bytes never exceeds kBufferSize, so the subtraction cannot wrap.
    if (n <= kBufferSize - m_pos - m_bytes) {
        std::memcpy(m_buffer.get() + m_pos + m_bytes, data.data(), n);
    } else if (m_pos == 0 || n > kBufferSize - m_bytes) {
        // Moving the bytes to the front would not make enough room. The chunk is refused whole and
        // the buffer stays as it was.
        return Dropped;
    } else {
        // In a buffer of 100 with m_pos = 60 and m_bytes = 30, a chunk of 20 does not fit the 10
        // bytes at the end but does after this move. The two ranges may overlap, which memcpy does
        // not allow.
        std::memmove(m_buffer.get(), m_buffer.get() + m_pos, m_bytes);
        m_pos = 0;
        std::memcpy(m_buffer.get() + m_bytes, data.data(), n);
    }
    m_bytes += n;
    return parse();
}

int StreamFrameExtractor::parse() {
    while (m_bytes > kHeaderSize) {
        const std::uint8_t* header = m_buffer.get() + m_pos;
        // Each header states its own size, which shows whether parsing still stands at the start
        // of a frame.
        if (u16At(header + 4) != kHeaderSize) {
            return FormatError;
        }
        const std::uint32_t length = u32At(header);
        // In 64 bits: a length near 2^32 must not wrap past the checks. A frame that cannot fit
        // the buffer would hold it full for good, so it is no stream of ours: the download takes
        // the stream again, from a frame it can hold. Said and counted, as pictures go missing.
        const std::uint64_t frameSize = std::uint64_t{length} + kHeaderSize;
        if (frameSize > kBufferSize) {
            m_oversized.fetch_add(1, std::memory_order_relaxed);
            platform::log(platform::LogLevel::warn, "video",
                          "stream frame of " + std::to_string(length) +
                              " bytes refused: a frame holds at most " +
                              std::to_string(kBufferSize - kHeaderSize) + "; the stream is taken again");
            return FormatError;
        }
        if (frameSize > m_bytes) {
            // Nothing is consumed, so the next chunk resumes at this same header.
            return Incomplete;
        }
        const std::span<const std::uint8_t> payload(header + kHeaderSize, length);
        const std::uint8_t kind = header[8];
        // A video header carries the length twice. If the two differ, or the kind is unknown, the
        // frame is skipped below without an error.
        if (kind == Video && u32At(header + 22) == length) {
            auto frame = std::make_shared<VideoFrame>(payload);
            frame->type = header[9];
            frame->timestamp = u32At(header + 10);
            frame->seq = u32At(header + 14);
            if (m_delegate) {
                m_delegate->onFrameExtracted(std::move(frame));
            }
        } else if (kind == Metadata) {
            // The block is copied because later chunks overwrite the buffer that payload points
            // into. The copy lasts until the next metadata frame.
            m_meta.emplace(payload.begin(), payload.end());
            if (m_delegate) {
                (void)m_delegate->onMetaPrepared(*m_meta);
            }
        }
        // The position moves on only after the delegate has run, since payload still refers to
        // these bytes.
        m_pos += frameSize;
        m_bytes -= frameSize;
    }
    if (m_bytes == 0) {
        // With nothing left over, the next chunk gets the whole buffer without a move.
        m_pos = 0;
    }
    return Parsed;
}

void StreamFrameExtractor::onCompleted(int /*code*/) {
    m_loop.assertOnLoop();
    // Drops any partial frame, so the next stream starts at a header. The delegate then gets a
    // last statistics call before the timer stops.
    m_pos = 0;
    m_bytes = 0;
    if (m_delegate) {
        m_delegate->onStat();
    }
    m_statTimer.stop();
}

void StreamFrameExtractor::onFlush() {
    m_loop.assertOnLoop();
    if (m_delegate) {
        m_delegate->onFlush();
    }
}

}  // namespace video
