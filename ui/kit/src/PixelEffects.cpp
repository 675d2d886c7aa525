#include "kit/PixelEffects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kit {

namespace {
constexpr std::uint32_t channelOf(std::uint32_t pixel, int shift) {
    return (pixel >> shift) & 0xFFU;
}

double clampUnit(double value) {
    return std::clamp(value, 0.0, 1.0);
}

// How far a point at `distance` from the centre and `offset` radians from a ray through the centre
// lies from that ray (not the whole line: behind the centre the nearest point is the centre).
double distanceToRay(double distance, double offset) {
    return std::cos(offset) > 0 ? distance * std::abs(std::sin(offset)) : distance;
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

void strokeArc(std::span<std::uint32_t> pixels, int width, int height, std::size_t stride,
               const ArcStroke& arc, std::uint32_t colour) {
    constexpr double twoPi = 2 * std::numbers::pi;
    if (width <= 0 || height <= 0 || stride < static_cast<std::size_t>(width) ||
        pixels.size() < stride * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width)) {
        return;
    }
    const double outer = arc.radius + arc.lineWidth / 2;
    const double inner = arc.radius - arc.lineWidth / 2;
    const double sweep = arc.endAngle - arc.startAngle;
    if (arc.lineWidth <= 0 || outer <= 0 || sweep <= 0) {
        return;
    }
    const bool whole = sweep >= twoPi;
    const double alpha = static_cast<double>(channelOf(colour, 24)) / 255.0;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = pixels.data() + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            // Each pixel's share is estimated from the distance of its centre to each edge, which
            // for a line of a pixel or more is the share a box filter would cover within a few
            // hundredths.
            const double dx = x + 0.5 - arc.centreX;
            const double dy = y + 0.5 - arc.centreY;
            const double distance = std::hypot(dx, dy);
            double cover = clampUnit(outer - distance + 0.5);
            if (inner > 0) {
                cover = std::min(cover, clampUnit(distance - inner + 0.5));
            }
            if (cover > 0 && !whole) {
                const double angle = std::atan2(dy, dx);
                const double along = std::fmod(std::fmod(angle - arc.startAngle, twoPi) + twoPi, twoPi);
                const double edge = std::min(distanceToRay(distance, angle - arc.startAngle),
                                             distanceToRay(distance, angle - arc.endAngle));
                cover *= along <= sweep ? clampUnit(0.5 + edge) : clampUnit(0.5 - edge);
            }
            if (cover <= 0) {
                continue;
            }
            const double a = alpha * cover;
            const auto source = [&](int shift) {
                return static_cast<double>(channelOf(colour, shift)) * (shift == 24 ? cover : a);
            };
            std::uint32_t& pixel = row[x];
            std::uint32_t blended = 0;
            for (const int shift : {24, 16, 8, 0}) {
                const double value = source(shift) + static_cast<double>(channelOf(pixel, shift)) * (1 - a);
                blended |= static_cast<std::uint32_t>(std::lround(std::min(value, 255.0))) << shift;
            }
            pixel = blended;
        }
    }
}

}  // namespace kit
