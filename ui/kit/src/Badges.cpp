/*
 * Places a badge 0.6 of the way into its equal-width tab: 320 over 4, index 1, gives 128.
 */
#include "kit/Badges.h"

namespace kit {

std::optional<float> tabBadgeX(double barWidth, std::size_t items, std::size_t index) {
    if (items == 0 || index >= items) {
        return std::nullopt;
    }
    const float c = static_cast<float>(barWidth) / static_cast<float>(items);
    return 0.6F * c + static_cast<float>(index) * c;
}

}  // namespace kit
