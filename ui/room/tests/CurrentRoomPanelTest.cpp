// The current-room button and panel of the hall's list screens on a manual loop: when they show,
// going back into the room, leaving it, and the room's texts and head.
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "hall/HallRoutes.h"
#include "platform/ManualLoop.h"
#include "platform/Random.h"
#include "room/RoomRecords.h"
#include "roomui/current/StateController.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSpeakServices.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::StateController;

// Drives one StateController through its public calls and reads the outcome from what the fakes
// recorded. Each test builds a fresh StateRig, whose fake account is in a room of 12 people, opens
// the panel with showActive and then taps, closes or inspects it. What the screen does outside
// itself ends up in the fakes: requests in services.log, reported events in dvaFake, page changes
// in the navigator, head loads in headRequests. Closing takes a turn of the loop, so the tests run
// the loop until idle before they expect a closed panel.
struct StateRig {
    StateRig() {
        // The body runs after the member initializers, so the screen already exists when the
        // account turns to kInRoom. That is early enough, as viewWillAppear and showActive are
        // called later, by the test.
        services.accountFake.state = roomui::AccountPort::kInRoom;
        services.roomFake.mainInfo.roomNum = 12;
    }
    // Names only, in the order they were reported; the properties of an event have to be read from
    // dvaFake.events by the same index.
    std::vector<std::string> events() const {
        std::vector<std::string> names;
        for (const auto& event : services.dvaFake.events) {
            names.push_back(event.first);
        }
        return names;
    }

    platform::ManualLoop loop;
    FakeServices services;
    uitest::FakeNavigator navigator;
    platform::SeededRandom random{4};
    std::vector<std::string> headRequests;
    // Held weakly, so the rig does not keep the receiver alive; a test that wants to answer late
    // has to lock it.
    std::weak_ptr<kit::AsyncImageCallback> headReceiver;
    // What the loader returns at once. Null, as it starts out, stands for a head that has yet to
    // arrive.
    kit::PictureHandle cachedHead;
    // Declared last: the environment refers to the members above, and the lambda captures the rig.
    // They are built before the screen, and the rig lets go of the screen before they are
    // destroyed.
    std::shared_ptr<StateController> screen =
        std::make_shared<StateController>(roomui::CurrentRoomEnvironment{
            loop, services, navigator, random,
            [this](std::uint32_t roomId, std::int32_t size, std::uint32_t stamp,
                   std::weak_ptr<kit::AsyncImageCallback> receiver, std::any) {
                headReceiver = std::move(receiver);
                // Noted as id, size and stamp, so a request for room 1000 in size 90 with stamp 9
                // reads "1000 90 9".
                headRequests.push_back(std::to_string(roomId) + " " + std::to_string(size) + " " +
                                       std::to_string(stamp));
                return cachedHead;
            }});
};

TEST(CurrentRoomPanelTest, TheButtonShowsInARoomWithAMovingMarkAndGoesOutside) {
    StateRig rig;
    rig.screen->viewWillAppear();
    ASSERT_TRUE(rig.screen->voiceStatusVisible());
    ASSERT_NE(rig.screen->voiceStatus(), nullptr);
    EXPECT_EQ(rig.screen->voiceStatus()->frame(), StateController::kMarkFrame);
    // One period of simulated loop time is enough to give the first bar a height of at least 1.
    rig.loop.advance(roomui::VoiceStatusLabel::kSimulateEvery);
    EXPECT_TRUE(rig.screen->voiceStatus()->running());
    EXPECT_GE(rig.screen->voiceStatus()->bar(0), 1);
    rig.screen->stopVoiceStatus();
    EXPECT_FALSE(rig.screen->voiceStatus()->running());

    // The panel is opened first, so that the next viewWillAppear, with the account state at 1, has
    // both a button and a panel to take away.
    rig.screen->showActive();
    rig.services.accountFake.state = 1;
    rig.screen->viewWillAppear();
    EXPECT_FALSE(rig.screen->voiceStatusVisible());
    EXPECT_EQ(rig.screen->voiceStatus(), nullptr);
    EXPECT_FALSE(rig.screen->activePanelVisible());
    EXPECT_EQ(rig.screen->activeController(), nullptr);
}

TEST(CurrentRoomPanelTest, ShowingTwiceMakesOnePanelAndHidingTwiceIsHarmless) {
    StateRig rig;
    rig.screen->viewWillAppear();
    rig.screen->showActive();
    const auto first = rig.screen->activeController();
    // The second call finds the panel open: it keeps the same controller and reports nothing,
    // hence the single event below.
    rig.screen->showActive();
    EXPECT_EQ(rig.screen->activeController(), first);
    EXPECT_EQ(rig.events(), std::vector<std::string>{"点击正在播放"});
    rig.screen->hideActive();
    rig.screen->hideActive();
    rig.loop.runUntilIdle();
    EXPECT_FALSE(rig.screen->activePanelVisible());
    // With no panel open, toggle opens one, and it is a new controller rather than the first one
    // shown again.
    rig.screen->toggle();
    EXPECT_TRUE(rig.screen->activePanelVisible());
    EXPECT_NE(rig.screen->activeController(), first);
}

TEST(CurrentRoomPanelTest, ABodyTapShowsTheJoinedRoomWithoutAJoin) {
    StateRig rig;
    rig.screen->viewWillAppear();
    rig.screen->showActive();
    // Emptied once the panel is open, so that a request found in the log at the end can only come
    // from the tap.
    rig.services.log.clear();
    rig.screen->activeController()->tapBody();
    ASSERT_EQ(rig.navigator.calls.size(), 1u);
    EXPECT_EQ(rig.navigator.calls[0].what, "push");
    EXPECT_EQ(rig.navigator.calls[0].id, "RoomView");
    const auto* bundle = &rig.navigator.calls[0].as<hall::RoomRoute>().bundle;
    ASSERT_NE(bundle, nullptr);
    // The route names the room by its id, 1000, under kJoinById, although the user is in it
    // already; the empty log below shows that the tap itself asked for no join.
    EXPECT_EQ(bundle->op, room::OperationBundle::kJoinById);
    EXPECT_EQ(bundle->value, 1000);
    EXPECT_TRUE(rig.services.log.empty()) << "no join request";
    EXPECT_EQ(rig.events(), (std::vector<std::string>{"点击正在播放", "进房方式", "快捷进入房间"}));
    // Index 0 is the report of opening the panel. The tap reports the way in at index 1, the event
    // whose properties are checked here.
    const auto& properties = rig.services.dvaFake.events[1].second;
    ASSERT_TRUE(properties);
    EXPECT_EQ(*properties, (std::vector<std::pair<std::string, std::string>>{{"enter_type", "快捷方式"},
                                                                             {"uid", "10001"}}));
    EXPECT_TRUE(rig.screen->activePanelVisible()) << "the close completes on the next turn";
    rig.loop.runUntilIdle();
    EXPECT_FALSE(rig.screen->activePanelVisible());
    EXPECT_TRUE(rig.screen->voiceStatusVisible());
}

// The quick way back into the room reports the user's number signed, as every way in does.
TEST(CurrentRoomPanelTest, ABodyTapReportsAHighUserNumberSigned) {
    StateRig rig;
    // Above 2147483647, the largest signed 32-bit number: 3000000000 - 4294967296 = -1294967296,
    // the text expected for uid below.
    rig.services.accountFake.ownUin = 3000000000U;
    rig.screen->viewWillAppear();
    rig.screen->showActive();
    rig.screen->activeController()->tapBody();
    ASSERT_EQ(rig.events(), (std::vector<std::string>{"点击正在播放", "进房方式", "快捷进入房间"}));
    const auto& properties = rig.services.dvaFake.events[1].second;
    ASSERT_TRUE(properties);
    EXPECT_EQ(*properties, (std::vector<std::pair<std::string, std::string>>{{"enter_type", "快捷方式"},
                                                                             {"uid", "-1294967296"}}));
}

TEST(CurrentRoomPanelTest, ExitLeavesTheRoomClosesThePanelAndRemovesTheButtonATurnLater) {
    StateRig rig;
    rig.screen->viewWillAppear();
    rig.screen->showActive();
    rig.services.log.clear();
    // This is the panel's exit. The request goes out within the call, while the button stands
    // until the loop has run.
    rig.screen->activeController()->onClick();
    EXPECT_EQ(rig.services.log, std::vector<std::string>{"roomList.exitMainRoom"});
    EXPECT_EQ(rig.events().back(), "快捷退出房间");
    EXPECT_TRUE(rig.screen->voiceStatusVisible());
    rig.loop.runUntilIdle();
    EXPECT_FALSE(rig.screen->activePanelVisible());
    EXPECT_FALSE(rig.screen->voiceStatusVisible());
}

TEST(CurrentRoomPanelTest, ATapOutsideTheBodyOnlyCloses) {
    StateRig rig;
    // The panel opens without viewWillAppear, so this test needs no button first.
    rig.screen->showActive();
    rig.screen->activeController()->tapOutside();
    rig.loop.runUntilIdle();
    EXPECT_FALSE(rig.screen->activePanelVisible());
    EXPECT_TRUE(rig.navigator.calls.empty());
}

TEST(CurrentRoomPanelTest, ThePanelShowsTheRoomsNumberNameOnlineCountAndHead) {
    struct Row {
        const char* name;
        std::optional<std::string> shortId;
        std::uint32_t logoStamp;
        bool cached;
        std::string idText;
        std::vector<std::string> requests;
        bool head;
    };
    // The first row has a picture ready and still expects no request and no head: with stamp 0 the
    // loader is not even asked. In the last two rows stamp 9 leads to one request, and the head
    // shows only if the loader returned a picture.
    const std::vector<Row> rows{
        {"no short number shows the id; no stamp, no head", std::nullopt, 0, true, "1000", {}, false},
        {"an empty short number shows the id", std::string(), 0, false, "1000", {}, false},
        {"the short number and a cached head", std::string("8866"), 9, true, "8866", {"1000 90 9"}, true},
        {"a head still loading", std::string("8866"), 9, false, "8866", {"1000 90 9"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StateRig rig;
        // Filled in before showActive, because the texts are checked right after it without a turn
        // of the loop.
        rig.services.roomFake.mainInfo.shortId = row.shortId;
        rig.services.roomFake.mainInfo.roomLogo = row.logoStamp;
        if (row.cached) {
            rig.cachedHead = std::make_shared<NamedPicture>("room head");
        }
        rig.screen->showActive();
        const auto& panel = *rig.screen->activeController();
        EXPECT_EQ(panel.idText(), row.idText);
        EXPECT_EQ(panel.nameText(), "room");
        EXPECT_EQ(panel.onlinesText(), "12人");
        EXPECT_EQ(rig.headRequests, row.requests);
        EXPECT_EQ(panel.logo() != nullptr, row.head);
    }
}

// The file cache hands its picture over a turn later, like a download: the panel is drawn again.
TEST(CurrentRoomPanelTest, AHeadArrivingAfterThePanelShowedIsDrawn) {
    StateRig rig;
    // A stamp other than 0 makes the panel ask for a head; cachedHead is left null, so logo()
    // starts out empty.
    rig.services.roomFake.mainInfo.roomLogo = 9;
    rig.screen->viewWillAppear();
    rig.screen->showActive();
    int changes = 0;
    const auto subscription = rig.screen->changes().subscribe([&] { ++changes; });
    const auto panel = rig.screen->activeController();
    ASSERT_EQ(panel->logo(), nullptr);
    const auto head = std::make_shared<NamedPicture>("room head");
    // A strong hold for the rest of the test, so that the receiver can still be called after the
    // panel has closed.
    auto receiver = rig.headReceiver.lock();
    ASSERT_NE(receiver, nullptr);
    receiver->onCachedImage(head, {});
    EXPECT_EQ(panel->logo(), head);
    EXPECT_EQ(changes, 1);

    // A panel closed since changes nothing on the screen.
    rig.screen->hideActive();
    rig.loop.runUntilIdle();
    // Reset after the loop has run, so that changes made by the closing itself are not counted
    // against the late picture.
    changes = 0;
    receiver->onImageLoaded(head, {});
    EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace roomuitest
