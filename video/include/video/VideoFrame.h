#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace video {

// One encoded video frame as cut from the stream: its own copy of the payload plus the header
// fields the reorder window and the decoder need.
struct VideoFrame {
    // Frame type byte of the stream header; 2 marks a key frame. 1 for a frame made without a
    // header.
    std::int32_t type = 1;
    std::uint32_t timestamp = 0;  // milliseconds
    std::uint32_t seq = 0;

    VideoFrame() = default;
    explicit VideoFrame(std::span<const std::uint8_t> bytes) { setContent(bytes); }

    // Replaces the content with a copy; empty bytes leave no content.
    void setContent(std::span<const std::uint8_t> bytes) { m_content.assign(bytes.begin(), bytes.end()); }
    [[nodiscard]] bool hasContent() const { return !m_content.empty(); }
    [[nodiscard]] std::span<const std::uint8_t> content() const { return m_content; }

private:
    std::vector<std::uint8_t> m_content;
};

using VideoFramePtr = std::shared_ptr<VideoFrame>;

}  // namespace video
