#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/Loop.h"
#include "platform/RepeatingTimer.h"
#include "video/ContentHandler.h"
#include "video/FrameExtractorDelegate.h"

namespace video {

// Cuts the stream body into frames: each frame is a 26-byte little-endian header (payload length,
// header length 26, kind 1 metadata / 2 video, frame type, time stamp, sequence number, the
// payload length again) and its payload. Bytes gather in one fixed buffer; the buffer is allocated
// once and bytes move only when a chunk would run past its end. Once every byte is parsed the next
// chunk goes to the buffer's start again, so that a stream of small chunks keeps writing the same
// few pages instead of walking the whole buffer cold. Owned and used on the download's loop.
class StreamFrameExtractor final : public ContentHandler {
public:
    static constexpr std::size_t kBufferSize = 512000;
    static constexpr std::size_t kHeaderSize = 26;
    static constexpr platform::Millis kStatInterval{5000};

    enum Result : int { Parsed = 0, Dropped = -1, Incomplete = -2, FormatError = -3 };

    explicit StreamFrameExtractor(platform::Loop& loop);
    ~StreamFrameExtractor() override;

    void setDelegate(std::shared_ptr<FrameExtractorDelegate> delegate) { m_delegate = std::move(delegate); }

    bool onPrepared(int httpStatus) override;
    int onReceiveData(std::span<const std::uint8_t> data) override;
    void onCompleted(int code) override;
    void onFlush() override;

    // The last metadata block seen, if any.
    [[nodiscard]] const std::optional<std::vector<std::uint8_t>>& metaData() const { return m_meta; }
    [[nodiscard]] std::size_t unparsedBytes() const { return m_bytes; }
    [[nodiscard]] std::size_t position() const { return m_pos; }
    [[nodiscard]] bool statTimerRunning() const { return m_statTimer.isStarted(); }
    // Frames refused for being larger than the buffer, since construction. Any thread.
    [[nodiscard]] std::uint64_t oversizedFrames() const {
        return m_oversized.load(std::memory_order_relaxed);
    }

private:
    int parse();

    platform::Loop& m_loop;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_pos = 0;    // first unparsed byte
    std::size_t m_bytes = 0;  // unparsed bytes from m_pos on
    std::optional<std::vector<std::uint8_t>> m_meta;
    std::shared_ptr<FrameExtractorDelegate> m_delegate;
    platform::RepeatingTimer m_statTimer;
    std::atomic<std::uint64_t> m_oversized{0};
};

}  // namespace video
