#pragma once
// Reads a PNG file into opaque pixels and rewrites the file as an opaque PNG: downloaded head
// pictures are shown without their alpha. Over platform's libpng layer, whose size limits and
// 16-bit handling apply.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/Image.h"

namespace kit {

struct PngPixelData {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Bits per channel as the file declares them.
    std::int32_t bitDepth = 0;
    // 1 once the pixels were filled.
    std::int32_t converted = 0;
    // width x height x 4 bytes, R G B A with A 255, rows top first.
    std::vector<std::uint8_t> pixels;
};

// 0 read; -1 the file cannot be opened; 1 not a PNG, a grey picture, a damaged or oversized one.
[[nodiscard]] int readPngNoneAlpha(const std::filesystem::path& path, PngPixelData& record);
// The same over bytes already read.
[[nodiscard]] int readPngNoneAlphaFromBytes(std::span<const std::uint8_t> bytes, PngPixelData& record);

// The opaque picture of a PNG file, after the file was replaced (atomically) by its opaque RGB
// encoding; nothing, with the file untouched, when it cannot be read as above.
[[nodiscard]] std::optional<platform::Image> getImageNoneAlphaFromFile(const std::filesystem::path& path);

}  // namespace kit
