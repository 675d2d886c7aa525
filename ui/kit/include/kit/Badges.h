#pragma once
// Where the unread dots of the tab bar and of a button go.

#include <cstddef>
#include <optional>

namespace kit {

inline constexpr int kBadgeTagBase = 500;
inline constexpr double kBadgeSize = 14;

// The x of the dot of item i on a bar of that width and item count: 0.6 c + i c with c the width
// per item, in single precision. Nothing for an index past the items or a bar without items.
[[nodiscard]] std::optional<float> tabBadgeX(double barWidth, std::size_t items, std::size_t index);

// The dot of a button: 30 points left of its right edge, 10 below its top.
[[nodiscard]] inline double buttonBadgeX(double buttonWidth) {
    return buttonWidth - 30;
}
inline constexpr double kButtonBadgeY = 10;

}  // namespace kit
