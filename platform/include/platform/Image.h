#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// An owned picture of 8-bit RGB (3 bytes a pixel, R, G, B) or RGBA (4 bytes) pixels, rows packed
// without padding.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerPixel = 3;
    std::vector<std::uint8_t> pixels;

    [[nodiscard]] static Image rgb(std::uint32_t width, std::uint32_t height) {
        return make(width, height, 3);
    }
    [[nodiscard]] static Image rgba(std::uint32_t width, std::uint32_t height) {
        return make(width, height, 4);
    }

    [[nodiscard]] std::size_t stride() const { return std::size_t{width} * bytesPerPixel; }
    [[nodiscard]] const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
        return pixels.data() + y * stride() + std::size_t{x} * bytesPerPixel;
    }

private:
    static Image make(std::uint32_t width, std::uint32_t height, std::uint32_t bpp) {
        Image image;
        image.width = width;
        image.height = height;
        image.bytesPerPixel = bpp;
        image.pixels.assign(std::size_t{width} * height * bpp, 0);
        return image;
    }
};

}  // namespace platform
