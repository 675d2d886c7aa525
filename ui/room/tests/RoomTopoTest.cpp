// The sub-room tree on a manual loop with the recording fakes: uin 10001, main room 1000, the user
// in sub-room 2000. Topology pages and sorting, auto-open, counts, rights and entry rules, the
// password, the join's end states and the late success after the time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "core/RVXBuffer.h"
#include "platform/ManualLoop.h"
#include "roomui/tree/RoomTopoController.h"
#include "roomuitest/FakeRoomScreen.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSubRoomServices.h"
#include "roomuitest/SubRoomRig.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::RoomTopoController;

// Builds an online-count reply from room and user-count pairs. Result 0 marks success, and "count"
// is taken from the pair list, so it agrees with the length of "members". Rooms left out of the
// pairs are absent from the reply, which the count test uses to send partial updates.
core::TransferData counts(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
    core::TransferData reply;
    reply.setIntValue(0, "result");
    reply.setIntValue(static_cast<std::int32_t>(pairs.size()), "count");
    std::vector<core::TransferData> members;
    for (const auto& [room, users] : pairs) {
        core::TransferData pair;
        pair.setUIntValue(room, "RoomId");
        pair.setUIntValue(users, "UserCount");
        members.push_back(std::move(pair));
    }
    reply.setValue(std::move(members), "members");
    return reply;
}

// Builds a rights reply in the same shape as counts(), with room and user-type pairs under
// "rights". MainRoomId is fixed at 1000, the main room of every tree here; a pair may name 1000
// itself to give the user's type in the main room.
core::TransferData rights(const std::vector<std::pair<std::uint32_t, std::int32_t>>& pairs) {
    core::TransferData reply;
    reply.setIntValue(0, "result");
    reply.setUIntValue(1000, "MainRoomId");
    reply.setIntValue(static_cast<std::int32_t>(pairs.size()), "count");
    std::vector<core::TransferData> list;
    for (const auto& [room, type] : pairs) {
        core::TransferData entry;
        entry.setUIntValue(room, "RoomId");
        entry.setIntValue(type, "UserType");
        list.push_back(std::move(entry));
    }
    reply.setValue(std::move(list), "rights");
    return reply;
}

// Keeps the last title and counts reloads, so a test can compare the count before and after one
// event instead of relying on its absolute value.
struct TopoDisplay final : roomui::RoomTopoDisplay {
    void setTitle(const std::string& text) override { title = text; }
    void reloadData() override { ++reloads; }
    std::string title;
    int reloads = 0;
};

// The world's tree: 2000 (the user's), 2100 locked with children 2101 and 2102, 2200 banning
// tourists, 2300 locked and banning tourists.
const std::vector<TopoEntry> kTree = {
    {1000, 0, "main", 0, 0},       {2000, 1000, "lobby", 0, 1},   {2100, 1000, "locked", 1, 2},
    {2101, 2100, "inner a", 0, 1}, {2102, 2100, "inner b", 0, 2}, {2200, 1000, "members", 2, 3},
    {2300, 1000, "both", 3, 4},
};

// Adds the tree under test and its display to the sub-room rig. The room mode goes into the fake
// before the controller is created, so a test that needs another mode builds a new rig.
struct TopoRig : SubRoomRig {
    explicit TopoRig(std::int32_t mode = 0) {
        services.roomFake.roomMode = mode;
        roomui::RoomTopoArgument argument{services.roomFake.mainInfo, roomScreen, 2000};
        // The argument places the user in 2000, so that row is the current one and selecting it
        // joins nothing.
        tree = RoomTopoController::create(environment(), argument);
        // The tree gets a plain pointer to display. Members are destroyed in reverse order, so
        // declaring display before tree lets the rig drop its tree reference while the display
        // still exists.
        tree->setDisplay(&display);
    }
    // Opens the tree and answers one topology page with the world's tree.
    void load() {
        // Appearing comes first because it sends the topology query that the page answers. The
        // leading 0 marks the last page, so the tree is built from this page alone, and draining
        // the loop finishes work posted on it.
        tree->viewWillAppear();
        tree->onQueryTopos(topologyPage(0, kTree));
        loop.runUntilIdle();
    }
    // Lists the visible rows from top to bottom. Children of a closed room are not included,
    // though findById still reaches them.
    std::vector<std::uint32_t> rowIds() const {
        std::vector<std::uint32_t> ids;
        for (const auto& row : tree->rows()) {
            ids.push_back(row->roomId);
        }
        return ids;
    }
    // Returns the row index, or the number of rows when the room is not visible. Look the index up
    // again after a toggle, since opening or closing a room shifts the rows below it.
    std::size_t rowOf(std::uint32_t id) const {
        const auto ids = rowIds();
        return static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    }

    TopoDisplay display;
    std::shared_ptr<RoomTopoController> tree;
};

// Children may arrive before their parents: 2101 is on the first page and its parent 2100 on the
// second, so linking has to wait for the page whose next start is 0. The main room 1000 is the
// root and never becomes a row.
TEST(RoomTopo, TwoPagesMakeOneTreeSortedAcrossBothByDepthOrderAndParent) {
    TopoRig rig;
    rig.tree->viewWillAppear();
    EXPECT_EQ(rig.display.title, "房间目录");
    // The second-rank rooms come first and the order ties are settled by the parent.
    rig.tree->onQueryTopos(topologyPage(2200, {{2101, 2100, "inner a", 0, 1},
                                               {2300, 1000, "both", 0, 4},
                                               {2102, 2000, "inner b", 0, 1},
                                               {1000, 0, "main", 0, 0}}));
    EXPECT_TRUE(rig.tree->rows().empty()) << "the tree waits for the last page";
    // A page for another room changes nothing.
    rig.tree->onQueryTopos(topologyPage(0, {{9999, 5000, "foreign", 0, 0}}, 5000));
    // The first page named 2200 as the next start, and the second query carries it. This page ends
    // the list, after which the rights are asked once.
    rig.tree->onQueryTopos(topologyPage(0, {{2100, 1000, "locked", 1, 2}, {2000, 1000, "lobby", 0, 2}}));
    rig.loop.runUntilIdle();
    EXPECT_EQ(
        rig.calls("subRooms.query"),
        (std::vector<std::string>{"subRooms.queryTopoInfo 1000 0 0 0", "subRooms.queryTopoInfo 1000 0 2200 3",
                                  "subRooms.queryAdminRightsInRoom 1000"}));
    // 2000 and 2100 share order 2 and sort by parent only, so they keep their arrival order.
    EXPECT_EQ(rig.rowIds(), (std::vector<std::uint32_t>{2100, 2000, 2300}));
    // This test places 2102 under 2000 rather than under 2100 as in kTree, so each of the two
    // parents has one child to check.
    const auto parent = rig.tree->findById(2000);
    ASSERT_TRUE(parent && parent->rooms());
    EXPECT_EQ((*parent->rooms())[0]->roomId, 2102u);
    EXPECT_EQ((*rig.tree->findById(2100)->rooms())[0]->roomId, 2101u);
    EXPECT_EQ(rig.calls("room.querySubRoomsOnlineCount").size(), 1u);
}

// An opened tree lists children directly after their parent, so 2101 and 2102 stand between 2100
// and 2200. In the other modes tried they stay hidden until 2100 is toggled.
TEST(RoomTopo, FirstRankRoomsOpenAfterLoadingOnlyInModesOneAndEight) {
    for (const auto& [mode, opened] :
         std::vector<std::pair<std::int32_t, bool>>{{0, false}, {1, true}, {4, false}, {8, true}}) {
        SCOPED_TRACE(mode);
        TopoRig rig(mode);
        rig.load();
        const auto expected = opened ? std::vector<std::uint32_t>{2000, 2100, 2101, 2102, 2200, 2300}
                                     : std::vector<std::uint32_t>{2000, 2100, 2200, 2300};
        EXPECT_EQ(rig.rowIds(), expected);
    }
}

// 2000 is a leaf because it has no children, and focused because the user is in it. 2100 takes its
// lock from flag 1; its toggle image points up while closed and down while open. A toggle changes
// the rows at once, without running the loop.
TEST(RoomTopo, CellsShowLeafRootLockCurrentRowAndToggle) {
    TopoRig rig;
    rig.load();
    const auto lobby = rig.tree->cell(rig.rowOf(2000));
    EXPECT_TRUE(lobby.leaf);
    EXPECT_TRUE(lobby.focused);
    EXPECT_EQ(lobby.background, "topo_cell_bg_current");
    const auto locked = rig.tree->cell(rig.rowOf(2100));
    EXPECT_FALSE(locked.leaf);
    EXPECT_TRUE(locked.locked);
    EXPECT_EQ(locked.toggleImage, "topo_root_up");
    EXPECT_EQ(locked.background, "topo_cell_bg");
    rig.tree->toggle(rig.rowOf(2100));
    EXPECT_EQ(rig.rowIds(), (std::vector<std::uint32_t>{2000, 2100, 2101, 2102, 2200, 2300}));
    EXPECT_EQ(rig.tree->cell(rig.rowOf(2100)).toggleImage, "topo_root_down");
    rig.tree->toggle(rig.rowOf(2100));
    EXPECT_EQ(rig.rowIds(), (std::vector<std::uint32_t>{2000, 2100, 2200, 2300}));
}

TEST(RoomTopo, CountsAreAskedAtMostEveryMinuteAndParentsAddTheirChildrenOnce) {
    TopoRig rig;
    rig.load();
    // A parent shows its own count plus its children's: 2100 has 2 + 3 + 5 = 10, while 2000 has no
    // children and shows its own 4.
    rig.tree->onQuerySubRoomsOnlines(counts({{2000, 4}, {2100, 2}, {2101, 3}, {2102, 5}}));
    EXPECT_EQ(rig.tree->cell(rig.rowOf(2100)).online, "10人");
    EXPECT_EQ(rig.tree->cell(rig.rowOf(2000)).online, "4人");
    rig.subRooms.queryTopoInfo(0, 0, 0, 0);  // a mark in the log
    // The one-minute limit follows wallClock, whereas the join time-out in later tests follows
    // loop, so each is advanced by itself. The minute starts at the query sent while loading.
    rig.wallClock.advance(59s);
    rig.tree->toggle(rig.rowOf(2100));
    EXPECT_EQ(rig.calls("room.querySubRoomsOnlineCount").size(), 1u) << "within 60 s no counts are asked";
    rig.wallClock.advance(1s);
    // At exactly 60 s a new query is allowed, and the two toggles together send only one. They
    // also close 2100 and open it again, leaving the row of 2102 visible for the check below.
    rig.tree->toggle(rig.rowOf(2100));
    rig.tree->toggle(rig.rowOf(2100));
    EXPECT_EQ(rig.calls("room.querySubRoomsOnlineCount").size(), 2u);
    // The same counts again, and one child changed: the parent is its own count plus its children's.
    rig.tree->onQuerySubRoomsOnlines(counts({{2000, 4}, {2100, 2}, {2101, 3}, {2102, 6}}));
    EXPECT_EQ(rig.tree->cell(rig.rowOf(2100)).online, "11人");
    EXPECT_EQ(rig.tree->cell(rig.rowOf(2102)).online, "6人");
    // A reply without the parent: its children are added once, not onto the shown sum.
    rig.tree->onQuerySubRoomsOnlines(counts({{2102, 7}}));
    EXPECT_EQ(rig.tree->cell(rig.rowOf(2100)).online, "12人");
    // The reverse case: only the parent's own count changes, and the children's last values still
    // count, so 1 + 3 + 7 = 11.
    rig.tree->onQuerySubRoomsOnlines(counts({{2100, 1}}));
    EXPECT_EQ(rig.tree->cell(rig.rowOf(2100)).online, "11人");
}

// Who enters which sub-room, by the rights known: the tree joins at once, asks the password,
// refuses the tourist, or joins unasked.
TEST(RoomTopo, EntryRulesByRightsLockAndTouristBan) {
    // One case: the room tapped, the rights known beforehand as room and user-type pairs, and the
    // outcome expected.
    struct Row {
        const char* name;
        std::uint32_t target;
        std::vector<std::pair<std::uint32_t, std::int32_t>> rights;
        const char* expected;  // "join", "password", "refused", "nothing"
    };
    // The limit for the main room's type lies between 7 and 8: 8 enters the locked 2300 directly,
    // 7 still has to give a password for 2100. Type 0 is refused where flag bit 2 is set, as in
    // 2200 (2) and 2300 (3), and for 2300 the refusal comes before the password.
    const std::vector<Row> rows = {
        {"own sub-room", 2000, {}, "nothing"},
        {"type 3 in the target enters a locked room", 2100, {{2100, 3}}, "join"},
        {"main room above 7 counts everywhere", 2300, {{1000, 8}}, "join"},
        {"main room of 7 does not", 2100, {{1000, 7}}, "password"},
        {"the first-rank parent's type counts for its child", 2101, {{2100, 5}}, "join"},
        {"tourist refused on flag 2", 2200, {{2200, 0}}, "refused"},
        {"unknown type is not refused", 2200, {}, "join"},
        {"tourist on a locked room without the ban asks", 2100, {{2100, 0}}, "password"},
        {"type 2 on a locked banned room: refused", 2300, {{2300, 0}}, "refused"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TopoRig rig;
        rig.load();
        // An empty list sends no rights reply at all, so the type stays unknown. That differs from
        // a known type 0: 2200 refuses the second and admits the first.
        if (!row.rights.empty()) {
            rig.tree->onQueryAdminRights(rights(row.rights));
        }
        // A room that is in the tree but has no row lies under a closed parent, which must be
        // opened before the tap. Integer division finds that parent: 2101 / 100 * 100 = 2100.
        // First-rank rooms already have a row and skip this.
        if (rig.tree->findById(row.target) && rig.rowOf(row.target) == rig.rowIds().size()) {
            rig.tree->toggle(rig.rowOf(row.target / 100 * 100));
        }
        rig.tree->select(rig.rowOf(row.target));
        // The first trace found decides the outcome, in the order join, navigation, dialog. This
        // works because each case has a fresh rig, so earlier taps leave nothing in the logs.
        const std::string outcome = !rig.calls("subRooms.joinSubRoom").empty() ? "join"
                                    : !rig.navigator.calls.empty()             ? "password"
                                    : !rig.dialogs.models.empty()              ? "refused"
                                                                               : "nothing";
        EXPECT_EQ(outcome, row.expected);
        if (outcome == "refused") {
            EXPECT_EQ(rig.dialogs.models[0].request.message, "很抱歉，该房间禁止游客进入！");
            EXPECT_EQ(rig.dialogs.models[0].request.confirmTitle, "确定");
        }
        if (outcome == "password") {
            EXPECT_EQ(rig.navigator.calls[0].id, "AskPasswordController");
        }
    }
}

TEST(RoomTopo, PasswordJoinsAndAWrongOneIsForgottenSoTheNextTapAsksAgain) {
    TopoRig rig;
    rig.load();
    rig.tree->select(rig.rowOf(2100));
    ASSERT_EQ(rig.navigator.calls.size(), 1u);
    EXPECT_TRUE(rig.calls("subRooms.joinSubRoom").empty()) << "cancel (no password) joins nothing";
    // The password starts the join that the tap held back. The log shows the target, the main room
    // and the password, and the waiting display appears with this call.
    rig.tree->onAcceptPassword("1234");
    EXPECT_EQ(rig.calls("subRooms.joinSubRoom"),
              (std::vector<std::string>{"subRooms.joinSubRoom 2100 1000 1234"}));
    EXPECT_EQ(rig.dialogs.waiting, 1);
    EXPECT_EQ(rig.calls("subRooms.reportJoinPath"), (std::vector<std::string>{"subRooms.reportJoinPath 6"}));
    // A result other than 0 is a failure, and its message becomes the toast. The delegate is a
    // weak pointer locked without a check, so the tree must still be alive here.
    rig.subRooms.joinDelegate.lock()->onJoinRoom(5, std::string("进入房间失败，您输入的密码错误"));
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.dialogs.waiting, 0);
    EXPECT_EQ(rig.dialogs.toasts, (std::vector<std::string>{"进入房间失败，您输入的密码错误|2"}));
    EXPECT_FALSE(rig.tree->findById(2100)->password.has_value());
    rig.tree->select(rig.rowOf(2100));
    EXPECT_EQ(rig.navigator.calls.size(), 2u) << "the next tap asks again";
}

TEST(RoomTopo, SuccessAppliesOnlyTheTargetsPropertiesRebuildsTheRoomScreenAndPops) {
    TopoRig rig;
    rig.load();
    // No rights reply was given, so the tourist ban on 2200 does not apply and the tap joins
    // without asking.
    rig.tree->select(rig.rowOf(2200));
    rig.subRooms.joinDelegate.lock()->onJoinRoom(0, std::nullopt);
    EXPECT_EQ(rig.calls("roomList.queryRoomInfo"),
              (std::vector<std::string>{
                  "roomList.queryRoomInfo 2000 30,10,109,60,13,36,108,37,38,43,32,33,34,143"}));
    EXPECT_EQ(rig.calls("room.queryRoomState"), (std::vector<std::string>{"room.queryRoomState 2200"}));
    // Builds a property reply for one room. The interval is sent as four bytes with the lowest one
    // last, so this helper can only carry values up to 255.
    const auto reply = [](std::uint32_t roomId, std::uint32_t interval) {
        core::TransferData info;
        info.setIntValue(0, "result");
        info.setUIntValue(roomId, "RoomId");
        info.setValue(core::TLV(10, roomui::Bytes{0, 0, 0, static_cast<std::uint8_t>(interval)}), "Interval");
        return info;
    };
    // Property replies reach every registered listener, whichever room they concern, so the tree
    // must compare the room id. Taking the reply for 1000 or 2300 would set micTime to 20 or 30
    // and record a visit.
    for (const auto& listener : rig.services.roomListFake.listeners) {
        if (auto strong = listener.lock()) {
            strong->onQueryRoomInfo(reply(1000, 20));  // the main room
            strong->onQueryRoomInfo(reply(2300, 30));  // another sub-room
        }
    }
    EXPECT_EQ(rig.services.roomFake.micTime, 0);
    EXPECT_TRUE(rig.services.databaseFake.visits.empty());
    for (const auto& listener : rig.services.roomListFake.listeners) {
        if (auto strong = listener.lock()) {
            strong->onQueryRoomInfo(reply(2200, 0));
        }
    }
    EXPECT_EQ(rig.services.roomFake.micTime, 300) << "interval 0 is the default";
    ASSERT_EQ(rig.services.databaseFake.visits.size(), 1u);
    EXPECT_EQ(rig.services.databaseFake.visits[0].lastAccessTime, 1'700'000'000u);
    // The state reply is what completes the move: the room screen is marked for a mode change, the
    // tree pops and the waiting display closes. The time-out test completes without any property
    // reply.
    rig.services.roomFake.stateDelegate.lock()->onQuerySpeakMode(0);
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.roomScreen->needChangeMode());
    EXPECT_EQ(rig.pops(), 1);
    EXPECT_EQ(rig.dialogs.waiting, 0);
    EXPECT_TRUE(rig.subRooms.roomListeners.empty()) << "a successful move unregisters the tree";
    EXPECT_EQ(rig.calls("subRooms.reportJoinPath").size(), 1u);
}

// The join itself succeeds here but the state reply is held back, so the time-out must keep
// running past the join result. It ends the waiting and reports -1, yet leaves the tree on screen
// and still able to take the reply.
TEST(RoomTopo, TimeOutCoversTheStateWaitAndALateSuccessCompletesTheMove) {
    TopoRig rig;
    rig.load();
    rig.tree->select(rig.rowOf(2200));
    rig.subRooms.joinDelegate.lock()->onJoinRoom(0, std::nullopt);
    // No state reply: the one time-out still ends the wait.
    rig.loop.advance(5000ms);
    EXPECT_EQ(rig.dialogs.waiting, 0);
    EXPECT_EQ(rig.dialogs.toasts, (std::vector<std::string>{"进房超时|2"}));
    EXPECT_EQ(rig.calls("roomList.enterRoomResult"),
              (std::vector<std::string>{"roomList.enterRoomResult -1 进房超时 0"}));
    EXPECT_EQ(rig.pops(), 0);
    // The server moved the user after all.
    rig.services.roomFake.stateDelegate.lock()->onQuerySpeakMode(0);
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.roomScreen->needChangeMode());
    EXPECT_EQ(rig.pops(), 1);
    EXPECT_EQ(rig.dialogs.waiting, 0);
}

// Here the time-out comes before the join result. A late 0 continues as usual, with the state
// query for 2200 and then the pop; a late 3 adds no second toast and pops nothing.
TEST(RoomTopo, ALateJoinSuccessQueriesTheTargetAndALateFailureChangesNothing) {
    for (const int result : {0, 3}) {
        SCOPED_TRACE(result);
        TopoRig rig;
        rig.load();
        rig.tree->select(rig.rowOf(2200));
        rig.loop.advance(5000ms);
        rig.subRooms.joinDelegate.lock()->onJoinRoom(result, std::nullopt);
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.dialogs.toasts, (std::vector<std::string>{"进房超时|2"}));
        if (result == 0) {
            EXPECT_EQ(rig.calls("room.queryRoomState"),
                      (std::vector<std::string>{"room.queryRoomState 2200"}));
            rig.services.roomFake.stateDelegate.lock()->onQuerySpeakMode(0);
            rig.loop.runUntilIdle();
        }
        EXPECT_EQ(rig.pops(), result == 0 ? 1 : 0);
    }
}

TEST(RoomTopo, BroadcastsUpdateRightsLockAndName) {
    TopoRig rig;
    rig.load();
    core::TransferData member;
    member.setUIntValue(1000, "RoomId");
    member.setIntValue(9, "UserType");
    // A member change for the main room replaces the user's type there, the same value that the
    // entry rules compare with 7.
    rig.tree->onMemberInfoChanged(member);
    EXPECT_EQ(rig.tree->mainRoomUserType(), 9);
    core::TransferData change;
    change.setUIntValue(2000, "RoomId");
    change.setUIntValue(1, "Flag");
    change.setValue(std::string("renamed"), "Name");
    // Taken after the member change, so only the room change is measured: a new lock and a new
    // name in one broadcast cause a single reload.
    const int reloads = rig.display.reloads;
    rig.tree->onRoomInfoChanged(change);
    EXPECT_TRUE(rig.tree->cell(rig.rowOf(2000)).locked);
    EXPECT_EQ(rig.tree->cell(rig.rowOf(2000)).name, "renamed");
    EXPECT_EQ(rig.display.reloads, reloads + 1);
    // Leaving by hand also unregisters the tree from the sub-room listeners and pops once, as a
    // successful move does.
    rig.tree->back();
    EXPECT_TRUE(rig.subRooms.roomListeners.empty());
    EXPECT_EQ(rig.pops(), 1);
}

}  // namespace
}  // namespace roomuitest
