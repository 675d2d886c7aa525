#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace room {

// The fixed table of the 139 system faces of chat lines. Every face has a name and two indexes:
// the classic index of ordinary rooms and the extended index of video rooms. The first 135 names
// have classic indexes; the last four exist only in video rooms.
struct SystemFaces {
    static constexpr int kFaceCount = 139;
    static constexpr int kClassicFaceCount = 135;

    // The name of a face index: indexes below 135 are classic ones, the others extended; none for
    // a negative index or one that no face has.
    [[nodiscard]] static std::optional<std::string> faceNameWithIndex(std::int32_t index);
    // The index of a face name (exact comparison): with extend all 139 names are searched and the
    // extended index is answered, without it the 135 classic names and the classic index. -1 for
    // an empty name or one not in the table.
    [[nodiscard]] static std::int32_t indexWithFaceName(std::string_view name, bool extend = false);
};

}  // namespace room
