// The application font as views ask for it many times a second: each size its own, from any thread.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>

#include <thread>
#include <vector>

#include "QtTestApp.h"
#include "kit/widgets/UiKit.h"

namespace uitest::uikit {
namespace {

TEST(DefaultFont, EachSizeKeepsItsOwnFontAcrossCallsThreadsAndCallersChanges) {
    struct Case {
        const char* name;
        double size;
        int pixels;
    };
    const std::vector<Case> cases{
        {"whole", 11, 11}, {"fraction cut", 11.5, 11}, {"larger", 18, 18}, {"zero floors to one", 0, 1}};
    const QString family = kit::UIUtil::defaultFontWithSize(14).family();
    // Asked in turn and again, so a kept font must be found under its own size.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            QFont font = kit::UIUtil::defaultFontWithSize(c.size);
            EXPECT_EQ(font.pixelSize(), c.pixels);
            EXPECT_EQ(font.family(), family);
            EXPECT_FALSE(font.bold());
            // A caller's own change stays with its copy.
            font.setBold(true);
            font.setPixelSize(40);
        }
    }
    // Many sizes, as from a geometry, and the first ones still right after.
    for (int size = 1; size <= 100; ++size) {
        ASSERT_EQ(kit::UIUtil::defaultFontWithSize(size).pixelSize(), size);
    }
    EXPECT_EQ(kit::UIUtil::defaultFontWithSize(11.5).pixelSize(), 11);
    // Off the GUI thread, as image makers paint.
    int offThread = 0;
    std::thread([&] { offThread = kit::UIUtil::defaultFontWithSize(13).pixelSize(); }).join();
    EXPECT_EQ(offThread, 13);
}

}  // namespace
}  // namespace uitest::uikit
