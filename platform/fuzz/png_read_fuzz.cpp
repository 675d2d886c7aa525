// Pictures come from servers and the disk. Small limits keep each input's memory low; what is
// decoded must be exactly the size it claims.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::PngLimits limits{1024, 1024, std::size_t{4} << 20};
    auto image = platform::readPng(std::span(data, size), limits);
    if (image.ok()) {
        const auto& picture = image.value();
        if (picture.pixels.size() != picture.stride() * picture.height || picture.width > 1024 ||
            (picture.layout != platform::PixelLayout::rgb && picture.layout != platform::PixelLayout::rgba)) {
            std::abort();
        }
        // What was read must encode again.
        if (!platform::writePng(picture).ok()) {
            std::abort();
        }
    }
    return 0;
}
