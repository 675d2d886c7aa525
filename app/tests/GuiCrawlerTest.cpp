// How the tap crawler names the screen a window shows, over small widget trees built like the
// window's navigation stack: a screen opened over a room is that room's, so that the same screen of
// two rooms (a sub-room tree with rows and one without) is not taken for one.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "GuiCrawler.h"
#include "QtTestApp.h"

namespace {

// A screen on the stack, in the order pushed: only the top one shows; a room screen carries its
// title as the room screen does, in its bar.
struct Pushed {
    const char* name;
    bool shown;
    const char* roomTitle = nullptr;
};

std::unique_ptr<QWidget> windowWith(const std::vector<Pushed>& stack) {
    auto window = std::make_unique<QWidget>();
    window->resize(320, 568);
    auto* navigation = new QWidget(window.get());
    navigation->setObjectName(QStringLiteral("RVXView"));
    navigation->setGeometry(window->rect());
    auto* content = new QWidget(navigation);
    content->setObjectName(QStringLiteral("navigationContent"));
    content->setGeometry(window->rect());
    std::vector<QWidget*> screens;
    for (const Pushed& pushed : stack) {
        auto* screen = new QWidget(content);
        screen->setObjectName(QString::fromUtf8(pushed.name));
        screen->setGeometry(0, 44, 320, 524);
        auto* row = new QWidget(screen);
        row->setGeometry(0, 0, 320, 40);
        if (pushed.roomTitle != nullptr) {
            auto* title = new QLabel(QString::fromUtf8(pushed.roomTitle), screen);
            title->setObjectName(QStringLiteral("roomTitle"));
        }
        screens.push_back(screen);
    }
    window->show();
    for (std::size_t i = 0; i < stack.size(); ++i) {
        screens[i]->setVisible(stack[i].shown);
    }
    uitest::processEvents();
    return window;
}

struct NamingCase {
    const char* name;
    std::vector<Pushed> stack;
    std::string screen;
};

TEST(GuiCrawlerScreens, AScreenOpenedOverARoomIsNamedByThatRoom) {
    const std::vector<NamingCase> cases = {
        {"tree over the free room",
         {{"HallView", false}, {"RoomView", false, "晚间音乐厅"}, {"RoomTopoController", true}},
         "RVXView/RoomTopoController in room 晚间音乐厅"},
        {"tree over the video room",
         {{"HallView", false}, {"RoomView", false, "视频直播间"}, {"RoomTopoController", true}},
         "RVXView/RoomTopoController in room 视频直播间"},
        {"two screens up from the room",
         {{"HallView", false},
          {"RoomView", false, "English Corner"},
          {"RoomDetailController", false},
          {"MemberView", true}},
         "RVXView/MemberView in room English Corner"},
        {"a screen over the hall alone", {{"HallView", false}, {"SettingView", true}}, "RVXView/SettingView"},
        // Popped and not yet deleted: the room screen lies above what shows, not beneath.
        {"the hall under a room screen going away",
         {{"HallView", true}, {"RoomView", false, "晚间音乐厅"}},
         "RVXView/HallView"},
    };
    for (const NamingCase& row : cases) {
        const auto window = windowWith(row.stack);
        EXPECT_EQ(crawl::screenOf(*window), row.screen) << row.name;
    }
}

TEST(GuiCrawlerScreens, TheRoomAScreenBelongsTo) {
    struct RoomCase {
        const char* screen;
        std::string room;
    };
    const std::vector<RoomCase> cases = {
        {"RVXView/RoomTopoController in room 视频直播间", "视频直播间"},
        {"RVXView/RoomView/roomBody/roomContainer/micMode English Corner", "English Corner"},
        {"RVXView/MemberView in room English Corner", "English Corner"},
        {"RVXView/RoomView/menu_click@freeMode", ""},
        {"RVXView/HallView/UserRoomView", ""},
    };
    for (const RoomCase& row : cases) {
        EXPECT_EQ(crawl::roomOf(row.screen), row.room) << row.screen;
    }
}

// The room screen as a join shows it: its join progress over the room, gone when the room's state
// has come. The crawler settles on the room, however long the progress showed calm before it went.
TEST(GuiCrawlerSettle, APassingScreenIsWaitedOutForTheScreenItLeadsTo) {
    struct Case {
        const char* name;
        std::chrono::milliseconds shownFor;
        std::string settled;
    };
    const std::vector<Case> cases = {
        {"the room state comes at once", std::chrono::milliseconds(0),
         "RVXView/RoomView/roomContainer/freeMode"},
        {"the room state comes after the progress showed calm a while", std::chrono::milliseconds(900),
         "RVXView/RoomView/roomContainer/freeMode"},
    };
    for (const Case& row : cases) {
        auto window = windowWith({{"HallView", false}, {"RoomView", true}});
        auto* room = window->findChild<QWidget*>(QStringLiteral("RoomView"));
        auto* container = new QWidget(room);
        container->setObjectName(QStringLiteral("roomContainer"));
        container->setGeometry(room->rect());
        auto* panel = new QWidget(container);
        panel->setObjectName(QStringLiteral("freeMode"));
        panel->setGeometry(container->rect());
        new QLabel(QStringLiteral("talk"), panel);
        auto* loading = new QWidget(room);
        loading->setObjectName(QStringLiteral("loadingView"));
        loading->setGeometry(room->rect());
        new QLabel(QStringLiteral("正在进房..."), loading);
        container->show();
        panel->show();
        loading->show();
        loading->raise();
        uitest::processEvents();
        EXPECT_TRUE(crawl::isPassing(crawl::screenOf(*window))) << row.name;
        QTimer::singleShot(row.shownFor, loading, &QWidget::hide);
        const crawl::Noise noise;
        const crawl::Look settled =
            crawl::settle(*window, noise, std::chrono::milliseconds(300), std::chrono::milliseconds(3000));
        EXPECT_EQ(settled.screen, row.settled) << row.name;
    }
}

}  // namespace
