/*
 * Reads the frame interval, picture size and video type from fixed offsets in the metadata block.
 * A field that the block is too short for keeps its default, and the others are still read.
 */
#include "video/StreamMetadata.h"

#include <cstring>

namespace video {
namespace {

template <class T>
bool readAt(std::span<const std::uint8_t> block, std::size_t offset, T& out) {
    if (block.size() < offset + sizeof(T)) {
        return false;
    }
    std::memcpy(&out, block.data() + offset, sizeof(T));  // the block is little-endian, as we are
    return true;
}

}  // namespace

StreamMetadata StreamMetadata::parse(std::span<const std::uint8_t> block) {
    StreamMetadata meta;
    std::int64_t avgTimePerFrame = 0;
    // The time counts units of 100 nanoseconds: 400,000 gives 0.04 seconds.
    if (readAt(block, 40, avgTimePerFrame) && avgTimePerFrame >= 1) {
        meta.frameInterval = static_cast<double>(avgTimePerFrame) / 10'000'000.0;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Width and height are taken together or not at all.
    if (readAt(block, 52, width) && readAt(block, 56, height) && width != 0 && height != 0) {
        meta.width = width;
        meta.height = height;
    }
    std::uint8_t type = 0;
    if (readAt(block, 88, type)) {
        meta.videoType = type == 0xFF ? 1 : type == 0xFE ? 2 : 0;
    }
    return meta;
}

}  // namespace video
