// The mode panels' base on a manual loop: the online number's refresh in small and busy rooms, the
// info bar's first texts and the showing rule (collapse after 5.0 s, taps).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/ManualLoop.h"
#include "roomui/panel/RoomModeController.h"
#include "roomuitest/FakeRoomServices.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::RoomModeController;

// Puts a RoomModeController on a manual loop, shows it, and feeds it member counts and taps by
// direct call. Two timers matter, both looked up by the panel's address and a name: one delays the
// online number, the other collapses the info bar. Tests stop at 4999 ms and then step 1 ms, which
// pins each delay to exactly 5 s. The panel is declared after the loop and the services it refers
// to, so it is destroyed before them.
struct PanelRig {
    PanelRig() {
        panel->viewDidLoad();
        panel->viewWillAppear(false);
    }
    const roomui::RoomInfoBarState& bar() const { return panel->roomInfoBar().state(); }
    bool refreshPending() const { return loop.hasTimer(panel.get(), RoomModeController::kRefreshTimer); }

    platform::ManualLoop loop;
    FakeServices services;
    std::shared_ptr<RoomModeController> panel = std::make_shared<RoomModeController>(loop, services);
};

// Below 10 members the count shows at once; from 10 on it waits for the timer. In the burst, the
// timer started by 20 at 0 ms is not restarted at 300 or 900 ms, so at 5 s the latest count, 22,
// appears.
TEST(RoomModePanelTest, OnlineNumberShowsAtOnceInASmallRoomAndOncePerBurstInABusyOne) {
    struct Broadcast {
        platform::Millis at;
        std::uint32_t count;
        bool join;
    };
    struct Row {
        const char* name;
        std::vector<Broadcast> broadcasts;
        std::string justBefore5s;
        std::string at5s;
    };
    const Row rows[] = {
        {"9 members", {{0ms, 9, true}}, "9", "9"},
        {"9 members leaving", {{0ms, 9, false}}, "9", "9"},
        {"10 members", {{0ms, 10, true}}, "0", "10"},
        {"a burst of 20, 21, 22", {{0ms, 20, true}, {300ms, 21, false}, {900ms, 22, true}}, "0", "22"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PanelRig rig;
        platform::Millis now{0};
        for (const auto& broadcast : row.broadcasts) {
            // Row times count from the start, so the loop moves on by the difference only.
            rig.loop.advance(broadcast.at - now);
            now = broadcast.at;
            if (broadcast.join) {
                rig.panel->onBroadcastJoinRoom(broadcast.count, nullptr);
            } else {
                rig.panel->onBroadcastExitRoom(broadcast.count, 10002);
            }
        }
        rig.loop.advance(4999ms - now);
        EXPECT_EQ(rig.bar().numText, row.justBefore5s);
        rig.loop.advance(1ms);
        EXPECT_EQ(rig.bar().numText, row.at5s);
        EXPECT_FALSE(rig.refreshPending());
    }
}

TEST(RoomModePanelTest, PulledNumberShowsAtOnceAndCancelsTheDelayedRefresh) {
    PanelRig rig;
    rig.panel->onBroadcastJoinRoom(30, nullptr);
    rig.loop.advance(2s);
    rig.panel->onPullMyRoomNum(12);
    EXPECT_EQ(rig.bar().numText, "12");
    EXPECT_FALSE(rig.refreshPending());
    // Runs past the 5 s at which the broadcast's 30 would have replaced the pulled 12.
    rig.loop.advance(10s);
    EXPECT_EQ(rig.bar().numText, "12");
}

TEST(RoomModePanelTest, BarStartsExpandedWithZerosAndCollapsesAfterFiveSeconds) {
    PanelRig rig;
    EXPECT_EQ(rig.services.log, std::vector<std::string>{"room.querySubRoomsOnlineCount"});
    EXPECT_FALSE(rig.services.roomFake.memberDelegate.expired());
    EXPECT_EQ(rig.bar().numText, "0");
    EXPECT_EQ(rig.bar().idText, "0");
    EXPECT_EQ(rig.bar().modeText, "房间模式");
    EXPECT_FALSE(rig.bar().collapsed);
    rig.panel->showRoomId("1000");
    EXPECT_EQ(rig.bar().idText, "1000");
    rig.loop.advance(4999ms);
    EXPECT_FALSE(rig.bar().collapsed);
    rig.loop.advance(1ms);
    EXPECT_TRUE(rig.bar().collapsed);
    EXPECT_EQ(rig.bar().background, (kit::Rect{0, 0, 60, 22}));
    EXPECT_EQ(rig.bar().backgroundImage, "room_info_collapse");
    EXPECT_FALSE(rig.bar().idAndModeVisible);
    rig.panel->viewWillDisappear();
    // The room holds the panel weakly, and disappearing withdraws it although the panel itself is
    // still alive.
    EXPECT_TRUE(rig.services.roomFake.memberDelegate.expired());
}

TEST(RoomModePanelTest, TapsFlipTheBarAndCancelTheCollapse) {
    PanelRig rig;
    // A tap while expanded collapses at once and drops the pending collapse.
    rig.panel->onBackgroundTap();
    EXPECT_TRUE(rig.bar().collapsed);
    // Were the old timer left running, it could cut short the full 5 s due after the next
    // expansion.
    EXPECT_FALSE(rig.loop.hasTimer(rig.panel.get(), roomui::RoomInfoBarShowing::kTimerName));
    // A second tap expands it for another 5.0 s.
    rig.loop.advance(20s);
    rig.panel->onBackgroundTap();
    EXPECT_FALSE(rig.bar().collapsed);
    EXPECT_EQ(rig.bar().background, (kit::Rect{0, 0, 285, 22}));
    EXPECT_TRUE(rig.bar().idAndModeVisible);
    rig.loop.advance(4999ms);
    EXPECT_FALSE(rig.bar().collapsed);
    rig.loop.advance(1ms);
    EXPECT_TRUE(rig.bar().collapsed);
}

TEST(RoomModePanelTest, APanelThatIsGoneLeavesNoTimers) {
    PanelRig rig;
    rig.panel->onBroadcastJoinRoom(30, nullptr);
    // Taken before the reset and used only as the key for looking up timers, never dereferenced.
    const void* owner = rig.panel.get();
    rig.panel.reset();
    EXPECT_FALSE(rig.loop.hasTimer(owner, RoomModeController::kRefreshTimer));
    EXPECT_FALSE(rig.loop.hasTimer(owner, roomui::RoomInfoBarShowing::kTimerName));
    // A timer that outlived the panel would fire in this span and reach a destroyed object.
    rig.loop.advance(10s);
}

}  // namespace
}  // namespace roomuitest
