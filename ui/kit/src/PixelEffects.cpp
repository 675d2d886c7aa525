#include "kit/PixelEffects.h"

namespace kit {

namespace {
constexpr std::uint32_t channelOf(std::uint32_t pixel, int shift) {
    return (pixel >> shift) & 0xFFU;
}
}  // namespace

void highlightPixels(std::span<std::uint32_t> pixels, std::uint32_t colour, float alpha) {
    const float rc = static_cast<float>((colour >> 16) & 0xFFU);
    const float gc = static_cast<float>((colour >> 8) & 0xFFU);
    const float bc = static_cast<float>(colour & 0xFFU);
    for (std::uint32_t& pixel : pixels) {
        const std::uint32_t a = channelOf(pixel, 24);
        const float opacity = static_cast<float>(a) / 255.0F;
        const auto blend = [&](float tint, int shift) {
            const float value =
                (1.0F - alpha) * tint * opacity + static_cast<float>(channelOf(pixel, shift)) * alpha;
            return static_cast<std::uint32_t>(value) & 0xFFU;
        };
        pixel = (a << 24) | (blend(rc, 16) << 16) | (blend(gc, 8) << 8) | blend(bc, 0);
    }
}

void grayPixels(std::span<std::uint32_t> pixels) {
    for (std::uint32_t& pixel : pixels) {
        const double g = 0.3 * channelOf(pixel, 16) + 0.59 * channelOf(pixel, 8) + 0.11 * channelOf(pixel, 0);
        const auto level = static_cast<std::uint32_t>(g) & 0xFFU;
        pixel = (pixel & 0xFF000000U) | (level << 16) | (level << 8) | level;
    }
}

}  // namespace kit
