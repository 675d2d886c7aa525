#pragma once
// Per-pixel effects over premultiplied 32-bit ARGB words (alpha in the top byte), the form the
// view layer draws pictures into. Each edits the pixels in one pass.

#include <cstdint>
#include <span>

namespace kit {

// Blends every pixel towards the colour (0xRRGGBB): c' = (1 - alpha) * colour * a + c * alpha,
// with a the pixel's own opacity, truncated; the opacity stays.
void highlightPixels(std::span<std::uint32_t> pixels, std::uint32_t colour, float alpha);

// Writes the grey level 0.3 R + 0.59 G + 0.11 B (truncated) into R, G and B; the opacity stays.
void grayPixels(std::span<std::uint32_t> pixels);

}  // namespace kit
