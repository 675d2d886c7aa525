#pragma once
// The microphone level as both level views read it. Plain C++.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace roomui {

inline constexpr std::size_t kLevelColumnsMax = 60;
inline constexpr std::int32_t kFullLevel = 65535;

// The level in percent; the engine's reading is clamped, so a reading out of range cannot turn the
// random span negative.
[[nodiscard]] inline std::int32_t levelPercent(std::int32_t energy) {
    const std::int64_t clamped = std::clamp<std::int64_t>(energy, 0, kFullLevel);
    return static_cast<std::int32_t>(clamped * 100 / kFullLevel);
}

}  // namespace roomui
