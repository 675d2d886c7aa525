// The scale a window starts at when the one asked for makes it taller than the screen: the phone's
// 568-point window with a title bar on common screens.
#include <gtest/gtest.h>

#include <optional>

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

}  // namespace
}  // namespace app::windowscaletest
