// The room menu, the sub-room tree, the room details and the member list offscreen over the
// recording fakes: what each shows, the taps that reach the controllers, and the screenshots under
// the build's screens/room/.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <any>
#include <cmath>
#include <functional>
#include <optional>
#include <set>

#include "QtTestApp.h"
#include "WindowSets.h"
#include "hall/HallRoutes.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/Shell.h"
#include "kit/widgets/UiKit.h"
#include "platform/ManualLoop.h"
#include "room/NetDataStatic.h"
#include "roomui/details/RoomDetailController.h"
#include "roomui/members/RoomMemberController.h"
#include "roomui/menu/SubRoomInstall.h"
#include "roomui/room/RoomInstall.h"
#include "roomui/room/RoomView.h"
#include "roomui/tree/RoomTopoController.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSpeakServices.h"
#include "roomuitest/FakeSubRoomServices.h"
#include "roomuitest/SubRoomRig.h"
#include "testsupport/TempDir.h"

namespace {

using uitest::processEvents;
using uitest::saveScreen;
using uitest::shown;

// The least a room screen needs of this environment: a stored timestamp is dropped, so
// pendingTimestamp stays 0 and no rig carries one over. The counters are a real member because
// netStatic hands out a reference that has to outlive the call.
class NoPending final : public hall::RoomPendingEnvironment {
public:
    std::uint32_t pendingTimestamp() const override { return 0; }
    void setPendingTimestamp(std::uint32_t) override {}
    room::NetDataStatic& netStatic() override { return counters; }
    void trackEvent(const std::string&) override {}
    room::NetDataStatic counters;
};

// Only the mute leaves a mark: it goes into the account fake that the rig's services hold, which
// is how a tap on the mute tile shows up again when the menu is next opened. The account is held
// by reference, so it must outlive this object.
class MenuServices final : public roomui::RoomMenuServices {
public:
    explicit MenuServices(roomuitest::FakeAccount& account) : m_account(account) {}
    void setVoiceMuteFlag(bool muted) override { m_account.muted = muted; }
    void stopSync() override {}
    void startSync() override {}
    void exitVoiceServer() override {}
    void reportIllContent() override {}

private:
    roomuitest::FakeAccount& m_account;
};

// The screen beneath the room: a text field with the focus, as the login's account field has it.
class Backdrop final : public kit::ScreenWidget {
public:
    Backdrop() {
        field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("beneathField"));
        // The field is not visible yet at this point; Qt keeps the request and gives it the focus
        // once it shows. That makes it a rival for the keys when the room screen comes on top.
        field->setFocus();
    }
    QLineEdit* field = nullptr;
};

// One page of the tree under main room 1000. The second number is the parent: 2101 and 2102 hang
// under 2100 and get their rows only once 2100 is opened. The number after the name is the kind of
// entry the tests rely on: 0 is open, 1 asks for a password, 2 is for members.
core::TransferData topoPage() {
    return roomuitest::topologyPage(0, {{2000, 1000, "大厅", 0, 1},
                                        {2100, 1000, "密码包间", 1, 2},
                                        {2101, 2100, "包间一号", 0, 1},
                                        {2102, 2100, "包间二号", 0, 2},
                                        {2200, 1000, "会员专区", 2, 3}});
}

// The window with a screen beneath the room screen of main room 1000, which has joined and shows.
// The screen beneath the room screen.
struct UnderRoute {
    static constexpr std::string_view kName = "Under";
};

// Everything is wired in the constructor, from the fakes to a room screen that has had its join
// answered. The order of the members matters: later ones are built from references to earlier
// ones, and they are torn down in reverse.
struct MenuRig {
    // The guide comes at the first visit only; the other rows have seen it. A join answered with a
    // code other than 0 fails; the room mode picks the panels. beforePush sets the session as the
    // room screen finds it; a join that succeeds leaves the session in main room 1000.
    explicit MenuRig(std::size_t recent = 0, bool guideSeen = true, int joinCode = 0, std::int32_t mode = 0,
                     const std::function<void(MenuRig&)>& beforePush = {}) {
        // Despite the key's name, true means the first visit is over. It has to be stored before
        // the room screen is pushed, since a join that succeeds with the key unset brings up the
        // guide.
        if (guideSeen) {
            (void)defaults.set("firstJoin", true);
        }
        // The room's name, number and mode are there before the push, but its id is not: the
        // session counts as being in room 1000 only after the join has succeeded further down.
        services.roomFake.roomMode = mode;
        services.roomFake.mainInfo.name = "周末音乐会";
        services.roomFake.mainInfo.shortId = "8080";
        // Ids run on from 2000, so with recent = 3 the rows are 2000, 2001 and 2002, and
        // recentRow_2 stands for sub-room 2002.
        for (std::size_t i = 0; i < recent; ++i) {
            subRooms.recent.push_back(roomuitest::FakeRoom::record(static_cast<std::uint32_t>(2000 + i),
                                                                   i == 0 ? "大厅" : "分房间"));
        }
        registry.add<UnderRoute>([](const UnderRoute&, const kit::ScreenPlace&) { return new Backdrop; });
        // The shell comes before the sets and both service bundles because each of them is given a
        // reference to it. The height of 568 is also what the dimming test scans.
        shell.emplace(loop, registry, QSize(320, 568));
        sets.emplace(loop, services, *shell, wall);
        // The last argument plays the room-head cache: it logs the ask, keeps the receiver and
        // answers with an empty handle, so no picture is at hand yet. A test delivers one later
        // through roomHeadReceiver.
        subRoomScreens.emplace(roomui::SubRoomScreenServices{
            loop, services, subRooms, menu, *shell, wall, defaults, heads,
            [this](std::uint32_t roomId, std::int32_t size, std::uint32_t stamp,
                   std::weak_ptr<kit::AsyncImageCallback> receiver, std::any) -> kit::PictureHandle {
                services.log.push_back("roomHeads " + std::to_string(roomId) + " " + std::to_string(size) +
                                       " " + std::to_string(stamp));
                roomHeadReceiver = std::move(receiver);
                return nullptr;
            }});
        // Takes the address of the value inside subRoomScreens, so that optional must be filled
        // first and must not be emplaced again while the screens are in use.
        screens.emplace(roomui::RoomScreenServices{loop, services, *shell, wall, pending, nullptr,
                                                   sets->sets(), &*subRoomScreens});
        roomui::installRoom(registry, *screens);
        roomui::installSubRooms(registry, *subRoomScreens);
        // Pushed first so the room screen has something beneath it: the focus test needs a rival
        // field, and a failed join needs a screen to fall back to.
        shell->push<UnderRoute>();
        shell->show();
        // Runs after the routes are installed but before the room screen exists, so whatever it
        // sets is what the screen and its menu are first built from.
        if (beforePush) {
            beforePush(*this);
        }
        room::OperationBundle bundle;
        bundle.value = 1000;
        shell->push(hall::RoomRoute{bundle});
        processEvents();
        // Taken straight after the push, before the join is answered, while the room screen is
        // sure to be on top; the cast is unchecked and relies on that.
        roomScreen = static_cast<roomui::RoomView*>(shell->navigation().top());
        // A failed join stops here, so hasRoom, the room id and the account state keep the values
        // they had before it. The lock is used without a check: the pushed screen must have
        // registered itself as the join's delegate.
        if (joinCode != 0) {
            services.roomListFake.joinDelegate.lock()->onJoinRoom(joinCode, std::string("房间已满"));
            processEvents();
            return;
        }
        // The session is moved into room 1000 before the callbacks run, because the screen looks
        // at it while handling them. Swapped round, the pin tile would still follow the room from
        // before the join. The answer to the speak mode query comes after the join's, and the
        // panels depend on it.
        services.hasRoom = true;
        services.roomFake.mainInfo.roomId = 1000;
        services.accountFake.state = roomui::AccountPort::kInRoom;
        services.roomListFake.joinDelegate.lock()->onJoinRoom(0, std::nullopt);
        services.roomFake.stateDelegate.lock()->onQuerySpeakMode(0);
        processEvents();
    }
    roomui::RoomView& room() { return *roomScreen; }
    // Tapping a tile closes the menu, so tests call this again before they read the tiles a second
    // time.
    void openMenu() {
        QTest::mouseClick(shown<QPushButton>(*shell, "roomMenuItem"), Qt::LeftButton);
        processEvents();
    }
    // Runs the manual loop as well as Qt's events, so work that a tap posts to either is done on
    // return. The assertion only leaves this function: the test is marked failed but carries on
    // after the call.
    void tap(QWidget* control) {
        ASSERT_NE(control, nullptr);
        QTest::mouseClick(control, Qt::LeftButton);
        loop.runUntilIdle();
        processEvents();
    }
    void tapBack() { tap(shown<QPushButton>(*shell, QStringLiteral("navigationBack"))); }
    std::string topTitle() { return shell->navigation().top()->title().toStdString(); }
    // Hidden labels are skipped, so a closed menu gives an empty list. The tests use the same
    // index for a text here and for its menuTileButton, for example 0 for the pin and 3 for the
    // sound.
    std::vector<std::string> tileTexts() {
        std::vector<std::string> texts;
        for (auto* label : shell->findChildren<QLabel*>(QStringLiteral("menuTileText"))) {
            if (label->isVisible()) {
                texts.push_back(label->text().toStdString());
            }
        }
        return texts;
    }

    // First of all the members because the defaults file lives in it; each rig thus starts from
    // its own folder and none sees a guide marked as seen by another.
    testsupport::TempDir dir;
    platform::UserDefaults defaults{dir.path() / "defaults.plist"};
    platform::ManualLoop loop;
    platform::ManualWallClock wall{std::chrono::seconds(1'700'000'000)};
    roomuitest::FakeServices services;
    roomuitest::FakeSubRoomServices subRooms{services.log};
    MenuServices menu{services.accountFake};
    roomuitest::FakeHeads heads{services.log};
    // The details' last ask for a room head; the cache answers every ask later.
    std::weak_ptr<kit::AsyncImageCallback> roomHeadReceiver;
    NoPending pending;
    kit::ScreenRegistry registry;
    std::optional<roomuitest::WindowSets> sets;
    std::optional<roomui::SubRoomScreenServices> subRoomScreens;
    std::optional<roomui::RoomScreenServices> screens;
    // Declared after the fakes, the registry and the service bundles, so it goes first at teardown
    // and its screens never outlive what they refer to.
    std::optional<kit::Shell> shell;
    // Not refreshed after the constructor, so it still means the room screen when details or a
    // tree lie on top. Don't use room() once that screen has left the stack, as it does after a
    // failed join.
    roomui::RoomView* roomScreen = nullptr;
};

TEST(RoomMenuView, TheMenuOpensUnderTheBarAndItsTilesAct) {
    MenuRig rig;
    EXPECT_EQ(shown(*rig.shell, QStringLiteral("menuView")), nullptr);
    rig.openMenu();
    ASSERT_NE(shown(*rig.shell, QStringLiteral("menuView")), nullptr);
    EXPECT_EQ(rig.tileTexts(), (std::vector<std::string>{"置顶房间", "切换子房间", "在线用户列表", "关闭声音",
                                                         "举报违规", "退出房间"}));
    saveScreen(*rig.shell, "room", "RoomMenu-open");
    // Pin: the tile turns and the check toast shows.
    QTest::mouseClick(rig.shell->findChildren<QPushButton*>(QStringLiteral("menuTileButton"))[0],
                      Qt::LeftButton);
    processEvents();
    EXPECT_EQ(shown(*rig.shell, QStringLiteral("menuView")), nullptr);
    ASSERT_NE(shown(*rig.shell, QStringLiteral("checkToast")), nullptr);
    saveScreen(*rig.shell, "room", "RoomMenu-pinned-toast");
    // Mute: the title's icon shows and the name gets 22 points narrower.
    rig.openMenu();
    auto* title = shown<QLabel>(*rig.shell, QStringLiteral("roomTitle"));
    ASSERT_NE(title, nullptr);
    // Measured while the sound is still on; the icon that the next tap brings in takes its 22
    // points from this width.
    const int before = title->width();
    QTest::mouseClick(rig.shell->findChildren<QPushButton*>(QStringLiteral("menuTileButton"))[3],
                      Qt::LeftButton);
    processEvents();
    EXPECT_NE(shown(*rig.shell, QStringLiteral("titleMute")), nullptr);
    EXPECT_EQ(title->width(), before - 22);
    rig.openMenu();
    // Each tile now offers the opposite action, which shows that both states survive closing and
    // reopening the menu.
    EXPECT_EQ(rig.tileTexts()[0], "取消置顶");
    EXPECT_EQ(rig.tileTexts()[3], "开启声音");
    saveScreen(*rig.shell, "room", "RoomMenu-pinned-muted");
}

// The menu is built before the join ends; its pin tile follows the room the join ended in, and
// its tap pins or unpins that room.
TEST(RoomMenuView, ThePinTileIsTheJoinedRoomsAndTurnsItsPin) {
    struct Row {
        const char* name;
        std::optional<std::uint32_t> roomBefore;  // none: outside a room
        std::set<std::uint32_t> pinned;
        const char* shot;
    };
    // The second row is the telling one: the menu is built while room 900 is pinned, yet after the
    // join it must offer to pin room 1000. A tile that kept its first state would read 取消置顶 there.
    const Row rows[] = {
        {"outside a room into a pinned room", std::nullopt, {1000}, "RoomMenu-pin-joined-pinned"},
        {"pinned room 900 into unpinned 1000", 900, {900}, "RoomMenu-pin-from-pinned"},
        {"outside a room into an unpinned room", std::nullopt, {}, "RoomMenu-pin-joined-unpinned"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Sets the session as it stands before the join; the rig itself moves it to room 1000
        // afterwards. An empty roomBefore becomes hasRoom = false with room id 0.
        MenuRig rig(0, true, 0, 0, [&row](MenuRig& before) {
            before.services.hasRoom = row.roomBefore.has_value();
            before.services.roomFake.mainInfo.roomId = row.roomBefore.value_or(0);
            before.services.roomListFake.keeped = row.pinned;
        });
        // Drives every expectation below. For the row coming from 900 it is false: the tile reads
        // 置顶房间, the tap logs "setRoomFavor 1000 1" and shows the toast, and the reopened menu
        // reads 取消置顶.
        const bool pinned = row.pinned.contains(1000);
        rig.openMenu();
        ASSERT_EQ(rig.tileTexts().size(), 6U);
        EXPECT_EQ(rig.tileTexts()[0], pinned ? "取消置顶" : "置顶房间");
        saveScreen(*rig.shell, "room", row.shot);
        rig.tap(rig.shell->findChildren<QPushButton*>(QStringLiteral("menuTileButton"))[0]);
        EXPECT_EQ(rig.services.log.back(),
                  pinned ? "subRooms.setRoomFavor 1000 0" : "subRooms.setRoomFavor 1000 1");
        // Only a pin is confirmed.
        auto* toast = shown<QLabel>(*rig.shell, QStringLiteral("checkToastText"));
        // An absent toast is compared as an empty text, so one line covers both the toast after a
        // pin and none after an unpin.
        EXPECT_EQ(toast != nullptr ? toast->text().toStdString() : "", pinned ? "" : "置顶成功");
        rig.openMenu();
        EXPECT_EQ(rig.tileTexts()[0], pinned ? "置顶房间" : "取消置顶");
    }
}

TEST(RoomMenuView, TheMenuIsBuiltWithoutAWarning) {
    // Qt takes a plain function pointer as message handler, so the lambda can't capture and must
    // reach a static. Being static, the list outlives a run and has to be emptied for a repeated
    // one.
    static std::vector<std::string> warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            // Everything but debug output is collected, so info messages fail the test as well as
            // warnings.
            if (type != QtDebugMsg) {
                warnings.push_back(message.toStdString());
            }
        });
    {
        // The rig lives in its own block so that it is torn down while the handler is still
        // installed; messages from the teardown count too.
        MenuRig rig;
        rig.openMenu();
    }
    // Put back before the check, so later tests print their messages as usual and nothing writes
    // to the list any more.
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, std::vector<std::string>{});
}

TEST(RoomMenuView, AVideoRoomsMenuOffersTheFanNest) {
    // Mode 1 is the video room. Its menu also has six tiles, but 粉丝小窝 takes the place that 切换子房间
    // has in mode 0; both lead to the tree.
    MenuRig rig(0, true, 0, 1);
    rig.openMenu();
    ASSERT_EQ(rig.tileTexts().size(), 6U);
    EXPECT_EQ(rig.tileTexts()[1], "粉丝小窝");
    saveScreen(*rig.shell, "room", "RoomMenu-video");
    rig.tap(rig.shell->findChildren<QPushButton*>(QStringLiteral("menuTileButton"))[1]);
    EXPECT_EQ(rig.topTitle(), "房间目录");
}

TEST(RoomMenuView, TheShownRoomTakesTheKeysFromAFieldBeneath) {
    MenuRig rig;
    rig.shell->activateWindow();
    // Qt reports a focus widget only for an active window, so without this wait the next check
    // could fail for reasons that have nothing to do with the room screen.
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.shell->window()));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // Either the room screen or something inside it may hold the focus; what must not hold it is
    // the field beneath, whose object name the failure message would print.
    EXPECT_TRUE(focus == &rig.room() || rig.room().isAncestorOf(focus)) << focus->objectName().toStdString();
}

TEST(RoomMenuView, ALongTitleIsCutAtTheEnd) {
    MenuRig rig;
    rig.room().setTitle("一个名字非常非常非常非常长的语音聊天房间");
    processEvents();
    auto* title = shown<QLabel>(*rig.shell, QStringLiteral("roomTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text().toStdString(), "一个名字非常非常非常非常长的语音聊天房间");
    // The label keeps the whole title as its text and the cut happens in the drawing, so the test
    // works out the cut itself from the label's font and width. An ending of U+2026 shows that the
    // title really is wider than its label.
    const QString drawn = title->fontMetrics().elidedText(title->text(), Qt::ElideRight, title->width());
    EXPECT_TRUE(drawn.endsWith(QChar(0x2026)));
    saveScreen(*rig.shell, "room", "RoomTitle-long");
}

TEST(RoomMenuView, TheGuideCoversTheWindowOnceAndATapRemovesIt) {
    // The guide is left unseen, so this join is the first visit and the guide comes up with it.
    MenuRig rig(0, false);
    auto* guide = shown(*rig.shell, QStringLiteral("guide_view"));
    ASSERT_NE(guide, nullptr);
    // The guide spans the whole shell, not just the space below the navigation bar.
    EXPECT_EQ(guide->geometry(), rig.shell->rect());
    // It says what it shows and how it goes away.
    for (const char* name : {"guideTitle", "guideMenu", "guideInfo", "guideClose"}) {
        auto* words = shown<QLabel>(*guide, QString::fromLatin1(name));
        ASSERT_NE(words, nullptr) << name;
        EXPECT_FALSE(words->text().isEmpty()) << name;
    }
    EXPECT_EQ(shown<QLabel>(*guide, QStringLiteral("guideClose"))->text().toStdString(), "轻触任意处关闭");
    saveScreen(*rig.shell, "room", "RoomGuide");
    // A tap on its words takes it away like one anywhere else.
    QTest::mouseClick(shown<QLabel>(*guide, QStringLiteral("guideTitle")), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(shown(*rig.shell, QStringLiteral("guide_view")), nullptr);
    // Called by hand as if the user came back to the room from another screen; the guide must stay
    // away even though this rig began without having seen it.
    rig.room().viewWillAppear();
    processEvents();
    EXPECT_EQ(shown(*rig.shell, QStringLiteral("guide_view")), nullptr);
}

TEST(RoomMenuView, AFailedJoinShowsItsAlertAndNoGuide) {
    // The guide is left unseen on purpose: in a rig that had seen it, its absence would prove
    // nothing about the failed join.
    MenuRig rig(0, false, 5);
    ASSERT_NE(shown(*rig.shell, QStringLiteral("alertButton")), nullptr);
    EXPECT_EQ(shown(*rig.shell, QStringLiteral("guide_view")), nullptr);
    saveScreen(*rig.shell, "room", "RoomJoin-failed");
    // Confirming the alert also takes the room screen off, and the guide must not slip in on the
    // way out.
    rig.tap(shown(*rig.shell, QStringLiteral("alertButton")));
    EXPECT_EQ(shown(*rig.shell, QStringLiteral("guide_view")), nullptr);
    EXPECT_EQ(shown(*rig.shell, QStringLiteral("RoomView")), nullptr);
}

// From the room's title to the details, and through each of their controls: the pin switch both
// ways, the member entry, the tree entry, the current sub-room's row (which does nothing) and a
// locked one, whose refused join asks for the password and joins again with it.
TEST(SubRoomScreensView, TheTitleOpensTheDetailsAndEachOfTheirControlsAnswers) {
    // Three recent sub-rooms give the two rows needed below: row 0 is the current one, 2000, and
    // row 2 is 2002, which turns out to be locked.
    MenuRig rig(3);
    auto* title = shown<QPushButton>(*rig.shell, QStringLiteral("roomInfoItem"));
    ASSERT_NE(title, nullptr);
    rig.tap(title);
    ASSERT_EQ(rig.topTitle(), "房间信息");
    EXPECT_EQ(rig.services.dvaFake.events.back().first, "查看房间信息");
    saveScreen(*rig.shell, "room", "RoomDetail-from-title");

    auto* favor = shown<QPushButton>(*rig.shell, QStringLiteral("favor_switch"));
    ASSERT_NE(favor, nullptr);
    rig.tap(favor);
    EXPECT_TRUE(favor->isChecked());
    // Looks at the last log line only, so the tap must not be followed by any other logged call.
    EXPECT_EQ(rig.services.log.back(), "subRooms.setRoomFavor 1000 1");
    rig.tap(favor);
    EXPECT_FALSE(favor->isChecked());
    EXPECT_EQ(rig.services.log.back(), "subRooms.setRoomFavor 1000 0");

    rig.tap(shown(*rig.shell, QStringLiteral("memberEntry")));
    EXPECT_EQ(rig.topTitle(), "在线用户列表");
    rig.tapBack();
    EXPECT_EQ(rig.topTitle(), "房间信息");
    rig.tap(shown(*rig.shell, QStringLiteral("subRoomTitle")));
    EXPECT_EQ(rig.topTitle(), "房间目录");
    rig.tapBack();
    EXPECT_EQ(rig.topTitle(), "房间信息");

    rig.tap(shown(*rig.shell, QStringLiteral("recentRow_0")));
    // A join leaves its delegate with the fake, so an expired one means that no join was sent.
    EXPECT_TRUE(rig.subRooms.joinDelegate.expired());
    rig.tap(shown(*rig.shell, QStringLiteral("recentRow_2")));
    // The log line ends in a blank because the password comes last and is still empty; after the
    // dialog the same line ends in 1234.
    EXPECT_EQ(rig.services.log.back(), "subRooms.joinSubRoom 2002 1000 ");
    rig.subRooms.joinDelegate.lock()->onJoinRoom(5, std::string("进入房间失败，您输入的密码错误"));
    // The answer was given by calling the delegate directly rather than through tap(), so both
    // loops have to be run by hand before the dialog can be looked for.
    rig.loop.runUntilIdle();
    processEvents();
    auto* field = shown<QLineEdit>(*rig.shell, QStringLiteral("passwordField"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("1234"));
    saveScreen(*rig.shell, "room", "RoomDetail-password");
    rig.tap(shown<QPushButton>(*rig.shell, QStringLiteral("passwordConfirm")));
    EXPECT_EQ(rig.services.log.back(), "subRooms.joinSubRoom 2002 1000 1234");
    // The second join succeeds, and as in the rig the speak mode follows it; together they close
    // the details and bring the room screen back on top.
    rig.subRooms.joinDelegate.lock()->onJoinRoom(0, std::nullopt);
    rig.services.roomFake.stateDelegate.lock()->onQuerySpeakMode(0);
    rig.loop.runUntilIdle();
    processEvents();
    // Back in the room screen, which rebuilt its panels for the sub-room.
    EXPECT_EQ(rig.shell->navigation().top(), &rig.room());
    EXPECT_FALSE(rig.room().controller().needChangeMode());
}

TEST(SubRoomScreensView, TreeClosedOpenedLockedAndTheTouristRefusal) {
    MenuRig rig;
    rig.openMenu();
    QTest::mouseClick(rig.shell->findChildren<QPushButton*>(QStringLiteral("menuTileButton"))[1],
                      Qt::LeftButton);
    processEvents();
    auto* tree = rig.shell->navigation().top();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->title().toStdString(), "房间目录");
    // The tree was opened last, so the newest listener is the tree's. The shared pointer is kept
    // for the whole test because the rights are sent through it as well.
    auto listener = rig.services.roomListFake.listeners.back().lock();
    ASSERT_TRUE(listener);
    listener->onQueryTopos(topoPage());
    rig.loop.runUntilIdle();
    processEvents();
    auto* current = shown(*rig.shell, QStringLiteral("topoRow_2000"));
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->property("focused").toBool());
    // An open sub-room shows no lock of any kind: neither the lock mark nor a lock as its type.
    EXPECT_EQ(shown(*current, QStringLiteral("topoLock")), nullptr);
    auto* type = shown<QLabel>(*current, QStringLiteral("topoType"));
    ASSERT_NE(type, nullptr);
    // The type picture carries no name to check, so it is compared pixel by pixel with each lock
    // picture stretched to the same size.
    const QImage typePicture = type->pixmap().toImage();
    for (const char* lock : {"lock_normal", "unlock_normal", "topo_lock"}) {
        EXPECT_NE(typePicture, kit::QtImageStore::shared().stretched(lock, type->size()).toImage()) << lock;
    }
    EXPECT_NE(shown(*shown(*rig.shell, QStringLiteral("topoRow_2100")), QStringLiteral("topoLock")), nullptr);
    saveScreen(*rig.shell, "room", "RoomTopo-closed");
    QTest::mouseClick(
        shown<QPushButton>(*shown(*rig.shell, QStringLiteral("topoRow_2100")), QStringLiteral("topoToggle")),
        Qt::LeftButton);
    processEvents();
    // Row 2101 exists in the page from the start but becomes visible only after its parent 2100 is
    // opened by the toggle.
    EXPECT_NE(shown(*rig.shell, QStringLiteral("topoRow_2101")), nullptr);
    saveScreen(*rig.shell, "room", "RoomTopo-opened");
    // A tourist taps the members-only room.
    core::TransferData rights;
    // The rights answer names main room 1000, the one the rig joined, and has a single entry: user
    // type 0 in room 2200, which makes the user a tourist there.
    rights.setUIntValue(1000, "MainRoomId");
    rights.setIntValue(1, "count");
    core::TransferData entry;
    entry.setUIntValue(2200, "RoomId");
    entry.setIntValue(0, "UserType");
    rights.setValue(std::vector<core::TransferData>{entry}, "rights");
    listener->onQueryAdminRights(rights);
    QTest::mouseClick(shown(*rig.shell, QStringLiteral("topoRow_2200")), Qt::LeftButton);
    processEvents();
    saveScreen(*rig.shell, "room", "RoomTopo-tourist-refused");
    // The refusal happens on the client: no delegate was left with the fake, so the tap never
    // turned into a join.
    EXPECT_TRUE(rig.subRooms.joinDelegate.expired());
}

// The password dialog dims the tree it is presented over: around its box the tree is still there,
// each pixel the tree's own under the dim.
TEST(SubRoomScreensView, ThePasswordDialogDimsTheTreeBeneath) {
    MenuRig rig;
    rig.openMenu();
    QTest::mouseClick(rig.shell->findChildren<QPushButton*>(QStringLiteral("menuTileButton"))[1],
                      Qt::LeftButton);
    processEvents();
    auto listener = rig.services.roomListFake.listeners.back().lock();
    ASSERT_TRUE(listener);
    listener->onQueryTopos(topoPage());
    rig.loop.runUntilIdle();
    processEvents();
    // Grabbed before the dialog opens, as the reference that each pixel around the box is compared
    // with.
    const QImage tree = rig.shell->grab().toImage();
    QTest::mouseClick(shown(*rig.shell, QStringLiteral("topoRow_2100")), Qt::LeftButton);
    processEvents();
    ASSERT_NE(shown(*rig.shell, QStringLiteral("passwordField")), nullptr);
    const QImage dialog = rig.shell->grab().toImage();
    saveScreen(*rig.shell, "room", "AskPassword-over-tree");
    const QColor dim = kit::Palette::dim();
    // The usual blend of one colour channel with the dim over it. For example, a channel of 200
    // under black at an alpha of 0.5 gives 200 * 0.5 + 0 * 0.5 = 100.
    const auto dimmed = [&](int channel, int dimChannel) {
        return static_cast<int>(std::lround(channel * (1 - dim.alphaF()) + dimChannel * dim.alphaF()));
    };
    int differentPixels = 0;
    for (int y = 0; y < 568; y += 7) {
        for (const int x : {5, 60, 160, 300}) {
            const QPoint at(x, y);
            // Half the window's height is 284, so rows 195 to 373 are left out; with steps of 7
            // the scan skips y = 196 to 371.
            if (std::abs(y - 284) < 90) {
                continue;  // the box
            }
            const QColor under = tree.pixelColor(at);
            const QColor over = dialog.pixelColor(at);
            // Counts the samples that differ from the tree's pixel at (5, 5). If there were none,
            // the comparison would also pass for a dialog over a plain background.
            differentPixels += under != tree.pixelColor(5, 5) ? 1 : 0;
            // A tolerance of 3 leaves room for rounding in the painter's own blending.
            EXPECT_NEAR(over.red(), dimmed(under.red(), dim.red()), 3) << x << "," << y;
            EXPECT_NEAR(over.green(), dimmed(under.green(), dim.green()), 3) << x << "," << y;
            EXPECT_NEAR(over.blue(), dimmed(under.blue(), dim.blue()), 3) << x << "," << y;
        }
    }
    EXPECT_GT(differentPixels, 0) << "a tree of one colour shows nothing through";
}

TEST(SubRoomScreensView, DetailsWithoutAndWithRecentSubRooms) {
    for (const std::size_t recent : {std::size_t{0}, std::size_t{5}}) {
        SCOPED_TRACE(recent);
        MenuRig rig(recent);
        // Opens the details by their route, without the title tap, from a copy of the room info
        // that the rig filled.
        rig.shell->push(roomui::RoomDetailRoute{{rig.services.roomFake.mainInfo, true, {}}});
        processEvents();
        EXPECT_NE(shown(*rig.shell, QStringLiteral("favor_switch")), nullptr);
        // Row 4 is the last of five, so it must be there with five recent sub-rooms and absent
        // with none.
        EXPECT_EQ(shown(*rig.shell, QStringLiteral("recentRow_4")) != nullptr, recent == 5);
        saveScreen(*rig.shell, "room", "RoomDetail-recent" + std::to_string(recent));
        if (recent == 5) {
            QTest::mouseClick(shown(*rig.shell, QStringLiteral("recentRow_2")), Qt::LeftButton);
            processEvents();
            // A live delegate shows that the join for the tapped row, sub-room 2002, was sent.
            EXPECT_FALSE(rig.subRooms.joinDelegate.expired());
        }
    }
}

// The head comes a turn after the details showed, as from the cache's file or a download; a room
// without a stamp asks for none and keeps its lettered tile.
TEST(SubRoomScreensView, DetailsShowTheRoomsHeadWhenItArrives) {
    for (const std::uint32_t stamp : {0u, 1764633600u}) {
        SCOPED_TRACE(stamp);
        MenuRig rig(1);
        // Must be set before the route is built from this info, since the stamp decides whether
        // the details ask for a head at all.
        rig.services.roomFake.mainInfo.roomLogo = stamp;
        rig.shell->push(roomui::RoomDetailRoute{{rig.services.roomFake.mainInfo, true, {}}});
        processEvents();
        auto* logo = shown<QLabel>(*rig.shell, QStringLiteral("logo_image"));
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->property("image").toString(), QStringLiteral("roomlist_default_roomhead"));
        // Counts the asks for a room head by the prefix that the rig's lambda writes to the log.
        const auto asked = [&] {
            return std::count_if(rig.services.log.begin(), rig.services.log.end(),
                                 [](const std::string& line) { return line.starts_with("roomHeads "); });
        };
        if (stamp == 0) {
            EXPECT_EQ(asked(), 0);
            EXPECT_TRUE(rig.roomHeadReceiver.expired());
            continue;
        }
        EXPECT_EQ(asked(), 1);
        // The ask carries the room id, the size of 90 and the stamp, in that order.
        EXPECT_NE(std::find(rig.services.log.begin(), rig.services.log.end(), "roomHeads 1000 90 1764633600"),
                  rig.services.log.end());
        saveScreen(*rig.shell, "room", "RoomDetail-head-waiting");
        QImage teal(90, 90, QImage::Format_ARGB32);
        teal.fill(QColor(0, 128, 128));
        auto receiver = rig.roomHeadReceiver.lock();
        ASSERT_TRUE(receiver);
        // Plays the cache's late answer. The receiver was locked first because the rig holds it
        // only weakly.
        receiver->onCachedImage(std::make_shared<kit::QtPicture>(teal), {});
        processEvents();
        // Looked up again so that the check reads the label now on screen, even if the details
        // rebuilt it for the picture.
        logo = shown<QLabel>(*rig.shell, QStringLiteral("logo_image"));
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->property("image").toString(), QStringLiteral("loaded"));
        const QImage drawn = logo->pixmap().toImage();
        EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(0, 128, 128));
        // Rounded corners: the corner pixel stays clear.
        EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0);
        // The arriving head must not set off another ask.
        EXPECT_EQ(asked(), 1);
        saveScreen(*rig.shell, "room", "RoomDetail-head");
    }
}

TEST(SubRoomScreensView, MemberListWithVests) {
    MenuRig rig;
    // The list adds the user's own row from this record: 10001 is not in the page sent below, yet
    // its row is expected.
    rig.subRooms.own = room::RoomMemberInfo{10001, std::string("我自己"), 2, 0, 0};
    rig.shell->push<roomui::MemberRoute>();
    processEvents();
    auto memberDelegate = rig.services.roomFake.memberDelegate.lock();
    ASSERT_TRUE(memberDelegate);
    std::vector<room::RoomMemberInfo> members;
    const std::vector<std::pair<std::int32_t, const char*>> people = {
        {12, "超级管理"}, {9, "紫马甲"}, {8, "黄马甲"}, {7, "红马甲"}, {2, "绿马甲"}, {1, "蓝马甲"}, {0, ""}};
    std::uint32_t uin = 10002;
    for (const auto& [type, nick] : people) {
        // Braced initialisers run from left to right, so uin++ has already counted up when the sex
        // is worked out: 10002 gets 10003 % 2 + 1 = 2, and 10003 gets 1. The seven people end at
        // 10008, whose empty nickname must not cost it its row.
        members.push_back(
            room::RoomMemberInfo{uin++, std::string(nick), static_cast<std::int32_t>(uin % 2 + 1), type, 0});
    }
    memberDelegate->onPullMemberResult(0, 0, 0, 1, &members);
    processEvents();
    EXPECT_NE(shown(*rig.shell, QStringLiteral("memberRow_10001")), nullptr);
    EXPECT_NE(shown(*rig.shell, QStringLiteral("memberRow_10008")), nullptr);
    saveScreen(*rig.shell, "room", "MemberList");
}

// A member's nickname of the longest kind is cut with an ellipsis where its row's room ends; a short
// one shows whole.
TEST(SubRoomScreensView, ALongMemberNicknameEndsInAnEllipsis) {
    MenuRig rig;
    rig.subRooms.own = room::RoomMemberInfo{10001, std::string("我自己"), 1, 0, 0};
    rig.shell->push<roomui::MemberRoute>();
    processEvents();
    auto memberDelegate = rig.services.roomFake.memberDelegate.lock();
    ASSERT_TRUE(memberDelegate);
    const std::string longName = "abcdefghijklmnopqrstuvwxyz012345";
    // The name has 32 characters, 26 letters and 6 digits.
    std::vector<room::RoomMemberInfo> members = {room::RoomMemberInfo{10002, longName, 1, 0, 0}};
    memberDelegate->onPullMemberResult(0, 0, 0, 1, &members);
    processEvents();
    const auto nick = [&](const char* row) {
        QWidget* cell = shown(*rig.shell, QString::fromLatin1(row));
        return cell == nullptr ? nullptr : cell->findChild<QLabel*>(QStringLiteral("usernick"));
    };
    ASSERT_NE(nick("memberRow_10002"), nullptr);
    // Unlike the room title, the nickname label holds the text already cut, so the ellipsis can be
    // read from it directly.
    const QString cut = nick("memberRow_10002")->text();
    ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    // Without its last character, the ellipsis, the text must be an unbroken start of the full
    // name.
    EXPECT_TRUE(QString::fromStdString(longName).startsWith(cut.chopped(1))) << cut.toStdString();
    EXPECT_LE(nick("memberRow_10002")->fontMetrics().horizontalAdvance(cut),
              nick("memberRow_10002")->width());
    // The full name stays available as the accessible name although the label shows only a part of
    // it.
    EXPECT_EQ(nick("memberRow_10002")->accessibleName().toStdString(), longName);
    EXPECT_EQ(nick("memberRow_10001")->text().toStdString(), "我自己");
    saveScreen(*rig.shell, "room", "MemberList-long-nickname");
}

// The default head by sex until the member's own head comes from the head cache, which the cell
// then shows.
TEST(SubRoomScreensView, MemberHeadsComeFromTheHeadCache) {
    MenuRig rig;
    // The sex is 1 here and 2 for the member below, so the two rows start with different default
    // heads, the boy's and the girl's.
    rig.subRooms.own = room::RoomMemberInfo{10001, std::string("我自己"), 1, 0, 0};
    rig.shell->push<roomui::MemberRoute>();
    processEvents();
    const std::vector<room::RoomMemberInfo> members = {
        room::RoomMemberInfo{10002, std::string("她"), 2, 0, 0}};
    rig.services.roomFake.memberDelegate.lock()->onPullMemberResult(0, 0, 0, 1, &members);
    processEvents();
    const auto head = [&](const char* row) {
        auto* cell = shown(*rig.shell, QString::fromLatin1(row));
        return cell != nullptr ? cell->findChild<QLabel*>(QStringLiteral("userhead")) : nullptr;
    };
    ASSERT_NE(head("memberRow_10002"), nullptr);
    EXPECT_EQ(head("memberRow_10002")->property("image").toString(), QStringLiteral("default_head_girl"));
    EXPECT_EQ(head("memberRow_10001")->property("image").toString(), QStringLiteral("default_head_boy"));

    core::UserInfo user;
    user.uin = 10002;
    user.headtimestamp = 55;
    user.headlogo = "head-10002";
    // Several parts of the program may listen to the account, and the test doesn't pick out the
    // list's listener: all that are still alive get the result, expired ones are passed over.
    for (const auto& listener : rig.subRooms.accountListeners) {
        if (auto account = listener.lock()) {
            account->OnBatchOtherInfoResult({user});
        }
    }
    processEvents();
    const auto asked =
        std::count(rig.services.log.begin(), rig.services.log.end(), "heads.loadImage head-10002 55");
    // The result leads to a single load with the member's logo and stamp; until the picture is
    // there, the cell keeps its default head.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(head("memberRow_10002")->property("image").toString(), QStringLiteral("default_head_girl"));

    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    auto callback = rig.heads.lastCallback.lock();
    ASSERT_TRUE(callback);
    // The tag of the ask is handed back with the picture, as a real cache would do, so the
    // receiver can tell which ask it belongs to.
    callback->onImageLoaded(std::make_shared<kit::QtPicture>(red), rig.heads.lastTag);
    processEvents();
    QLabel* shownHead = head("memberRow_10002");
    ASSERT_NE(shownHead, nullptr);
    // The image property names a built-in picture, so it is emptied once the cell shows a loaded
    // one.
    EXPECT_TRUE(shownHead->property("image").toString().isEmpty());
    const QImage drawn = shownHead->pixmap().toImage();
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(Qt::red));
    // The other row must keep its default head: the picture belongs to 10002 alone.
    EXPECT_EQ(head("memberRow_10001")->property("image").toString(), QStringLiteral("default_head_boy"));
}

}  // namespace
