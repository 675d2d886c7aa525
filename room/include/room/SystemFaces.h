#pragma once

#include <array>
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
    // Extended indexes whose picture is named after the index rather than the face's position.
    static constexpr std::array<std::int32_t, 5> kOwnPictureIndexes = {167, 187, 196, 213, 223};

    // The picture name of a face index ("smiley_" and a number), or none for a negative index or
    // one that no face has.
    [[nodiscard]] static std::optional<std::string> imageNameWithIndex(std::int32_t index);

    // The name of a face index: indexes below 135 are classic ones, the others extended; none for
    // a negative index or one that no face has.
    [[nodiscard]] static std::optional<std::string> faceNameWithIndex(std::int32_t index);
    // The index of a face name (exact comparison): with extend all 139 names are searched and the
    // extended index is answered, without it the 135 classic names and the classic index. -1 for
    // an empty name or one not in the table.
    [[nodiscard]] static std::int32_t indexWithFaceName(std::string_view name, bool extend = false);
    // The index at a table position: the extended or the classic one; -1 past the table. The four
    // video-only positions answer their index in both modes.
    [[nodiscard]] static std::int32_t indexWithPosition(std::uint32_t position, bool extend = false);
    // The picture name of a face name, searched as indexWithFaceName does; the face's index goes
    // to `index` when one is given (-1 when the name is not found).
    [[nodiscard]] static std::optional<std::string> faceWithName(std::string_view name, bool extend = false,
                                                                 std::int32_t* index = nullptr);
};

}  // namespace room
