// The personal centre's logic and its own-room table, with fakes on a manual loop.

#include <gtest/gtest.h>

#include <any>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "FakeLists.h"
#include "FakeLogin.h"
#include "FakePersonal.h"
#include "FakeScreens.h"
#include "hall/HallRoutes.h"
#include "hall/personal/PersonalController.h"
#include "hall/personal/SectionGridController.h"
#include "platform/ManualLoop.h"
#include "room/RoomRecords.h"
#include "testsupport/TempDir.h"

namespace {

using namespace std::chrono_literals;
using platform::Millis;

// The signed-in user in these fixtures. Names that the creation makes up are a letter in front of
// this number, so "a10001" in the expectations depends on it.
constexpr std::uint32_t kUin = 10001;

// Fixture for the personal centre's controller. The controller works on references to the members
// here, so it is declared last and destroyed first, while the loop, the defaults and the fakes
// still exist. For the same reason a Rig should stay where it was built.
struct Rig {
    // The values set here come back in later expectations: the number in "begin 10001", the
    // nickname as the user name shown before any reply arrives.
    Rig() {
        data.self.uin = kUin;
        data.self.sex = 1;
        data.self.nickname = "nick";
    }
    // Builds the controller on first use, so a test can prepare the data, the defaults or the
    // session before the constructor sees them. Later calls return the same object. After
    // controller.reset() another call would build a fresh one, which is why the tests of a dead
    // screen no longer come through here.
    hall::PersonalController& screen() {
        if (!controller) {
            controller = std::make_unique<hall::PersonalController>(
                hall::PersonalController::Services{data, stats, navigator, dialogs, alerts, defaults, loop,
                                                   follows},
                view, "http://127.0.0.1/notice");
        }
        return *controller;
    }
    // Load and first appearance.
    hall::PersonalController& shown() {
        // The load comes first, as on a real screen: it clears the rooms, and the appearance then
        // starts the account exchange. A test that wants neither uses screen() alone.
        screen().viewDidLoad();
        controller->viewWillAppear();
        return *controller;
    }
    // Replaces the room list that the services hold, as if the replies had filled it, without
    // telling the controller. With n = 3 the ids are 500, 501 and 502. A test still has to call
    // onGetUserBelongRoom or clickMyRoom for the screen to take the rooms in.
    void setRooms(std::size_t n) {
        data.rooms.clear();
        for (std::size_t i = 0; i < n; ++i) {
            core::RoomInfo room;
            room.roomId = 500 + static_cast<std::uint32_t>(i);
            data.rooms.push_back(room);
        }
    }

    platform::ManualLoop loop;
    testsupport::TempDir dir;
    // Backed by a file in the test's own temporary directory, so reload() can show what was really
    // written and not just what is held in memory. The directory is declared first because the
    // path is taken from it.
    platform::UserDefaults defaults{dir.path() / "defaults.plist"};
    hall::AnchorFollows follows{loop};
    uitest::FakePersonalServices data;
    uitest::FakePersonalStats stats;
    uitest::FakeNavigator navigator;
    uitest::FakeDialogs dialogs;
    uitest::FakeAlerts alerts;
    uitest::FakePersonalView view;
    std::unique_ptr<hall::PersonalController> controller;
};

// Picks the account creations out of the mixed call log, in the order they were sent. rfind with
// position 0 matches just at the start of the text, so it works as a prefix test.
std::vector<std::string> creations(const uitest::FakePersonalServices& data) {
    std::vector<std::string> names;
    for (const auto& call : data.calls) {
        if (call.rfind("create ", 0) == 0) {
            names.push_back(call);
        }
    }
    return names;
}

// One answer or the passing of time, as the account exchange sees them.
struct Step {
    enum Kind { Query, Create, Wait } kind;
    // For Query and Create this is the result code handed to the controller; for Wait it is
    // multiplied by 1000 to give the loop milliseconds.
    std::int32_t value;  // the result, or seconds to wait
};

// Drives the exchange that starts with the first appearance. Query result 0 settles it, and 5
// starts a creation under the first made-up name. Creation result 3 moves on to the next letter, 0
// settles with the new name, and 4 settles with an alert. A result outside these leaves the
// exchange open with the overlay up.
TEST(PersonalAccount, QueryAndAutomaticCreation) {
    // Each row feeds its steps to a fresh screen and lists the whole outcome, so a stray extra
    // record, call or dialog fails the row as well.
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> created;
        std::vector<std::string> records;
        std::vector<std::string> dialogs;
        bool hasAccount;
        bool progress;
        std::string userName;
    };
    const std::string taken = "3 昵称已被使用";
    const Row rows[] = {
        {"found at once",
         {{Step::Query, 0}},
         {},
         {"begin 10001", "0 查询个人信息成功"},
         {},
         true,
         false,
         "nick"},
        {"names taken twice, then created",
         {{Step::Query, 5}, {Step::Create, 3}, {Step::Create, 3}, {Step::Create, 0}},
         {"create 1 a10001 0", "create 1 b10001 0", "create 1 c10001 0"},
         {"begin 10001", "5 个人信息不存在", "create a10001", taken, "create b10001", taken, "create c10001",
          "0 创建个人信息成功"},
         {},
         true,
         false,
         "c10001"},
        {"account exists",
         {{Step::Query, 5}, {Step::Create, 4}},
         {"create 1 a10001 0"},
         {"begin 10001", "5 个人信息不存在", "create a10001", "4 帐号已存在"},
         {"创建失败|创建账户异常，请重新启动app|确定"},
         true,
         false,
         "nick"},
        {"unknown creation result keeps the overlay",
         {{Step::Query, 5}, {Step::Create, 7}},
         {"create 1 a10001 0"},
         {"begin 10001", "5 个人信息不存在", "create a10001", "7 创建RV账户发生未知异常"},
         {},
         false,
         true,
         "nick"},
        {"no answer in 10 s, then a late success",
         {{Step::Wait, 9}, {Step::Wait, 1}, {Step::Query, 0}},
         {},
         {"begin 10001", "-2 查询个人信息超时", "0 查询个人信息成功"},
         {},
         true,
         false,
         "nick"},
        {"other query results do nothing", {{Step::Query, 1}}, {}, {"begin 10001"}, {}, false, true, "nick"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row: the letter reached, the pending time-out and the logs must not
        // carry over from one row to the next.
        Rig rig;
        auto& screen = rig.shown();
        EXPECT_EQ(rig.view.progressText, "正在加载信息");
        for (const Step& step : row.steps) {
            switch (step.kind) {
                case Step::Query:
                    screen.onQueryAccount(step.value, rig.data.self);
                    break;
                case Step::Create:
                    screen.onCreateAccount(step.value);
                    break;
                case Step::Wait:
                    // The time-out depends on the loop's clock alone, so nothing really sleeps. In
                    // the time-out row 9 s and 1 s add up to the 10 s at which the "-2" record is
                    // due, and the late success then adds its own record after it.
                    rig.loop.advance(Millis{step.value * 1000});
                    break;
            }
        }
        EXPECT_EQ(creations(rig.data), row.created);
        EXPECT_EQ(rig.stats.records, row.records);
        EXPECT_EQ(rig.dialogs.alerts, row.dialogs);
        EXPECT_EQ(screen.hasAccount(), row.hasAccount);
        EXPECT_EQ(rig.view.progress, row.progress);
        // The overlay may be taken down once at most. In the time-out row the 10 s limit has
        // already hidden it, so the late success must not hide it a second time.
        EXPECT_LE(rig.view.hides, 1);
        EXPECT_EQ(rig.view.userName, row.userName);
        // The made-up name has to reach the user's own record too, not just the view: other parts
        // read the nickname from there.
        EXPECT_EQ(rig.data.self.nickname, row.userName);
        // The rig starts with "nick", so a different name means an account was created in this
        // row. The registration event belongs to that case alone: finding an account, or being
        // told that it exists, must not count as a registration.
        const bool registered = row.userName != "nick";
        EXPECT_EQ(std::count(rig.stats.events.begin(), rig.stats.events.end(), "注册用户"),
                  registered ? 1 : 0);
    }
}

// Runs through all 26 letters with "name taken". After z no name is left: the controller records
// an empty creation and then a failure of its own, sends no further request, and settles with the
// same alert as for an account that already exists.
TEST(PersonalAccount, AfterEveryLetterTheCreationFailsWithARecord) {
    Rig rig;
    auto& screen = rig.shown();
    screen.onQueryAccount(5, rig.data.self);
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        // The name must already be the current letter's before the refusal arrives, since the
        // refusal is what advances it. ASSERT stops at the first letter out of step, where the
        // rest would only repeat the failure.
        ASSERT_EQ(screen.tempName(), std::string(1, letter) + "10001");
        screen.onCreateAccount(3);
    }
    // The last request sent is still the one for z: the empty name shows up in the records but not
    // among the calls.
    EXPECT_EQ(creations(rig.data).back(), "create 1 z10001 0");
    // Guards the index below: size() is unsigned, so size() - 2 on a shorter list would wrap round
    // to a huge index.
    ASSERT_GE(rig.stats.records.size(), 2U);
    EXPECT_EQ(rig.stats.records.back(), "4 自动昵称已用完");
    EXPECT_EQ(rig.stats.records[rig.stats.records.size() - 2], "create ");
    EXPECT_TRUE(screen.hasAccount());
    EXPECT_FALSE(rig.view.progress);
    EXPECT_EQ(rig.dialogs.alerts, std::vector<std::string>{"创建失败|创建账户异常，请重新启动app|确定"});
}

// Times from the first appearance: the second comes at 6 s and moves the time-out from 10 s to 16
// s. The overlay is therefore still up at 12 s and gone at 16 s, with a single time-out record for
// the two beginnings.
TEST(PersonalAccount, EveryAppearanceWithoutAnAccountRestartsTheRecordAndTheTimeOut) {
    Rig rig;
    auto& screen = rig.shown();
    rig.loop.advance(6s);
    screen.viewWillAppear();
    rig.loop.advance(6s);
    // At 12 s the first appearance's 10 s have passed, so a time-out left running from it would
    // already have hidden the overlay.
    EXPECT_TRUE(rig.view.progress);
    rig.loop.advance(4s);
    EXPECT_FALSE(rig.view.progress);
    EXPECT_EQ(rig.stats.records,
              (std::vector<std::string>{"begin 10001", "begin 10001", "-2 查询个人信息超时"}));

    // Once settled, appearances neither show the overlay nor begin a record.
    screen.onQueryAccount(0, rig.data.self);
    rig.stats.records.clear();
    screen.viewWillAppear();
    // Twice the time-out, so one wrongly started by this appearance would have left its record by
    // now.
    rig.loop.advance(20s);
    EXPECT_TRUE(rig.stats.records.empty());
    EXPECT_FALSE(rig.view.progress);
    // Three appearances, three queries: a settled account is still asked for again, just without
    // the overlay and the record.
    EXPECT_EQ(rig.data.count("queryAccount 10001"), 3U);
}

TEST(PersonalProfile, LevelSignatureAndNavigation) {
    struct Row {
        std::int32_t score;
        const char* level;
    };
    // The level is the whole part of the square root of the score, and 0 for negative scores. 99
    // gives 9 because 10 * 10 is already 100. INT_MAX gives 46340, whose square 2147395600 still
    // fits, while 46341 squared would overflow 32 bits.
    const Row rows[] = {{-5, "0"}, {0, "0"}, {1, "1"}, {99, "9"}, {100, "10"}, {INT_MAX, "46340"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.score);
        Rig rig;
        rig.data.self.score = row.score;
        rig.shown();
        EXPECT_EQ(rig.view.level, row.level);
        EXPECT_EQ(rig.view.score, std::to_string(row.score));
    }

    struct Sig {
        std::optional<std::string> signature;
        const char* shown;
    };
    // A signature that is absent and one that is empty both show the prompt to write one, so an
    // empty text from the server must not leave a blank line.
    const Sig sigs[] = {{std::nullopt, "编辑个人签名"}, {"", "编辑个人签名"}, {"hello", "hello"}};
    for (const Sig& sig : sigs) {
        Rig rig;
        rig.data.self.signature = sig.signature;
        auto& screen = rig.shown();
        EXPECT_EQ(rig.view.signature, sig.shown);
        // The query's reply carries the signature and the record's name too.
        core::UserInfo reply = rig.data.self;
        reply.signature = "from server";
        reply.nickname = "record name";
        // The reply differs from what the screen already shows, so the checks below pass only if
        // the controller takes the values from the reply.
        screen.onQueryAccount(0, reply);
        EXPECT_EQ(rig.view.signature, "from server");
        EXPECT_EQ(rig.view.userName, "record name");
        EXPECT_EQ(rig.view.title, "个人中心|nav_setting");
    }
}

// The argument of onGetUserBelongRoom is where the next page starts, and 0 means there is none. So
// 7 leads to a second request from 7, while 0 ends the load, hands the rooms to the table and asks
// for their online counts in one call.
TEST(PersonalRooms, PagesFollowNextAfterTheListIsCleared) {
    Rig rig;
    rig.setRooms(2);  // left by an earlier load: a new load must not add to them
    auto& screen = rig.shown();
    EXPECT_TRUE(rig.data.rooms.empty());
    const std::string props = " 10001 13,106,114,118,81";
    screen.onGetUserBelongRoom(7);
    // Stands for the rooms that the pages brought. It has to come before the final reply, because
    // that is when the controller reads the list.
    rig.setRooms(3);
    screen.onGetUserBelongRoom(0);
    std::vector<std::string> roomCalls;
    for (const auto& call : rig.data.calls) {
        // Keeps the calls about rooms and drops the account, ticket and push ones, so the order
        // can be compared exactly: clearing must come before the first page request, or the old
        // rooms would mix with the new.
        if (call.rfind("userRooms", 0) == 0 || call == "clearRooms" || call.rfind("onlines", 0) == 0) {
            roomCalls.push_back(call);
        }
    }
    // Both page requests carry the same user and the same list of numbers; just the start changes,
    // from 0 to 7.
    EXPECT_EQ(roomCalls, (std::vector<std::string>{"clearRooms", "userRooms 0" + props, "userRooms 7" + props,
                                                   "onlines 500,501,502"}));
    EXPECT_EQ(screen.myRoomController().rooms().size(), 3U);
}

// The table is 72 high per room plus 10, and at least one room high: 3 * 72 + 10 = 226, while 0
// and 1 rooms both give 82. The scroll content adds 219 to that: 82 + 219 = 301 and 226 + 219 =
// 445.
TEST(PersonalRooms, SectionLayoutByRoomCount) {
    struct Row {
        std::size_t rooms;
        std::optional<std::string> empty;
        bool table;
        kit::Rect tableFrame;
        kit::Size content;
    };
    const Row rows[] = {
        {0, "您还没有创建任何房间", false, {10, 4, 300, 82}, {320, 301}},
        {1, std::nullopt, true, {10, 4, 300, 82}, {320, 301}},
        {3, std::nullopt, true, {10, 4, 300, 226}, {320, 445}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rooms);
        Rig rig;
        auto& screen = rig.shown();
        // Set after the load, which clears the list, and before the click, which lays the section
        // out from it.
        rig.setRooms(row.rooms);
        screen.clickMyRoom();
        EXPECT_TRUE(rig.view.myRoomsSelected);
        EXPECT_FALSE(rig.view.gridShown);
        EXPECT_EQ(rig.view.empty, row.empty);
        EXPECT_EQ(rig.view.tableShown, row.table);
        EXPECT_EQ(rig.view.tableFrame, row.tableFrame);
        EXPECT_EQ(rig.view.content, row.content);
    }
}

// Every completed load asks for the counts at once and needs the 300 s repeat running, but must
// not add another timer. With one timer per load, each 300 s would bring three requests instead of
// one.
TEST(PersonalRooms, OnlineCountsRunOnOneTimerHoweverOftenLoadsComplete) {
    Rig rig;
    auto& screen = rig.shown();
    rig.setRooms(2);
    screen.onGetUserBelongRoom(0);
    screen.onGetUserBelongRoom(0);
    screen.reloadTableViewDataSource();
    // The reload above cleared the rooms, and a load that ends without rooms has no counts to ask
    // for, so the list is filled again first.
    rig.setRooms(2);
    screen.onGetUserBelongRoom(0);
    // One request from each of the three completed loads. The clock has not moved yet, so none of
    // them comes from the timer.
    const std::size_t before = rig.data.count("onlines");
    EXPECT_EQ(before, 3U);
    rig.loop.advance(300s);
    EXPECT_EQ(rig.data.count("onlines"), before + 1);
    rig.loop.advance(300s);
    EXPECT_EQ(rig.data.count("onlines"), before + 2);

    // Without rooms the tick asks nothing.
    rig.data.rooms.clear();
    rig.loop.advance(300s);
    EXPECT_EQ(rig.data.count("onlines"), before + 2);
}

// A pull asks for the account, the ticket and the first page of rooms. It ends with the last page,
// or after 5 s if that page does not come, and the view hears of the end once per pull.
TEST(PersonalRooms, PullToRefreshEndsWithThePagesOrAfterFiveSeconds) {
    Rig rig;
    auto& screen = rig.shown();
    // Drops what the load and the appearance asked for, so the counts below belong to the pull
    // alone.
    rig.data.calls.clear();
    screen.reloadTableViewDataSource();
    EXPECT_TRUE(screen.reloading());
    EXPECT_EQ(rig.data.count("queryAccount"), 1U);
    EXPECT_EQ(rig.data.count("queryTicket"), 1U);
    EXPECT_EQ(rig.data.count("userRooms 0"), 1U);
    rig.loop.advance(4s);
    EXPECT_TRUE(screen.reloading());
    rig.loop.advance(1s);
    EXPECT_FALSE(screen.reloading());
    EXPECT_EQ(rig.view.pullDone, 1);

    screen.reloadTableViewDataSource();
    // The last page ends the pull although it brought no rooms, and with no time having passed.
    screen.onGetUserBelongRoom(0);
    EXPECT_FALSE(screen.reloading());
    EXPECT_EQ(rig.view.pullDone, 2);
}

// Three timers are pending when the screen goes: the account's 10 s, the pull's 5 s and the 300 s
// repeat of the online counts. Each callback would reach into the destroyed controller, so none
// may run afterwards.
TEST(PersonalRooms, TimersEndWithTheScreen) {
    Rig rig;
    rig.shown();
    rig.setRooms(1);
    rig.controller->onGetUserBelongRoom(0);
    rig.controller->reloadTableViewDataSource();
    const int pulls = rig.view.pullDone;
    const std::size_t counts = rig.data.count("onlines");
    rig.controller.reset();
    // Longer than the longest of the three, so each of them would have come due.
    rig.loop.advance(400s);
    EXPECT_EQ(rig.view.pullDone, pulls);
    EXPECT_EQ(rig.data.count("onlines"), counts);
    // No "-2" record, so the account time-out went with the screen. The pull's own account query
    // did not begin a second record either.
    EXPECT_EQ(rig.stats.records, std::vector<std::string>{"begin 10001"});
}

TEST(MyRoomTable, VestIconsAndRowBackgrounds) {
    struct Vest {
        std::uint32_t type;
        std::int32_t sex;
        std::optional<std::string> icon;
    };
    // The type decides the colour and the sex the figure. Type 3 has no vest, so the result is
    // empty rather than a default icon.
    const Vest vests[] = {
        {7, 2, "online_red_girl"},   {6, 1, "online_red_boy"},     {3, 1, std::nullopt},
        {0, 0, "online_white_girl"}, {13, 1, "online_orange_boy"}, {9, 2, "online_zise_girl"},
    };
    for (const Vest& vest : vests) {
        EXPECT_EQ(hall::vestIcon(vest.type, vest.sex), vest.icon) << vest.type << "/" << vest.sex;
    }
    // Any sex but 1 wears the girl's vest, while only sex 2 has the girl's head.
    EXPECT_EQ(hall::defaultHeadImage(0), "default_head_boy");
    EXPECT_EQ(hall::defaultHeadImage(1), "default_head_boy");
    EXPECT_EQ(hall::defaultHeadImage(2), "default_head_girl");
    struct Position {
        std::size_t row;
        std::size_t count;
        const char* background;
    };
    // The place in the list picks the picture with the right rounded ends. A lone room is both
    // first and last and has its own picture, so that case has to win over "top"; row 1 of 2 is
    // the last one and gives "bottom", not "middle".
    const Position positions[] = {{0, 1, "personal_myroom_single"},
                                  {0, 3, "personal_myroom_top"},
                                  {1, 3, "personal_myroom_middle"},
                                  {2, 3, "personal_myroom_bottom"},
                                  {1, 2, "personal_myroom_bottom"}};
    for (const Position& p : positions) {
        EXPECT_EQ(hall::myRoomBackground(p.row, p.count), p.background) << p.row << "/" << p.count;
    }
}

// What a row shows for full and for sparse room data, and what a tap does. This table is built
// without a source of heads, so even a room with a logo stamp falls back to the default head.
TEST(MyRoomTable, RowsAndTap) {
    uitest::FakeNavigator navigator;
    uitest::FakePersonalStats stats;
    core::UserInfo self;
    self.uin = kUin;
    self.sex = 2;
    hall::MyRoomController table(navigator, stats, self);
    core::RoomInfo numbered;
    numbered.roomId = 600;
    numbered.shortId = "88";
    numbered.name = "room";
    numbered.roomNum = 12;
    numbered.roomLogo = 9;
    numbered.usertype = 7;
    core::RoomInfo plain;
    plain.roomId = 601;
    // An empty short id counts as none, so the row shows the room id, 601, instead.
    plain.shortId = "";
    table.setRooms({numbered, plain});

    const auto first = table.row(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "room");
    EXPECT_EQ(first->number, "88");
    EXPECT_EQ(first->online, "12");
    EXPECT_EQ(first->head, "roomlist_default_roomhead") << "a logo stamp with no source of heads";
    EXPECT_EQ(first->vest, "online_red_girl");
    EXPECT_EQ(first->backgroundPressed, "personal_myroom_top_pressed");
    const auto second = table.row(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->number, "601");
    EXPECT_EQ(second->head, "roomlist_default_roomhead");
    EXPECT_FALSE(table.row(2));

    // One past the end of two rooms, as when a tap arrives after the list shrank. It must neither
    // open a room nor read beyond the list.
    table.select(2);
    EXPECT_TRUE(navigator.calls.empty());
    table.select(1);
    ASSERT_EQ(navigator.calls.size(), 1U);
    EXPECT_EQ(navigator.calls[0].id, "RoomView");
    const auto bundle = navigator.calls[0].as<hall::RoomRoute>().bundle;
    EXPECT_EQ(bundle.op, 0);
    // The room is joined by its id, not by the number displayed on the row, which may be the short
    // id.
    EXPECT_EQ(bundle.value, 601);
    EXPECT_EQ(stats.events, std::vector<std::string>{"进房方式 enter_type=我的房间 uid=10001"});
    EXPECT_EQ(stats.counters, std::vector<std::int32_t>{2});
}

// A room with a logo stamp shows its own head: the cached one at once, a downloaded one once it
// came; each is asked for once per stamp, however often the rows are reloaded, and again when the
// stamp changes. A room without a stamp asks for nothing.
TEST(MyRoomTable, OwnRoomsShowTheirOwnHeads) {
    uitest::FakeNavigator navigator;
    uitest::FakePersonalStats stats;
    uitest::FakeLogos logos;
    core::UserInfo self;
    self.uin = kUin;
    hall::MyRoomController table(navigator, stats, self, &logos);
    const auto room = [](std::uint32_t id, std::uint32_t stamp) {
        core::RoomInfo info;
        info.roomId = id;
        info.roomLogo = stamp;
        return info;
    };
    const auto cached = std::make_shared<uitest::Pic>();
    // Room 600 is in the cache before the first row is built, 601 is not, and 602 has stamp 0: the
    // three cases a row has to tell apart.
    logos.cached[600] = cached;
    table.setRooms({room(600, 3), room(601, 4), room(602, 0)});
    // Kept in a local for the whole test because the source of heads holds it weakly, as the
    // lock() below shows. Once the last owner is gone, a finished download has nobody to report
    // to.
    const auto interest = kit::ImageInterest::make([](const kit::PictureHandle&, const std::any&) {});

    const auto first = table.row(0, interest);
    EXPECT_EQ(first->logo, cached);
    // A row has either its own head or the name of a default one. With the logo there the default
    // stays empty, so the view need not decide between them.
    EXPECT_EQ(first->head, std::nullopt);
    EXPECT_EQ(table.row(1, interest)->head, "roomlist_default_roomhead") << "while it downloads";
    EXPECT_EQ(table.row(2, interest)->head, "roomlist_default_roomhead");
    // The cached head is asked for as well, since the request is what finds it in the cache. Each
    // request names the room, the size and the stamp; room 602 is absent from the list.
    EXPECT_EQ(logos.asked, (std::vector<std::string>{"head 600 90 3", "head 601 90 4"}));
    ASSERT_EQ(logos.interests.size(), 2U);
    EXPECT_EQ(logos.interests[1].lock(), interest);

    const auto downloaded = std::make_shared<uitest::Pic>();
    // The picture is matched to its room by the id that comes with it, not by a row, because the
    // rows may have changed during the download.
    table.onImageLoaded(downloaded, std::uint32_t{601});
    // The same ids and stamps again, as after a refresh. The heads must survive the new list, or
    // every refresh would flash the default and download again.
    table.setRooms({room(600, 3), room(601, 4), room(602, 0)});
    EXPECT_EQ(table.row(1, interest)->logo, downloaded);
    EXPECT_EQ(table.row(0, interest)->logo, cached);
    EXPECT_EQ(logos.asked.size(), 2U) << "a reload asks again for nothing";

    // Room 601 moves from stamp 4 to 5 and to row 0. The head kept for it belongs to the old
    // stamp, so it must not be used, and the room is asked for anew.
    table.setRooms({room(601, 5)});
    EXPECT_EQ(table.row(0, interest)->logo, nullptr) << "a new stamp: the old head is not shown";
    EXPECT_EQ(logos.asked.back(), "head 601 90 5");
}

TEST(PersonalAnchors, RepliesUpdateTheGridAndTheScroll) {
    Rig rig;
    auto& screen = rig.shown();
    core::UserInfo live;
    live.uin = 20002;
    core::UserInfo other;
    other.uin = 20003;
    rig.data.anchors = {live, other};
    rig.data.calls.clear();

    // An empty list has no names or states to look up, so no request goes out at all.
    screen.onQueryMyAnchors({});
    EXPECT_TRUE(rig.data.calls.empty());
    // The fake view's grid height is set by hand, and the controller adds 229 for what lies above
    // the grid: 253 + 229 = 482. It has to be set before the reply, which does the layout.
    rig.view.grid = 253;
    screen.onQueryMyAnchors(rig.data.anchors);
    EXPECT_EQ(rig.data.calls, (std::vector<std::string>{"otherInfo 20002,20003", "anchorStatus"}));
    EXPECT_EQ(rig.view.content, (kit::Size{320, 482}));
    EXPECT_EQ(rig.view.gridFrame, (kit::Rect{10, 4, 300, 253}));

    core::UserInfo named;
    named.uin = 20002;
    named.nickname = "anchor";
    named.sex = 2;
    named.headlogo = "key";
    named.headtimestamp = 77;
    core::UserInfo stranger;
    stranger.uin = 1;
    stranger.nickname = "nobody";
    // The answers are matched by user number, not by position: the stranger comes first and is
    // ignored, the named one fills anchor 0, and anchor 1 stays without a name.
    screen.onBatchOtherInfoResult({stranger, named});
    EXPECT_EQ(rig.data.anchors[0].nickname, "anchor");
    EXPECT_EQ(rig.data.anchors[0].headlogo, "key");
    EXPECT_EQ(rig.data.anchors[0].headtimestamp, 77U);
    EXPECT_EQ(rig.data.anchors[1].nickname, std::nullopt);

    // A follow made in the video room: the new anchor's name and head are asked for.
    rig.follows.tell({other, true});
    // The news of a follow is delivered through the loop, not inside tell(), so the loop has to
    // run before anything can be checked.
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.data.calls.back(), "otherInfo 20003");

    // A deletion, in the video room or in the grid, shrinks the grid: the scroll content follows.
    const std::vector<std::pair<const char*, std::function<void()>>> deletions{
        {"ended in the video room",
         [&] {
             rig.follows.tell({other, false});
             rig.loop.runUntilIdle();
         }},
        {"deleted in the grid", [&] { screen.onGridChanged(); }},
    };
    // The content is emptied before each change, so the second case cannot pass on the value left
    // by the first. 50 + 229 gives 279.
    for (const auto& [name, change] : deletions) {
        rig.view.grid = 50;
        rig.view.content = {};
        change();
        EXPECT_EQ(rig.view.content, (kit::Size{320, 279})) << name;
    }
    // With the own rooms shown the scroll belongs to them.
    screen.clickMyRoom();
    // With the grid shown, this height would give 93 + 229 = 322. The content stays at the 301 of
    // the own rooms, so the grid's change was ignored.
    rig.view.grid = 93;
    screen.onGridChanged();
    EXPECT_EQ(rig.view.content, (kit::Size{320, 301}));
}

// News lights the badges unless the user is already looking at the anchors, which takes both the
// personal tab (2 here) and the grid rather than the own rooms. The anchors' state is asked for
// whenever there is news, whether or not a badge lights up.
TEST(PersonalPush, BadgesFollowTheTabAndTheSection) {
    struct Row {
        const char* name;
        std::int32_t tab;
        bool myRooms;
        bool haveNew;
        bool badge;
    };
    const Row rows[] = {
        {"personal tab, grid shown", 2, false, true, false},
        {"personal tab, own rooms shown", 2, true, true, true},
        {"another tab", 0, false, true, true},
        {"nothing new", 0, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto& screen = rig.shown();
        if (row.myRooms) {
            screen.clickMyRoom();
        }
        rig.view.tab = row.tab;
        // Both badges start opposite to what is expected, so a row where the controller fails to
        // set them cannot pass by luck.
        rig.view.tabBadge = rig.view.attentionBadge = !row.badge;
        rig.data.calls.clear();
        rig.data.needPush = true;
        rig.data.msgid = 42;
        screen.onPushMessage(row.haveNew);
        EXPECT_EQ(rig.view.tabBadge, row.badge);
        EXPECT_EQ(rig.view.attentionBadge, row.badge);
        EXPECT_EQ(rig.data.count("anchorStatus"), row.haveNew ? 1U : 0U);
        // The next push query goes out even when there was nothing new, carrying the current
        // message id, which keeps the chain of questions going.
        EXPECT_EQ(rig.data.calls.back(), "queryPushMsg 42");
    }
}

// The key is a one-time order: the next appearance switches back to the anchors and clears it.
// Left set, it would pull the user away from the own rooms at every later appearance.
TEST(PersonalPush, SwitchKeySelectsTheAnchors) {
    Rig rig;
    auto& screen = rig.shown();
    screen.clickMyRoom();
    ASSERT_TRUE(rig.defaults.set(hall::kPushNeedSwitchKey, true).ok());
    screen.viewWillAppear();
    EXPECT_FALSE(screen.myRoomSelected());
    EXPECT_TRUE(rig.view.gridShown);
    EXPECT_FALSE(rig.defaults.boolean(hall::kPushNeedSwitchKey));
    // Reads the file again, so a key cleared just in memory, which would return at the next start,
    // is caught too.
    ASSERT_TRUE(rig.defaults.reload().ok());
    EXPECT_FALSE(rig.defaults.boolean(hall::kPushNeedSwitchKey));
}

TEST(PersonalPush, StatusKeysAreWrittenWhateverTheResultAndReadBack) {
    for (const std::int32_t result : {0, 9}) {
        Rig rig;
        // No load or appearance here: the reply alone has to write the keys.
        auto& screen = rig.screen();
        screen.onQueryPushStatus(result, 30003, 77);
        ASSERT_TRUE(rig.defaults.reload().ok());
        EXPECT_TRUE(rig.defaults.boolean(hall::kPushHaveRetrieveKey));
        EXPECT_EQ(rig.defaults.integer(hall::kPushLastUidKey), 30003);
        EXPECT_EQ(rig.defaults.integer(hall::kPushLastMsgIdKey), 77);
    }

    struct Row {
        const char* name;
        bool retrieved;
        std::int64_t lastUid;
        bool asks;
    };
    // The question is skipped when the status was retrieved and belongs to this same user. A
    // change of user or a missing retrieval asks again, in both cases from the stored message id,
    // 55.
    const Row rows[] = {
        {"retrieved for this user", true, kUin, false},
        {"retrieved for another user", true, 30003, true},
        {"never retrieved", false, kUin, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        ASSERT_TRUE(rig.defaults.set(hall::kPushHaveRetrieveKey, row.retrieved).ok());
        ASSERT_TRUE(rig.defaults.set(hall::kPushLastUidKey, row.lastUid).ok());
        ASSERT_TRUE(rig.defaults.set(hall::kPushLastMsgIdKey, std::int64_t{55}).ok());
        rig.screen().beginToNotifyPush();
        EXPECT_EQ(rig.data.calls,
                  row.asks ? std::vector<std::string>{"queryPushMsg 55"} : std::vector<std::string>{});
    }
}

TEST(PersonalScreen, SeguesTicketsAndKickOut) {
    Rig rig;
    auto& screen = rig.shown();
    screen.clickModifySig();
    screen.clickUserName();
    screen.gotoSetting();
    screen.clickAnnounce();
    std::vector<std::string> segues;
    for (const auto& call : rig.navigator.calls) {
        segues.push_back(call.what + " " + call.id);
    }
    EXPECT_EQ(segues, (std::vector<std::string>{"push ModifySigView", "push ModifyUserNameView",
                                                "push SettingView", "push WebView"}));
    // as<>() on the route gives a null pointer for another type of route, hence the ASSERT before
    // the page is read.
    const auto* web = rig.navigator.calls.back().route.as<hall::WebRoute>();
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->page.title, "RV官方公告");
    EXPECT_EQ(web->page.url, "http://127.0.0.1/notice");
    EXPECT_NE(std::find(rig.stats.events.begin(), rig.stats.events.end(), "点击修改签名"),
              rig.stats.events.end());
    EXPECT_NE(std::find(rig.stats.events.begin(), rig.stats.events.end(), "点击修改昵称"),
              rig.stats.events.end());

    // A ticket reply counts with result 0 and the user's own number. The first has another user's
    // number, the second a failing result, so the coupon stays empty until the third.
    screen.onQueryTicket(0, 999, 5);
    screen.onQueryTicket(1, kUin, 6);
    EXPECT_EQ(rig.view.coupon, "");
    screen.onQueryTicket(0, kUin, 7);
    EXPECT_EQ(rig.view.coupon, "7");

    screen.onKickOut(3, "kicked");
    EXPECT_EQ(rig.alerts.shown, std::vector<std::string>{"RVX提示|kicked|确定"});
    // Leaving the room waits for the user to press the button; the kick-out itself just shows the
    // message.
    rig.alerts.press();
    EXPECT_EQ(rig.data.calls.back(), "exitMainRoom");
    // A screen that is gone leaves the room no more.
    screen.onKickOut(3, "again");
    // The alert outlives the screen here. Its button must then do nothing, since the action behind
    // it would use the destroyed controller.
    rig.controller.reset();
    rig.data.calls.clear();
    rig.alerts.press();
    EXPECT_TRUE(rig.data.calls.empty());
}

// In a room, the appearance takes over the kick-out notice. A pending push is asked for last, with
// its message id, after the other requests of the appearance.
TEST(PersonalScreen, AppearanceInARoomAndWithAPendingPush) {
    Rig rig;
    rig.data.session = hall::kSessionStateInRoom;
    rig.data.needPush = true;
    rig.data.msgid = 9;
    rig.data.haveNew = true;
    rig.shown();
    EXPECT_EQ(rig.data.count("attachKickOut"), 1U);
    EXPECT_EQ(rig.data.calls.back(), "queryPushMsg 9");
    // The grid is shown from the load on, so what is new is seen.
    EXPECT_FALSE(rig.data.haveNew);
    rig.controller->viewDidAppear();
    rig.controller->viewDidDisappear();
    EXPECT_EQ(rig.stats.events.back(), "end 个人中心");
}

// Three cells make a line: one line is 139 high, two are 243. A section starts 10 down, so four
// live anchors give 10 + 243 = 253. The second section follows directly, with its label
// overlapping by 5: with two live, 10 + 139 = 149 places grid 2, its label sits at 144, and the
// total is 149 + 243 = 392.
TEST(AnchorGrid, LayoutByLiveAndOfflineCounts) {
    struct Row {
        const char* name;
        std::size_t live;
        std::size_t offline;
        hall::SectionGridLayout layout;
    };
    const kit::Rect top{12, 5, 200, 30};
    // With no anchors at all the height is a fixed 50, the room for the empty text. A list without
    // anchors takes no space, so offline anchors alone start where the live ones would.
    const Row rows[] = {
        {"none", 0, 0, {true, false, false, {}, {}, {}, {}, 50}},
        {"four live", 4, 0, {false, true, false, top, {0, 10, 300, 243}, {}, {}, 253}},
        {"two offline", 0, 2, {false, false, true, {}, {}, top, {0, 10, 300, 139}, 149}},
        {"two live, five offline",
         2,
         5,
         {false, true, true, top, {0, 10, 300, 139}, {12, 144, 200, 30}, {0, 149, 300, 243}, 392}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const hall::SectionGridLayout got = hall::calculateOffset(row.live, row.offline);
        EXPECT_EQ(got.emptyShown, row.layout.emptyShown);
        EXPECT_EQ(got.liveShown, row.layout.liveShown);
        EXPECT_EQ(got.offlineShown, row.layout.offlineShown);
        EXPECT_EQ(got.label1, row.layout.label1);
        EXPECT_EQ(got.grid1, row.layout.grid1);
        EXPECT_EQ(got.label2, row.layout.label2);
        EXPECT_EQ(got.grid2, row.layout.grid2);
        EXPECT_EQ(got.totalHeight, row.layout.totalHeight);
    }
    struct Count {
        std::size_t list;
        std::size_t cells;
    };
    // Short lists are filled up to three cells, so an index below the cell count can still lie
    // beyond the list. Longer ones are not rounded up to whole lines: 7 stays 7.
    for (const Count c : {Count{0, 3}, Count{1, 3}, Count{2, 3}, Count{3, 3}, Count{7, 7}}) {
        EXPECT_EQ(hall::gridItemCount(c.list), c.cells) << c.list;
    }
    EXPECT_EQ(hall::gridViewSize(1), 139);
    EXPECT_EQ(hall::gridCellSize(), (kit::Size{88, 93}));
}

// Fixture for the grid controller by itself. The grid refers to the fakes and its callback to this
// object, so the grid is declared last and the rig should not be copied or moved.
struct GridRig {
    GridRig() {
        grid.reloadData();
        // Drops any change reported by the first reload, so a test counts only those it causes.
        changes = 0;
    }
    uitest::FakeAnchorGrid anchors;
    uitest::FakeNavigator navigator;
    uitest::FakeDialogs dialogs;
    uitest::FakePersonalStats stats;
    int changes = 0;
    hall::SectionGridController grid{{anchors, navigator, dialogs, stats}, kUin, [this] { ++changes; }};
};

// Two live anchors are shown in three cells. Taps on an offline anchor and on the filler cell do
// nothing; a tap on a live anchor opens the room and leaves two events, the way in first and the
// click second.
TEST(AnchorGrid, TapsJoinOnlyLiveAnchors) {
    GridRig rig;
    rig.anchors.fill(2, 5);
    rig.grid.reloadData();
    EXPECT_EQ(rig.grid.itemCount(hall::Grid::Live), 3U);
    rig.grid.tap(hall::Grid::Offline, 0);
    rig.grid.tap(hall::Grid::Live, 2);  // the empty third cell
    EXPECT_TRUE(rig.navigator.calls.empty());
    rig.grid.tap(hall::Grid::Live, 1);
    ASSERT_EQ(rig.navigator.calls.size(), 1U);
    EXPECT_EQ(rig.navigator.calls[0].id, "RoomView");
    const auto bundle = rig.navigator.calls[0].as<hall::RoomRoute>().bundle;
    EXPECT_EQ(bundle.op, 4);
    EXPECT_EQ(bundle.value, 700);
    EXPECT_EQ(bundle.value_ex, 71);
    EXPECT_EQ(rig.stats.events,
              (std::vector<std::string>{"进房方式 enter_type=订阅艺人 uid=10001", "点击直播主播"}));
    EXPECT_EQ(rig.stats.counters, std::vector<std::int32_t>{3});
}

// The join event of each way in from the personal centre carries the user's number as every other
// event does, signed: a number of 2^31 or more reads negative.
TEST(PersonalJoinEvents, TheUidIsTheSignedNumberOnEveryWayIn) {
    // Above 2^31, so the signed reading differs: 3000000000 - 4294967296 = -1294967296. A small
    // number such as kUin would look the same either way and prove nothing.
    constexpr std::uint32_t kHighUin = 3000000000U;
    struct Row {
        const char* name;
        // Each way in builds its own fakes and returns the events by value, since the fakes are
        // gone once the function ends.
        std::function<std::vector<std::string>()> join;
        std::string event;
    };
    const Row rows[] = {
        {"an own room",
         [] {
             uitest::FakeNavigator navigator;
             uitest::FakePersonalStats stats;
             core::UserInfo self;
             self.uin = kHighUin;
             hall::MyRoomController table(navigator, stats, self);
             core::RoomInfo room;
             room.roomId = 600;
             table.setRooms({room});
             table.select(0);
             return stats.events;
         },
         "进房方式 enter_type=我的房间 uid=-1294967296"},
        {"a live anchor",
         [] {
             uitest::FakeAnchorGrid anchors;
             uitest::FakeNavigator navigator;
             uitest::FakeDialogs dialogs;
             uitest::FakePersonalStats stats;
             hall::SectionGridController grid{{anchors, navigator, dialogs, stats}, kHighUin, [] {}};
             anchors.fill(1, 0);
             grid.reloadData();
             grid.tap(hall::Grid::Live, 0);
             return stats.events;
         },
         "进房方式 enter_type=订阅艺人 uid=-1294967296"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto events = row.join();
        // front() on an empty list is undefined, so a way in that records nothing has to stop
        // here.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), row.event);
    }
}

// Both grids share a single edit mode. A tap on an empty cell or hiding the section ends it, and
// so does a reload that leaves either list empty, even if the other still has anchors.
TEST(AnchorGrid, EditModeIsSharedAndEndsOnAnEmptyCellOrHiding) {
    GridRig rig;
    rig.anchors.fill(1, 1);
    rig.grid.reloadData();
    rig.grid.setEditing(true);
    EXPECT_TRUE(rig.grid.editing());
    rig.grid.tapEmptyCell();
    EXPECT_FALSE(rig.grid.editing());
    rig.grid.setEditing(true);
    rig.grid.setHidden(true);
    EXPECT_FALSE(rig.grid.editing());

    // A reload that empties either list ends edit mode of both grids.
    struct Row {
        const char* name;
        std::size_t live;
        std::size_t offline;
        bool editing;
    };
    for (const Row& row :
         {Row{"both emptied", 0, 0, false}, Row{"the live list emptied", 0, 1, false},
          Row{"the offline list emptied", 1, 0, false}, Row{"neither emptied", 1, 1, true}}) {
        SCOPED_TRACE(row.name);
        // Back to one anchor in each list before edit mode is switched on, because the row before
        // may have left a list empty.
        rig.anchors.fill(1, 1);
        rig.grid.reloadData();
        rig.grid.setEditing(true);
        rig.anchors.fill(row.live, row.offline);
        rig.grid.reloadData();
        EXPECT_EQ(rig.grid.editing(), row.editing);
    }
}

// A deletion asks first, and acts on the anchor when the answer comes: it unsubscribes, removes
// the anchor from the list and tells the screen once. Button 0 confirms; 1 cancels and changes
// nothing.
TEST(AnchorGrid, ConfirmedDeletionUnsubscribesAndTellsTheScreen) {
    struct Row {
        const char* name;
        hall::Grid grid;
        std::size_t index;
        std::int32_t button;
        bool shrinkFirst;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"confirmed live", hall::Grid::Live, 1, 0, false, {"unsubscribe 20002", "remove 20002"}},
        {"confirmed offline", hall::Grid::Offline, 0, 0, false, {"unsubscribe 30001", "remove 30001"}},
        {"cancelled", hall::Grid::Live, 0, 1, false, {}},
        {"stale index after the list shrank", hall::Grid::Live, 1, 0, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GridRig rig;
        rig.anchors.fill(2, 1);
        rig.grid.reloadData();
        rig.changes = 0;
        ASSERT_TRUE(rig.grid.canDelete(row.grid, row.index));
        // Index 2 is past both lists, which hold two live and one offline anchor. In the live grid
        // it is the filler cell, which must not offer a deletion.
        EXPECT_FALSE(rig.grid.canDelete(row.grid, 2));
        rig.grid.requestDelete(row.grid, row.index);
        ASSERT_EQ(rig.dialogs.models.size(), 1U);
        EXPECT_EQ(rig.dialogs.models[0].request.confirmTitle, "删除");
        EXPECT_EQ(rig.dialogs.models[0].request.cancelTitle, "取消");
        // The dialog is open for live index 1 when the list drops to one anchor. The index now
        // points past the end, so the confirmation must not remove a neighbour or read beyond the
        // list.
        if (row.shrinkFirst) {
            rig.anchors.fill(1, 1);
            rig.grid.reloadData();
            rig.changes = 0;
        }
        kit::DialogController dialog;
        // The answer goes through the delegate given to the dialog, the same path a real press
        // takes, rather than by calling the grid directly.
        dialog.setDelegate(rig.dialogs.models[0].delegate);
        dialog.dismissModalAnimated(false, row.button);
        EXPECT_EQ(rig.anchors.calls, row.calls);
        EXPECT_EQ(rig.changes, row.calls.empty() ? 0 : 1);
    }
}

TEST(AnchorGrid, DeletingTheLastAnchorShrinksThePersonalScroll) {
    Rig rig;
    auto& screen = rig.shown();
    uitest::FakeAnchorGrid anchors;
    anchors.fill(1, 0);
    hall::SectionGridController grid({anchors, rig.navigator, rig.dialogs, rig.stats}, kUin,
                                     [&] { screen.onGridChanged(); });
    // The view reads the grid's height the way the widget does.
    grid.reloadData();
    rig.view.grid = grid.gridViewSizeEx();
    screen.onGridChanged();
    // One live anchor gives a grid of 10 + 139 = 149, to which the screen adds 229.
    EXPECT_EQ(rig.view.content, (kit::Size{320, 149 + 229}));
    grid.requestDelete(hall::Grid::Live, 0);
    grid.onConfirm(0);
    EXPECT_EQ(grid.gridViewSizeEx(), 50);
    EXPECT_TRUE(grid.layout().emptyShown);
    // The callback already ran inside onConfirm, but the fake view still held the old height then.
    // The new one is copied over and the screen told again: 50 + 229 = 279.
    rig.view.grid = grid.gridViewSizeEx();
    screen.onGridChanged();
    EXPECT_EQ(rig.view.content, (kit::Size{320, 279}));
}

// The open dialog can outlive the section that asked. Its delegate must then lead nowhere: a
// confirmation neither unsubscribes nor touches the destroyed controller.
TEST(AnchorGrid, AnAnswerAfterTheSectionIsGoneReachesNobody) {
    uitest::FakeAnchorGrid anchors;
    anchors.fill(1, 0);
    uitest::FakeNavigator navigator;
    uitest::FakeDialogs dialogs;
    uitest::FakePersonalStats stats;
    {
        hall::SectionGridController grid({anchors, navigator, dialogs, stats}, kUin, {});
        grid.reloadData();
        grid.requestDelete(hall::Grid::Live, 0);
    }
    kit::DialogController dialog;
    dialog.setDelegate(dialogs.models.at(0).delegate);
    dialog.dismissModalAnimated(false, 0);
    EXPECT_TRUE(anchors.calls.empty());
}

}  // namespace
