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

struct Vector {
    double x;
    double y;
};

// Positive when `to` lies clockwise of `from` on the screen (y grows downwards), within half a turn.
double cross(Vector from, Vector to) {
    return from.x * to.y - from.y * to.x;
}

// How far the point `at` (from the centre, `distance` long) lies from the ray through the centre in
// the unit direction: behind the centre the nearest point of the ray is the centre itself.
double distanceToRay(Vector at, double distance, Vector direction) {
    return at.x * direction.x + at.y * direction.y > 0 ? std::abs(cross(direction, at)) : distance;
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
    const Vector start{std::cos(arc.startAngle), std::sin(arc.startAngle)};
    const Vector end{std::cos(arc.endAngle), std::sin(arc.endAngle)};
    const double alpha = static_cast<double>(channelOf(colour, 24)) / 255.0;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = pixels.data() + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            // Each pixel's share is estimated from the distance of its centre to each edge, which
            // for a line of a pixel or more is the share a box filter would cover within a few
            // hundredths.
            const Vector at{x + 0.5 - arc.centreX, y + 0.5 - arc.centreY};
            const double distance = std::hypot(at.x, at.y);
            double cover = clampUnit(outer - distance + 0.5);
            if (inner > 0) {
                cover = std::min(cover, clampUnit(distance - inner + 0.5));
            }
            if (cover > 0 && !whole) {
                // Within the run: clockwise of its start and anticlockwise of its end, both within
                // half a turn when the run is; past half a turn, not within the rest of the turn.
                const bool within = sweep <= std::numbers::pi ? cross(start, at) >= 0 && cross(at, end) >= 0
                                                              : !(cross(end, at) > 0 && cross(at, start) > 0);
                const double edge =
                    std::min(distanceToRay(at, distance, start), distanceToRay(at, distance, end));
                cover *= within ? clampUnit(0.5 + edge) : clampUnit(0.5 - edge);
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
