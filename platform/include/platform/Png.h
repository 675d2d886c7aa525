#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/Image.h"
#include "platform/Result.h"

namespace platform {

enum class PngError : int {
    // The bytes do not start with the PNG signature.
    NotPng = 1,
    // A broken chunk, a bad checksum, a damaged stream or an image cut short.
    Damaged = 2,
    // Wider, taller or larger than the limits allow: refused before any pixel memory is taken.
    TooLarge = 3,
    // An image to write that is not a whole RGB or RGBA picture of at least one pixel.
    BadImage = 4,
    // The file could not be read or written.
    Storage = 5,
    OutOfMemory = 6,
};

[[nodiscard]] std::string_view describe(PngError error);

// Pictures come from servers and files on disk: their announced size is not trusted.
struct PngLimits {
    std::uint32_t maxWidth = 16384;
    std::uint32_t maxHeight = 16384;
    // Bytes of decoded pixels (width * height * 4 counted before the colour type is known).
    std::size_t maxPixelBytes = std::size_t{256} << 20;
};

// Decodes a whole PNG into 8-bit pixels: RGBA when the picture has an alpha channel or a
// transparency chunk, RGB otherwise. Palettes, grey levels and depths below 8 bits are expanded,
// 16-bit channels keep their high byte, interlaced pictures are merged. Colour profiles and gamma
// are not applied. Bytes after the end of the picture are ignored.
[[nodiscard]] Result<Image, PngError> readPng(std::span<const std::uint8_t> data,
                                              const PngLimits& limits = {});
[[nodiscard]] Result<Image, PngError> readPngFile(const std::filesystem::path& path,
                                                  const PngLimits& limits = {});

// Encodes an RGB or RGBA picture as an 8-bit, non-interlaced PNG (colour type 2 or 6) with
// libpng's default compression and filters.
[[nodiscard]] Result<std::vector<std::uint8_t>, PngError> writePng(const Image& image);
// The encoding replaces the file as a whole (writeFileAtomically).
[[nodiscard]] Result<void, PngError> writePngFile(const std::filesystem::path& path, const Image& image,
                                                  mode_t mode = 0644);

}  // namespace platform
