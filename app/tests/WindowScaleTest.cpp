// The scale a window starts at when the one asked for makes it taller than the screen: the phone's
// 568-point window with a title bar on common screens.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "GuiClient.h"

namespace app::windowscaletest {
namespace {

TEST(WindowScale, TheLargestTenthThatFitsTheScreen) {
    struct Row {
        const char* name;
        double asked;
        int screen;
        std::optional<double> fitted;
    };
    const Row rows[] = {
        {"2 on a 1080-px screen", 2.0, 1080, 1.8},
        {"2 on a 1024-px screen", 2.0, 1024, 1.7},
        {"2 on a 1440-px screen fits", 2.0, 1440, std::nullopt},
        {"exactly the screen with its title bar", 2.0, 1176, std::nullopt},
        {"1.5 on a 768-px screen", 1.5, 768, 1.2},
        {"3 on a screen smaller than the window", 3.0, 500, 1.0},
        {"no scale asked", 1.0, 500, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto fitted = fittedScale(row.asked, 568, row.screen);
        ASSERT_EQ(fitted.has_value(), row.fitted.has_value());
        if (fitted) {
            EXPECT_DOUBLE_EQ(*fitted, *row.fitted);
        }
    }
}

// The note names what it compared: the window with the title bar's allowance against the screen,
// so that the height it says did not fit is more than the screen's.
TEST(WindowScale, TheNoteSaysWhatDidNotFit) {
    EXPECT_EQ(scaleLoweredNote("1.7", 1.7, 568, 999, "1.6"),
              "QT_SCALE_FACTOR=1.7 makes the window 966 px tall, 1006 px with a title bar (40 px), more than "
              "the screen's 999 px: 1.6 instead");
    struct Row {
        const char* name;
        double scale;
        int screen;
    };
    const Row rows[] = {
        {"1.7, a pixel's part past a 1005-px screen", 1.7, 1005},
        {"2 on a 1080-px screen", 2.0, 1080},
        {"1.3, a pixel's part past a 778-px screen", 1.3, 778},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(fittedScale(row.scale, 568, row.screen).has_value());
        const std::string note = scaleLoweredNote("x", row.scale, 568, row.screen, "y");
        const auto framed = note.find(" px with a title bar");
        ASSERT_NE(framed, std::string::npos) << note;
        const auto start = note.rfind(' ', framed - 1) + 1;
        EXPECT_GT(std::stoi(note.substr(start, framed - start)), row.screen) << note;
    }
}

}  // namespace
}  // namespace app::windowscaletest
