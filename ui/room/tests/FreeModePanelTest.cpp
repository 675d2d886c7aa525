// The free-speech panel on a manual loop and a manual wall clock: who takes which tile, the
// speaking mark, the profile queries and their replies, the name plates and the mode names.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeScreens.h"
#include "platform/ManualLoop.h"
#include "roomui/free/FreeModeController.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSpeakServices.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::FreeModeController;
using roomui::FreeUserView;

// Feeds voice notices, profile replies and room changes to a FreeModeController and reads its
// tiles back. FreeRig opens the panel, runs the loop and empties the log, so what a test finds
// there was caused by the test. Two clocks are moved by hand and independently: the wall clock
// decides which tile is the oldest, the loop's time decides when a speaking mark goes out. A first
// notice places a user on a tile, a repeat lights the mark, and the replies, which the test tells
// to the listeners itself, fill in name and head.
struct FreeRig {
    FreeRig() {
        panel->viewDidLoad();
        panel->viewWillAppear(false);
        panel->onShowView();
        loop.runUntilIdle();
        services.log.clear();
    }
    // Running the loop also carries out the queries posted for a new user. It does not move the
    // loop's time on, so a mark lit here is still lit on return.
    void voice(std::uint32_t uin) {
        panel->onVoiceUin(uin);
        loop.runUntilIdle();
    }
    // An empty tile is listed as 0, so the result has kTiles entries in tile order however many
    // users were placed.
    std::vector<std::uint32_t> tileUins() const {
        std::vector<std::uint32_t> uins;
        for (std::size_t i = 0; i < FreeModeController::kTiles; ++i) {
            uins.push_back(panel->tile(i).uin);
        }
        return uins;
    }
    const FreeUserView& tile(std::size_t index) const { return panel->tile(index); }

    platform::ManualLoop loop;
    platform::ManualWallClock wallClock{1'700'000'000s};
    FakeServices services;
    // Writes to the log of services, so calls to both groups of fakes stand in one sequence and
    // their order can be compared.
    FakeSpeakServices speak{services.log};
    uitest::FakeNavigator navigator;
    std::shared_ptr<FreeModeController> panel = std::make_shared<FreeModeController>(
        FreeModeController::Environment{loop, services, speak, navigator, wallClock});
};

TEST(FreeModePanelTest, EqualSecondsGiveTheLowerTile) {
    FreeRig rig;
    for (std::uint32_t uin : {21u, 22u, 23u, 24u, 25u}) {
        rig.voice(uin);
    }
    // Only user 21 speaks in the later second, which leaves tiles 2 to 5 a second older than tile
    // 1. Newcomer 26 then finds four equally old tiles.
    rig.wallClock.advance(1s);
    rig.voice(21);
    rig.voice(26);
    // Tiles 2 to 5 share the oldest second; the lowest of them goes.
    EXPECT_EQ(rig.tileUins(), (std::vector<std::uint32_t>{21, 26, 23, 24, 25}));
}

TEST(FreeModePanelTest, TheMarkLightsWithARepeatAndGoesOutASecondAfterTheLastOrAtTheEnd) {
    FreeRig rig;
    rig.voice(21);
    EXPECT_FALSE(rig.tile(0).state().hidden);
    EXPECT_FALSE(rig.tile(0).state().micShown) << "a newcomer is only placed";
    rig.voice(21);
    EXPECT_TRUE(rig.tile(0).state().micShown);
    EXPECT_EQ(rig.tile(0).state().background, "free_user_bkg_cur");
    // The mark lit at 0 ms would go out at 1000. The repeat at 600 moves that to 1600, so the mark
    // is on at 1200 and out after the last 400.
    rig.loop.advance(600ms);
    rig.voice(21);
    rig.loop.advance(600ms);
    EXPECT_TRUE(rig.tile(0).state().micShown) << "re-armed by the repeat";
    rig.loop.advance(400ms);
    EXPECT_FALSE(rig.tile(0).state().micShown);
    EXPECT_EQ(rig.tile(0).state().background, "free_user_bkg");

    // User 21 still has the tile, so a single notice is enough to light the mark again.
    rig.voice(21);
    rig.panel->onEOSUin(21);
    rig.loop.runUntilIdle();
    EXPECT_FALSE(rig.tile(0).state().micShown) << "end of speech puts it out at once";

    // A speech that ends and starts again in one burst stays lit.
    rig.panel->onEOSUin(21);
    // The loop does not run between the end and this notice, so the later of the two decides.
    rig.panel->onVoiceUin(21);
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.tile(0).state().micShown);
}

// Other members' notices come on the main loop, one per voice packet, and act at once: the second
// packet lights the mark. The user's own come on the voice thread and wait for the main loop.
TEST(FreeModePanelTest, NoticesOnTheMainLoopActAtOnceAndOthersWaitForIt) {
    FreeRig rig;
    // There is no runUntilIdle between the notice and the check: on the loop's own thread the tile
    // has to change within the call.
    rig.panel->onVoiceUin(21);
    EXPECT_EQ(rig.tile(0).uin, 21u) << "placed";
    rig.panel->onVoiceUin(21);
    EXPECT_TRUE(rig.tile(0).state().micShown) << "lit";
    rig.panel->onEOSUin(21);
    rig.loop.runUntilIdle();
    EXPECT_FALSE(rig.tile(0).state().micShown);

    const std::uint32_t own = rig.services.accountFake.ownUin;
    std::thread voiceThread([&] { rig.panel->onVoiceUin(own); });
    // Joined before the tile is read, so the check does not race with the thread and the notice
    // has certainly been given.
    voiceThread.join();
    // User 21 holds index 0, so the next newcomer belongs at index 1; 0 means that the tile is
    // still empty.
    EXPECT_EQ(rig.tile(1).uin, 0u) << "not yet on the main loop";
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.tile(1).uin, own);
}

TEST(FreeModePanelTest, TheOwnUserShowsOwnNameAndHeadWithoutAQuery) {
    FreeRig rig;
    rig.speak.headsFake.cached["own-head"] = "own face";
    rig.voice(rig.speak.profileFake.own.uin);
    EXPECT_EQ(rig.tile(0).state().nameText, "我自己");
    EXPECT_FALSE(rig.tile(0).state().nameHidden);
    EXPECT_EQ(pictureName(rig.tile(0).state().head), "own face");
    // The whole log is compared: its one line is the head load with stamp 7, and no query may
    // stand beside it.
    EXPECT_EQ(rig.services.log, std::vector<std::string>{"heads.loadImage own-head 7"});
    EXPECT_TRUE(rig.panel->userInfos().empty());
}

TEST(FreeModePanelTest, AnotherUserIsAskedForInOnePostedStepWithTheMainRoomOfThatMoment) {
    FreeRig rig;
    // Called directly instead of through voice(), which would run the posted step before the room
    // could be changed.
    rig.panel->showVoice(20002);
    EXPECT_TRUE(rig.services.log.empty()) << "the queries wait for the posted step";
    // Changed while the step waits. The query below carries 1001, so the room is read when the
    // step runs and not when the user appears.
    rig.services.roomFake.mainInfo.roomId = 1001;
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.services.log, (std::vector<std::string>{"roomList.batchQueryOtherUserInfoInRoom 1001 20002",
                                                          "account.batchQueryOtherUserInfo 20002"}));
    // The user is listed although the test has told the panel no reply yet.
    ASSERT_EQ(rig.panel->userInfos().size(), 1u);
    EXPECT_EQ(rig.panel->userInfos()[0].uin, 20002u);
}

TEST(FreeModePanelTest, RepliesNameTheTilesOfTheirUsers) {
    struct Row {
        const char* name;
        std::uint32_t memberRoom;
        const char* memberName;
        const char* accountName;
        std::string expected;
    };
    // The account reply comes last in each row and only fills a name that is still empty. In the
    // first row 成员名 is there already and stays. In the second the reply for room 4242 is dropped,
    // as the main room is 1000, so 账号名 fills the gap. The head comes from the account reply in all
    // three.
    const std::vector<Row> rows{
        {"the member reply names the tile", 1000, "成员名", "账号名", "成员名"},
        {"a member reply of another room is ignored", 4242, "成员名", "账号名", "账号名"},
        {"the account reply fills an empty name", 0, nullptr, "账号名", "账号名"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FreeRig rig;
        rig.voice(20002);
        // Null means no member reply at all; the memberRoom of that row is then not used.
        if (row.memberName != nullptr) {
            core::RoomMemberInfo member;
            member.uin = 20002;
            member.nickname = row.memberName;
            rig.speak.profileFake.tell([&](roomui::ProfileListener& listener) {
                listener.onBatchQueryRoomMemberInfo(row.memberRoom, {member});
            });
        }
        core::UserInfo user;
        user.uin = 20002;
        user.nickname = row.accountName;
        user.headlogo = "head-20002";
        user.headtimestamp = 5;
        // In the cache before the reply is told, because the reply starts the head load and the
        // face is expected without a further turn of the loop.
        rig.speak.headsFake.cached["head-20002"] = "face 20002";
        rig.speak.profileFake.tell(
            [&](roomui::ProfileListener& listener) { listener.onBatchOtherInfoResult({user}); });
        EXPECT_EQ(rig.tile(0).state().nameText, row.expected);
        EXPECT_EQ(pictureName(rig.tile(0).state().head), "face 20002");
    }
}

// The file cache's picture (a current head, or the old one while the new downloads) is shown, but
// only a download records its stamp: else an old file would pass for the current head next time.
TEST(FreeModePanelTest, AHeadFromTheCacheIsShownWithoutRecordingItsStamp) {
    FreeRig rig;
    rig.voice(20002);
    core::UserInfo user;
    user.uin = 20002;
    user.headlogo = "head-20002";
    user.headtimestamp = 5;
    rig.speak.profileFake.tell(
        [&](roomui::ProfileListener& listener) { listener.onBatchOtherInfoResult({user}); });
    // The test put no picture in the fake's cache, so it hands one over itself, through the
    // callback and the tag of the load that the reply started.
    auto callback = rig.speak.headsFake.lastCallback.lock();
    ASSERT_NE(callback, nullptr);
    rig.services.log.clear();
    callback->onCachedImage(std::make_shared<NamedPicture>("from file"), rig.speak.headsFake.lastTag);
    EXPECT_EQ(pictureName(rig.tile(0).state().head), "from file");
    // A recorded stamp would show here as a heads.addValue line, as it does in the test of a
    // loaded head.
    EXPECT_TRUE(rig.services.log.empty());
}

TEST(FreeModePanelTest, ALoadedHeadIsRecordedWithItsStampAndAStampChangeReloadsIt) {
    FreeRig rig;
    rig.voice(20002);
    core::UserInfo user;
    user.uin = 20002;
    user.headlogo = "head-20002";
    user.headtimestamp = 5;
    rig.speak.profileFake.tell(
        [&](roomui::ProfileListener& listener) { listener.onBatchOtherInfoResult({user}); });
    auto callback = rig.speak.headsFake.lastCallback.lock();
    ASSERT_NE(callback, nullptr);
    rig.services.log.clear();
    callback->onImageLoaded(std::make_shared<NamedPicture>("downloaded"), rig.speak.headsFake.lastTag);
    EXPECT_EQ(rig.services.log, std::vector<std::string>{"heads.addValue 5 head-20002"});
    EXPECT_EQ(pictureName(rig.tile(0).state().head), "downloaded");

    rig.services.log.clear();
    auto session = rig.speak.roomFake.sessionDelegate.lock();
    ASSERT_NE(session, nullptr);
    // The first call has the wrong type, 8, and the second a user without a tile, 777. Only the
    // third fits in both, and it loads the same head again with the new stamp 6.
    session->onRoomUserInfoChange(8, 20002, 6);
    session->onRoomUserInfoChange(9, 777, 6);
    EXPECT_TRUE(rig.services.log.empty()) << "other types and unknown users are ignored";
    session->onRoomUserInfoChange(9, 20002, 6);
    EXPECT_EQ(rig.services.log, std::vector<std::string>{"heads.loadImage head-20002 6"});
}

TEST(FreeModePanelTest, NamePlatesFitShortNamesAndCutLongOnesToSevenWideCharacters) {
    struct Row {
        const char* name;
        std::string text;
        kit::Rect plate;
        double labelWidth;
    };
    // In the plain measure a wide character of size 11 is 11 points, any other 5.5.
    const double seven = 77;
    // Short names share one fixed plate. The others get their text width plus 8, centred in a
    // width of 92: 小明abc is 2 * 11 + 3 * 5.5 = 38.5, so its plate is 46.5 wide at x 22.75. Twelve
    // wide characters would need 132 and are cut to 77, which gives a plate of 85 at x 3.5.
    const std::vector<Row> rows{
        {"two characters", "小明", FreeUserView::kShortPlate, 22},
        {"three latin characters", "abc", FreeUserView::kShortPlate, 16.5},
        {"five characters", "小明abc", {(92 - 38.5 - 8) / 2, 84, 38.5 + 8, 15}, 38.5},
        {"twelve characters", "一二三四五六七八九十百千", {(92 - seven - 8) / 2, 84, seven + 8, 15}, seven},
    };
    // Declared outside the row loop, so that it outlives each tile built on it.
    platform::ManualLoop loop;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // No panel is needed: the tile takes its text measure as an argument, and the plain one
        // gives widths that can be worked out by hand.
        FreeUserView tile(loop, roomui::plainTextSize);
        tile.setUserName(row.text);
        const auto& state = tile.state();
        EXPECT_EQ(state.plateFrame, row.plate);
        EXPECT_FALSE(state.nameHidden);
        EXPECT_DOUBLE_EQ(state.labelFrame.width, row.labelWidth);
        // The label sits in the middle of its plate; for 小明abc that is 22.75 + (46.5 - 38.5) / 2 =
        // 26.75.
        EXPECT_DOUBLE_EQ(state.labelFrame.x, row.plate.x + (row.plate.width - row.labelWidth) / 2);
        EXPECT_DOUBLE_EQ(state.labelFrame.y, 86);
    }
}

TEST(FreeModePanelTest, ModeNamesFollowTheRoomAndSpeakModes) {
    struct Row {
        std::int32_t mode;
        std::int32_t speakMode;
        const char* text;
    };
    // In these rows the speak mode makes a difference in room mode 0: 1 gives 管理员说话, while 0 and 3
    // give 自由说话. Modes 2 and 3 have names of their own, and mode 5 shows 自由说话 even with speak mode
    // 1.
    const std::vector<Row> rows{
        {0, 1, "管理员说话"}, {0, 0, "自由说话"}, {0, 3, "自由说话"},
        {2, 1, "小队模式"},   {3, 0, "主持模式"}, {5, 1, "自由说话"},
    };
    for (const auto& row : rows) {
        FreeRig rig;
        rig.services.roomFake.roomMode = row.mode;
        rig.services.roomFake.speakMode = row.speakMode;
        // The modes are set before this call, since the bar's text is checked right after it.
        rig.panel->showRoomId("8888");
        EXPECT_EQ(rig.panel->roomInfoBar().state().modeText, row.text) << row.mode << "/" << row.speakMode;
    }
}

TEST(FreeModePanelTest, TheWelcomeBarOpensTheMemberListAndClosingLetsGoOfTheDelegates) {
    FreeRig rig;
    EXPECT_EQ(rig.panel->joinLabel(), "欢迎您进入该房间");
    rig.panel->click_join_bar();
    ASSERT_EQ(rig.navigator.calls.size(), 1u);
    EXPECT_EQ(rig.navigator.calls[0].id, "MemberView");
    // Going to the member list gives nothing back yet; the slots and the listener are held until
    // onClosedView.
    EXPECT_FALSE(rig.speak.roomFake.sessionDelegate.expired());
    EXPECT_EQ(rig.speak.profileFake.listeners.size(), 1u);
    // The rig still owns the panel, so a session slot that reads expired was cleared by this call
    // and not by the panel's end.
    rig.panel->onClosedView();
    EXPECT_TRUE(rig.speak.roomFake.sessionDelegate.expired());
    EXPECT_TRUE(rig.speak.profileFake.listeners.empty());
    EXPECT_TRUE(rig.services.roomFake.memberDelegate.expired());
}

TEST(FreeModePanelTest, BackOnScreenThePanelTakesTheSlotsTheMemberListHeld) {
    FreeRig rig;
    // The member list held both slots and let go of them when it closed.
    rig.speak.roomFake.setSessionDelegate({});
    rig.services.roomFake.setMemberDelegate({});
    // Only viewWillAppear is repeated, without viewDidLoad: appearing has to be enough to take
    // both slots again.
    rig.panel->viewWillAppear(false);
    // The cast brings the panel to the delegate's type, so that the two addresses can be compared.
    EXPECT_EQ(rig.speak.roomFake.sessionDelegate.lock().get(),
              static_cast<room::RoomSessionDelegate*>(rig.panel.get()));
    EXPECT_FALSE(rig.services.roomFake.memberDelegate.expired());
}

}  // namespace
}  // namespace roomuitest
