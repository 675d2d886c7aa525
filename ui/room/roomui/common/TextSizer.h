#pragma once
// How wide a one-line text is, for the panels that lay out texts without a toolkit. Plain C++.

#include <cstddef>
#include <functional>
#include <string_view>

#include "kit/Geometry.h"

namespace roomui {

// The size of a one-line text in the named font. The widgets install their toolkit's measure.
using TextSizer = std::function<kit::Size(std::string_view text, double fontSize)>;
// An estimate that needs no toolkit: a wide (CJK) character is one em, any other half an em, a
// line 1.2 em high.
[[nodiscard]] kit::Size plainTextSize(std::string_view text, double fontSize);
// Characters of UTF-8 text (a malformed byte counts as one).
[[nodiscard]] std::size_t characterCount(std::string_view text);

}  // namespace roomui
