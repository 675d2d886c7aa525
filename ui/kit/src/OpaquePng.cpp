/*
 * Turns a colour PNG file into an opaque one: it decodes the file, forces every alpha to 255,
 * writes the result back over the same path without an alpha channel, and returns the pixels as
 * RGBA. The readers report 0 for success, 1 for bytes they do not accept and -1 for a file that
 * cannot be read; the record is complete only after 0.
 */
#include "kit/OpaquePng.h"

#include <algorithm>
#include <new>

#include "platform/Files.h"
#include "platform/HomeFiles.h"
#include "platform/Png.h"

namespace kit {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Signature, chunk length and type, then the header's width, height, depth and colour type.
constexpr std::size_t kDepthOffset = 8 + 8 + 8;
// Depth sits at byte 24 and colour type at byte 25.
constexpr std::size_t kColourTypeOffset = kDepthOffset + 1;
constexpr std::uint8_t kColourGrey = 0;
constexpr std::uint8_t kColourGreyAlpha = 4;

}  // namespace

int readPngNoneAlphaFromBytes(std::span<const std::uint8_t> bytes, PngPixelData& record) {
    // Only the first four signature bytes are compared, as the readers of these files always did.
    if (bytes.size() < 4 || !std::equal(bytes.begin(), bytes.begin() + 4, kPngSignature)) {
        return 1;
    }
    // At least 26 bytes are needed before the header fields can be indexed.
    if (bytes.size() <= kColourTypeOffset) {
        return 1;
    }
    // After expansion a grey picture is still grey: only colour pictures are read.
    const std::uint8_t colourType = bytes[kColourTypeOffset];
    if (colourType == kColourGrey || colourType == kColourGreyAlpha) {
        return 1;
    }
    auto decoded = platform::readPng(bytes);
    if (!decoded.ok()) {
        return 1;
    }
    const platform::Image& image = decoded.value();
    record.width = image.width;
    record.height = image.height;
    // This is the depth the file declares, while the stored pixels take one byte per channel.
    record.bitDepth = bytes[kDepthOffset];
    try {
        // Widening the width first makes the whole product a size_t.
        record.pixels.resize(std::size_t{image.width} * image.height * 4);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    record.converted = 1;
    const std::size_t count = std::size_t{image.width} * image.height;
    const std::uint8_t* in = image.pixels.data();
    std::uint8_t* out = record.pixels.data();
    for (std::size_t i = 0; i < count; ++i) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        // Alpha is dropped, not blended: a fully transparent 200, 10, 10 comes out as solid 200,
        // 10, 10.
        out[3] = 255;
        in += image.bytesPerPixel();
        out += 4;
    }
    return 0;
}

int readPngNoneAlpha(const std::filesystem::path& path, PngPixelData& record) {
    auto bytes = platform::readFile(path, platform::homefile::kPicture);
    if (!bytes.ok()) {
        return -1;
    }
    return readPngNoneAlphaFromBytes(bytes.value(), record);
}

// Replaces the file as a side effect. A failed write gives no picture, even though decoding
// succeeded.
std::optional<platform::Image> getImageNoneAlphaFromFile(const std::filesystem::path& path) {
    PngPixelData record;
    if (readPngNoneAlpha(path, record) != 0) {
        return std::nullopt;
    }
    platform::Image opaque = platform::Image::rgb(record.width, record.height);
    const std::size_t count = std::size_t{record.width} * record.height;
    for (std::size_t i = 0; i < count; ++i) {
        // Drops the fourth byte of each pixel: pixel 2 is copied from offset 8 to offset 6.
        std::copy_n(record.pixels.data() + i * 4, 3, opaque.pixels.data() + i * 3);
    }
    if (!platform::writePngFile(path, opaque).ok()) {
        return std::nullopt;
    }
    platform::Image shown = platform::Image::rgba(record.width, record.height);
    // Moved only now, since the copy above still reads these pixels.
    shown.pixels = std::move(record.pixels);
    return shown;
}

}  // namespace kit
