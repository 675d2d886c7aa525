// The headless client's list lines over the hall's list controllers, with a fake room list whose
// replies the tests inject, on a manual loop.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeLists.h"
#include "HeadlessLists.h"
#include "platform/ManualLoop.h"
#include "testsupport/TempDir.h"

namespace app {
namespace {

using uitest::TransferData;

TransferData room(std::uint32_t id, std::uint32_t order, const char* name) {
    TransferData entry;
    entry.setUIntValue(id, "RoomId");
    entry.setUIntValue(order, "Order");
    entry.setValue(std::string(name), "Name");
    return entry;
}

core::RoomCategory category(std::int64_t type, std::int64_t subType, const char* name) {
    core::RoomCategory c;
    c.type = type;
    c.sub_type = subType;
    c.name = name;
    return c;
}

struct ListsRig {
    testsupport::TempDir dir;
    platform::ManualLoop loop;
    platform::ManualWallClock clock{std::chrono::seconds(1'800'000'000)};
    core::CacheUtil cache{dir.path()};
    uitest::FakeSession session;
    SilentScreens screens;
    uitest::FakeDva dva;
    uitest::FakeCounters counters;
    uitest::FakeLogos logos;
    std::ostringstream out;
    int finished = 0;
    std::shared_ptr<HeadlessLists> lists = std::make_shared<HeadlessLists>(
        out, loop,
        hall::ListServices{loop, clock, session, screens, screens, screens, dva, counters, logos, cache},
        [this] { ++finished; });

    uitest::FakeRoomList& list() { return session.list; }
    // Starts the lists and answers the inventory with two categories.
    void startWithInventory() {
        lists->start(10001);
        loop.advance(hall::kRecommendRefreshDelay);
        list().replyInventory(core::CategoryInventory{
            1, std::vector<core::RoomCategory>{category(2, 1, "音乐"), category(3, 2, "交友")}});
        loop.runUntilIdle();
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> all;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) {
            all.push_back(line);
        }
        return all;
    }
};

TEST(HeadlessLists, EachListPrintsWhatItsScreenShows) {
    ListsRig rig;
    rig.startWithInventory();
    EXPECT_EQ(rig.list().calls, (std::vector<std::string>{"inventory 0", "user rooms 10001", "category 0 1 0",
                                                          "category 1 2 1", "category 1 3 2"}));
    rig.list().replyCategory(2, 1, 0,
                             std::vector<TransferData>{room(30010, 2, "交友大厅"), room(30001, 1, "音乐房")});
    rig.list().replyCategory(2, 2, 0, std::vector<TransferData>{room(30001, 1, "音乐房")});
    rig.list().replyCategory(2, 3, 0, std::nullopt);
    core::RoomInfo own;
    own.roomId = 30020;
    own.name = "夜聊";
    rig.list().replyBelongRooms({own});
    rig.loop.runUntilIdle();
    // Own rooms print as they come; the screens' lists once their screens took the reply.
    EXPECT_EQ(rig.lines(),
              (std::vector<std::string>{"category 2 音乐", "category 3 交友", "categories-end 2",
                                        "own-room 30020 夜聊", "own-rooms-end 1", "recommended 30001 音乐房",
                                        "recommended 30010 交友大厅", "recommended-end 2",
                                        "category-room 2 30001 音乐房", "lists-done"}));
    EXPECT_EQ(rig.finished, 1);
    EXPECT_EQ(rig.lists->firstRoom(), 30001U);
}

TEST(HeadlessLists, AListThatNeverAnswersKeepsThemUnfinished) {
    ListsRig rig;
    rig.startWithInventory();
    rig.list().replyCategory(2, 1, 0, std::vector<TransferData>{room(30001, 1, "音乐房")});
    rig.list().replyCategory(2, 2, 0, std::nullopt);
    rig.list().replyBelongRooms({});
    rig.loop.runUntilIdle();
    EXPECT_FALSE(rig.lists->done());
    EXPECT_EQ(rig.finished, 0);
    EXPECT_EQ(rig.lines().back(), "recommended-end 1");

    // Replies after the screens left are not printed.
    rig.lists->stop();
    rig.list().replyCategory(2, 3, 0, std::nullopt);
    rig.loop.runUntilIdle();
    EXPECT_FALSE(rig.lists->done());
}

// The channel gives up on what the lists wait for: one line with the reason, the wait ends, and
// nothing that comes later is printed.
TEST(HeadlessLists, AListTheChannelGaveUpOnEndsTheWaitWithItsReason) {
    ListsRig rig;
    rig.startWithInventory();
    rig.list().replyCategory(2, 1, 0, std::vector<TransferData>{room(30001, 1, "音乐房")});
    rig.loop.runUntilIdle();
    const auto printed = rig.lines().size();
    rig.list().proxy.dispatchEvent([](core::RoomListListener& l) { l.onGivenUp(core::GiveUp{-2}); });
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.lines().size(), printed + 1);
    EXPECT_EQ(rig.lines().back(), "lists-failed channel-break -2");
    EXPECT_TRUE(rig.lists->failed());
    EXPECT_FALSE(rig.lists->done());
    EXPECT_EQ(rig.finished, 1);

    rig.list().replyCategory(2, 2, 0, std::nullopt);
    rig.list().replyBelongRooms({});
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.lines().size(), printed + 1);
    rig.lists->stop();
}

// The session ends while the lists wait (the kick-out's logout in the hall): its room list goes
// with it, telling nobody. The lists neither print nor touch that list afterwards, as they leave
// and as they go.
TEST(HeadlessLists, ASessionThatEndsWhileTheyWaitLeavesThemOnNoListThatWent) {
    ListsRig rig;
    auto session = std::make_unique<uitest::FakeRoomList>();
    rig.session.makeAnew(session.get());
    auto lists = std::make_shared<HeadlessLists>(
        rig.out, rig.loop,
        hall::ListServices{rig.loop, rig.clock, rig.session, rig.screens, rig.screens, rig.screens, rig.dva,
                           rig.counters, rig.logos, rig.cache},
        [] {});
    lists->start(10001);
    rig.loop.advance(hall::kRecommendRefreshDelay);
    rig.loop.runUntilIdle();
    rig.session.makeAnew(nullptr);
    session.reset();
    rig.loop.runUntilIdle();
    lists->stop();
    EXPECT_FALSE(lists->done());
    EXPECT_EQ(lists->firstRoom(), std::nullopt);
    lists.reset();
    EXPECT_TRUE(rig.lines().empty());
}

}  // namespace
}  // namespace app
