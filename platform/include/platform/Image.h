#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// How a pixel's bytes lie in memory, first byte first.
enum class PixelLayout : std::uint8_t {
    rgb,   // R, G, B
    rgba,  // R, G, B, A
    // B, G, R and a byte that is always 0xFF: on a little-endian machine the 32-bit word 0xFFRRGGBB,
    // which the raster painter draws without converting (Qt's RGB32) and libyuv calls ARGB.
    bgrx,
};

[[nodiscard]] constexpr std::uint32_t bytesPerPixel(PixelLayout layout) {
    return layout == PixelLayout::rgb ? 3 : 4;
}

// One pixel's colour, whatever the layout it was read from.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// An owned picture of 8-bit pixels in one layout, rows packed without padding.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::rgb;
    std::vector<std::uint8_t> pixels;

    [[nodiscard]] static Image rgb(std::uint32_t width, std::uint32_t height) {
        return make(width, height, PixelLayout::rgb);
    }
    [[nodiscard]] static Image rgba(std::uint32_t width, std::uint32_t height) {
        return make(width, height, PixelLayout::rgba);
    }
    // Black, its fourth bytes already 0xFF.
    [[nodiscard]] static Image bgrx(std::uint32_t width, std::uint32_t height) {
        Image image = make(width, height, PixelLayout::bgrx);
        for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
            image.pixels[i] = 0xFF;
        }
        return image;
    }

    [[nodiscard]] std::uint32_t bytesPerPixel() const { return platform::bytesPerPixel(layout); }
    [[nodiscard]] std::size_t stride() const { return std::size_t{width} * bytesPerPixel(); }
    [[nodiscard]] const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
        return pixels.data() + y * stride() + std::size_t{x} * bytesPerPixel();
    }
    [[nodiscard]] Rgb colour(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* at = pixel(x, y);
        if (layout == PixelLayout::bgrx) {
            return {at[2], at[1], at[0]};
        }
        return {at[0], at[1], at[2]};
    }

private:
    static Image make(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
        Image image;
        image.width = width;
        image.height = height;
        image.layout = layout;
        image.pixels.assign(std::size_t{width} * height * platform::bytesPerPixel(layout), 0);
        return image;
    }
};

}  // namespace platform
