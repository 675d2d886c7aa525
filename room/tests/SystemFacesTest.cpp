/*
 * Checks the system face table from three sides: index to picture name, position to index, and
 * face name to both. A face can have a classic and an extended index, and the extend flag picks
 * the column: 微笑 is 14 in one and 149 in the other, with one picture for both. The lookups are
 * static calls driven by row tables, so rows need no set-up and no particular order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "room/SystemFaces.h"

namespace room {
namespace {

TEST(SystemFaces, PicturesFollowPositionsUnlessTheIndexHasItsOwn) {
    struct Row {
        std::int32_t index;
        const char* image;  // null: none
    };
    // The face at position 87 shows both cases: its classic index 122 gives smiley_87, while its
    // extended index 167 has a picture of its own.
    const Row rows[] = {
        {14, "smiley_0"},   {0, "smiley_14"},    {149, "smiley_0"}, {167, "smiley_167"},
        {122, "smiley_87"}, {187, "smiley_187"}, {182, "smiley_7"}, {65, "smiley_134"},
        {135, nullptr},     {148, nullptr},      {-1, nullptr},     {224, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        const auto image = SystemFaces::imageNameWithIndex(row.index);
        if (row.image == nullptr) {
            EXPECT_FALSE(image.has_value()) << *image;
        } else {
            EXPECT_EQ(image.value_or("(none)"), row.image);
        }
    }
}

// Position 135 answers 187 in the classic column too, although the name lookup below finds nothing
// classic for that face. Position 139 is past the end, and 0xffffffff must not wrap round to a
// valid position.
TEST(SystemFaces, PositionsAnswerTheirIndexInEitherColumn) {
    struct Row {
        std::uint32_t position;
        bool extend;
        std::int32_t index;
    };
    const Row rows[] = {
        {0, false, 14},    {0, true, 149},   {87, true, 167},  {134, false, 65}, {135, false, 187},
        {138, false, 223}, {138, true, 223}, {139, false, -1}, {139, true, -1},  {0xffffffff, true, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.position) + (row.extend ? " extended" : " classic"));
        EXPECT_EQ(SystemFaces::indexWithPosition(row.position, row.extend), row.index);
    }
}

TEST(SystemFaces, NamesGiveTheirPictureAndIndex) {
    struct Row {
        const char* name;
        bool extend;
        const char* image;  // null: none
        std::int32_t index;
    };
    const Row rows[] = {
        {"微笑", false, "smiley_0", 14},   {"微笑", true, "smiley_0", 149},
        {"爱你", true, "smiley_167", 167}, {"爱你", false, "smiley_87", 122},
        {"哀伤", true, "smiley_187", 187}, {"哀伤", false, nullptr, -1},
        {"嘘...", false, "smiley_33", 33}, {"嘘", false, nullptr, -1},
        {"", true, nullptr, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.extend ? " extended" : " classic"));
        // Starts at a value no row expects, so -1 shows that the lookup wrote the index even when
        // it found nothing.
        std::int32_t index = 99;
        const auto image = SystemFaces::faceWithName(row.name, row.extend, &index);
        EXPECT_EQ(index, row.index);
        if (row.image == nullptr) {
            EXPECT_FALSE(image.has_value());
        } else {
            EXPECT_EQ(image.value_or("(none)"), row.image);
        }
    }
}

}  // namespace
}  // namespace room
