// The room details on a manual loop with the recording fakes: main room 1000, the user in sub-room
// 2000 (the first recent row). Sections and heights, the room's head, the pin switch, the member and
// tree entries, and the recent sub-room join with its password retry, failures and time-out.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "platform/ManualLoop.h"
#include "roomui/details/RoomDetailController.h"
#include "roomui/tree/RoomTopoController.h"
#include "roomuitest/FakeRoomScreen.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSpeakServices.h"
#include "roomuitest/FakeSubRoomServices.h"
#include "roomuitest/SubRoomRig.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::RoomDetailController;

// Drives a RoomDetailController as a user and the room services would, and checks what comes out
// in recording fakes. DetailRig seeds the recent sub-rooms and the room's head stamp, creates the
// controller and takes it through viewDidLoad and viewWillAppear, so a test starts with the screen
// already up. A tap is a direct call; the answer to a join is given by hand through the delegate
// the sub-room fake holds, and the manual loop must then run before follow-up work such as toasts
// and pops can be checked.
struct DetailDisplay final : roomui::RoomDetailDisplay {
    void setTitle(const std::string& text) override { title = text; }
    void reloadData() override {}
    void setFavorSwitch(bool on) override { favorSwitch = on; }
    void setLogo(const kit::PictureHandle& logo) override { logos.push_back(logo); }
    std::string title;
    // Empty until the controller first sets the switch, so a comparison with false fails if the
    // display was never told.
    std::optional<bool> favorSwitch;
    std::vector<kit::PictureHandle> logos;
};

// Members go in reverse order of declaration, so the rig lets go of the controller before the
// display it reaches by raw pointer, and the fakes in the base outlive both.
struct DetailRig : SubRoomRig {
    // The room's head stamp and, when set, the head the cache answers at once.
    explicit DetailRig(std::size_t recent = 5, bool enableSubrooms = true, std::uint32_t logoStamp = 0,
                       kit::PictureHandle cached = nullptr)
        : cachedHead(std::move(cached)) {
        for (std::size_t i = 0; i < recent; ++i) {
            // Row i is room 2000 + i, so the tests can read a room id off a row: a tap on row 2
            // joins 2002.
            subRooms.recent.push_back(FakeRoom::record(static_cast<std::uint32_t>(2000 + i), "sub"));
        }
        // Set before create, which is handed mainInfo; a stamp of 0 stands for a room without a
        // head.
        services.roomFake.mainInfo.roomLogo = logoStamp;
        details = RoomDetailController::create(
            environment(), {services.roomFake.mainInfo, enableSubrooms, roomScreen}, roomHeads());
        details->setDisplay(&display);
        details->viewDidLoad();
        details->viewWillAppear();
    }
    roomui::RoomHeadLoader roomHeads() {
        // The loader captures the rig itself, so the rig has to stay where it was built for as
        // long as the controller may ask for a head.
        return [this](std::uint32_t roomId, std::int32_t size, std::uint32_t stamp,
                      std::weak_ptr<kit::AsyncImageCallback> receiver, std::any) {
            // Kept weak so that the rig does not prolong the receiver's life; a test locks it to
            // play the late answer.
            headReceiver = std::move(receiver);
            headRequests.push_back(std::to_string(roomId) + " " + std::to_string(size) + " " +
                                   std::to_string(stamp));
            // Null here means the picture is not at hand and may still come through the receiver.
            return cachedHead;
        };
    }
    // Null once no join delegate is alive, so call it only after a tap that really started a join.
    std::shared_ptr<core::JoinDelegate> join() const { return subRooms.joinDelegate.lock(); }
    // Flattens the recorded calls to "what id". A call without an id loses the space too, so
    // leaving the screen reads as plain "pop".
    std::vector<std::string> navigation() const {
        std::vector<std::string> seen;
        for (const auto& call : navigator.calls) {
            seen.push_back(call.what + (call.id.empty() ? "" : " " + call.id));
        }
        return seen;
    }

    kit::PictureHandle cachedHead;
    std::vector<std::string> headRequests;
    std::weak_ptr<kit::AsyncImageCallback> headReceiver;
    DetailDisplay display;
    std::shared_ptr<RoomDetailController> details;
};

TEST(RoomDetail, SectionsAndTheRecentListsHeights) {
    DetailRig none(0);
    EXPECT_EQ(none.display.title, "房间信息");
    // An empty recent list keeps its section, only lower: 68 against 238 with five rows.
    ASSERT_EQ(none.details->sectionCount(), 4u);
    EXPECT_EQ(none.details->section(3).rowHeight, 68);
    EXPECT_TRUE(none.details->recentSubRooms().empty());
    DetailRig five(5);
    EXPECT_EQ(five.details->section(3).rowHeight, 238);
    const auto last = RoomDetailController::recentRowFrame(4);
    EXPECT_EQ(last.y + last.height, 246);
    EXPECT_EQ(five.details->section(0).rowHeight, 75);
    EXPECT_EQ(five.details->section(1).rowHeight, 44);
    // With sub-rooms off the fourth section is gone, and the list stays empty although the fake
    // holds five recent rooms.
    DetailRig video(5, false);
    EXPECT_EQ(video.details->sectionCount(), 3u);
    EXPECT_TRUE(video.details->recentSubRooms().empty());
}

// The head comes through the lists' room-head cache at their size, asked once; without a stamp the
// room has none and the brief keeps its placeholder.
TEST(RoomDetail, TheBriefAsksForTheRoomsHeadOnceWhenItHasAStamp) {
    const auto cached = std::make_shared<NamedPicture>("cached head");
    struct Row {
        const char* name;
        std::uint32_t stamp;
        kit::PictureHandle cached;
        std::vector<std::string> requests;
        bool shownAtOnce;
    };
    // The second row has a picture ready but no stamp, which shows that the stamp is checked
    // before the loader is called at all.
    const std::vector<Row> rows{
        {"no stamp: nothing asked", 0, nullptr, {}, false},
        {"no stamp, even with a head at hand", 0, cached, {}, false},
        {"a stamp and the head cached", 1764633600, cached, {"1000 90 1764633600"}, true},
        {"a stamp and the head on its way", 9, nullptr, {"1000 90 9"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DetailRig rig(5, true, row.stamp, row.cached);
        // The rig has run both viewDidLoad and viewWillAppear by now, so a single entry also means
        // that appearing does not ask again.
        EXPECT_EQ(rig.headRequests, row.requests);
        EXPECT_EQ(rig.details->logo() != nullptr, row.shownAtOnce);
        // A head returned by the loader itself is read through logo(); setLogo is kept for heads
        // that arrive later, so the display hears nothing even in the cached case.
        EXPECT_TRUE(rig.display.logos.empty());
    }
}

TEST(RoomDetail, AHeadArrivingLaterIsShownAndANoneLeavesThePlaceholder) {
    DetailRig rig(5, true, 9);
    // The lock keeps the receiver alive for the calls below and shows that the controller really
    // passed one.
    auto receiver = rig.headReceiver.lock();
    ASSERT_NE(receiver, nullptr);
    // Undecodable bytes come as none.
    receiver->onImageLoaded(nullptr, {});
    receiver->onFail(404, {});
    EXPECT_EQ(rig.details->logo(), nullptr);
    EXPECT_TRUE(rig.display.logos.empty());
    const auto head = std::make_shared<NamedPicture>("room head");
    // The earlier null image and failure have not closed the receiver: a picture after them is
    // still taken and passed to the display.
    receiver->onCachedImage(head, {});
    EXPECT_EQ(rig.details->logo(), head);
    EXPECT_EQ(rig.display.logos, (std::vector<kit::PictureHandle>{head}));
    EXPECT_EQ(rig.headRequests.size(), 1u);
}

// The codec tells a row's place in its list: 3 for a sole row, 0 for the first, 1 for one in
// between, 2 for the last. Two rows have no middle, so row 1 of 2 gives 2.
TEST(RoomDetail, ListCodecByPosition) {
    struct Row {
        std::size_t row, count;
        std::int32_t codec;
    };
    for (const Row& r : std::vector<Row>{{0, 1, 3}, {0, 3, 0}, {1, 3, 1}, {2, 3, 2}, {1, 2, 2}}) {
        EXPECT_EQ(roomui::getListCodec(r.row, r.count), r.codec) << r.row << " of " << r.count;
    }
}

TEST(RoomDetail, PinSwitchRefusesTheTwentyFirstAndUnpinsWithoutToast) {
    DetailRig rig;
    // With 19 pinned there is room for one more; the refusal starts when the count is already 20.
    rig.subRooms.favorCount = 19;
    EXPECT_TRUE(rig.details->doFavor());
    EXPECT_TRUE(rig.details->isFavored());
    rig.details->undoFavor();
    rig.subRooms.favorCount = 20;
    EXPECT_FALSE(rig.details->doFavor());
    EXPECT_FALSE(rig.details->isFavored());
    // The refused pin must also leave the switch on screen off, not just the controller's own
    // state.
    EXPECT_EQ(rig.display.favorSwitch, false);
    EXPECT_EQ(rig.dialogs.alerts, (std::vector<std::string>{"置顶失败|置顶房间已达上限|确定"}));
    // Both requests come from the accepted pin and its removal. The refused one is stopped before
    // the service is called.
    EXPECT_EQ(rig.calls("subRooms.setRoomFavor"),
              (std::vector<std::string>{"subRooms.setRoomFavor 1000 1", "subRooms.setRoomFavor 1000 0"}));
    EXPECT_TRUE(rig.dialogs.toasts.empty());
}

TEST(RoomDetail, MemberEntryAndTreeEntryOpenTheirScreens) {
    DetailRig rig;
    rig.details->selectSection(0);
    rig.details->selectSection(2);
    rig.details->gotoSubRoomsDetail();
    // Three calls give two screens, because one of the two selected sections opens nothing.
    EXPECT_EQ(rig.navigation(), (std::vector<std::string>{"push MemberView", "push RoomTopoController"}));
    const auto* argument = &rig.navigator.calls[1].as<roomui::RoomTopoRoute>().argument;
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->currentRoomId, 2000u);
    EXPECT_EQ(argument->mainRoom.roomId, 1000u);
    // Only the member list is tracked; opening the tree adds no event.
    ASSERT_EQ(rig.services.dvaFake.events.size(), 1u);
    EXPECT_EQ(rig.services.dvaFake.events[0].first, "查看成员列表");
}

TEST(RoomDetail, FirstRowOrATapWhileJoiningDoesNothing) {
    DetailRig rig;
    rig.details->gotoSubRoom(0);
    EXPECT_TRUE(rig.calls("subRooms.joinSubRoom").empty());
    // Row 0 is the room the user is in, so this is the first tap to start a join. The one after it
    // is dropped because that join has no answer yet.
    rig.details->gotoSubRoom(2);
    rig.details->gotoSubRoom(3);
    // The text after the second id is the password; the trailing space means none was given.
    EXPECT_EQ(rig.calls("subRooms.joinSubRoom"),
              (std::vector<std::string>{"subRooms.joinSubRoom 2002 1000 "}));
    EXPECT_EQ(rig.dialogs.waiting, 1);
}

// A move into the room's lobby records no visit, so the newest row can be a sub-room the user has
// left: the room says where the user is, and that row is the one a tap leaves alone.
TEST(RoomDetail, InTheLobbyTheNewestRowIsNotTheCurrentOneAndATapJoinsIt) {
    DetailRig rig;
    rig.services.roomFake.subInfo = FakeRoom::record(2003, "sub");
    // The rig's first controller was created before the sub-room changed, so a new one is made to
    // start from 2003.
    rig.details = RoomDetailController::create(
        rig.environment(), {rig.services.roomFake.mainInfo, true, rig.roomScreen}, rig.roomHeads());
    rig.details->viewDidLoad();
    EXPECT_FALSE(rig.details->isCurrent(0));
    EXPECT_TRUE(rig.details->isCurrent(3));
    rig.details->gotoSubRoom(3);
    EXPECT_TRUE(rig.calls("subRooms.joinSubRoom").empty());
    rig.details->gotoSubRoomsDetail();
    const auto* argument = &rig.navigator.calls.back().as<roomui::RoomTopoRoute>().argument;
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->currentRoomId, 2003u);
    // Row 0 can be joined now, since a row is left alone for being the current room and not for
    // being first.
    rig.details->gotoSubRoom(0);
    EXPECT_EQ(rig.calls("subRooms.joinSubRoom"),
              (std::vector<std::string>{"subRooms.joinSubRoom 2000 1000 "}));
}

TEST(RoomDetail, SuccessRebuildsTheRoomScreenAndPopsAfterTheState) {
    DetailRig rig;
    rig.details->gotoSubRoom(1);
    rig.join()->onJoinRoom(0, std::nullopt);
    // A successful join is not the end: the state of room 2001 is asked for first, and the screen
    // stays until that answer arrives.
    EXPECT_EQ(rig.calls("room.queryRoomState"), (std::vector<std::string>{"room.queryRoomState 2001"}));
    EXPECT_EQ(rig.navigation(), std::vector<std::string>{});
    rig.services.roomFake.stateDelegate.lock()->onQuerySpeakMode(0);
    rig.loop.runUntilIdle();
    // The flag tells the room screen underneath to rebuild itself for the new sub-room once this
    // one has popped.
    EXPECT_TRUE(rig.roomScreen->needChangeMode());
    EXPECT_EQ(rig.navigation(), (std::vector<std::string>{"pop"}));
    EXPECT_EQ(rig.dialogs.waiting, 0);
    EXPECT_TRUE(rig.services.roomListFake.listeners.empty());
}

TEST(RoomDetail, WrongPasswordAsksAndTheTypedPasswordJoins) {
    DetailRig rig;
    rig.details->gotoSubRoom(1);
    // Code 5 is the wrong-password answer. It leads to the password screen and marks the row
    // locked, and the server's text is not shown as a toast.
    rig.join()->onJoinRoom(5, std::string("进入房间失败，您输入的密码错误"));
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.navigation(), (std::vector<std::string>{"present AskPasswordController"}));
    EXPECT_TRUE(rig.details->recentSubRooms()[1].locked);
    EXPECT_TRUE(rig.dialogs.toasts.empty());
    // Only the password is passed in, so the controller has to remember which room was refused:
    // the retry goes to 2001 again.
    rig.details->onAcceptPassword("secret");
    EXPECT_EQ(rig.calls("subRooms.joinSubRoom").back(), "subRooms.joinSubRoom 2001 1000 secret");
    EXPECT_EQ(rig.dialogs.waiting, 1);
}

TEST(RoomDetail, FailureAndTimeOutToastForTwoSeconds) {
    struct Row {
        const char* name;
        std::optional<std::string> text;
        bool timeOut;
        const char* toast;
    };
    // The server's text wins when there is one, otherwise a fixed text is used. The number after
    // the bar is the toast's seconds.
    for (const Row& row : std::vector<Row>{{"server text", std::string("房间已满"), false, "房间已满|2"},
                                           {"no text", std::nullopt, false, "进房失败|2"},
                                           {"time-out", std::nullopt, true, "进房超时|2"}}) {
        SCOPED_TRACE(row.name);
        DetailRig rig;
        rig.details->gotoSubRoom(1);
        if (row.timeOut) {
            rig.loop.advance(5000ms);
        } else {
            rig.join()->onJoinRoom(9, row.text);
            rig.loop.runUntilIdle();
        }
        EXPECT_EQ(rig.dialogs.toasts, (std::vector<std::string>{row.toast}));
        EXPECT_EQ(rig.dialogs.waiting, 0);
        EXPECT_FALSE(rig.details->joining());
        // Only the time-out reports an enter-room result from here; an answered failure does not.
        EXPECT_EQ(rig.calls("roomList.enterRoomResult").size(), row.timeOut ? 1u : 0u);
        EXPECT_EQ(rig.navigation(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace roomuitest
