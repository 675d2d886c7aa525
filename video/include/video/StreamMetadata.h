#pragma once

#include <cstdint>
#include <span>

namespace video {

// What the decoder reads from a stream's metadata block: a 88-byte video info header followed by
// one type byte. Fields a short block does not reach keep their defaults.
struct StreamMetadata {
    double frameInterval = 0.067;  // seconds
    std::uint32_t width = 320;
    std::uint32_t height = 240;
    int videoType = 0;  // 1 for type byte 0xFF, 2 for 0xFE, otherwise 0

    [[nodiscard]] static StreamMetadata parse(std::span<const std::uint8_t> block);
};

}  // namespace video
