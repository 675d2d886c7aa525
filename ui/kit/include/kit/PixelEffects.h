#pragma once
// Per-pixel effects over premultiplied 32-bit ARGB words (alpha in the top byte), the form the
// view layer draws pictures into. Each edits the pixels in one pass.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kit {

// Blends every pixel towards the colour (0xRRGGBB): c' = (1 - alpha) * colour * a + c * alpha,
// with a the pixel's own opacity, truncated; the opacity stays.
void highlightPixels(std::span<std::uint32_t> pixels, std::uint32_t colour, float alpha);

// Writes the grey level 0.3 R + 0.59 G + 0.11 B (truncated) into R, G and B; the opacity stays.
void grayPixels(std::span<std::uint32_t> pixels);

// An arc stroked with flat ends, in pixels of the picture: its centre, the radius of the middle of
// the line, the line's width, and the angles it runs between, in radians clockwise from the right
// (y grows downwards), from `startAngle` to `endAngle`; a run of 2 pi or more is the whole ring.
struct ArcStroke {
    double centreX = 0;
    double centreY = 0;
    double radius = 0;
    double lineWidth = 0;
    double startAngle = 0;
    double endAngle = 0;
};

// Draws the arc over the pixels (`stride` words a row), source-over, in the colour 0xAARRGGBB (not
// premultiplied), its edges smoothed by each pixel's covered share. For a small picture drawn
// often: it costs one pass over the pixels, where a path stroker builds and fills an outline.
void strokeArc(std::span<std::uint32_t> pixels, int width, int height, std::size_t stride,
               const ArcStroke& arc, std::uint32_t colour);

}  // namespace kit
