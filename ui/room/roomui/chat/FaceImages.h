#pragma once
// The chat's face pictures. GUI thread only.

#include <QPixmap>

#include <cstdint>
#include <string_view>

namespace roomui {

// The face pictures by index or picture name; null for none. Drawn by the project's own script and
// built into the program.
namespace FaceImages {
[[nodiscard]] QPixmap faceWithIndex(std::int32_t index);
[[nodiscard]] QPixmap faceWithImageName(std::string_view imageName);
}  // namespace FaceImages

}  // namespace roomui
