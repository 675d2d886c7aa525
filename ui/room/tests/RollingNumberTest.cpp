// The gift board's rolling numbers: the strips the digit windows roll through, which windows show
// a number and where they stand.
#include <gtest/gtest.h>

#include <vector>

#include "roomui/video/GiftBoardCell.h"
#include "roomui/video/RollingNumberModel.h"

namespace roomuitest {
namespace {

using roomui::RollingNumberModel;

// Every digit is 8 x 10, so a window's place is easy to read.
kit::Size digitSize(std::string_view /*text*/, double /*fontSize*/) {
    return {8, 10};
}

RollingNumberModel number(std::uint64_t windows) {
    return RollingNumberModel({0, 0, 10.0 * static_cast<double>(windows), 10}, windows, 12, digitSize);
}

std::vector<double> shownPlaces(const RollingNumberModel& view) {
    std::vector<double> places;
    for (const auto& window : view.windows()) {
        if (!window.hidden) {
            places.push_back(window.frame.x);
        }
    }
    return places;
}

TEST(RollingNumberTest, StripRollsThroughNineAndZero) {
    auto view = number(5);
    view.setNumber(8, 0.5);
    view.setNumber(2, 0.5);
    const auto& units = view.windows()[0];
    EXPECT_EQ(units.strip(), (std::vector<std::uint8_t>{8, 9, 0, 1, 2}));
    EXPECT_EQ(units.digit(), 2U);
    // Rolled so that the last line fills the window.
    EXPECT_EQ(units.stripY(), 10 - 50);

    view.setNumber(5, 0.5);
    EXPECT_EQ(view.windows()[0].strip(), (std::vector<std::uint8_t>{2, 3, 4, 5}));
    view.setNumber(5, 0.5);
    EXPECT_EQ(view.windows()[0].strip(), (std::vector<std::uint8_t>{5}));
    EXPECT_EQ(view.windows()[0].stripY(), 0);
}

TEST(RollingNumberTest, DigitsShownAreCentred) {
    auto view = number(5);
    view.setNumber(123, 0.5);
    EXPECT_EQ(shownPlaces(view), (std::vector<double>{30, 20, 10}));
    view.setNumber(45, 0.5);
    EXPECT_EQ(shownPlaces(view), (std::vector<double>{25, 15}));
    EXPECT_EQ(view.numberValue(), 45U);

    view.setNumber(0, 0.5);
    EXPECT_TRUE(shownPlaces(view).empty());
}

TEST(RollingNumberTest, MoreDigitsThanWindowsShowTheLowestAtTheOldPlaces) {
    auto view = number(5);
    view.setNumber(12, 0.5);
    view.setNumber(654321, 0.5);
    std::vector<std::uint64_t> digits;
    for (const auto& window : view.windows()) {
        digits.push_back(window.digit());
    }
    EXPECT_EQ(digits, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    // Windows 0 and 1 stay where 12 put them; the rest where they were built.
    EXPECT_EQ(shownPlaces(view), (std::vector<double>{25, 15, 20, 10, 0}));
}

TEST(RollingNumberTest, BoardCellPlacesPictureAndNumber) {
    roomui::GiftBoardCell paid({0, 0, 56, 51}, digitSize);
    EXPECT_EQ(paid.giftFrame(), (kit::Rect{15.5, 6, 25, 25}));
    EXPECT_EQ(paid.num().frame, (kit::Rect{8, 33, 40, 10}));
    roomui::GiftBoardCell fixed({0, 0, 84, 51}, 7, digitSize);
    EXPECT_EQ(fixed.giftFrame(), (kit::Rect{19.5, 6, 25, 25}));
    EXPECT_EQ(fixed.num().frame, (kit::Rect{4, 33, 56, 10}));
    paid.addGiftNum(3);
    EXPECT_EQ(paid.num().numberValue(), 0U);
    paid.changeGiftNum();
    EXPECT_EQ(paid.num().numberValue(), 3U);
}

}  // namespace
}  // namespace roomuitest
