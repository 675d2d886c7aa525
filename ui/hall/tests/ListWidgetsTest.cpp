// The hall's list screens offscreen over fake services: what each shows, the controls wired to
// their controllers, and the screenshots under screens/hall/.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FakeLists.h"
#include "QtTestApp.h"
#include "core/Utilities.h"
#include "hall/HallRoutes.h"
#include "hall/lists/CategoryController.h"
#include "hall/lists/ListRoutes.h"
#include "hall/lists/ListsInstall.h"
#include "hall/lists/SearchGotoController.h"
#include "kit/AsyncImageLoader.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/UiKit.h"
#include "peers/HttpPeer.h"
#include "platform/Http.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "platform/TextMeasurer.h"
#include "testsupport/TempDir.h"

namespace uitest::listwidgets {
namespace {

// Each test builds a ListScreensRig, pushes a route on its shell and plays the server by hand: the
// screen's requests land in the fake room list, the test answers them with calls such as
// replyCategory() or replyUserRooms(), then settles so that loop tasks and Qt events have run
// before widgets are read. Delays pass when the test calls advance(). Widgets are looked up by
// object name through find(), which returns null when no descendant has that name and type. Cells
// may exist while hidden, so the tests filter on isVisible() before trusting one.
template <class T = QWidget>
T* find(QWidget& root, const char* name) {
    return root.findChild<T*>(QString::fromLatin1(name));
}

// The short id is derived from the id: 30001 gives 1001, which is the text expected in
// room_id_label. Ids must not be below 29000, or the unsigned subtraction wraps. The order also
// sets the user count, so order 3 gives 33 users.
TransferData room(std::uint32_t id, std::uint32_t order, const char* name, const char* brief,
                  std::int32_t mode) {
    TransferData entry;
    entry.setUIntValue(id, "RoomId");
    entry.setUIntValue(order, "Order");
    entry.setUIntValue(id - 29000, "ShortId");
    entry.setValue(std::string(name), "Name");
    entry.setValue(std::string(brief), "Brief");
    entry.setIntValue(mode, "RoomMode");
    entry.setUIntValue(order * 11, "UserCount");
    return entry;
}

core::RoomCategory category(std::int64_t type, const char* name) {
    core::RoomCategory c;
    c.type = type;
    c.sub_type = 1;
    c.name = name;
    return c;
}

// Uses the same id rule as room(), but keeps the short id as text: 30010 becomes "1010". No logo
// is set, so a test that needs one adds it.
core::RoomInfo recent(std::uint32_t id, const char* name, bool favor) {
    core::RoomInfo info;
    info.roomId = id;
    info.shortId = std::to_string(id - 29000);
    info.name = name;
    info.favor = favor;
    info.roomNum = 3;
    return info;
}

// Owns everything a screen touches. The shell is declared last and so destroyed first, while the
// services, fakes and history its screens refer to still exist. It is an optional so that a test
// with shorter-lived helpers can drop the screens even earlier.
struct ListScreensRig {
    testsupport::TempDir dir;
    platform::ManualLoop loop;
    platform::ManualWallClock clock{std::chrono::seconds(1'800'000'000)};
    core::CacheUtil cache{dir.path()};
    FakeSession session;
    FakeDva dva;
    FakeCounters counters;
    FakeLogos logos;
    core::QuickHistory history{dir.path(), 10001};
    kit::ScreenRegistry registry;
    std::optional<hall::ListScreenServices> services;
    std::optional<kit::Shell> shell;

    ListScreensRig() {
        // The order matters here: the services are filled in before installLists() is handed them,
        // and the routes are installed before a test can push one. The history goes in as a
        // function returning a reference to the rig's own member, which is why the rig must stay
        // where it was built.
        services.emplace(hall::ListScreenServices{loop, clock, session, dva, counters, logos, cache,
                                                  [this]() -> core::QuickHistory& { return history; }});
        // Entering a room needs a screen to land on; an empty ScreenWidget stands in, so the tests
        // can check the navigation without building a real room.
        registry.add<hall::RoomRoute>(
            [](const hall::RoomRoute&, const kit::ScreenPlace&) { return new kit::ScreenWidget; });
        shell.emplace(loop, registry, QSize(320, 568));
        hall::installLists(registry, *shell, *services);
        shell->show();
    }
    FakeRoomList& list() { return session.list; }
    QWidget& top() { return *shell->navigation().top(); }
    // Moves the wall clock before the loop, so that a timer fired by loop.advance() already reads
    // the new time, then lets Qt deliver the events and repaints those timers caused.
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        loop.advance(by);
        processEvents();
    }
    void settle() {
        loop.runUntilIdle();
        processEvents();
    }
    // The label of every shown cell, top to bottom.
    std::vector<QString> texts(const char* cellName, const char* label) {
        std::vector<std::pair<int, QString>> rows;
        // findChildren() follows the object tree, not the screen, and also returns hidden cells.
        // Hence the visibility check, and the sort on each cell's y within the top screen.
        for (auto* cell : top().findChildren<QWidget*>(QString::fromLatin1(cellName))) {
            if (cell->isVisible()) {
                rows.emplace_back(cell->mapTo(&top(), QPoint(0, 0)).y(), find<QLabel>(*cell, label)->text());
            }
        }
        // Compares the y alone; the label text takes no part in the order.
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<QString> shown;
        for (auto& row : rows) {
            shown.push_back(std::move(row.second));
        }
        return shown;
    }
};

// The lowest row of the cell's picture that holds anything but the card's ground, the divider
// along its bottom edge aside.
int lowestInk(QWidget& cell) {
    const QImage picture = cell.grab().toImage();
    // Scans upwards and returns at the first row with ink, so the result is the lowest one.
    // Starting at height - 4 skips the bottom three rows, where the divider lies: a picture 115
    // high is read from y = 111.
    for (int y = picture.height() - 4; y >= 0; --y) {
        // The ground is sampled anew in each row near the left edge, so a background that changes
        // from top to bottom is not taken for ink.
        const QColor ground = picture.pixelColor(2, y);
        for (int x = 2; x < picture.width() - 2; ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // The three channel differences are summed: a ground of 255, 255, 255 against 240,
            // 240, 240 gives 45 and is ignored, while 200, 200, 200 gives 165 and counts as ink. A
            // card with none yields -1, which fails the caller's lower bound.
            if (std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) +
                    std::abs(pixel.blue() - ground.blue()) >
                60) {
                return y;
            }
        }
    }
    return -1;
}

// A card's parts fill its row, 115 points for a brief of one line or none and 140 for a longer one,
// with the whole brief shown: no blank band under the room.
TEST(ListScreens, RoomCardsFillTheirRows) {
    // The measurer is installed outside the rig, so it would outlast this test; the last line
    // takes it out again. It has to be in place before the screen lays out its rows.
    platform::installTextMeasurer(std::make_shared<kit::QtTextMeasurer>());
    ListScreensRig rig;
    rig.shell->push<hall::SearchGotoRoute>(false);
    rig.settle();
    // The recommended screen asks for its rooms once this delay has passed, so the reply below has
    // to come after it.
    rig.advance(hall::kRecommendRefreshDelay);
    const char* longBrief = "每晚八点准时开播，点歌、合唱、聊天，新朋友老朋友都欢迎来玩，不见不散";
    rig.list().replyCategory(5, 1, 0,
                             std::vector<TransferData>{room(30001, 1, "音乐房", "点歌、合唱", 0),
                                                       room(30010, 2, "交友大厅", longBrief, 0),
                                                       room(30030, 3, "视频直播间", "", 1)});
    rig.settle();
    struct Row {
        const char* name;
        int height;
    };
    // The cards are found by room name and not by position, so a change in the row order does not
    // disturb the height checks.
    for (const Row& row : {Row{"音乐房", 115}, Row{"交友大厅", 140}, Row{"视频直播间", 115}}) {
        SCOPED_TRACE(row.name);
        QWidget* card = nullptr;
        for (auto* cell : rig.top().findChildren<QWidget*>(QStringLiteral("RecommendRoomCell"))) {
            if (cell->isVisible() &&
                find<QLabel>(*cell, "room_name_label")->text() == QString::fromUtf8(row.name)) {
                card = cell;
            }
        }
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->height(), row.height);
        // Ink must reach into the last 40 points of the card: down to y = 75 for a height of 115,
        // and to y = 100 for 140.
        EXPECT_GE(lowestInk(*card), row.height - 40) << "a blank band under the room";
        auto* brief = find<QLabel>(*card, "room_brief_label");
        // An empty brief has no text to measure, so the video room stops after the height and ink
        // checks.
        if (brief->text().isEmpty()) {
            continue;
        }
        // Lays the text out again at the label's real width, in a box 1000 high that leaves it
        // room to wrap freely. The height that comes back is what the whole brief needs, and the
        // label must offer at least that.
        const QRect needed =
            QFontMetrics(brief->font())
                .boundingRect(QRect(0, 0, brief->width(), 1000), Qt::TextWordWrap, brief->text());
        EXPECT_LE(needed.height(), brief->height()) << "the brief cut";
        EXPECT_TRUE(card->rect().contains(brief->geometry()));
    }
    saveScreen(*rig.shell, "hall", "SearchGotoView-rows");
    platform::installTextMeasurer(nullptr);
}

// A pressed room card shows its picture highlighted in the list's blue 0x0084FF: each channel keeps
// three quarters of its own value and takes a quarter of the blue's.
TEST(ListScreens, APressedRoomCardTakesTheHighlightBlue) {
    ListScreensRig rig;
    rig.shell->push<hall::SearchGotoRoute>(false);
    rig.settle();
    rig.advance(hall::kRecommendRefreshDelay);
    rig.list().replyCategory(5, 1, 0, std::vector<TransferData>{room(30001, 1, "音乐房", "点歌、合唱", 0)});
    rig.settle();
    QWidget* card = nullptr;
    for (auto* cell : rig.top().findChildren<QWidget*>(QStringLiteral("RecommendRoomCell"))) {
        if (cell->isVisible()) {
            card = cell;
        }
    }
    ASSERT_NE(card, nullptr);
    // Both grabs are converted to the same 32-bit format with alpha, so the pixels can be compared
    // one to one and transparent ones recognised.
    const QImage before = card->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QPoint at(card->width() - 6, card->height() / 2);
    // The press is sent straight to the card, so no child widget can take it first. No release
    // follows: the second grab has to happen while the card is still held down.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(card->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &press);
    processEvents();
    const QImage pressed = card->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    saveScreen(rig.top(), "hall", "SearchGotoView-pressed");
    ASSERT_EQ(pressed.size(), before.size());
    const int blue[] = {0x00, 0x84, 0xFF};
    int compared = 0;
    int off = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            // The card's own picture: opaque, under none of its labels and images.
            if (qAlpha(before.pixel(x, y)) != 255 || card->childAt(x, y) != nullptr) {
                continue;
            }
            const QColor was = before.pixelColor(x, y);
            const QColor now = pressed.pixelColor(x, y);
            const int own[] = {was.red(), was.green(), was.blue()};
            const int shown[] = {now.red(), now.green(), now.blue()};
            ++compared;
            for (int c = 0; c < 3; ++c) {
                // For a white pixel the expected colour is (765 + 0) / 4 = 191 red, (765 + 132) /
                // 4 = 224 green and (765 + 255) / 4 = 255 blue. The tolerance of 2 absorbs
                // rounding in the blend.
                if (std::abs(shown[c] - (own[c] * 3 + blue[c]) / 4) > 2) {
                    ++off;
                    // Leaves the channel loop at the first mismatch, so that off counts pixels and
                    // can be set against compared.
                    break;
                }
            }
        }
    }
    // Without this lower bound the test would also pass if every pixel had been skipped above.
    EXPECT_GT(compared, 1000);
    EXPECT_EQ(off, 0) << "of " << compared << " pixels";
}

// Walks one path through three screens: the recommended rooms, the category inventory behind the
// more button, and the category picked there. Each step relies on the screen the previous one left
// on top.
TEST(ListScreens, RecommendedThenMoreThenACategory) {
    ListScreensRig rig;
    rig.shell->push<hall::SearchGotoRoute>(false);
    rig.settle();
    EXPECT_EQ(rig.top().objectName(), "SearchGotoView");
    EXPECT_TRUE(rig.texts("RecommendRoomCell", "room_name_label").empty());
    saveScreen(*rig.shell, "hall", "SearchGotoView-empty");

    rig.advance(hall::kRecommendRefreshDelay);
    // Compares the whole call list, so a second request made during the delay would fail here too.
    ASSERT_EQ(rig.list().calls, std::vector<std::string>{"category 0 1 0"});
    // The rooms arrive with orders 3, 1, 2 and must be shown as 1, 2, 3, which tells sorting by
    // Order apart from keeping the order of arrival.
    rig.list().replyCategory(5, 1, 0,
                             std::vector<TransferData>{room(30010, 3, "交友大厅", "每晚八点，不见不散", 0),
                                                       room(30001, 1, "音乐房", "点歌、合唱，欢迎来玩", 0),
                                                       room(30030, 2, "视频直播", "主播在线", 1)});
    rig.settle();
    EXPECT_EQ(rig.texts("RecommendRoomCell", "room_name_label"),
              (std::vector<QString>{"音乐房", "视频直播", "交友大厅"}));
    EXPECT_EQ(rig.texts("RecommendRoomCell", "room_id_label"),
              (std::vector<QString>{"1001", "1030", "1010"}));
    saveScreen(*rig.shell, "hall", "SearchGotoView-filled");

    auto* table = find<kit::TableView>(rig.top(), "tableView");
    // Calls the table's refresh hook directly in place of a pull. The test leaves the refresh
    // unanswered, so the note can go away only through the time limit passed below.
    table->onRefresh();
    processEvents();
    EXPECT_TRUE(find<QLabel>(rig.top(), "note")->isVisible());
    saveScreen(*rig.shell, "hall", "SearchGotoView-pulling");
    rig.advance(hall::kPullSpinnerLimit);
    EXPECT_FALSE(find<QLabel>(rig.top(), "note")->isVisible());

    find<QPushButton>(rig.top(), "more_button")->click();
    rig.settle();
    EXPECT_EQ(rig.top().objectName(), "CategoryInventoryView");
    rig.list().replyInventory(core::CategoryInventory{
        7, std::vector<core::RoomCategory>{category(6, "音乐"), category(9, "交友"), category(2, "视频")}});
    rig.settle();
    EXPECT_EQ(rig.texts("CategoryCell", "name_label"), (std::vector<QString>{"音乐", "交友", "视频"}));
    std::vector<QString> icons;
    for (auto* icon : rig.top().findChildren<QLabel*>(QStringLiteral("icon_image"))) {
        if (icon->isVisible()) {
            icons.push_back(icon->property("image").toString());
        }
    }
    // The icons are collected in object order, which need not be the row order, so they are sorted
    // first. The check therefore covers which icons appear, not which row has which.
    std::sort(icons.begin(), icons.end());
    EXPECT_EQ(icons,
              (std::vector<QString>{"category_icon_tuvo", "category_icon_video", "category_icon_voice"}));
    saveScreen(*rig.shell, "hall", "CategoryInventoryView");

    // The top screen has changed since the table was last looked up; the old pointer belongs to
    // the recommended screen.
    table = find<kit::TableView>(rig.top(), "tableView");
    // Row 1 is the second category, 交友 with type 9. The new screen takes its title from it, and
    // the 9 shows up again in the recorded request.
    table->dataSource()->didSelectRow(*table, kit::IndexPath{0, 1});
    rig.settle();
    EXPECT_EQ(rig.top().objectName(), "CategoryView");
    EXPECT_EQ(rig.top().windowTitle(), "交友");
    EXPECT_EQ(rig.list().calls.back(), "category 7 9 1");
    rig.list().replyCategory(8, 9, 0,
                             std::vector<TransferData>{room(30010, 1, "交友大厅", "每晚八点", 0),
                                                       room(30020, 2, "夜聊", "聊聊天", 0)});
    rig.settle();
    EXPECT_EQ(rig.texts("RecommendRoomCell", "room_name_label"), (std::vector<QString>{"交友大厅", "夜聊"}));
    saveScreen(*rig.shell, "hall", "CategoryView");
}

TEST(ListScreens, AReusedCellNeverShowsThePreviousRowsLogo) {
    ListScreensRig rig;
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // Only room 30001 has a picture at hand. Room 30002, which replaces it later, has none, so its
    // row must fall back to the default picture.
    rig.logos.cached[30001] = std::make_shared<kit::QtPicture>(red);
    rig.shell->push<hall::SearchGotoRoute>(false);
    rig.settle();
    rig.advance(hall::kRecommendRefreshDelay);
    rig.list().replyCategory(5, 1, 0, std::vector<TransferData>{room(30001, 1, "音乐房", "", 0)});
    rig.settle();
    EXPECT_EQ(rig.texts("RecommendRoomCell", "room_name_label"), std::vector<QString>{"音乐房"});
    // Reads the image property of the first visible cell; with no visible cell it returns an empty
    // string, which fails both comparisons.
    auto logoShown = [&] {
        for (auto* cell : rig.top().findChildren<QWidget*>(QStringLiteral("RecommendRoomCell"))) {
            if (cell->isVisible()) {
                return find<QLabel>(*cell, "room_logo_image")->property("image").toString();
            }
        }
        return QString();
    };
    EXPECT_EQ(logoShown(), "loaded");

    // The second reply replaces the single row. If the cell kept its old picture, the property
    // would still read "loaded" here.
    rig.list().replyCategory(6, 1, 0, std::vector<TransferData>{room(30002, 1, "新房间", "", 0)});
    rig.settle();
    EXPECT_EQ(rig.texts("RecommendRoomCell", "room_name_label"), std::vector<QString>{"新房间"});
    EXPECT_EQ(logoShown(), "roomlist_default_roomhead");
}

// The image loader serves a picture asked for again while the first ask waits only to that first
// ask: a logo asked for before the table reloaded (here on the counts' answer) still reaches its row
// through the first ask's receiver, on each list screen.
TEST(ListScreens, ALogoAskedBeforeAReloadReachesItsRow) {
    struct Screen {
        const char* name;
        // Shows the one room 30010, whose logo is not at hand.
        std::function<void(ListScreensRig&)> open;
        const char* cell;
        const char* logo;
    };
    const std::vector<Screen> screens = {
        {"recommended",
         [](ListScreensRig& rig) {
             rig.shell->push<hall::SearchGotoRoute>(false);
             rig.settle();
             rig.advance(hall::kRecommendRefreshDelay);
             rig.list().replyCategory(5, 1, 0, std::vector<TransferData>{room(30010, 1, "交友大厅", "", 0)});
         },
         "RecommendRoomCell", "room_logo_image"},
        {"category",
         [](ListScreensRig& rig) {
             rig.shell->push(hall::CategoryRoute{{category(9, "交友"), 0}}, false);
             rig.settle();
             rig.list().replyCategory(8, 9, 0, std::vector<TransferData>{room(30010, 1, "交友大厅", "", 0)});
         },
         "RecommendRoomCell", "room_logo_image"},
        {"recent",
         [](ListScreensRig& rig) {
             // The room is put in the recent list before the screen opens, so no reply is needed
             // to show it. recent() sets no roomLogo, so it is added here.
             core::RoomInfo joined = recent(30010, "交友大厅", false);
             joined.roomLogo = 1764633600;
             rig.list().recent = {joined};
             rig.shell->push<hall::UserRoomRoute>(false);
         },
         "RoomCell", "roomHead"},
    };
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // Names the same room as the row on each screen, so that the answer concerns a room being
    // shown and leads to a reload.
    TransferData count;
    count.setUIntValue(30010, "RoomId");
    count.setUIntValue(99, "UserCount");
    // Each screen on its own: a failed assertion ends only its own row.
    const auto check = [&](const Screen& screen) {
        SCOPED_TRACE(screen.name);
        ListScreensRig rig;
        screen.open(rig);
        rig.settle();
        // The number of asks before the reload is the baseline: the growth checked below proves
        // that the table really did ask again, without which the test would show nothing.
        const std::size_t asked = rig.logos.asked.size();
        ASSERT_GE(asked, 1U);
        rig.list().replyCounts({count});
        rig.settle();
        ASSERT_GT(rig.logos.asked.size(), asked) << "the reload asks again";
        // The fake's record of receivers does not keep them alive, so lock() gives null if the
        // reload destroyed the first one. The front entry is the oldest ask.
        const auto first = rig.logos.interests.front().lock();
        ASSERT_NE(first, nullptr) << "the first ask's receiver is gone";
        // Answers the first ask alone, with the tag it was made with. The later ask gets no
        // picture, as with the real loader, so the row can read "loaded" only by way of the first
        // receiver.
        first->onImageLoaded(std::make_shared<kit::QtPicture>(red), rig.logos.tags.front());
        rig.settle();
        QWidget* cell = nullptr;
        for (auto* shown : rig.top().findChildren<QWidget*>(QString::fromLatin1(screen.cell))) {
            cell = shown->isVisible() ? shown : cell;
        }
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(find<QLabel>(*cell, screen.logo)->property("image").toString(), "loaded");
    };
    for (const Screen& screen : screens) {
        check(screen);
    }
}

// Every logo that arrives reloads the table: the cards of the rows shown come back each time, and
// no more are made.
TEST(ListScreens, RoomCardsComeBackOnAReload) {
    ListScreensRig rig;
    rig.shell->push<hall::SearchGotoRoute>(false);
    rig.settle();
    rig.advance(hall::kRecommendRefreshDelay);
    const char* longBrief = "每晚八点准时开播，点歌、合唱、聊天，新朋友老朋友都欢迎来玩，不见不散";
    rig.list().replyCategory(5, 1, 0,
                             std::vector<TransferData>{room(30001, 1, "音乐房", "点歌、合唱", 0),
                                                       room(30010, 2, "交友大厅", longBrief, 0)});
    rig.settle();
    auto* table = find<kit::TableView>(rig.top(), "tableView");
    // The reloads follow each other with no event handling in between, so cells waiting for a
    // deferred deletion would still be counted below.
    for (int reload = 0; reload < 3; ++reload) {
        table->reloadData();
    }
    processEvents();
    // Counts hidden cells as well as visible ones: spare cards left behind by a reload would raise
    // the number above the two rows.
    EXPECT_EQ(rig.top().findChildren<QWidget*>(QStringLiteral("RecommendRoomCell")).size(), 2);
    EXPECT_EQ(rig.texts("RecommendRoomCell", "room_name_label"),
              (std::vector<QString>{"音乐房", "交友大厅"}));
}

// A picture host that answers 200 with a body that is no picture fails the logo as a 404 does: one
// request a logo over 20 s, never stored. Told as a picture that did not decode, it made every
// repaint ask again, hundreds of times a second.
TEST(ListScreens, ALogoAnsweredWithNoPictureIsAskedForAsOftenAsA404) {
    using namespace std::chrono_literals;
    struct Row {
        const char* name;
        int status;
        std::vector<std::uint8_t> body;
    };
    const std::string html = "<html><body>502 Bad Gateway</body></html>";
    // A real encoded picture, so that the row cut to 40 bytes starts with a valid PNG signature
    // and header and breaks off after them. That gets further into decoding than random bytes do.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(64, 64, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    const Row rows[] = {
        {"404, for reference", 404, {'n', 'o'}},
        {"an empty body", 200, {}},
        {"random bytes", 200, {0x8f, 0x03, 0xd1, 0x00, 0x7e, 0xc2, 0x19, 0xfa, 0x44, 0x00, 0xb3, 0x5d}},
        {"an HTML page", 200, std::vector<std::uint8_t>(html.begin(), html.end())},
        {"a PNG cut short", 200,
         std::vector<std::uint8_t>(png.begin(), png.begin() + std::min<qsizetype>(png.size(), 40))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The handler refers to the current row, which outlives the peer because both belong to
        // the same pass of the loop. Every request gets the same status and body, whichever logo
        // it names.
        peers::HttpPeer host([&row](const peers::HttpRequestRecord&) {
            peers::HttpReply reply;
            reply.status = row.status;
            reply.reason = row.status == 200 ? "OK" : "Not Found";
            reply.pieces.push_back(row.body);
            return reply;
        });
        ListScreensRig rig;
        platform::StaticResolver resolver;
        platform::HttpClient http(resolver);
        kit::QtImageCodec codec;
        kit::AsyncImageLoader loader(rig.loop, http, codec);
        // Both image hosts lead to the peer, so a request to either is counted.
        core::UrlHosts hosts;
        hosts.imageHost = "127.0.0.1:" + std::to_string(host.port());
        hosts.secondImageHost = hosts.imageHost;
        hall::CachedListLogos logos(
            {&loader, rig.dir.path() / "caches", kit::ImageUrls(core::UrlConfig(hosts))});
        // Puts the real logo cache behind the fake, so that the screens' asks go out over HTTP.
        // The cache is declared after the rig and dies before it, hence the guard below that drops
        // the shell first.
        rig.logos.forward = &logos;
        // The screens go before the caches they ask.
        const std::unique_ptr<ListScreensRig, void (*)(ListScreensRig*)> screensFirst(
            &rig, [](ListScreensRig* r) { r->shell.reset(); });

        rig.shell->push<hall::SearchGotoRoute>(false);
        rig.settle();
        rig.advance(hall::kRecommendRefreshDelay);
        rig.list().replyCategory(5, 1, 0,
                                 std::vector<TransferData>{room(30001, 1, "音乐房", "点歌、合唱", 0),
                                                           room(30010, 2, "交友大厅", "", 0)});
        rig.settle();
        const auto requested = [&] { return host.requests().size(); };
        ASSERT_TRUE(rig.loop.runUntil([&] { return requested() >= 2; })) << "each logo asked for";
        // Twenty turns of one second each cover the 20 s. Two logos asked for once make 2
        // requests; the loop gives up early beyond 4, since by then the test has failed and a
        // storm of requests would just go on.
        for (int second = 0; second < 20 && requested() <= 4; ++second) {
            // The answers' turns and repaints, as they come within the second.
            (void)rig.loop.runUntil(
                [&] {
                    // Repaints happen in Qt's event handling, and a repaint is what could ask
                    // again, so events are processed on every check of the condition. Running out
                    // the 50 ms is the normal case, and the result is discarded.
                    processEvents();
                    return requested() > 4;
                },
                50ms);
            rig.advance(1s);
        }
        // Counting by request target keeps a logo asked for twice from hiding another that was not
        // asked for at all.
        std::map<std::string, int> perLogo;
        for (const auto& request : host.requests()) {
            ++perLogo[request.target];
        }
        ASSERT_EQ(perLogo.size(), 2u);
        for (const auto& [logo, count] : perLogo) {
            EXPECT_EQ(count, 1) << logo;
        }
        std::size_t stored = 0;
        std::error_code error;
        // The error code overload matters: if nothing ever created the caches directory, the
        // iterator is simply at its end and the count stays 0, where the other overload would
        // throw.
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(rig.dir.path() / "caches", error)) {
            stored += entry.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(stored, 0u) << "kept in the caches";
    }
}

TEST(ListScreens, StateButtonInARoom) {
    ListScreensRig rig;
    // Set before the push, so the button has to be there when the screen opens and does not depend
    // on a later change of state.
    rig.session.state = 2;
    rig.shell->push<hall::SearchGotoRoute>(false);
    rig.settle();
    auto* screen = rig.shell->navigation().top();
    EXPECT_EQ(screen->rightBarImage(), "nv_bar_button_normal");
    saveScreen(*rig.shell, "hall", "SearchGotoView-state");
}

TEST(ListScreens, RecentLoadingListAndEmpty) {
    ListScreensRig rig;
    rig.shell->push<hall::UserRoomRoute>(false);
    rig.settle();
    EXPECT_TRUE(find<QLabel>(rig.top(), "note")->isVisible());
    saveScreen(*rig.shell, "hall", "UserRoomView-loading");

    // Room 30010 is both a favourite and a recent room. It must be listed once, and ahead of 30001
    // although it comes second in the recent list.
    rig.list().favourites = {recent(30010, "交友大厅", true)};
    rig.list().recent = {recent(30001, "音乐房", false), recent(30010, "交友大厅", false)};
    rig.list().replyUserRooms();
    rig.settle();
    EXPECT_EQ(rig.texts("RoomCell", "name"), (std::vector<QString>{"交友大厅", "音乐房"}));
    saveScreen(*rig.shell, "hall", "UserRoomView-list");

    auto* table = find<kit::TableView>(rig.top(), "tableView");
    // Row 0 twice, because the rows move up: the first call removes 30010, the second 30001, which
    // is then the last delete recorded.
    table->deleteRowFromMenu(kit::IndexPath{0, 0});
    table->deleteRowFromMenu(kit::IndexPath{0, 0});
    rig.settle();
    EXPECT_EQ(rig.list().calls.back(), "delete 30001");
    EXPECT_TRUE(rig.texts("RoomCell", "name").empty());
    EXPECT_FALSE(find<QLabel>(rig.top(), "note")->isVisible()) << "the last row deleted, and no more";
    saveScreen(*rig.shell, "hall", "UserRoomView-deleted");
    // The empty note waits for this answer: deleting the last row leaves the list blank, and the
    // text appears once the list comes back with no rooms.
    rig.list().replyUserRooms();
    rig.settle();
    EXPECT_TRUE(rig.texts("RoomCell", "name").empty());
    EXPECT_EQ(find<QLabel>(rig.top(), "note")->text(), "还没有访问过的房间");
    saveScreen(*rig.shell, "hall", "UserRoomView-empty");
}

// A press, moves along the way with the button held, and a release, on the widget.
void drag(QWidget& widget, QPoint from, QPoint to) {
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    constexpr int kSteps = 6;
    for (int step = 1; step <= kSteps; ++step) {
        // A drag of -60 moves in steps of 10, and the last step lands exactly on the end point.
        // With equal ends the moves stay in place, which makes the call a plain press and release.
        send(QEvent::MouseMove, from + (to - from) * step / kSteps, Qt::LeftButton);
    }
    // A mouse event carries the buttons still held after it, so the release has none while the
    // moves have the left one.
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    processEvents();
}

// The desktop's swipe on a recent row: a drag leftwards shows the row's 删除, which deletes it; a
// drag either way never opens the room, and a press while the button shows only puts it away.
TEST(ListScreens, ADragOnARecentRowShowsItsDeleteAndNeverOpensTheRoom) {
    struct Row {
        const char* name;
        int dx;
        int dy;
        bool deleteShown;
        bool opens;
    };
    // The short drag of -20 is the middle case: too far to count as a tap, too little to show the
    // button, so nothing happens. A shake of 3 across and 2 down still opens the room.
    const Row rows[] = {
        {"leftwards", -60, 0, true, false},
        {"leftwards and a little down", -60, 10, true, false},
        {"leftwards, too short for the button", -20, 0, false, false},
        {"rightwards", 60, 0, false, false},
        {"a tap that shakes", -3, 2, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ListScreensRig rig;
        rig.shell->push<hall::UserRoomRoute>(false);
        rig.settle();
        rig.list().recent = {recent(30001, "音乐房", false), recent(30010, "交友大厅", false)};
        rig.list().replyUserRooms();
        rig.settle();
        auto* table = find<kit::TableView>(rig.top(), "tableView");
        ASSERT_NE(table, nullptr);
        kit::TableCell* cell = table->cellAt({0, 0});
        ASSERT_NE(cell, nullptr);
        // Starting at x = 200 on a screen 320 wide keeps both 60-point drags, to 140 and to 260,
        // within the row.
        const QPoint start(200, cell->height() / 2);
        drag(*cell, start, start + QPoint(row.dx, row.dy));
        rig.settle();
        // A bumped counter is the sign that a room was opened; it must stay untouched except in
        // the tap's row.
        EXPECT_EQ(rig.counters.bumped.empty(), !row.opens) << "the room opened";
        auto* remove = shown<QPushButton>(rig.top(), "deleteButton");
        ASSERT_EQ(remove != nullptr, row.deleteShown);
        if (!row.deleteShown) {
            continue;
        }
        EXPECT_EQ(remove->text(), QStringLiteral("删除"));
        EXPECT_TRUE(cell->geometry().contains(remove->geometry())) << "on the dragged row";
        saveScreen(*rig.shell, "hall", "UserRoomView-swiped");

        // A press elsewhere puts it away and opens nothing.
        kit::TableCell* other = table->cellAt({0, 1});
        ASSERT_NE(other, nullptr);
        // Equal ends make this a tap, which would open the room if no button were showing. Here it
        // must do no more than hide the button.
        drag(*other, QPoint(100, 20), QPoint(100, 20));
        EXPECT_EQ(shown(rig.top(), "deleteButton"), nullptr);
        EXPECT_TRUE(rig.counters.bumped.empty());

        // The tap put the button away, so the same drag has to bring it back, and the button is
        // looked up afresh before the click.
        drag(*cell, start, start + QPoint(row.dx, row.dy));
        remove = shown<QPushButton>(rig.top(), "deleteButton");
        ASSERT_NE(remove, nullptr);
        QTest::mouseClick(remove, Qt::LeftButton);
        rig.settle();
        EXPECT_EQ(rig.list().calls.back(), "delete 30001");
        EXPECT_EQ(rig.texts("RoomCell", "name"), std::vector<QString>{"交友大厅"});
        EXPECT_EQ(shown(rig.top(), "deleteButton"), nullptr);
        EXPECT_TRUE(rig.counters.bumped.empty());
    }
}

TEST(ListScreens, QuickJoinWithHistory) {
    ListScreensRig rig;
    // A record is first added by short id and then given its room id and name. 1010 is added last
    // and must be listed first.
    rig.history.addRecord(1001);
    rig.history.setRecordWithShortId(1001, 30001, std::string("音乐房"));
    rig.history.addRecord(1010);
    rig.history.setRecordWithShortId(1010, 30010, std::string("交友大厅"));
    rig.shell->push<hall::QuickGotoRoute>(false);
    rig.settle();
    EXPECT_EQ(rig.texts("InputRecordCell", "id_label"), (std::vector<QString>{"1010", "1001"}));

    auto* field = find<QLineEdit>(rig.top(), "input_text");
    field->setFocus();
    // Sends single key presses because the limit applies to typing: ten are accepted and the
    // eleventh leaves the text as it was.
    for (int i = 0; i < 11; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QCoreApplication::sendEvent(field, &press);
    }
    EXPECT_EQ(field->text(), "1111111111") << "the eleventh character is refused";
    // Replaces the ten digits with a short number that is not in the history, so Return has to act
    // on the field's own text.
    field->setText(QStringLiteral("276"));
    saveScreen(*rig.shell, "hall", "QuickGotoView-history");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &enter);
    rig.settle();
    EXPECT_EQ(rig.top().objectName(), "RoomView");
    EXPECT_EQ(rig.counters.bumped, std::vector<int>{4});
}

// A paste into the number field goes in when the field then holds 10 characters at most, and is
// refused whole when it would hold more: at the end, over a selection, into an empty field.
TEST(ListScreens, TheNumberFieldTakesAPasteThatFitsAndRefusesOneThatDoesNotWhole) {
    struct Row {
        const char* name;
        QString before;
        int from;  // the selection from..to, or the cursor at to
        int to;
        QString pasted;
        QString after;
    };
    // What counts is the length after the paste. Three characters over a selection of two turn 8
    // into 9, which fits, and 10 into 11, which does not; a refused paste leaves the selected text
    // in place too.
    const Row rows[] = {
        {"ten into an empty field", {}, 0, 0, QStringLiteral("1234567890"), QStringLiteral("1234567890")},
        {"twelve into an empty field", {}, 0, 0, QStringLiteral("123456789012"), {}},
        {"at the end, to seven", QStringLiteral("123"), 3, 3, QStringLiteral("4567"),
         QStringLiteral("1234567")},
        {"at the end, to eleven", QStringLiteral("12345678"), 8, 8, QStringLiteral("901"),
         QStringLiteral("12345678")},
        {"over a selection, to nine", QStringLiteral("12345678"), 4, 6, QStringLiteral("abc"),
         QStringLiteral("1234abc78")},
        {"over a selection, to eleven", QStringLiteral("1234567890"), 4, 6, QStringLiteral("abc"),
         QStringLiteral("1234567890")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ListScreensRig rig;
        rig.shell->push<hall::QuickGotoRoute>(false);
        rig.settle();
        auto* field = find<QLineEdit>(rig.top(), "input_text");
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClicks(field, row.before);
        // The second argument is a length: from 4 to 6 selects two characters, and equal ends
        // select nothing and just place the cursor.
        field->setSelection(row.from, row.to - row.from);
        // The clipboard is shared by the whole application, so each row sets its own text right
        // before the paste and never relies on what an earlier one left.
        QGuiApplication::clipboard()->setText(row.pasted);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        rig.settle();
        EXPECT_EQ(field->text(), row.after);
    }
}

}  // namespace
}  // namespace uitest::listwidgets
