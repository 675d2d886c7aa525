// The personal centre's screen offscreen over fake services: the loading box, the profile with and
// without own rooms, the anchors' grids with their long press, edit mode and confirmation, and the
// pull header; screenshots under screens/hall/.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FakeLists.h"
#include "FakePersonal.h"
#include "FakeProfile.h"
#include "QtTestApp.h"
#include "core/Utilities.h"
#include "hall/HallRoutes.h"
#include "hall/personal/PersonalInstall.h"
#include "hall/personal/PersonalView.h"
#include "hall/personal/SectionGridView.h"
#include "kit/AsyncImageLoader.h"
#include "kit/ImageCaches.h"
#include "kit/widgets/QtImageCodec.h"
#include "peers/HttpPeer.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "platform/Plist.h"
#include "room/RoomRecords.h"
#include "testsupport/TempDir.h"

namespace uitest::personalwidgets {
namespace {

// Looks through all descendants by object name and type and gives nullptr when nothing matches, so
// a test either asserts on the result before using it or compares it with nullptr to show that a
// widget is absent.
template <class T = QWidget>
T* find(QWidget& root, const char* name) {
    return root.findChild<T*>(QString::fromLatin1(name));
}

// The short id is the id less 29000, so 30010 gets "1010"; ids must not be below 29000, as the
// unsigned subtraction would wrap round. The logo stamp is left alone, and a test that wants an
// own head for the room sets it afterwards.
core::RoomInfo ownRoom(std::uint32_t id, const char* name, std::uint32_t userType, std::uint32_t online) {
    core::RoomInfo room;
    room.roomId = id;
    room.shortId = std::to_string(id - 29000);
    room.name = name;
    room.usertype = userType;
    room.roomNum = online;
    return room;
}

// A head server that answers every path with a picture, and the caches folder beside it; both
// outlive the window, as the disk and the servers outlive a run of the client.
struct HeadServer {
    // Two rigs built one after the other on the same HeadServer share this folder, which is how a
    // test plays a second start of the client.
    testsupport::TempDir caches;
    peers::HttpPeer peer{[](const peers::HttpRequestRecord&) {
        QImage face(96, 96, QImage::Format_RGB32);
        face.fill(QColor(40, 160, 90));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        face.save(&buffer, "PNG");
        peers::HttpReply reply;
        reply.headers.emplace_back("Content-Type", "image/png");
        reply.pieces.emplace_back(bytes.begin(), bytes.end());
        return reply;
    }};
    // Targets in the order the peer recorded them. Downloads may overlap, so a caller that
    // compares the whole list sorts it first.
    [[nodiscard]] std::vector<std::string> asked() const {
        std::vector<std::string> targets;
        for (const auto& request : peer.requests()) {
            targets.push_back(request.target);
        }
        return targets;
    }
};

// A screen pushed for each room join, remembering what it was given.
struct JoinRecorder {
    std::vector<room::OperationBundle> joins;
};

// Holds everything a PersonalView needs and opens one in its constructor. The order of the members
// matters: they are built from top to bottom and destroyed from bottom to top, so the shell,
// declared last, goes first, while the services, the registry and the loop its screens use still
// exist. The callbacks capture this, so a rig must stay where it was built.
struct PersonalRig {
    testsupport::TempDir dir;
    platform::ManualLoop loop;
    FakePersonalServices data;
    FakePersonalStats stats;
    FakeAnchorGrid anchors;
    platform::UserDefaults defaults{dir.path() / "defaults.plist"};
    platform::NotificationCenter notifications{loop};
    hall::AnchorFollows follows{loop};
    JoinRecorder joins;
    // Filled by the callback in the services once the screen is opened; personal() dereferences
    // it, so it is of use only after the constructor has pushed the route.
    hall::PersonalControllers bound;
    // Empty until the screen reports a badge state for the first time, which keeps "never told"
    // apart from "told false".
    std::optional<bool> tabBadge;
    // The head tap's upload.
    FakeProfileAccount account;
    FakeHeadPicker picker;
    FakeTransport transport;
    // With a head server: its loader and its client.
    platform::StaticResolver resolver;
    // The client and the loader are set by headSetup() while cache is being initialised, so both
    // must stay declared above cache. Below it, they would be written to before their own
    // construction. Without a head server they stay empty.
    std::optional<platform::HttpClient> http;
    kit::QtImageCodec codec;
    std::optional<kit::AsyncImageLoader> loader;
    kit::UserHeadCacheManager cache;
    // Nothing has to listen on port 8123: the transport is a fake that records the URL and waits
    // for the test to give the reply.
    hall::PersonalHeadUpload upload{account, picker, transport, cache, {"http", "127.0.0.1", 8123}};
    // The own rooms' heads.
    FakeLogos logos;
    std::optional<hall::PersonalScreenServices> services;
    kit::ScreenRegistry registry;
    std::optional<kit::Shell> shell;

    // before: sets the services as the screen finds them when it opens.
    explicit PersonalRig(bool headTap = false, HeadServer* heads = nullptr,
                         const std::function<void(PersonalRig&)>& before = {})
        : cache(headSetup(heads), &loop) {
        // The user the screen opens with. The account for the upload is a copy taken here, so what
        // a before hook changes in data.self does not reach account.own, whose head stamp starts
        // at 1.
        data.self.uin = 10004;
        data.self.sex = 1;
        data.self.nickname = "新来的";
        data.self.score = 49;
        account.own = data.self;
        account.own.headlogo = "10004";
        account.own.headtimestamp = 1;
        // The two optional services are set after this: headUpload only with headTap, heads only
        // with a head server. The room heads are set for every rig.
        services.emplace(hall::PersonalScreenServices{
            loop, data, stats, anchors, defaults, notifications, follows, "http://127.0.0.1/notice",
            [this](hall::PersonalControllers controllers) { bound = controllers; },
            [this](bool shown) { tabBadge = shown; }});
        if (headTap) {
            services->headUpload = &upload;
        }
        if (heads != nullptr) {
            services->heads = &cache;
        }
        services->roomHeads = &logos;
        // Stands in for the room's screen: the bundle is kept for the test and an empty screen is
        // pushed, which then covers the personal view until it is popped.
        registry.add<hall::RoomRoute>([this](const hall::RoomRoute& route, const kit::ScreenPlace&) {
            joins.joins.push_back(route.bundle);
            return new kit::ScreenWidget;
        });
        shell.emplace(loop, registry, QSize(320, 568));
        // The hook runs before the route is pushed, so its changes are there when the screen first
        // reads the fakes; a change made after the constructor is seen only when a later call
        // makes the screen read again.
        if (before) {
            before(*this);
        }
        hall::installPersonal(registry, *shell, *services);
        shell->push<hall::PersonalRoute>(false);
        shell->show();
        settle();
    }
    // Runs from the constructor's initialiser list, when only the members declared above cache
    // exist, so it may use no others. With a head server, both image hosts point at the peer and
    // the cache folder is the server's; without one, the cache has no loader and uses the rig's
    // own folder.
    kit::ImageCacheSetup headSetup(HeadServer* heads) {
        if (heads == nullptr) {
            return {nullptr, dir.path(), {}};
        }
        http.emplace(resolver);
        loader.emplace(loop, *http, codec);
        const std::string host = "127.0.0.1:" + std::to_string(heads->peer.port());
        core::UrlHosts hosts;
        hosts.imageHost = host;
        hosts.secondImageHost = host;
        return {&*loader, heads->caches.path(), kit::ImageUrls(core::UrlConfig(hosts))};
    }
    QWidget& screen() { return *find(*shell, "PersonalView"); }
    hall::PersonalController& personal() { return *bound.personal; }
    hall::SectionGridView& grid() { return *find<hall::SectionGridView>(screen(), "SectionGridView"); }
    // Drains the loop before Qt's events, so that what the loop's tasks change in the widgets is
    // processed by Qt before the test looks at it.
    void settle() {
        loop.runUntilIdle();
        processEvents();
    }
    void advance(std::chrono::milliseconds by) {
        loop.advance(by);
        processEvents();
    }
    // The account is known: the loading box goes.
    void accountFound() {
        // Works on a copy of data.self taken at the call, so a test can still change the nickname
        // there after building the rig; the signature is added to the copy only.
        core::UserInfo own = data.self;
        own.signature = "周末一起唱歌";
        personal().onQueryAccount(hall::kAccountOk, own);
        settle();
    }
    // Sends one half of a click by hand, so that a test can let time pass between press and
    // release. The held buttons are the left one for a press and none for a release, as Qt reports
    // them. The loop's clock does not move in here.
    void mouse(QWidget& target, QEvent::Type type, QPoint at) {
        QMouseEvent event(type, QPointF(at), QPointF(target.mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &event);
        processEvents();
    }
};

TEST(PersonalScreen, TheLoadingBoxStaysUntilTheAccountIsKnown) {
    PersonalRig rig;
    ASSERT_NE(rig.bound.personal, nullptr);
    auto* hud = find(rig.screen(), "progressHUD");
    ASSERT_NE(hud, nullptr);
    EXPECT_TRUE(hud->isVisible());
    EXPECT_EQ(find<QLabel>(*hud, "progressText")->text(), "正在加载信息");
    saveScreen(*rig.shell, "hall", "PersonalView-loading");

    rig.accountFound();
    // Looked up anew instead of through hud: the box must be gone from the tree and not merely
    // hidden, and the old pointer may no longer be valid.
    EXPECT_EQ(find(rig.screen(), "progressHUD"), nullptr);
    EXPECT_EQ(find<QPushButton>(rig.screen(), "signatureButton")->text(), "周末一起唱歌");
    // The account handed over has the rig's score of 49, for which the label must read level 7.
    EXPECT_EQ(find<QLabel>(rig.screen(), "levelLabel")->text(), "等级 7");
}

// A tap on the head: the source sheet, the picked crop shown at once, and the upload's answer:
// a new stamp for the account, or on a refusal the failure dialog and the head as it was. A screen
// without the upload does not answer the tap.
TEST(PersonalScreen, TheHeadTapUploadsAPickedHead) {
    // A plain colour saved as PNG, which loses nothing, so the pixel shown on the head can be
    // compared exactly with the colour picked here.
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(QColor(32, 192, 96));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && green.save(&buffer, "PNG"));
    const std::vector<std::uint8_t> png(encoded.begin(), encoded.end());
    struct Row {
        const char* name;
        const char* comm;
        std::uint32_t stamp;
        const char* shown;
        std::size_t dialogs;
    };
    const std::vector<Row> rows = {
        {"stored under stamp 2", "0500000000000000000000000002", 2, "picked", 0},
        {"refused", "0501", 1, "default", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PersonalRig rig(true);
        rig.accountFound();
        auto* head = find<QLabel>(rig.screen(), "headImage");
        ASSERT_NE(head, nullptr);
        rig.mouse(*head, QEvent::MouseButtonPress, {32, 32});
        rig.mouse(*head, QEvent::MouseButtonRelease, {32, 32});
        auto* library = find<QPushButton>(*rig.shell, "actionSheetButton0");
        ASSERT_NE(library, nullptr);
        // The source sheet looks the same in both rows, so one screenshot, taken in the first row,
        // is enough.
        if (row.dialogs == 0) {
            saveScreen(*rig.shell, "hall", "PersonalView-headSheet");
        }
        library->click();
        rig.settle();
        // The fake picker keeps the callback it was given; calling it plays the user choosing a
        // picture. The checks up to the reply run while the upload is still open, which shows that
        // the picked head does not wait for the server.
        ASSERT_TRUE(rig.picker.pending);
        rig.picker.pending(hall::PickedHead{png, 8, 8});
        rig.settle();
        EXPECT_EQ(head->property("headShown").toString(), "picked");
        EXPECT_EQ(head->pixmap().toImage().pixelColor(32, 32), QColor(32, 192, 96));
        ASSERT_EQ(rig.transport.urls, std::vector<std::string>{"http://127.0.0.1:8123/cgi-bin/picupload"});
        rig.transport.reply(std::string(row.comm));
        rig.settle();
        // The account starts at stamp 1. An accepted upload moves it to 2, a refused one leaves it
        // at 1 and brings back the default head with one alert.
        EXPECT_EQ(rig.account.own.headtimestamp, row.stamp);
        EXPECT_EQ(head->property("headShown").toString().toStdString(), row.shown);
        EXPECT_EQ(rig.shell->findChildren<QWidget*>(QStringLiteral("alert")).size(), row.dialogs);
    }
    PersonalRig plain;
    auto* head = find<QLabel>(plain.screen(), "headImage");
    plain.mouse(*head, QEvent::MouseButtonPress, {32, 32});
    plain.mouse(*head, QEvent::MouseButtonRelease, {32, 32});
    EXPECT_EQ(find(*plain.shell, "actionSheet"), nullptr);
}

TEST(PersonalScreen, OwnRoomsShowAsRowsAndATapJoinsOne) {
    PersonalRig rig;
    rig.accountFound();
    // The section is opened before any room has been delivered, so the empty label is seen first;
    // the same label must be hidden once rooms arrive.
    click(*find<QPushButton>(rig.screen(), "myRoomButton"), QPoint(10, 10));
    rig.settle();
    auto* empty = find<QLabel>(rig.screen(), "emptyLabel");
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), "您还没有创建任何房间");
    EXPECT_EQ(find(rig.screen(), "scrollContent")->size(), QSize(320, 301));
    saveScreen(*rig.shell, "hall", "PersonalView-no-rooms");

    // The fake list is filled first and the controller is told afterwards: the call passes only a
    // result code, and the rooms themselves come from the services.
    rig.data.rooms = {ownRoom(30010, "English Corner", 7, 12), ownRoom(30020, "游戏开黑", 3, 0),
                      ownRoom(30001, "晚间音乐厅", 9, 5)};
    rig.personal().onGetUserBelongRoom(0);
    rig.settle();
    EXPECT_FALSE(empty->isVisible());
    auto* table = find<kit::TableView>(rig.screen(), "myRoomTable");
    EXPECT_EQ(table->geometry(), QRect(10, 229, 300, 226));
    EXPECT_EQ(find(rig.screen(), "scrollContent")->size(), QSize(320, 445));
    std::vector<QString> names;
    std::vector<QString> vests;
    // By name: the cells' class has no meta-object of its own to look it up by.
    for (auto* cell : table->findChildren<QWidget*>(QStringLiteral("MyRoomCell"))) {
        // Only visible cells count as rows; a hidden one would add a name and a vest that nobody
        // sees.
        if (cell->isVisible()) {
            names.push_back(cell->property("roomName").toString());
            vests.push_back(cell->property("vest").toString());
        }
    }
    EXPECT_EQ(names.size(), 3U);
    EXPECT_NE(std::find(vests.begin(), vests.end(), "online_red_boy"), vests.end());
    saveScreen(*rig.shell, "hall", "PersonalView-rooms");

    // The tap must do two things: push one join by id, which the rig's route records, and report
    // counter 2 to the stats.
    click(*table->viewport(), QPoint(100, 30));
    rig.settle();
    ASSERT_EQ(rig.joins.joins.size(), 1U);
    EXPECT_EQ(rig.joins.joins[0].op, room::OperationBundle::kJoinById);
    EXPECT_EQ(rig.stats.counters, std::vector<std::int32_t>{2});
}

// Own rooms with a logo stamp show their own heads, a cached one at once and a downloaded one when
// it comes; a room without one shows the default head.
TEST(PersonalScreen, OwnRoomsShowTheirOwnHeads) {
    const auto picture = [](QColor colour) {
        QImage image(90, 90, QImage::Format_RGB32);
        image.fill(colour);
        return std::make_shared<kit::QtPicture>(image);
    };
    const QColor red(220, 40, 40);
    const QColor blue(40, 60, 220);
    PersonalRig rig;
    rig.accountFound();
    // Put in the fake's cache before the rooms are delivered, so this head must be on screen
    // without any callback.
    rig.logos.cached[30010] = picture(red);
    auto cached = ownRoom(30010, "English Corner", 7, 12);
    cached.roomLogo = 3;
    auto downloaded = ownRoom(30020, "游戏开黑", 3, 0);
    downloaded.roomLogo = 4;
    rig.data.rooms = {cached, downloaded, ownRoom(30001, "晚间音乐厅", 9, 5)};
    click(*find<QPushButton>(rig.screen(), "myRoomButton"), QPoint(10, 10));
    rig.personal().onGetUserBelongRoom(0);
    rig.settle();
    auto* table = find<kit::TableView>(rig.screen(), "myRoomTable");
    ASSERT_NE(table, nullptr);
    // Reads one pixel from a grab of the cell, at x 36 and half the height, a point inside the
    // head. When no visible cell has the name, it returns an invalid colour, which is why the
    // default head is checked with isValid() as well.
    const auto headColour = [&](const char* name) {
        for (auto* cell : table->findChildren<QWidget*>(QStringLiteral("MyRoomCell"))) {
            if (cell->isVisible() && cell->property("roomName").toString() == QString::fromUtf8(name)) {
                return cell->grab().toImage().pixelColor(36, cell->height() / 2);
            }
        }
        return QColor();
    };
    EXPECT_EQ(headColour("English Corner"), red);
    EXPECT_NE(headColour("游戏开黑"), blue);
    // Both stamped rooms are asked for with id, size 90 and stamp, the cached one included; the
    // third room has no stamp and must not appear here.
    EXPECT_EQ(rig.logos.asked, (std::vector<std::string>{"head 30010 90 3", "head 30020 90 4"}));

    // The fake holds its listeners weakly, so a successful lock also shows that the screen still
    // keeps the one for room 30020. The download is then finished by hand, with the room id passed
    // along, and only that room's head may change.
    ASSERT_EQ(rig.logos.interests.size(), 2U);
    auto interest = rig.logos.interests[1].lock();
    ASSERT_NE(interest, nullptr);
    interest->onImageLoaded(picture(blue), std::uint32_t{30020});
    rig.settle();
    EXPECT_EQ(headColour("游戏开黑"), blue);
    EXPECT_EQ(headColour("English Corner"), red);
    const QColor plain = headColour("晚间音乐厅");
    EXPECT_TRUE(plain.isValid() && plain != red && plain != blue) << "the default head";
    saveScreen(*rig.shell, "hall", "PersonalView-room-heads");
}

// A nickname of the longest kind the editor takes, in letters and in CJK characters, is cut with an
// ellipsis where the header's room ends; a short one shows whole.
TEST(PersonalScreen, ALongNicknameEndsInAnEllipsis) {
    struct Row {
        const char* name;
        const char* nickname;
        bool cut;
    };
    const std::vector<Row> rows = {
        {"32 letters and digits", "abcdefghijklmnopqrstuvwxyz012345", true},
        {"16 CJK characters", "一二三四五六七八九十甲乙丙丁戊己", true},
        {"short", "新来的", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PersonalRig rig;
        // Set after the screen has opened, so the name reaches it through accountFound(), which
        // copies data.self.
        rig.data.self.nickname = row.nickname;
        rig.accountFound();
        auto* name = find<QPushButton>(rig.screen(), "userNameButton");
        ASSERT_NE(name, nullptr);
        const QString full = QString::fromUtf8(row.nickname);
        const QString shown = name->text();
        // Measured with the button's own font, so the check holds whatever font the machine has.
        // The accessible name must keep the whole nickname even where the text is cut.
        EXPECT_LE(name->fontMetrics().horizontalAdvance(shown), name->width());
        EXPECT_EQ(name->accessibleName().toStdString(), row.nickname);
        if (row.cut) {
            // An assertion rather than an expectation because the next line relies on it:
            // chopped(1) takes off exactly the ellipsis, and what is left must be the beginning of
            // the full name.
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
            saveScreen(*rig.shell, "hall", "PersonalView-long-nickname");
        } else {
            EXPECT_EQ(shown.toStdString(), row.nickname);
        }
    }
}

// Own rooms enough to scroll the page: no scroll bar lies over the section buttons, the page still
// scrolls by the wheel.
TEST(PersonalScreen, NoScrollBarCoversTheSectionButtons) {
    PersonalRig rig;
    rig.accountFound();
    for (std::uint32_t i = 0; i < 8; ++i) {
        rig.data.rooms.push_back(ownRoom(30100 + i, "房间", 3, i));
    }
    click(*find<QPushButton>(rig.screen(), "myRoomButton"), QPoint(10, 10));
    rig.personal().onGetUserBelongRoom(0);
    rig.settle();
    auto* scroll = find<QScrollArea>(rig.screen(), "scrollView");
    // The page must really be taller than its viewport; otherwise no bar would be needed and the
    // loop below would prove nothing.
    ASSERT_GT(find(rig.screen(), "scrollContent")->height(), scroll->viewport()->height());
    for (const char* name : {"myRoomButton", "attentionButton"}) {
        auto* button = find<QPushButton>(rig.screen(), name);
        // Buttons and bars have different parents, so both rectangles are mapped into the screen's
        // coordinates before they are compared.
        const QRect onScreen(button->mapTo(&rig.screen(), QPoint(0, 0)), button->size());
        for (auto* bar : rig.screen().findChildren<QScrollBar*>()) {
            if (bar->isVisible()) {
                EXPECT_FALSE(QRect(bar->mapTo(&rig.screen(), QPoint(0, 0)), bar->size()).intersects(onScreen))
                    << name << " under a scroll bar";
            }
        }
    }
    // One wheel notch downwards: the angle delta is -120 and the pixel delta is empty. The page
    // starts at 0, so any value above that shows that it scrolled.
    QWheelEvent wheel(QPointF(160, 300), scroll->viewport()->mapToGlobal(QPointF(160, 300)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(scroll->viewport(), &wheel);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    saveScreen(*rig.shell, "hall", "PersonalView-many-rooms");
}

TEST(PersonalScreen, AnchorGridsJoinLiveOnesAndALongPressEditsThem) {
    PersonalRig rig;
    // Two live anchors and four offline ones, with three cells to a row: the live grid has one row
    // with its third cell empty, and the offline grid has two rows. The taps and heights below
    // depend on these counts.
    rig.anchors.fill(2, 4);
    rig.anchors.anchors[0].nickname = "主播小美";
    rig.personal().onQueryAnchorOnlineStatus();
    rig.accountFound();
    hall::SectionGridView& grid = rig.grid();
    EXPECT_TRUE(grid.isVisible());
    EXPECT_EQ(grid.geometry(), QRect(10, 229, 300, 392));
    saveScreen(*rig.shell, "hall", "PersonalView-anchors");

    struct Row {
        const char* name;
        hall::Grid grid;
        std::size_t index;
        std::size_t joins;
    };
    // joins is the total so far, not the number for the row. The live anchor has to come last,
    // because its join pushes a screen over the grid.
    const std::vector<Row> taps = {
        {"an offline anchor", hall::Grid::Offline, 0, 0},
        {"the empty third cell", hall::Grid::Live, 2, 0},
        {"a live anchor", hall::Grid::Live, 1, 1},
    };
    for (const auto& row : taps) {
        SCOPED_TRACE(row.name);
        click(grid, grid.cellRect(row.grid, row.index).center());
        rig.settle();
        EXPECT_EQ(rig.joins.joins.size(), row.joins);
    }
    EXPECT_EQ(rig.joins.joins.back().op, room::OperationBundle::kJoinSubRoom);
    EXPECT_EQ(rig.joins.joins.back().value_ex, 71);
    // Takes the join's screen off again, so that the grid is on top for the long press.
    rig.shell->pop(false);
    rig.settle();

    // Held shorter than the press time, a press is a click; held for it, both grids edit.
    const QPoint offline = grid.cellRect(hall::Grid::Offline, 1).center();
    rig.mouse(grid, QEvent::MouseButtonPress, offline);
    // Time is the manual loop's, so the limit is tested to the millisecond: one short of
    // kLongPress there must be no edit mode, and the next millisecond starts it, with the button
    // still down.
    rig.advance(hall::kLongPress - std::chrono::milliseconds(1));
    ASSERT_FALSE(rig.bound.grid->editing());
    rig.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(rig.bound.grid->editing());
    rig.mouse(grid, QEvent::MouseButtonRelease, offline);
    EXPECT_TRUE(rig.bound.grid->editing()) << "the release ending a long press is no click";
    saveScreen(*rig.shell, "hall", "PersonalView-edit");

    const QRect cell = grid.cellRect(hall::Grid::Offline, 1);
    // Four pixels inside the cell's top left corner is on the delete badge, while the taps above
    // went to the cell's centre.
    click(grid, cell.topLeft() + QPoint(4, 4));
    rig.settle();
    auto* done = find<QPushButton>(*rig.shell, "confirm_button");
    ASSERT_NE(done, nullptr) << "the confirmation is up";
    saveScreen(*rig.shell, "hall", "PersonalView-confirm");
    click(*done, QPoint(5, 5));
    rig.settle();
    // The order counts: the anchor is unsubscribed on the service first and then removed from the
    // list. 30002 is the second offline anchor, index 1.
    EXPECT_EQ(rig.anchors.calls, (std::vector<std::string>{"unsubscribe 30002", "remove 30002"}));
    // Four offline anchors need two rows, the three left need one, so the grid shrinks by one row
    // of 104 from 392 to 288. The page follows: 288 plus the 229 above the grid is 517.
    EXPECT_EQ(grid.height(), 392 - 104) << "the offline grid lost a row";
    EXPECT_EQ(find(rig.screen(), "scrollContent")->height(), 392 - 104 + 229);

    click(grid, grid.cellRect(hall::Grid::Live, 2).center());
    rig.settle();
    EXPECT_FALSE(rig.bound.grid->editing()) << "a click on an empty cell ends edit mode";
}

// Deleting the only live anchor empties its grid, which leaves edit mode, and the offline grid
// follows: its anchor shows no delete badge, and a click on it asks nothing.
TEST(PersonalScreen, DeletingTheOnlyLiveAnchorEndsEditModeOfBothGrids) {
    PersonalRig rig;
    rig.anchors.fill(1, 1);
    rig.personal().onQueryAnchorOnlineStatus();
    rig.accountFound();
    hall::SectionGridView& grid = rig.grid();
    const QPoint live = grid.cellRect(hall::Grid::Live, 0).center();
    rig.mouse(grid, QEvent::MouseButtonPress, live);
    rig.advance(hall::kLongPress);
    rig.mouse(grid, QEvent::MouseButtonRelease, live);
    ASSERT_TRUE(rig.bound.grid->editing());
    // The grid is in edit mode now, so this corner is the badge of the only live anchor and brings
    // up the confirmation.
    click(grid, grid.cellRect(hall::Grid::Live, 0).topLeft() + QPoint(4, 4));
    rig.settle();
    auto* done = find<QPushButton>(*rig.shell, "confirm_button");
    ASSERT_NE(done, nullptr);
    click(*done, QPoint(5, 5));
    rig.settle();
    EXPECT_EQ(rig.anchors.calls, (std::vector<std::string>{"unsubscribe 20001", "remove 20001"}));
    EXPECT_FALSE(rig.bound.grid->editing());
    saveScreen(*rig.shell, "hall", "PersonalView-after-last-live");

    // The same corner that would delete in edit mode. The anchor is offline, so as a plain click
    // it joins nothing either, and no layer may come up.
    click(grid, grid.cellRect(hall::Grid::Offline, 0).topLeft() + QPoint(4, 4));
    rig.settle();
    EXPECT_EQ(rig.shell->topLayer(), nullptr) << "no badge to delete by, no confirmation";
}

// The anchors' heads and the own head through the user-head cache: an anchor with a head stamp has
// its head asked for at size 80, one without shows the default head of its sex; each head
// downloaded has its stamp recorded, so that the next start shows them without asking again.
TEST(PersonalScreen, HeadsAreAskedWithTheirStampsWhichAreKeptForTheNextStart) {
    HeadServer server;
    // Given to the constructor instead of being called afterwards, since the own head's key and
    // stamp have to be known when the screen opens. Both starts use it, so they see the same
    // accounts.
    const auto before = [](PersonalRig& rig) {
        rig.data.self.headlogo = "10004";
        rig.data.self.headtimestamp = 7;
        rig.anchors.fill(2, 2);
        // In the order of the anchors: live 20001 and 20002, then offline 30001 and 30002. A
        // picture needs both a key and a stamp: 20002 has stamp 0 and 30001 has no key, so they
        // fall back to the boy and the girl. 3000000000 is above the largest signed 32-bit value,
        // 2147483647, and shows that a stamp stays unsigned on its way to the file and back.
        const struct {
            std::int32_t sex;
            std::optional<std::string> key;
            std::uint32_t stamp;
        } looks[] = {{2, "20001", 5}, {1, "20002", 0}, {2, std::nullopt, 0}, {0, "30002", 3000000000U}};
        // Runs over the anchors and indexes looks, so fill() above must not make more than the
        // four anchors listed there.
        for (std::size_t i = 0; i < rig.anchors.anchors.size(); ++i) {
            rig.anchors.anchors[i].sex = looks[i].sex;
            rig.anchors.anchors[i].headlogo = looks[i].key;
            rig.anchors.anchors[i].headtimestamp = looks[i].stamp;
        }
    };
    const auto start = [](PersonalRig& rig) {
        rig.personal().onQueryAnchorOnlineStatus();
        rig.accountFound();
        // The heads come over a real local connection, so the loop runs until the two anchor heads
        // and the own head are in, not for a fixed time. On failure the assertion leaves only this
        // lambda, and the test goes on.
        ASSERT_TRUE(rig.loop.runUntil([&] {
            return rig.grid().property("headsLoaded").toInt() >= 2 &&
                   find(rig.screen(), "headImage")->property("headShown").toString() == "stored 7";
        }));
        rig.settle();
        // Writes the stamps out now, so that the plist can be read below and the next rig finds
        // them.
        rig.cache.flushStamps();
    };
    const QString heads = "20001 picture,20002 default_head_boy,30001 default_head_girl,30002 picture";
    {
        // Lives in its own block so that this first start is fully torn down before the second one
        // opens the same cache folder.
        PersonalRig rig(false, &server, before);
        start(rig);
        // Three requests in all: the own head at size 0 and two anchors at size 80. The anchors
        // with default heads must cause none.
        std::vector<std::string> asked = server.asked();
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, (std::vector<std::string>{"/nntalk_user3/10004/0", "/nntalk_user3/20001/80",
                                                   "/nntalk_user3/30002/80"}));
        EXPECT_EQ(rig.grid().property("heads").toString(), heads);
        saveScreen(*rig.shell, "hall", "PersonalView-anchor-heads");
        const auto stamps = platform::readPlistDict(rig.cache.plistPath());
        ASSERT_TRUE(stamps.ok());
        std::map<std::string, std::string> kept;
        for (const auto& [key, value] : stamps.value()) {
            // A value that is not a string becomes "?", so a wrong type in the file shows up as a
            // difference in the map instead of a null dereference.
            kept[key] = value.as<std::string>() != nullptr ? *value.as<std::string>() : "?";
        }
        EXPECT_EQ(kept, (std::map<std::string, std::string>{
                            {"10004", "7"}, {"20001", "5"}, {"30002", "3000000000"}}));
    }
    const std::size_t firstStart = server.asked().size();
    PersonalRig again(false, &server, before);
    // Waits for the same heads as the first start, which now have to come from the shared folder,
    // as the number of requests must not grow.
    start(again);
    EXPECT_EQ(server.asked().size(), firstStart) << "a head asked for again";
    EXPECT_EQ(again.grid().property("heads").toString(), heads);
}

TEST(PersonalScreen, APullAtTheTopReloadsAndItsHeaderGoesWhenDone) {
    PersonalRig rig;
    rig.accountFound();
    QWidget* viewport = find<QScrollArea>(rig.screen(), "scrollView")->viewport();
    // Opening the screen may have asked for the rooms already, so the pull is measured as one more
    // than this count.
    const std::size_t before = rig.data.count("userRooms 0");
    // A notch upwards, delta +120, with the page already at its top, which counts as the pull.
    QWheelEvent wheel(QPointF(100, 100), QPointF(viewport->mapToGlobal(QPoint(100, 100))), QPoint(0, 0),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    rig.settle();
    EXPECT_TRUE(rig.personal().reloading());
    EXPECT_EQ(rig.data.count("userRooms 0"), before + 1);
    auto* header = find<QLabel>(rig.screen(), "pullHeader");
    EXPECT_TRUE(header->isVisible());
    // The header is taken away by time and not by settle(), so it stays up until the manual clock
    // has moved on by kPullRefreshEnd.
    rig.advance(hall::kPullRefreshEnd);
    EXPECT_FALSE(header->isVisible());
    EXPECT_FALSE(rig.personal().reloading());
}

TEST(PersonalScreen, NotificationsReachTheScreenWhileItLives) {
    PersonalRig rig;
    rig.accountFound();
    click(*find<QPushButton>(rig.screen(), "myRoomButton"), QPoint(10, 10));
    rig.settle();
    auto* dot = find<kit::BadgeButton>(rig.screen(), "attentionButton")->badge();
    ASSERT_NE(dot, nullptr);
    EXPECT_FALSE(dot->isVisible());

    // One post has to reach two places: the dot on the section button and, through the services'
    // callback, the tab's badge.
    rig.notifications.post("kRVPushStatusChangedNotification", true);
    rig.settle();
    EXPECT_TRUE(dot->isVisible()) << "unread while the rooms are shown";
    EXPECT_EQ(rig.tabBadge, true);

    core::UserInfo followed;
    followed.uin = 20009;
    // A new follow makes the screen ask for that user's information, once; the count of 1 is what
    // the end of the test is compared with.
    rig.follows.tell({followed, true});
    rig.settle();
    EXPECT_EQ(rig.data.count("otherInfo 20009"), 1U);

    click(*find<QPushButton>(rig.screen(), "attentionButton"), QPoint(10, 10));
    // The fake list is changed before the news goes out. The height expected is that of the single
    // live anchor now listed, so the grid must have read the list again.
    rig.anchors.fill(1, 0);
    rig.follows.tell({followed, false});
    rig.settle();
    EXPECT_EQ(rig.grid().height(), 139 + 10) << "the grid follows the list after a delete elsewhere";

    // Destroys the screen while follows and notifications live on in the rig, so a subscription
    // left behind would still be called by the two tells below. From here on screen() and grid()
    // must not be used, as both go through the shell.
    rig.shell.reset();
    rig.follows.tell({followed, true});
    rig.follows.tell({followed, false});
    rig.settle();
    EXPECT_EQ(rig.data.count("otherInfo 20009"), 1U) << "nothing once the screen is gone";
}

}  // namespace
}  // namespace uitest::personalwidgets
