/*
 * Checks the plain measurer's arithmetic at font size 10, where sizes follow from character counts
 * alone. One table turns expected line counts into wrapped heights; the other checks single-line
 * sizes and their clamping to a bound.
 */
#include <gtest/gtest.h>

#include "platform/TextMeasurer.h"

using namespace platform;

namespace {

TEST(PlainTextMeasurer, CountsWrappedLinesFromCharacterWidths) {
    // Font size 10: a wide character is 10 points, any other 5, a line 12 high.
    const struct {
        const char* name;
        const char* text;
        double width;
        int lines;
    } rows[] = {
        {"no text", "", 100, 0},
        {"fits on one line", "abc def", 100, 1},
        {"breaks at the space, not inside a word", "abcd efgh", 30, 2},
        {"a word wider than the line is split", "abcdefghij", 20, 3},
        {"wide characters break anywhere", "\xe6\x88\xbf\xe9\x97\xb4\xe6\x88\xbf\xe9\x97\xb4\xe6\x88\xbf", 20,
         3},
        {"line feeds", "a\nb\nc", 100, 3},
    };
    // At width 20, ten narrow characters split 4, 4 and 2, and five wide ones 2, 2 and 1, giving
    // three lines each.
    const PlainTextMeasurer measurer;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(measurer.wrappedHeight(row.text, 10, row.width), row.lines * 12.0);
    }
    EXPECT_DOUBLE_EQ(measurer.lineHeight("anything", 10), 12.0);
}

TEST(PlainTextMeasurer, BoundedSizeCountsCodePointsAndKeepsToTheBound) {
    const struct {
        const char* name;
        const char* text;
        double maxWidth;
        double maxHeight;
        double width;
        double height;
    } rows[] = {
        {"one narrow character", "a", 320, 40, 5, 12},
        {"a wide character is one piece, not three bytes", "\xe4\xbd\xa0", 320, 40, 10, 12},
        {"cut to the bound", "abcdef", 12, 8, 12, 8},
    };
    const PlainTextMeasurer measurer;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Six narrow characters would measure 30 by 12; the bound cuts each side separately to 12
        // by 8, and 12 is not rounded to whole 5-point characters.
        const auto size = measurer.boundedSize(row.text, 10, row.maxWidth, row.maxHeight);
        EXPECT_DOUBLE_EQ(size.width, row.width);
        EXPECT_DOUBLE_EQ(size.height, row.height);
    }
}

}  // namespace
