// The room menu beside a joined room screen on a manual loop with the recording fakes: uin 10001,
// main room 1000, sub-room 2000. The tiles, each action by mode, the report sheet, the details
// entry, the guide kept in the defaults file and the title view's layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "platform/ManualLoop.h"
#include "roomui/details/RoomDetailController.h"
#include "roomui/menu/RoomMenuController.h"
#include "roomui/tree/RoomTopoController.h"
#include "roomuitest/FakeRoomScreen.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSubRoomServices.h"
#include "testsupport/TempDir.h"

namespace roomuitest {
namespace {

using roomui::MenuAction;

// Runs a RoomMenuController beside a real RoomViewController that has been taken through a join,
// with fakes for what lies around them. MenuRig does the join by hand, loads the menu and then
// empties the call log and the navigator, so a test sees only what its own taps caused. The menu,
// room and sub-room fakes write to one shared log, which is why the order of calls across services
// can be checked. What the user would see ends up in MenuDisplay and the dialogs fake.
class FakeMenuServices final : public roomui::RoomMenuServices {
public:
    // Keeps references only, so the log and the account must outlive it.
    FakeMenuServices(CallLog& log, FakeAccount& account) : m_log(log), m_account(account) {}
    void setVoiceMuteFlag(bool muted) override {
        // Changes the shared account fake as well as the log, so code that asks the account
        // afterwards finds the new mute state.
        m_account.muted = muted;
        m_log.push_back(std::string("menu.setVoiceMuteFlag ") + (muted ? "1" : "0"));
    }
    void stopSync() override { m_log.push_back("menu.stopSync"); }
    void startSync() override { m_log.push_back("menu.startSync"); }
    void exitVoiceServer() override { m_log.push_back("menu.exitVoiceServer"); }
    void reportIllContent() override { m_log.push_back("menu.reportIllContent"); }

private:
    CallLog& m_log;
    FakeAccount& m_account;
};

struct MenuDisplay final : roomui::RoomMenuDisplay {
    void setMenuShown(bool shown) override { menuShown = shown; }
    void tilesChanged() override {}
    void setTitleMuted(bool muted) override { titleMuted = muted; }
    void showCheckToast(const std::string& text, platform::Millis shownFor) override {
        // Recorded as "text|milliseconds", so a one-second toast ends in "|1000".
        toasts.push_back(text + "|" + std::to_string(shownFor.count()));
    }
    void setGuideShown(bool shown) override { guide = shown; }
    // Starts as shown, the opposite of what is expected after loading, so a test can tell that the
    // controller really hid the menu.
    bool menuShown = true;
    bool titleMuted = false;
    bool guide = false;
    std::vector<std::string> toasts;
};

// Sets the account and room state first, then joins, then loads the menu, since the menu is built
// on a screen that is already in its room.
struct MenuRig {
    explicit MenuRig(std::int32_t mode = 0) {
        services.accountFake.state = 1;
        screen = roomui::RoomViewController::create(
            {loop, services, navigator, dialogs, roomDisplay, children.sets(), wallClock, nullptr});
        room::OperationBundle bundle;
        screen->setBundle(bundle);
        screen->viewDidLoad();
        // The mode has to be in the room fake before the join callbacks run; the 0 given to
        // onQuerySpeakMode is the same whichever mode a test picks.
        services.roomFake.roomMode = mode;
        screen->onJoinRoom(0, std::nullopt);
        screen->onQuerySpeakMode(0);
        // Lets the work queued by the join finish, so none of it lands in the log after it is
        // cleared below.
        loop.runUntilIdle();
        menu = roomui::RoomMenuController::create(
            {services, menuServices, subRooms, navigator, dialogs, defaults}, screen);
        menu->setDisplay(&display);
        menu->viewDidLoad();
        // Drops the calls made by the join and the loading; without this the exact lists in the
        // tests would include them.
        services.log.clear();
        navigator.calls.clear();
    }
    // Picks the lines that start with one of the prefixes and keeps their order in the log, so
    // calls to different services can be compared in one list.
    std::vector<std::string> calls(std::initializer_list<std::string_view> prefixes) const {
        std::vector<std::string> picked;
        for (const auto& line : services.log) {
            for (auto prefix : prefixes) {
                if (line.starts_with(prefix)) {
                    picked.push_back(line);
                    // A line that matches two prefixes is still listed once.
                    break;
                }
            }
        }
        return picked;
    }
    std::vector<std::string> tileTexts() const {
        std::vector<std::string> texts;
        for (const auto& tile : menu->tiles()) {
            texts.push_back(tile.text);
        }
        return texts;
    }

    // Declared before the defaults so that the folder exists when they are opened and is removed
    // only after they are gone.
    testsupport::TempDir dir;
    platform::UserDefaults defaults{dir.path() / "defaults.plist"};
    platform::ManualLoop loop;
    platform::ManualWallClock wallClock{std::chrono::seconds(1'700'000'000)};
    FakeServices services;
    // This and the menu fake borrow the log inside services, so they must stay declared after it.
    FakeSubRoomServices subRooms{services.log};
    FakeMenuServices menuServices{services.log, services.accountFake};
    uitest::FakeNavigator navigator;
    uitest::FakeDialogs dialogs;
    FakeRoomDisplay roomDisplay;
    FakeRoomSets children{loop, services};
    MenuDisplay display;
    // The screen and the menu come last and are therefore released first, while the fakes they
    // refer to still exist.
    std::shared_ptr<roomui::RoomViewController> screen;
    std::shared_ptr<roomui::RoomMenuController> menu;
};

TEST(RoomMenu, TilesFramesBackgroundsAndTheirStates) {
    MenuRig rig;
    EXPECT_FALSE(rig.display.menuShown);
    EXPECT_EQ(rig.tileTexts(), (std::vector<std::string>{"置顶房间", "切换子房间", "在线用户列表", "关闭声音",
                                                         "举报违规", "退出房间"}));
    const auto& middle = rig.menu->tiles()[4];
    // Three tiles to a row: index 4 is the second row's middle one, so y is one tile height, 80.
    // The outer columns take 106 each beside the middle's 108.
    EXPECT_EQ(middle.frame, (kit::Rect{106, 80, 108, 80}));
    EXPECT_EQ(middle.background, "roommenu_middle_normal");
    EXPECT_EQ(middle.backgroundPressed, "roommenu_middle_pressed");
    // The icon is centred, (108 - 34) / 2 = 37, and the label starts where it ends, 10 + 34 = 44.
    EXPECT_EQ(middle.iconFrame, (kit::Rect{37, 10, 34, 34}));
    EXPECT_EQ(middle.labelFrame, (kit::Rect{0, 44, 108, 22}));
    EXPECT_EQ(rig.menu->tiles()[0].background, "roommenu_left_normal");
    EXPECT_EQ(rig.menu->tiles()[5].background, "roommenu_right_normal");
    // Position 7 lies past the six tiles and still gets a usable picture, the right-hand one.
    EXPECT_EQ(roomui::generateMenuView("x", "y", 7, {0, 0, 10, 10}, MenuAction::Exit).background,
              "roommenu_right_normal");
    rig.menu->click_roomInfo();
    EXPECT_TRUE(rig.display.menuShown);
    rig.menu->click_menu_bkg();
    EXPECT_FALSE(rig.display.menuShown);
    rig.menu->setVideoPanelShown(true);
    // The video panel changes the text of the sub-room tile in place; its index stays 1.
    EXPECT_EQ(rig.menu->tiles()[1].text, "粉丝小窝");
}

TEST(RoomMenu, PinUpToTwentyWithAToastUnpinWithout) {
    MenuRig rig;
    rig.subRooms.favorCount = 20;
    rig.menu->click_roomInfo();
    rig.menu->tap(MenuAction::DoFavor);
    // The menu closes on the tap itself, even when the pin is then refused.
    EXPECT_FALSE(rig.display.menuShown);
    EXPECT_EQ(rig.dialogs.alerts, (std::vector<std::string>{"置顶失败|置顶房间已达上限|确定"}));
    EXPECT_EQ(rig.tileTexts()[0], "置顶房间");
    // The limit is checked before the service is called, so a refusal sends nothing.
    EXPECT_TRUE(rig.calls({"subRooms.setRoomFavor"}).empty());
    rig.subRooms.favorCount = 19;
    rig.menu->tap(MenuAction::DoFavor);
    EXPECT_EQ(rig.display.toasts, (std::vector<std::string>{"置顶成功|1000"}));
    EXPECT_EQ(rig.tileTexts()[0], "取消置顶");
    // The tile's action changes along with its text; if only the text did, the next tap would try
    // to pin again.
    EXPECT_EQ(rig.menu->tiles()[0].action, MenuAction::Unfavor);
    rig.menu->tap(MenuAction::Unfavor);
    // Still the one toast from pinning, as unpinning shows none.
    EXPECT_EQ(rig.display.toasts.size(), 1u);
    EXPECT_EQ(rig.calls({"subRooms.setRoomFavor"}),
              (std::vector<std::string>{"subRooms.setRoomFavor 1000 1", "subRooms.setRoomFavor 1000 0"}));
}

// The mute flag is set first in each mode. Modes 1 and 8 also stop the sync before leaving the
// voice server and start it after joining again, mode 0 makes its panel the voice delegate once
// more, and mode 4 does neither.
TEST(RoomMenu, MuteAndUnmuteByMode) {
    struct Row {
        std::int32_t mode;
        std::vector<std::string> mute;
        std::vector<std::string> unmute;
        bool panelIsVoiceDelegate;
    };
    const std::vector<Row> rows = {
        {0,
         {"menu.setVoiceMuteFlag 1", "menu.exitVoiceServer"},
         {"menu.setVoiceMuteFlag 0", "room.joinVoiceServer", "voice.setDelegate"},
         true},
        {1,
         {"menu.setVoiceMuteFlag 1", "menu.stopSync", "menu.exitVoiceServer"},
         {"menu.setVoiceMuteFlag 0", "room.joinVoiceServer", "menu.startSync"},
         false},
        {8,
         {"menu.setVoiceMuteFlag 1", "menu.stopSync", "menu.exitVoiceServer"},
         {"menu.setVoiceMuteFlag 0", "room.joinVoiceServer", "menu.startSync"},
         false},
        {4,
         {"menu.setVoiceMuteFlag 1", "menu.exitVoiceServer"},
         {"menu.setVoiceMuteFlag 0", "room.joinVoiceServer"},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        MenuRig rig(row.mode);
        // Clears whatever delegate the join left, so a match after unmuting can only come from the
        // menu's own action.
        rig.services.voiceFake.voiceDelegate.reset();
        rig.menu->tap(MenuAction::Mute);
        // The "menu." prefix takes in each call of the menu fake, so an unexpected extra one would
        // fail the comparison as well.
        EXPECT_EQ(rig.calls({"menu.", "room.joinVoiceServer", "voice.setDelegate"}), row.mute);
        EXPECT_TRUE(rig.display.titleMuted);
        EXPECT_EQ(rig.tileTexts()[3], "开启声音");
        EXPECT_EQ(rig.menu->tiles()[3].icon, "roommenu_voice_open");
        rig.services.log.clear();
        rig.menu->tap(MenuAction::Voice);
        EXPECT_EQ(rig.calls({"menu.", "room.joinVoiceServer", "voice.setDelegate"}), row.unmute);
        EXPECT_FALSE(rig.display.titleMuted);
        EXPECT_EQ(rig.tileTexts()[3], "关闭声音");
        const auto panel = rig.screen->roomViewController();
        // The expired check comes first because an empty delegate and a panel without one would
        // otherwise compare equal.
        EXPECT_EQ(!rig.services.voiceFake.voiceDelegate.expired() && panel &&
                      rig.services.voiceFake.voiceDelegate.lock() == panel->voiceDelegate(),
                  row.panelIsVoiceDelegate);
    }
}

TEST(RoomMenu, ReportSheetSendsOneRequestForEitherKindAndCancelSendsNothing) {
    // The sheet has two buttons, 0 and 1. Both 2, the first index past them, and -1 must count as
    // no choice.
    for (const std::int32_t index : {0, 1, 2, -1}) {
        SCOPED_TRACE(index);
        MenuRig rig;
        rig.menu->tap(MenuAction::Report);
        ASSERT_EQ(rig.dialogs.sheets.size(), 1u);
        EXPECT_EQ(rig.dialogs.sheets[0].title, "请选择举报类型");
        EXPECT_EQ(rig.dialogs.sheets[0].buttons,
                  (std::vector<std::string>{"政治、色情等非法内容", "低俗擦边"}));
        EXPECT_EQ(rig.dialogs.sheets[0].cancelTitle, "取消");
        // Stands in for the user's answer; nothing is sent until this callback runs.
        rig.dialogs.sheets[0].onChoice(index);
        const bool reports = index == 0 || index == 1;
        // The request carries no kind, so either button leads to the same single call.
        EXPECT_EQ(rig.calls({"menu.reportIllContent"}).size(), reports ? 1u : 0u);
        EXPECT_EQ(rig.display.toasts,
                  reports ? std::vector<std::string>{"举报成功|1000"} : std::vector<std::string>{});
    }
}

TEST(RoomMenu, ScreensOpenedFromTheMenu) {
    for (const std::int32_t mode : {0, 1, 2, 3, 4, 8}) {
        SCOPED_TRACE(mode);
        MenuRig rig(mode);
        rig.menu->tap(MenuAction::SubRoom);
        rig.menu->tap(MenuAction::Online);
        rig.menu->click_menu_roomInfo();
        ASSERT_EQ(rig.navigator.calls.size(), 3u);
        const auto* topo = &rig.navigator.calls[0].as<roomui::RoomTopoRoute>().argument;
        ASSERT_NE(topo, nullptr);
        EXPECT_EQ(rig.navigator.calls[0].id, "RoomTopoController");
        EXPECT_EQ(topo->currentRoomId, 2000u);
        EXPECT_EQ(topo->mainRoom.roomId, 1000u);
        EXPECT_EQ(rig.navigator.calls[1].id, "MemberView");
        const auto* details = &rig.navigator.calls[2].as<roomui::RoomDetailRoute>().argument;
        ASSERT_NE(details, nullptr);
        // Only mode 0 lets the details screen show its sub-room section.
        EXPECT_EQ(details->enableSubrooms, mode == 0);
        // Three screens were opened but one event recorded: the details entry is tracked, the
        // other two are not.
        ASSERT_EQ(rig.services.dvaFake.events.size(), 1u);
        EXPECT_EQ(rig.services.dvaFake.events[0].first, "查看房间信息");
    }
}

TEST(RoomMenu, LeaveExitsAndPops) {
    MenuRig rig;
    rig.menu->tap(MenuAction::Exit);
    // Leaving takes both steps: the room is exited through the room list, and the screen is
    // popped.
    EXPECT_EQ(rig.calls({"roomList.exitMainRoom"}).size(), 1u);
    ASSERT_EQ(rig.navigator.calls.size(), 1u);
    EXPECT_EQ(rig.navigator.calls[0].what, "pop");
}

TEST(RoomMenu, TheGuideShowsOnceAndTheDefaultsFileSaysSo) {
    MenuRig rig;
    rig.menu->displayRoomGuide();
    EXPECT_TRUE(rig.display.guide);
    rig.menu->click_guide();
    EXPECT_FALSE(rig.display.guide);
    // The second call finds the flag the first showing left behind, so the guide stays hidden.
    rig.menu->displayRoomGuide();
    EXPECT_FALSE(rig.display.guide);
    // Another program reads the flag back from the file.
    const std::string command =
        "python3 -c \"import plistlib,sys; print(plistlib.load(open(sys.argv[1],'rb'))"
        "['firstJoin'])\" '" +
        (rig.dir.path() / "defaults.plist").string() + "'";
    // Needs a shell and python3 on the machine. A separate process sees only what has reached the
    // disk, so a flag held just in memory would not pass.
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[32] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    // Checked after pclose, because a failed ASSERT returns at once and would leave the pipe open.
    // A missing key also ends here, as Python then prints nothing to the pipe.
    ASSERT_TRUE(read);
    // Python prints a plist's true as "True", and fgets keeps the line break.
    EXPECT_EQ(std::string(line), "True\n");
}

TEST(RoomMenu, TitleLabelIsTwentyTwoNarrowerWithTheMuteIcon) {
    const auto plain = roomui::titleViewLayout(roomui::kTitleViewFrame, false);
    EXPECT_EQ(plain.label, (kit::Rect{0, 0, 180, 44}));
    EXPECT_FALSE(plain.muteShown);
    const auto muted = roomui::titleViewLayout(roomui::kTitleViewFrame, true);
    // The icon takes its 22 from the label: 180 - 22 = 158, which is also the icon's x. Its y
    // centres it in the bar, (44 - 22) / 2 = 11.
    EXPECT_EQ(muted.label, (kit::Rect{0, 0, 158, 44}));
    EXPECT_EQ(muted.muteIcon, (kit::Rect{158, 11, 22, 22}));
    EXPECT_TRUE(muted.muteShown);
}

}  // namespace
}  // namespace roomuitest
