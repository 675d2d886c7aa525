// The hall's room lists on a manual loop and wall clock, with a fake room list whose replies the
// tests inject, the real category caches and quick-join history in a temporary folder, and fakes
// of the navigator, dialogs, statistics and logos.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "FakeLists.h"
#include "FakeScreens.h"
#include "hall/HallRoutes.h"
#include "hall/lists/CardList.h"
#include "hall/lists/CategoryController.h"
#include "hall/lists/CategoryInventoryController.h"
#include "hall/lists/CurrentRoomState.h"
#include "hall/lists/ListDisplay.h"
#include "hall/lists/ListServices.h"
#include "hall/lists/QuickGotoController.h"
#include "hall/lists/SearchGotoController.h"
#include "hall/lists/UserRoomController.h"
#include "platform/Files.h"
#include "platform/ManualLoop.h"
#include "testsupport/DamagedFiles.h"
#include "testsupport/TempDir.h"

namespace uitest::lists {
namespace {

using core::TransferData;
using Properties = stats::IDva::Properties;

// The wall clock starts here, and file times are set relative to it, so cache ages come out as
// exact differences: a file at kStart - 600 is 600 seconds old before the clock moves.
constexpr std::int64_t kStart = 1'800'000'000;

// Records alerts without showing them. The button's function is kept with its text, so a test can
// press the button at a moment of its choosing, even after the screen that raised the alert has
// been destroyed.
class FakeAlerts final : public hall::Alerts {
public:
    struct Shown {
        std::string title, message, button;
        std::function<void()> onButton;
    };
    std::vector<Shown> shown;
    void showAlert(const std::string& title, const std::string& message, const std::string& button,
                   std::function<void()> onButton) override {
        shown.push_back({title, message, button, std::move(onButton)});
    }
};

class FakeView final : public hall::ListDisplay {
public:
    int reloads = 0;
    std::string title;
    // Empty until the screen first reports the button. Comparing it with true or false checks the
    // reported value, while testing the optional itself checks whether any report was made at all.
    std::optional<bool> button;
    // Empty means no update time was ever passed on, which differs from the 0 that the recommended
    // screen passes on when it loads without a cache file.
    std::optional<std::uint64_t> lastUpdate;
    int doneLoadings = 0;
    void reloadData() override { ++reloads; }
    void setTitle(const std::string& t) override { title = t; }
    void showStateButton(bool shown) override { button = shown; }
    void refreshLastUpdate(std::uint64_t seconds) override { lastUpdate = seconds; }
    void doneLoading() override { ++doneLoadings; }
};

// The shared base of the screen rigs. The folder is declared before the cache that is built on its
// path, and so outlives it. Rigs that derive from this hold their screen as a member of their own,
// so it is created after all these services exist and destroyed before any of them.
struct Rig {
    testsupport::TempDir dir;
    platform::ManualLoop loop;
    platform::ManualWallClock clock{std::chrono::seconds(kStart)};
    core::CacheUtil cache{dir.path()};
    FakeSession session;
    FakeNavigator navigator;
    FakeDialogs dialogs;
    FakeAlerts alerts;
    FakeDva dva;
    FakeCounters counters;
    FakeLogos logos;
    FakeView view;

    hall::ListServices services() {
        return {loop, clock, session, navigator, dialogs, alerts, dva, counters, logos, cache};
    }
    // Names the list the session started with. After the session has been given another list, this
    // still reaches the first one, which lets a test check that nothing more was asked of it.
    FakeRoomList& list() { return session.list; }
    // Moves both the loop's time and the calendar.
    void advance(std::chrono::milliseconds by) {
        // The calendar moves first, so a timer that fires while the loop advances reads the wall
        // time at the end of the step. Age checks made inside such a timer rely on that.
        clock.advance(by);
        loop.advance(by);
    }
    // Sets a file's age against the manual clock. A file just saved bears the real time of the
    // machine, which has no relation to kStart. The seconds go through the system clock because
    // the epoch of the file clock differs between platforms.
    void setFileTime(const std::filesystem::path& file, std::int64_t seconds) {
        std::filesystem::last_write_time(
            file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
    }
    // Spells out the cache's file name by type and sub-type, so type 1 with sub-type 0 gives
    // 1_0.rc. It has to agree with the name the cache itself uses, or the tests would date and
    // damage a file that no screen reads.
    std::filesystem::path categoryFile(int type, int subType) {
        return cache.categoryFolder() / (std::to_string(type) + "_" + std::to_string(subType) + ".rc");
    }
    // Returns the requests logged so far and leaves the log empty, so the next expectation covers
    // only what was asked after this call. Called for its side effect alone, it discards the
    // requests of the setup.
    std::vector<std::string> takeCalls() { return std::exchange(list().calls, {}); }
};

// Builds one room as the server's reply carries it, with values looked up by field name. The user
// count starts at 7, so a test that expects another count knows it came from a later counts reply.
TransferData roomEntry(std::uint32_t id, std::uint32_t order, std::string name = "房间",
                       std::uint32_t logoStamp = 0, std::int32_t logoType = 0) {
    TransferData room;
    room.setUIntValue(id, "RoomId");
    room.setUIntValue(order, "Order");
    room.setValue(std::move(name), "Name");
    room.setUIntValue(logoStamp, "LogoTimestamp");
    room.setIntValue(logoType, "LogoTimestampType");
    room.setUIntValue(7, "UserCount");
    return room;
}

TransferData countEntry(std::uint32_t id, std::uint32_t users) {
    TransferData count;
    count.setUIntValue(id, "RoomId");
    count.setUIntValue(users, "UserCount");
    return count;
}

// Reduces the cards to their ids in display order, so one comparison checks both which rooms are
// shown and how they are sorted.
std::vector<std::uint64_t> cardIds(const std::vector<hall::RoomCard>& cards) {
    std::vector<std::uint64_t> ids;
    for (const auto& card : cards) {
        ids.push_back(card.info.ID);
    }
    return ids;
}

// A room as the cache stores it, as opposed to a server entry. Tests save it before the screen
// loads, so a card with this id can only have come from the file.
core::RecommendRoomInfo cachedRoom(std::uint64_t id, std::uint64_t order) {
    core::RecommendRoomInfo info;
    info.ID = id;
    info.order = order;
    info.name = "缓存";
    return info;
}

// The recommended list, appeared and past its first refresh.
struct Recommended : Rig {
    std::shared_ptr<hall::SearchGotoController> screen = hall::SearchGotoController::make(services());
    Recommended() { screen->setView(&view); }
    // Goes through both appearance steps and then waits out the refresh delay, because the request
    // is sent by a timer and not by the appearance itself. The wait also moves the calendar, which
    // tests of exact ages must allow for.
    void appear() {
        screen->viewWillAppear();
        screen->viewDidAppear();
        advance(hall::kRecommendRefreshDelay);
    }
    void disappear() {
        screen->viewWillDisappear();
        screen->viewDidDisappear();
    }
};

// With no cache the screen shows no rooms and passes on 0 as the update time. The request goes out
// 200 ms after appearing: nothing at 199, one call at 200. It carries timestamp 0, type 1 and
// sub-type 0.
TEST(RecommendedList, FirstStartShowsOnlyTheMoreRowAndAsksOnceConnected) {
    Recommended rig;
    rig.screen->viewDidLoad();
    EXPECT_TRUE(rig.screen->cards().empty());
    EXPECT_EQ(rig.view.lastUpdate, 0U);
    EXPECT_EQ(rig.screen->rowHeight(1, 0), 68.0);

    rig.screen->viewWillAppear();
    rig.screen->viewDidAppear();
    rig.advance(std::chrono::milliseconds(199));
    EXPECT_TRUE(rig.list().calls.empty());
    rig.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"category 0 1 0"});
    EXPECT_EQ(rig.view.title, "精彩推荐");
    EXPECT_TRUE(rig.screen->awaitingList());
    // A reply for type 2 leaves the screen waiting, since its own list is type 1. The next reply
    // has the right type and ends the wait although it brings no rooms.
    rig.list().replyCategory(0, 2, 0, std::nullopt);
    EXPECT_TRUE(rig.screen->awaitingList());
    rig.list().replyCategory(0, 1, 0, std::nullopt);
    EXPECT_FALSE(rig.screen->awaitingList());
}

// The refresh timer still runs here, but it sends nothing while the session is not connected. A
// pull by the user behaves differently and asks in the same state.
TEST(RecommendedList, DisconnectedAsksNothing) {
    Recommended rig;
    rig.session.connected = false;
    rig.screen->viewDidLoad();
    rig.appear();
    EXPECT_TRUE(rig.list().calls.empty());
}

TEST(RecommendedList, NewerReplyIsSortedCachedAndFollowedByCounts) {
    Recommended rig;
    rig.screen->viewDidLoad();
    rig.appear();
    rig.takeCalls();
    // The orders 10, 3 and 7 put the rooms as 3, 42, 10. Room 42 has the highest id but the middle
    // order, so sorting by id would give a different result. The counts request then names the
    // rooms in the sorted order.
    rig.list().replyCategory(50, 1, 0,
                             std::vector<TransferData>{roomEntry(10, 10), roomEntry(3, 3), roomEntry(42, 7)});
    EXPECT_EQ(cardIds(rig.screen->cards()), (std::vector<std::uint64_t>{3, 42, 10}));
    EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"counts 3 42 10"});
    EXPECT_EQ(rig.screen->roomsTimesec(), 50U);
    // The appearance has moved the clock a fraction of a second past kStart. The update time is in
    // whole seconds, so it still equals kStart.
    EXPECT_EQ(rig.view.lastUpdate, static_cast<std::uint64_t>(kStart));

    // The cache file read by an independent reader: timestamp, count, then each room's id.
    const auto read = testsupport::runPython(rig.dir.path(),
                                             "import struct,sys\n"
                                             "b=open(sys.argv[1],'rb').read()\n"
                                             "ts,n=struct.unpack_from('>IH',b,0);o=6;ids=[]\n"
                                             "for _ in range(n):\n"
                                             "  i,s,od=struct.unpack_from('>III',b,o);o+=12\n"
                                             "  for _ in range(2): o+=1+b[o]\n"
                                             "  o+=1+4+1+4;ids.append(i)\n"
                                             "print(ts,*ids)\n",
                                             {rig.categoryFile(1, 0).string()});
    ASSERT_TRUE(read);
    // The file holds the reply's timestamp 50 and the ids in the order shown on screen, so a later
    // start can display it without sorting against the server's order again.
    EXPECT_EQ(*read, "50 3 42 10\n");
}

// Each case starts from a list with timestamp 50 that holds room 5. Timestamps 50 and 40 leave the
// list alone and only ask for counts, and a reply of type 2 is ignored altogether. Sub-type 5 is
// accepted because only the type is matched. A newer reply without rooms keeps room 5 on screen,
// yet moves the timestamp to 90 and asks for no counts.
TEST(RecommendedList, RepliesThatAreNotTakenOnlyRefreshCounts) {
    struct Case {
        const char* name;
        std::uint32_t timestamp;
        std::uint32_t type;
        std::uint32_t subType;
        std::optional<std::vector<TransferData>> rooms;
        std::vector<std::uint64_t> shown;
        std::vector<std::string> calls;
        std::uint64_t timesec;
    };
    const std::vector<Case> cases = {
        {"equal timestamp", 50, 1, 0, std::vector<TransferData>{roomEntry(9, 1)}, {5}, {"counts 5"}, 50},
        {"older timestamp", 40, 1, 0, std::vector<TransferData>{roomEntry(9, 1)}, {5}, {"counts 5"}, 50},
        {"another type", 90, 2, 0, std::vector<TransferData>{roomEntry(9, 1)}, {5}, {}, 50},
        {"sub-type not compared",
         90,
         1,
         5,
         std::vector<TransferData>{roomEntry(9, 1)},
         {9},
         {"counts 9"},
         90},
        {"newer but empty keeps list", 90, 1, 0, std::vector<TransferData>{}, {5}, {}, 90},
        {"newer but none keeps list", 90, 1, 0, std::nullopt, {5}, {}, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recommended rig;
        rig.screen->viewDidLoad();
        rig.appear();
        rig.list().replyCategory(50, 1, 0, std::vector<TransferData>{roomEntry(5, 1)});
        rig.takeCalls();
        rig.list().replyCategory(c.timestamp, c.type, c.subType, c.rooms);
        EXPECT_EQ(cardIds(rig.screen->cards()), c.shown);
        EXPECT_EQ(rig.takeCalls(), c.calls);
        EXPECT_EQ(rig.screen->roomsTimesec(), c.timesec);
        // The cache keeps the list on screen.
        const auto cached = rig.cache.loadCategory(1, 0);
        ASSERT_TRUE(cached);
        ASSERT_EQ(cached->rooms.size(), 1U);
        // When a newer reply has no rooms the file keeps room 5, as the screen does. The category
        // screen treats the same reply the other way and empties both its list and its file.
        EXPECT_EQ(cached->rooms[0].ID, c.shown[0]);
    }
}

// The age of the last reply decides what a reappearance asks for. At 599 seconds the list still
// counts as fresh and only the counts are requested; at exactly 600 the list itself is asked for,
// with its timestamp 50.
TEST(RecommendedList, ReappearingAsksForTheListOnlyAfterTenMinutes) {
    struct Case {
        const char* name;
        std::int64_t later;
        std::string call;
    };
    const std::vector<Case> cases = {
        {"599 s", 599, "counts 5"},
        {"600 s", 600, "category 50 1 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recommended rig;
        rig.screen->viewDidLoad();
        rig.appear();
        rig.list().replyCategory(50, 1, 0, std::vector<TransferData>{roomEntry(5, 1)});
        rig.disappear();
        rig.takeCalls();
        // The following appear() moves the calendar by the refresh delay as well. Taking that off
        // here makes the request fall exactly 599 or 600 seconds after the reply; without it the
        // first case would pass the limit.
        rig.clock.advance(std::chrono::seconds(c.later) - hall::kRecommendRefreshDelay);
        rig.appear();
        EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{c.call});
    }
}

// The cached room is shown at once whatever its age, and the file's own time is passed on as the
// last update. Age only decides the request: counts for a fresh file, or the whole list for an old
// one. The list request carries the cached timestamp 77, so the server can tell what the client
// already has.
TEST(RecommendedList, CacheFileAgeDecidesTheFirstRequest) {
    struct Case {
        const char* name;
        std::int64_t fileTime;
        std::string call;
    };
    const std::vector<Case> cases = {
        {"fresh", kStart - 100, "counts 8"},
        {"old", kStart - 600, "category 77 1 0"},
        // A file dated after now would wrap an unsigned age into a small one.
        {"dated in the future", kStart + 5, "category 77 1 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recommended rig;
        ASSERT_TRUE(rig.cache.saveCategory(1, 0, 77, {cachedRoom(8, 1)}));
        // The time must be set after saving, which would overwrite it, and before viewDidLoad,
        // which reads it.
        rig.setFileTime(rig.categoryFile(1, 0), c.fileTime);
        rig.screen->viewDidLoad();
        EXPECT_EQ(cardIds(rig.screen->cards()), std::vector<std::uint64_t>{8});
        EXPECT_EQ(rig.screen->roomsTimesec(), 77U);
        EXPECT_EQ(rig.view.lastUpdate, static_cast<std::uint64_t>(c.fileTime));
        rig.appear();
        EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{c.call});
    }
}

TEST(RecommendedList, UnchangedLogoIsKeptWithoutANewRequest) {
    Recommended rig;
    rig.screen->viewDidLoad();
    rig.appear();
    // The logo type selects the kind of picture: room 42 with type 0 leads to a logo request and
    // room 43 with type 1 to a head request. Both carry the stamp 9, the value that decides later
    // whether the picture is still current.
    rig.list().replyCategory(
        50, 1, 0, std::vector<TransferData>{roomEntry(42, 1, "a", 9, 0), roomEntry(43, 2, "b", 9, 1)});
    const auto interest = kit::ImageInterest::make([](const kit::PictureHandle&, const std::any&) {});
    EXPECT_EQ(rig.screen->cellLogo(0, interest), nullptr);
    EXPECT_EQ(rig.screen->cellLogo(1, interest), nullptr);
    EXPECT_EQ(rig.logos.asked, (std::vector<std::string>{"logo 42 9", "head 43 90 9"}));
    const auto picture = std::make_shared<Pic>();
    // Delivers the picture by hand, tagged with the room's id. The tag is 64 bits wide here, as
    // the ids on these cards are, whereas the recent list tags its pictures with 32-bit ids. Room
    // 43 gets no picture, so its cell stays empty.
    rig.screen->onImageLoaded(picture, std::uint64_t{42});

    rig.logos.asked.clear();
    // The newer list repeats stamp 9 for room 42 and raises room 43 to 10. The first picture is
    // carried over to the new cards without a request, and only the changed stamp leads to one.
    rig.list().replyCategory(
        60, 1, 0, std::vector<TransferData>{roomEntry(42, 1, "a", 9, 0), roomEntry(43, 2, "b", 10, 1)});
    EXPECT_EQ(rig.screen->cellLogo(0, interest), picture);
    EXPECT_EQ(rig.screen->cellLogo(1, interest), nullptr);
    EXPECT_EQ(rig.logos.asked, std::vector<std::string>{"head 43 90 10"});
}

// The id 3000000000 lies above the signed 32-bit maximum of 2147483647, so a signed conversion on
// either side would break the match. The cases share one rig and depend on their order: the first
// sets the count to 12, which is what makes the second one equal.
TEST(RecommendedList, CountsApplyByThirtyTwoBitIdAndReloadOnlyOnChange) {
    Recommended rig;
    rig.screen->viewDidLoad();
    rig.appear();
    rig.list().replyCategory(50, 1, 0, std::vector<TransferData>{roomEntry(3000000000U, 1)});
    struct Case {
        const char* name;
        std::vector<TransferData> counts;
        std::uint64_t users;
        int reloads;
    };
    const std::vector<Case> cases = {
        {"changed", {countEntry(3000000000U, 12)}, 12, 1},
        {"equal", {countEntry(3000000000U, 12)}, 12, 0},
        {"unknown room", {countEntry(4, 99)}, 12, 0},
        {"empty", {}, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reloads add up over the cases and the list reply has already caused some, so each case
        // measures the difference from its own start.
        const int before = rig.view.reloads;
        rig.list().replyCounts(c.counts);
        EXPECT_EQ(rig.screen->cards()[0].info.onlineCount, c.users);
        EXPECT_EQ(rig.view.reloads - before, c.reloads);
    }
}

// The spinner of a pull ends with the reply or after 5000 ms, whichever comes first. At 4999 ms it
// still turns in both cases; then either the reply arrives or the last millisecond passes.
TEST(RecommendedList, PullSpinnerEndsAtFiveSecondsOrAtTheReply) {
    struct Case {
        const char* name;
        bool reply;
        std::chrono::milliseconds wait;
    };
    const std::vector<Case> cases = {
        {"no reply", false, std::chrono::milliseconds(5000)},
        {"reply", true, std::chrono::milliseconds(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recommended rig;
        rig.session.connected = false;  // a pull asks anyway
        rig.screen->viewDidLoad();
        rig.appear();
        rig.screen->reloadTableViewDataSource();
        EXPECT_TRUE(rig.screen->reloading());
        // The appearance sent nothing because the session is not connected, so this single request
        // is the pull's own.
        EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"category 0 1 0"});
        rig.advance(std::chrono::milliseconds(4999));
        EXPECT_TRUE(rig.screen->reloading());
        if (c.reply) {
            rig.list().replyCategory(50, 1, 0, std::vector<TransferData>{roomEntry(5, 1)});
        } else {
            rig.advance(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(rig.screen->reloading());
        EXPECT_EQ(rig.view.doneLoadings, 1);
        // Goes well past the five-second limit. After a reply the timeout must no longer be
        // pending, or the view would be told a second time that loading is done.
        rig.advance(std::chrono::seconds(10));
        EXPECT_EQ(rig.view.doneLoadings, 1);
    }
}

TEST(RecommendedList, RepliesWhileAwayAreLostAndTimersEnd) {
    Recommended rig;
    rig.screen->viewDidLoad();
    rig.screen->viewWillAppear();
    rig.screen->viewDidAppear();
    // Leaves before the refresh delay has passed. The second that follows is longer than the
    // delay, so a timer that survived the departure would show up as a request.
    rig.screen->viewWillDisappear();
    rig.advance(std::chrono::seconds(1));
    EXPECT_TRUE(rig.list().calls.empty());
    rig.appear();
    rig.disappear();
    // A screen that is away has taken itself off the list's listeners. The reply sent next is
    // therefore not kept for later, and the cards stay empty.
    EXPECT_EQ(rig.list().listeners(), 0U);
    rig.list().replyCategory(50, 1, 0, std::vector<TransferData>{roomEntry(5, 1)});
    EXPECT_TRUE(rig.screen->cards().empty());
}

// Covers the three ways out: a room row, the row for more categories, and the search bar. The
// search bar refuses to start editing and opens the join-by-number screen instead. Row 1 is the
// room with order 2, hence id 6, and it is joined with operation 0.
TEST(RecommendedList, ExitsAndSegues) {
    Recommended rig;
    rig.screen->viewDidLoad();
    rig.appear();
    rig.list().replyCategory(50, 1, 0, std::vector<TransferData>{roomEntry(5, 1), roomEntry(6, 2)});
    rig.screen->didSelectRow(1);
    rig.screen->onClickMore();
    EXPECT_FALSE(rig.screen->searchBarShouldBeginEditing());
    ASSERT_EQ(rig.navigator.calls.size(), 3U);
    EXPECT_EQ(rig.navigator.calls[0].what + " " + rig.navigator.calls[0].id, "push RoomView");
    const auto& bundle = rig.navigator.calls[0].as<hall::RoomRoute>().bundle;
    EXPECT_EQ(bundle.op, 0);
    EXPECT_EQ(bundle.value, 6);
    EXPECT_EQ(rig.navigator.calls[1].id, "CategoryInventoryView");
    EXPECT_EQ(rig.navigator.calls[2].id, "QuickGotoView");
    // The join event comes before the click event here. The category screen reports the click
    // first, so the order is particular to each screen and is checked as a whole sequence.
    EXPECT_EQ(rig.dva.events, (std::vector<std::string>{
                                  "begin 推荐列表", "进房方式 enter_type=推荐列表 uid=10001",
                                  "首页点击习惯 index=1", "首页点击习惯 index=更多", "首页点击房间搜索"}));
    EXPECT_EQ(rig.counters.bumped, std::vector<int>{5});
}

// The button is shown while the session's state is 2 and taken away when it becomes 1. Appearing
// also enters the screen into the session's kick-out slot, which holds a plain pointer and so must
// be cleared before the screen goes.
TEST(StateControllerTest, ButtonFollowsSessionStateAndKickOutLeavesTheRoom) {
    Recommended rig;
    rig.session.state = 2;
    rig.screen->viewDidLoad();
    rig.screen->viewWillAppear();
    EXPECT_EQ(rig.view.button, true);
    EXPECT_EQ(rig.session.kickOutSlot, rig.screen.get());
    rig.screen->toggle();
    EXPECT_TRUE(rig.screen->activeShown());
    EXPECT_EQ(rig.navigator.calls.back().what + " " + rig.navigator.calls.back().id,
              "present ActiveController");

    rig.screen->onKickOut(1, "你被踢出房间");
    ASSERT_EQ(rig.alerts.shown.size(), 1U);
    EXPECT_EQ(rig.alerts.shown[0].title, "RVX提示");
    EXPECT_EQ(rig.alerts.shown[0].message, "你被踢出房间");
    EXPECT_EQ(rig.alerts.shown[0].button, "确定");
    // The fake only records the request to exit and does not change state by itself. The state has
    // to be set before the button is pressed, since the screen reads it again right after leaving
    // the room.
    rig.session.state = 1;  // what leaving the room does
    rig.alerts.shown[0].onButton();
    EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"exit"});
    EXPECT_EQ(rig.view.button, false);
    EXPECT_FALSE(rig.screen->activeShown());
    EXPECT_EQ(rig.navigator.calls.back().what + " " + rig.navigator.calls.back().id,
              "dismiss ActiveController");

    // The slot is emptied with the screen; an alert left behind does nothing.
    rig.screen->onKickOut(1, "again");
    // The second alert is still held by the fake when the screen is destroyed. Its button must
    // find the screen gone and do nothing, so no further exit is recorded.
    rig.screen.reset();
    EXPECT_EQ(rig.session.kickOutSlot, nullptr);
    rig.alerts.shown[1].onButton();
    EXPECT_TRUE(rig.list().calls.empty());
}

// Once a current-room object is set, the screen passes appearance, toggle, hide and stop on to it.
// The screen still answers that a button is shown, but never tells its own view, since two buttons
// would appear otherwise.
TEST(StateControllerTest, TheRoomScreensButtonAndPanelTakeOverFromThePresentedStandIn) {
    struct RecordingCurrentRoom final : hall::CurrentRoomState {
        void viewWillAppear() override { calls.push_back("appear"); }
        void toggle() override { calls.push_back("toggle"); }
        void hideActive() override { calls.push_back("hide"); }
        void stopVoiceStatus() override { calls.push_back("stop"); }
        std::vector<std::string> calls;
    };
    Recommended rig;
    auto current = std::make_shared<RecordingCurrentRoom>();
    rig.screen->setCurrentRoom(current);
    rig.session.state = 2;
    rig.screen->viewDidLoad();
    rig.screen->viewWillAppear();
    EXPECT_TRUE(rig.screen->stateButtonShown());
    rig.screen->toggle();
    rig.screen->hideActive();
    rig.screen->stopVoiceStatus();
    EXPECT_EQ(current->calls, (std::vector<std::string>{"appear", "toggle", "hide", "stop"}));
    // This tests that the optional is empty, so the view was never told anything, neither to show
    // nor to hide.
    EXPECT_FALSE(rig.view.button) << "one button: the room screens'";
    EXPECT_TRUE(rig.navigator.calls.empty() || rig.navigator.calls.back().id != "ActiveController");

    // Leaving on a kick-out asks it again, which takes the button and the panel away.
    rig.screen->onKickOut(1, "你被踢出房间");
    rig.session.state = 1;
    rig.alerts.shown[0].onButton();
    EXPECT_EQ(current->calls.back(), "appear");
    EXPECT_FALSE(rig.screen->stateButtonShown());
}

// The inventory and category screens.
core::RoomCategory category(std::int64_t type, std::string name, std::uint16_t order) {
    core::RoomCategory c;
    c.type = type;
    c.name = std::move(name);
    c.order = order;
    // The same value as the inventory replies and the category rig use, so a reply stamped 30
    // counts as not newer and one stamped 40 does.
    c.timestamp = 30;
    return c;
}

core::CategoryInventory inventory(std::uint64_t timestamp, std::vector<core::RoomCategory> categories) {
    return core::CategoryInventory{timestamp, std::move(categories)};
}

// Types 0 and 1 are left out of the rows, while the cache keeps all four categories. Rows
// therefore do not match positions in the reply: row 1 is type 11, which came fourth. The click
// event reports the row, not the type.
TEST(CategoryInventory, ListsOtherTypesWithIconsAndCachesAll) {
    Rig rig;
    auto screen = hall::CategoryInventoryController::make(rig.services());
    screen->viewDidLoad();
    screen->viewWillAppear();
    EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"inventory 0"});
    rig.list().replyInventory(inventory(
        30, {category(0, "零", 1), category(1, "推荐", 2), category(2, "视频", 3), category(11, "其他", 4)}));
    ASSERT_EQ(screen->categories().size(), 2U);
    EXPECT_EQ(hall::categoryIcon(screen->categories()[0].type), "category_icon_video");
    EXPECT_EQ(hall::categoryIcon(screen->categories()[1].type), "category_icon_default");
    EXPECT_EQ(hall::categoryIcon(4), "category_icon_vex");
    const auto cached = rig.cache.loadCategoryInventory();
    ASSERT_TRUE(cached && cached->categories);
    EXPECT_EQ(cached->categories->size(), 4U);

    // Not newer: nothing changes.
    rig.list().replyInventory(inventory(30, {category(5, "新", 1)}));
    EXPECT_EQ(screen->categories().size(), 2U);

    screen->didSelectRow(1);
    ASSERT_EQ(rig.navigator.calls.size(), 1U);
    EXPECT_EQ(rig.navigator.calls[0].what + " " + rig.navigator.calls[0].id, "push CategoryView");
    const auto& selection = rig.navigator.calls[0].as<hall::CategoryRoute>().selection;
    EXPECT_EQ(selection.category.type, 11);
    EXPECT_EQ(selection.timestamp, 30U);
    EXPECT_EQ(rig.dva.events, std::vector<std::string>{"更多类型点击习惯 index=1"});
}

// The inventory has no counts to refresh, so a fresh file leads to no request at all. A file that
// is 600 seconds old, or dated later than now, leads to one that carries the cached timestamp 30.
TEST(CategoryInventory, ReopeningAsksOnlyOnceTheCacheIsOld) {
    struct Case {
        const char* name;
        std::int64_t fileTime;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"100 s", kStart - 100, {}},
        {"600 s", kStart - 600, {"inventory 30"}},
        {"dated in the future", kStart + 100, {"inventory 30"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.cache.saveCategoryInventory(inventory(30, {category(2, "视频", 1)})));
        rig.setFileTime(rig.cache.categoryFolder() / "rvx.cif", c.fileTime);
        auto screen = hall::CategoryInventoryController::make(rig.services());
        screen->viewDidLoad();
        EXPECT_EQ(screen->categories().size(), 1U);
        screen->viewWillAppear();
        EXPECT_EQ(rig.takeCalls(), c.calls);
    }
}

// A cache that does not read whole once showed what was read of it as a fresh list, and the server
// went unasked until the refresh interval passed (nine rooms of random numbers from a junk file).
// Such a file is no cache: it is moved aside, nothing is shown, and the list is asked at once.
TEST(CachedLists, ACacheThatDoesNotReadWholeIsMovedAsideAndAskedOfTheServer) {
    const struct {
        const char* name;
        void (*damage)(std::vector<std::uint8_t>& bytes);
    } damages[] = {
        {"cut inside its last record",
         [](std::vector<std::uint8_t>& bytes) { bytes.resize(bytes.size() - 3); }},
        {"3000 bytes of junk",
         [](std::vector<std::uint8_t>& bytes) {
             // The fixed seed gives the same junk on every run, so a failure can be repeated.
             std::mt19937 random(7);
             bytes.resize(3000);
             for (auto& byte : bytes) {
                 byte = static_cast<std::uint8_t>(random());
             }
         }},
    };
    // Damages a file the cache itself wrote, so that everything apart from the damage is in the
    // right form. The time is set last because rewriting the file changes it. With a fresh time,
    // age alone would not lead to a request for the list.
    const auto damageFile = [](Rig& rig, const std::filesystem::path& file, const auto& damage) {
        auto bytes = platform::readRegularFile(file, 1 << 20).value();
        damage.damage(bytes);
        ASSERT_TRUE(platform::writeFileAtomically(file, bytes).ok());
        rig.setFileTime(file, kStart - 100);  // fresh by its time
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        {
            SCOPED_TRACE("the recommended rooms");
            Recommended rig;
            // Two rooms are saved so that the cut leaves the first record whole. Showing that one
            // room would be a partial read, and the screen must show none.
            ASSERT_TRUE(rig.cache.saveCategory(1, 0, 77, {cachedRoom(8, 1), cachedRoom(9, 2)}));
            const auto file = rig.categoryFile(1, 0);
            damageFile(rig, file, damage);
            rig.screen->viewDidLoad();
            EXPECT_TRUE(rig.screen->cards().empty());
            rig.appear();
            // The request carries timestamp 0 and not the saved 77. With 77 the server could
            // answer that nothing is newer, and the screen would stay empty.
            EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"category 0 1 0"});
            EXPECT_EQ(testsupport::keptAside(file).size(), 1U);
        }
        {
            SCOPED_TRACE("the categories");
            Rig rig;
            ASSERT_TRUE(rig.cache.saveCategoryInventory(
                inventory(30, {category(2, "视频", 1), category(11, "其他", 2)})));
            const auto file = rig.cache.categoryFolder() / "rvx.cif";
            damageFile(rig, file, damage);
            auto screen = hall::CategoryInventoryController::make(rig.services());
            screen->viewDidLoad();
            EXPECT_TRUE(screen->categories().empty());
            screen->viewWillAppear();
            EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"inventory 0"});
            EXPECT_EQ(testsupport::keptAside(file).size(), 1U);
        }
    }
}

// A category screen of type 5 and sub-type 1, prepared as the inventory would open it. The
// timestamp 30 is what the first request carries when there is no cache file; a cached list brings
// its own, such as 35.
struct CategoryRig : Rig {
    std::shared_ptr<hall::CategoryController> screen = hall::CategoryController::make(services());
    explicit CategoryRig(std::int64_t type = 5) {
        screen->setView(&view);
        auto shown = category(type, "游戏", 1);
        shown.sub_type = 1;
        screen->setCategory(shown);
        screen->setTimestamp(30);
    }
};

// A reply is matched by type alone: it carries sub-type 0 although the screen shows sub-type 1.
// Timestamp 40 is newer than 30 and is taken; 30 is not. An expected cache of 0 rooms means a file
// that holds an empty list, whereas no value means that no file was written.
TEST(CategoryRooms, RepliesByTypeAndTimestamp) {
    struct Case {
        const char* name;
        std::uint32_t timestamp;
        std::uint32_t type;
        std::optional<std::vector<TransferData>> rooms;
        std::vector<std::uint64_t> shown;
        std::vector<std::string> calls;
        std::optional<std::size_t> cached;
    };
    const std::vector<Case> cases = {
        {"newer",
         40,
         5,
         std::vector<TransferData>{roomEntry(10, 10), roomEntry(3, 3)},
         {3, 10},
         {"counts 3 10"},
         2},
        {"another type", 40, 3, std::vector<TransferData>{roomEntry(10, 10)}, {}, {}, std::nullopt},
        {"not newer", 30, 5, std::vector<TransferData>{roomEntry(10, 10)}, {}, {}, std::nullopt},
        {"newer and empty", 40, 5, std::nullopt, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CategoryRig rig;
        rig.screen->viewDidLoad();
        rig.screen->viewWillAppear();
        EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"category 30 5 1"});
        EXPECT_TRUE(rig.screen->awaitingList());
        rig.list().replyCategory(c.timestamp, c.type, 0, c.rooms);
        // Waiting ends with any reply of the screen's own type, including one that is not newer
        // and changes nothing.
        EXPECT_EQ(rig.screen->awaitingList(), c.type != 5);
        EXPECT_EQ(cardIds(rig.screen->cards()), c.shown);
        EXPECT_EQ(rig.takeCalls(), c.calls);
        const auto cached = rig.cache.loadCategory(5, 1);
        EXPECT_EQ(cached.has_value(), c.cached.has_value());
        if (cached && c.cached) {
            EXPECT_EQ(cached->rooms.size(), *c.cached);
        }
    }
}

TEST(CategoryRooms, NewerEmptyReplyEmptiesListAndCache) {
    CategoryRig rig;
    ASSERT_TRUE(rig.cache.saveCategory(5, 1, 35, {cachedRoom(8, 1)}));
    // At 700 seconds the file is past the ten-minute limit, so opening asks for the list and not
    // for counts. The request uses the cached timestamp 35 in place of the 30 the screen was
    // given.
    rig.setFileTime(rig.categoryFile(5, 1), kStart - 700);
    rig.screen->viewDidLoad();
    EXPECT_EQ(rig.screen->timestamp(), 35U);
    rig.screen->viewWillAppear();
    EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"category 35 5 1"});
    rig.list().replyCategory(36, 5, 0, std::vector<TransferData>{});
    EXPECT_TRUE(rig.screen->cards().empty());
    const auto cached = rig.cache.loadCategory(5, 1);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->rooms.empty());
    EXPECT_EQ(cached->timestamp, 36U);

    // Opened again within ten minutes of the reply: counts only (none with no rooms).
    auto again = hall::CategoryController::make(rig.services());
    auto shown = category(5, "游戏", 1);
    shown.sub_type = 1;
    again->setCategory(shown);
    // Replaces the emptied cache with one room. Without a room there would be nothing to count,
    // and the test could not tell a counts request from no request.
    ASSERT_TRUE(rig.cache.saveCategory(5, 1, 36, {cachedRoom(9, 1)}));
    rig.setFileTime(rig.categoryFile(5, 1), kStart - 10);
    again->viewDidLoad();
    again->viewWillAppear();
    EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"counts 9"});
}

// A screen that was given no category falls back to a fixed title. Joining from a row uses
// operation 0 with the room's id, as on the recommended list, but here the click is reported
// before the join.
TEST(CategoryRooms, TitleAndJoin) {
    CategoryRig rig;
    EXPECT_EQ(rig.screen->title(), "游戏");
    auto bare = hall::CategoryController::make(rig.services());
    EXPECT_EQ(bare->title(), "测试类别");

    rig.screen->viewDidLoad();
    rig.screen->viewWillAppear();
    rig.list().replyCategory(40, 5, 0, std::vector<TransferData>{roomEntry(77, 1)});
    rig.screen->didSelectRow(0);
    ASSERT_EQ(rig.navigator.calls.size(), 1U);
    const auto& bundle = rig.navigator.calls[0].as<hall::RoomRoute>().bundle;
    EXPECT_EQ(bundle.op, 0);
    EXPECT_EQ(bundle.value, 77);
    EXPECT_EQ(rig.dva.events, (std::vector<std::string>{"具体类别点击习惯 index=0",
                                                        "进房方式 enter_type=更多类别 uid=10001"}));
    EXPECT_EQ(rig.counters.bumped, std::vector<int>{1});
}

// The recent list.
core::RoomInfo recentRoom(std::uint32_t id, std::optional<std::string> shortId, bool favor = false,
                          std::uint32_t logo = 0) {
    core::RoomInfo room;
    room.roomId = id;
    room.shortId = std::move(shortId);
    room.name = "房" + std::to_string(id);
    room.favor = favor;
    room.roomLogo = logo;
    return room;
}

// Holds the recent screen, whose rows come from two lists kept by the fake: the favourites and the
// recent rooms. Tests fill those lists first and then let the screen appear or answer it.
struct RecentRig : Rig {
    std::shared_ptr<hall::UserRoomController> screen = hall::UserRoomController::make(services());
    RecentRig() { screen->setView(&view); }
    std::vector<std::uint32_t> ids() const {
        std::vector<std::uint32_t> ids;
        for (const auto& row : screen->rows()) {
            ids.push_back(row.info.roomId);
        }
        return ids;
    }
};

// On appearing, the screen shows whatever the room list already holds and asks for the user's
// rooms in every case. With nothing held it is loading, and only an answer can turn that into a
// list or the empty note.
TEST(RecentList, LoadingListAndEmptyStates) {
    struct Case {
        const char* name;
        std::vector<core::RoomInfo> before;
        std::vector<core::RoomInfo> after;
        hall::RecentState atAppear;
        hall::RecentState atAnswer;
    };
    const std::vector<Case> cases = {
        {"nothing kept, nothing answered", {}, {}, hall::RecentState::Loading, hall::RecentState::Empty},
        {"nothing kept, rooms answered",
         {},
         {recentRoom(1, "1")},
         hall::RecentState::Loading,
         hall::RecentState::List},
        {"rooms kept",
         {recentRoom(1, "1")},
         {recentRoom(1, "1")},
         hall::RecentState::List,
         hall::RecentState::List},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecentRig rig;
        rig.list().recent = c.before;
        rig.screen->viewWillAppear();
        EXPECT_EQ(rig.screen->state(), c.atAppear);
        EXPECT_EQ(rig.list().calls.back(), "mine");
        // The fake's list is filled before the reply is sent, because the reply carries no rooms
        // itself: the screen reads them from the list when it is told.
        rig.list().recent = c.after;
        rig.list().replyUserRooms();
        EXPECT_EQ(rig.screen->state(), c.atAnswer);
    }
}

// Room 8 stands in both lists. The favourite entry wins, which puts it first and marks it pinned,
// and the second entry is left out, so two rows remain and not three.
TEST(RecentList, PinnedAndRecentRoomShowsOncePinnedFirst) {
    RecentRig rig;
    rig.list().recent = {recentRoom(7, "7"), recentRoom(8, "8")};
    rig.list().favourites = {recentRoom(8, "8", true)};
    rig.screen->viewWillAppear();
    EXPECT_EQ(rig.ids(), (std::vector<std::uint32_t>{8, 7}));
    EXPECT_TRUE(rig.screen->rows()[0].info.favor);
    EXPECT_FALSE(rig.screen->rows()[1].info.favor);
}

// Row 0 is the favourite 8 and row 1 the recent room 7, as pinned rooms come first. Deleting must
// find the list the row belongs to: each case leaves the other list untouched.
TEST(RecentList, DeletingARowRemovesItFromItsList) {
    struct Case {
        const char* name;
        std::size_t row;
        std::vector<std::uint32_t> favourites;
        std::vector<std::uint32_t> recent;
    };
    const std::vector<Case> cases = {
        {"pinned", 0, {}, {7}},
        {"recent", 1, {8}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecentRig rig;
        rig.list().favourites = {recentRoom(8, "8", true)};
        rig.list().recent = {recentRoom(7, "7")};
        rig.screen->viewWillAppear();
        rig.takeCalls();
        // The id is read before the deletion, since the row index points at something else, or at
        // nothing, afterwards.
        const auto id = rig.screen->rows()[c.row].info.roomId;
        rig.screen->deleteRow(c.row);
        EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"delete " + std::to_string(id)});
        EXPECT_EQ(rig.screen->rows().size(), 1U);
        std::vector<std::uint32_t> favourites, recent;
        for (const auto& r : rig.list().favourites)
            favourites.push_back(r.roomId);
        for (const auto& r : rig.list().recent)
            recent.push_back(r.roomId);
        EXPECT_EQ(favourites, c.favourites);
        EXPECT_EQ(recent, c.recent);
    }
}

// Deleting the last row removes the row and nothing more: the empty note comes with an answer of
// the server's that has no rooms, as at any other time.
TEST(RecentList, DeletingTheLastRowOnlyRemovesTheRow) {
    RecentRig rig;
    rig.list().recent = {recentRoom(7, "7")};
    rig.screen->viewWillAppear();
    rig.list().replyUserRooms();
    ASSERT_EQ(rig.screen->state(), hall::RecentState::List);
    rig.screen->deleteRow(0);
    EXPECT_TRUE(rig.screen->rows().empty());
    EXPECT_EQ(rig.screen->state(), hall::RecentState::List) << "an empty table without a note";
    rig.list().replyUserRooms();
    EXPECT_EQ(rig.screen->state(), hall::RecentState::Empty);
}

// The short number is shown when it is a usable number, as 276 is. A missing, empty or non-numeric
// one, and one made of zeros, give way to the room's id.
TEST(RecentList, NumberText) {
    struct Case {
        std::optional<std::string> shortId;
        std::uint32_t id;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"0000", 30001, "30001"}, {"276", 30001, "276"},   {std::nullopt, 30001, "30001"},
        {"", 30001, "30001"},     {"abc", 30001, "30001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hall::recentNumberText(recentRoom(c.id, c.shortId)), c.shown)
            << c.shortId.value_or("(none)");
    }
}

// The screen appears three times without leaving in between. A timer per appearance would give
// three requests at 300 seconds; one is expected, and one more at 600. The id above 2^31 must also
// appear unsigned in the request.
TEST(RecentList, CountsEveryFiveMinutesOnOneTimerWhileShown) {
    RecentRig rig;
    rig.list().recent = {recentRoom(3000000000U, "5")};
    // Appearing again and again keeps one refresh chain.
    for (int i = 0; i < 3; ++i) {
        rig.screen->viewWillAppear();
    }
    rig.takeCalls();
    rig.advance(std::chrono::seconds(300));
    EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"counts 3000000000"});
    rig.advance(std::chrono::seconds(300));
    EXPECT_EQ(rig.takeCalls(), std::vector<std::string>{"counts 3000000000"});

    // The second entry is for room 12, which has no row, and it is passed over without adding one.
    rig.list().replyCounts({countEntry(3000000000U, 44), countEntry(12, 1)});
    EXPECT_EQ(rig.screen->rows()[0].info.roomNum, 44U);

    rig.screen->viewWillDisappear();
    EXPECT_FALSE(rig.screen->counting());
    rig.advance(std::chrono::seconds(900));
    EXPECT_TRUE(rig.list().calls.empty());
    EXPECT_EQ(rig.list().listeners(), 0U);
}

// The room list is the session's: a logout frees it and a failed session check makes another. The
// screen on show keeps no hold of the one it appeared with: its counts and its leaving reach the
// list of the moment, and none the list that went.
TEST(RecentList, TheListThatWentIsNeverReachedAgain) {
    struct Row {
        const char* name;
        bool anotherSession;
    };
    for (const Row& row : {Row{"logged out", false}, Row{"a new session after a failed check", true}}) {
        SCOPED_TRACE(row.name);
        RecentRig rig;
        rig.list().recent = {recentRoom(7, "7")};
        rig.screen->viewWillAppear();
        rig.takeCalls();
        // This list is destroyed before the rig is, as it was declared later. The screen is
        // therefore released by hand further down, while the list still exists and its calls and
        // listeners can still be checked.
        FakeRoomList next;
        next.recent = rig.list().recent;
        // Swaps the session's list while the screen is on show and its refresh timer is running. A
        // null pointer stands for a logout, after which the timer must find no list and ask
        // nothing.
        rig.session.makeAnew(row.anotherSession ? &next : nullptr);
        rig.advance(std::chrono::seconds(300));
        next.replyCounts({countEntry(7, 12)});
        if (row.anotherSession) {
            EXPECT_EQ(rig.screen->rows()[0].info.roomNum, 12U) << "the new session's counts";
        }
        rig.screen->viewWillDisappear();
        rig.screen.reset();
        EXPECT_TRUE(rig.list().calls.empty()) << "the list that went was asked";
        if (row.anotherSession) {
            EXPECT_EQ(next.calls, std::vector<std::string>{"counts 7"});
            EXPECT_EQ(next.listeners(), 0U) << "still listening after it left";
        }
    }
}

// The server's answer refills the rows from the room lists, which keep no counts: a count heard
// before stays with its room.
TEST(RecentList, CountsOutliveTheRefillOfTheRows) {
    RecentRig rig;
    rig.list().recent = {recentRoom(7, "7")};
    rig.screen->viewWillAppear();
    rig.list().replyCounts({countEntry(7, 36)});
    // Adding a pinned room moves room 7 from row 0 to row 1. A count kept by row position would
    // now land on room 8; it has to follow the room's id.
    rig.list().favourites = {recentRoom(8, "8", true)};
    rig.list().replyUserRooms();
    ASSERT_EQ(rig.ids(), (std::vector<std::uint32_t>{8, 7}));
    EXPECT_EQ(rig.screen->rows()[1].info.roomNum, 36U);
    EXPECT_EQ(rig.screen->rows()[0].info.roomNum, 0U) << "no count heard for the new room yet";
}

// Room 8 has the stamp 55 and its head is requested, while room 7 has stamp 0 and leads to no
// request. Selecting a pinned row reports one event more than the join and the click, saying that
// the row was pinned.
TEST(RecentList, SelectingJoinsAndHeadsAreAskedOnlyWithAStamp) {
    RecentRig rig;
    rig.list().favourites = {recentRoom(8, "8", true, 55)};
    rig.list().recent = {recentRoom(7, "7")};
    rig.screen->viewWillAppear();
    const auto interest = kit::ImageInterest::make([](const kit::PictureHandle&, const std::any&) {});
    EXPECT_EQ(rig.screen->cellLogo(0, interest), nullptr);
    EXPECT_EQ(rig.screen->cellLogo(1, interest), nullptr);
    EXPECT_EQ(rig.logos.asked, std::vector<std::string>{"head 8 90 55"});
    const auto picture = std::make_shared<Pic>();
    rig.screen->onImageLoaded(picture, std::uint32_t{8});
    EXPECT_EQ(rig.screen->cellLogo(0, interest), picture);

    rig.screen->didSelectRow(0);
    const auto& bundle = rig.navigator.calls.at(0).as<hall::RoomRoute>().bundle;
    EXPECT_EQ(bundle.value, 8);
    EXPECT_EQ(rig.dva.events,
              (std::vector<std::string>{"begin 最近访问", "进房方式 enter_type=最近访问 uid=10001",
                                        "最近访问点击习惯 index=0", "最近列表是否点击置顶 is_up=置顶"}));
    EXPECT_EQ(rig.counters.bumped, std::vector<int>{0});
}

// Join by number.
class FakeQuickView final : public hall::QuickGotoDisplay {
public:
    std::string typed;
    int resigned = 0;
    int reloads = 0;
    std::string text() const override { return typed; }
    void resignFocus() override { ++resigned; }
    void reloadData() override { ++reloads; }
};

// The members are in the order the screen needs: the history, the pointer to it and the view exist
// before the screen that is given them, and outlive it. The screen receives a function and not the
// history itself, so replacing the pointer changes which history it finds on its next look.
struct QuickRig : Rig {
    core::QuickHistory history{dir.path(), 10001};
    // The history the session hands out now; the rig's own unless a test puts another.
    core::QuickHistory* current = &history;
    FakeQuickView quickView;
    std::shared_ptr<hall::QuickGotoController> screen = hall::QuickGotoController::make(
        services(), [this]() -> core::QuickHistory& { return *current; }, quickView);
    QuickRig() { screen->viewDidLoad(); }
    // The result refers into the recorded navigation call. Tests copy the callback out of it
    // before they make another join or destroy the screen.
    const room::OperationBundle& lastBundle() { return navigator.calls.back().as<hall::RoomRoute>().bundle; }
};

// The text is read as a leading number, so 12ab joins 12 and a space or plus sign in front is
// accepted. The largest 32-bit value 4294967295 is allowed and arrives as -1 in the signed field;
// one more is refused. Zero, negative numbers and text that starts with letters bring up the
// dialog.
TEST(QuickJoin, TypedTextDecidesTheJoin) {
    struct Case {
        std::string typed;
        std::optional<std::int32_t> joined;
    };
    const std::vector<Case> cases = {
        {"12ab", 12},        {" +34", 34},         {"4294967295", -1},           {"ab12", std::nullopt},
        {"0", std::nullopt}, {"-5", std::nullopt}, {"4294967296", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QuickRig rig;
        rig.quickView.typed = c.typed;
        rig.screen->onClick();
        if (c.joined) {
            ASSERT_EQ(rig.navigator.calls.size(), 1U);
            // Joining by number uses operation 1, whereas a row in the room lists uses 0.
            EXPECT_EQ(rig.lastBundle().op, 1);
            EXPECT_EQ(rig.lastBundle().value, *c.joined);
            EXPECT_TRUE(rig.dialogs.models.empty());
        } else {
            EXPECT_TRUE(rig.navigator.calls.empty());
            ASSERT_EQ(rig.dialogs.models.size(), 1U);
            EXPECT_EQ(rig.dialogs.models[0].request.message, "请输入数字");
            EXPECT_EQ(rig.dialogs.models[0].request.cancelTitle, "确定");
            EXPECT_FALSE(rig.dialogs.models[0].request.confirmTitle);
        }
    }
    // An empty field is not treated as a mistake: there is neither a join nor a dialog.
    QuickRig empty;
    empty.screen->onClick();
    EXPECT_TRUE(empty.navigator.calls.empty());
    EXPECT_TRUE(empty.dialogs.models.empty());
}

// The limit applies to the length after the edit: 10 characters with 3 replaced by 3 stay at 10
// and pass, while 5 plus 6 make 11 and fail. Characters are counted, not bytes: the two wide ones
// bring 8 to exactly 10, though they take six bytes in UTF-8.
TEST(QuickJoin, FieldTakesTenCharactersAndReturnJoins) {
    struct Case {
        const char* name;
        std::size_t length;
        std::size_t range;
        std::string replacement;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"tenth character", 9, 0, "1", true},
        {"eleventh character", 10, 0, "1", false},
        {"paste past ten", 5, 0, "123456", false},
        {"paste replacing a range", 10, 3, "123", true},
        {"wide characters count once", 8, 0, "二三", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuickRig rig;
        EXPECT_EQ(rig.screen->shouldChangeCharacters(c.length, c.range, c.replacement), c.accepted);
        EXPECT_TRUE(rig.navigator.calls.empty());
    }
    QuickRig rig;
    rig.quickView.typed = "276";
    // A line break is never inserted. It counts as the return key, so the field gives up the focus
    // and the typed number is joined.
    EXPECT_FALSE(rig.screen->shouldChangeCharacters(3, 0, "\n"));
    EXPECT_EQ(rig.quickView.resigned, 1);
    ASSERT_EQ(rig.navigator.calls.size(), 1U);
    EXPECT_EQ(rig.lastBundle().value, 276);
}

TEST(QuickJoin, OnlyTheSuccessCallbackRecordsTheNumber) {
    QuickRig rig;
    rig.quickView.typed = "276";
    rig.screen->onClick();
    // Asking to join records nothing yet, so a number whose join fails never enters the history.
    EXPECT_TRUE(rig.history.records().empty());
    auto callback = rig.lastBundle().callback;
    ASSERT_TRUE(callback);
    callback();
    ASSERT_EQ(rig.history.records().size(), 1U);
    EXPECT_EQ(rig.history.records()[0].ID, 276U);

    // Naming the record tells the screen, which lists it.
    rig.history.setRecordWithShortId(276, 30001, std::string("音乐房"));
    ASSERT_EQ(rig.screen->records().size(), 1U);
    EXPECT_EQ(rig.screen->records()[0].name, "音乐房");
    // The screen listens to the history, so giving the record a name reloads the list once without
    // any call to the screen.
    EXPECT_EQ(rig.quickView.reloads, 1);

    // A callback that runs after the screen is gone does nothing.
    rig.quickView.typed = "277";
    rig.screen->onClick();
    callback = rig.lastBundle().callback;
    // The callback was copied out beforehand and now outlives the screen. It must notice that and
    // leave the history as it was, with 276 as its only record.
    rig.screen.reset();
    callback();
    EXPECT_EQ(rig.history.records().size(), 1U);
}

// A logout or a kick-out frees the history the screen was opened with: the screen keeps none of its
// own, and a join that succeeds afterwards is recorded in the history of the moment.
TEST(QuickJoin, TheJoinIsRecordedInTheHistoryOfTheMoment) {
    QuickRig rig;
    rig.quickView.typed = "276";
    rig.screen->onClick();
    auto callback = rig.lastBundle().callback;
    ASSERT_TRUE(callback);
    // A folder of its own keeps this history's file apart from that of the first one, so neither
    // can pick up the other's records.
    core::QuickHistory next{rig.dir.path() / "next", 10001};
    // The swap falls between the request and its success. The callback has to look the history up
    // when it runs; one fixed at the click would record 276 in the old history.
    rig.current = &next;
    callback();
    EXPECT_TRUE(rig.history.records().empty()) << "recorded in the history that went";
    ASSERT_EQ(next.records().size(), 1U);
    EXPECT_EQ(next.records()[0].ID, 276U);
}

// The history holds nine numbers, newest first. After joining 1 to 10 the front is 10 and the back
// is 2, with 1 dropped. Each callback is run because only a successful join is recorded.
TEST(QuickJoin, TenthNumberDropsTheOldest) {
    QuickRig rig;
    for (std::uint32_t number = 1; number <= 10; ++number) {
        rig.screen->joinRoom(number);
        rig.lastBundle().callback();
    }
    ASSERT_EQ(rig.history.records().size(), 9U);
    EXPECT_EQ(rig.history.records().front().ID, 10U);
    EXPECT_EQ(rig.history.records().back().ID, 2U);
}

// A history row and a typed number lead to the same join and bump the same counter, but report
// their events in opposite order: the row reports the join first, the typed number the search
// event first.
TEST(QuickJoin, HistoryRowJoinsAndEveryPathReportsItself) {
    QuickRig rig;
    rig.history.addRecord(88);
    rig.screen->loadQuickHistory();
    rig.screen->didSelectRow(0);
    EXPECT_EQ(rig.lastBundle().value, 88);
    rig.quickView.typed = "99";
    rig.screen->onClick();
    EXPECT_EQ(rig.dva.events,
              (std::vector<std::string>{
                  "进房方式 enter_type=输入房号 uid=10001", "搜索房间进房 enter_type=最近列表进房",
                  "搜索房间进房 enter_type=输入数字进房", "进房方式 enter_type=输入房号 uid=10001"}));
    EXPECT_EQ(rig.counters.bumped, (std::vector<int>{4, 4}));
    EXPECT_TRUE(rig.screen->controllerCanBeDrag());
}

// The join event of each way in from the lists carries the user's number signed, as every other
// event does: a number of 2^31 or more reads negative.
TEST(ListJoinEvents, TheUidIsTheSignedNumberOnEveryWayIn) {
    // As a signed 32-bit number this is 3000000000 - 4294967296 = -1294967296, the value the
    // expected events carry.
    constexpr std::uint32_t kHighUin = 3000000000U;
    struct Row {
        const char* name;
        // Builds a rig, makes one join and returns the events by value, since the rig is gone once
        // the function ends.
        std::function<std::vector<std::string>()> join;
        std::string event;
    };
    const Row rows[] = {
        {"the recommended rooms",
         [] {
             Recommended rig;
             rig.session.ownUin = kHighUin;
             rig.screen->viewDidLoad();
             rig.appear();
             rig.list().replyCategory(50, 1, 0, std::vector<TransferData>{roomEntry(5, 1)});
             rig.screen->didSelectRow(0);
             return rig.dva.events;
         },
         "进房方式 enter_type=推荐列表 uid=-1294967296"},
        {"a category's rooms",
         [] {
             CategoryRig rig;
             rig.session.ownUin = kHighUin;
             rig.screen->viewDidLoad();
             rig.screen->viewWillAppear();
             rig.list().replyCategory(40, 5, 0, std::vector<TransferData>{roomEntry(77, 1)});
             rig.screen->didSelectRow(0);
             return rig.dva.events;
         },
         "进房方式 enter_type=更多类别 uid=-1294967296"},
        {"the recent rooms",
         [] {
             RecentRig rig;
             rig.session.ownUin = kHighUin;
             rig.list().recent = {recentRoom(7, "7")};
             rig.screen->viewWillAppear();
             rig.screen->didSelectRow(0);
             return rig.dva.events;
         },
         "进房方式 enter_type=最近访问 uid=-1294967296"},
        {"the join by number",
         [] {
             QuickRig rig;
             rig.session.ownUin = kHighUin;
             rig.history.addRecord(88);
             rig.screen->loadQuickHistory();
             rig.screen->didSelectRow(0);
             return rig.dva.events;
         },
         "进房方式 enter_type=输入房号 uid=-1294967296"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto events = row.join();
        // Looks the join event up by its prefix, because its position among the other events
        // differs from screen to screen.
        const auto joined = std::find_if(events.begin(), events.end(), [](const std::string& event) {
            return event.starts_with("进房方式");
        });
        // Stops here when no join was reported, as the next line reads through the iterator.
        ASSERT_NE(joined, events.end());
        EXPECT_EQ(*joined, row.event);
    }
}

}  // namespace
}  // namespace uitest::lists
