// The member list on a manual loop with the recording fakes: uin 10001 in sub-room 2000. Rank
// order with the own entry on top, the page and profile flow, the 1000-entry cap, the broadcasts,
// the rows, and the slots the list gives back when it closes.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "platform/ManualLoop.h"
#include "roomui/members/RoomMemberController.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSubRoomServices.h"

namespace roomuitest {
namespace {

using namespace std::chrono_literals;
using roomui::RoomMemberController;

// Opens a member list and plays the server by hand: pages, broadcasts, profiles and finished heads
// are passed straight to the controller, and the tests read back its entries, its cells, the title
// and the logged calls. member() builds the records that go in, and MemberDisplay stands in for
// the view. MemberRig connects them and opens the list, which sends the first pull and lists the
// user's own entry. Whether another pull follows depends on the reply: a good page with more to
// come leads to one a second later.
room::RoomMemberInfo member(std::uint32_t uin, std::int32_t type, std::int32_t sex = 1,
                            const char* nick = "n") {
    room::RoomMemberInfo info;
    info.uin = uin;
    info.usertype = type;
    info.sex = sex;
    info.nickname = nick;
    return info;
}

// Draws nothing: it keeps the last title, counts the reloads and notes each head it is asked for.
// The rig owns it and gives the list its bare address.
struct MemberDisplay final : roomui::RoomMemberDisplay {
    void setTitle(const std::string& text) override { title = text; }
    void reloadData() override { ++reloads; }
    // True means that the view has the picture already, and the cell being built then drops its
    // default head. False leaves the default in place until onImageLoaded reports the picture.
    bool loadHead(const roomui::MemberEntry& entry) override {
        heads.push_back(entry.info.uin);
        return cachedHeads.count(entry.info.uin) != 0;
    }
    std::string title;
    int reloads = 0;
    std::vector<std::uint32_t> heads;
    // The heads the view has at once.
    std::set<std::uint32_t> cachedHeads;
};

struct MemberRig {
    MemberRig() {
        // Set before the list is created and opened, since the own entry is listed without a page
        // having come.
        subRooms.own = member(10001, 0, 1, "me");
        list = RoomMemberController::create({loop, services, subRooms, navigator});
        list->setDisplay(&display);
        list->viewDidLoad();
        list->viewWillAppear();
    }
    std::vector<std::uint32_t> uins() const {
        std::vector<std::uint32_t> listed;
        for (const auto& entry : list->entries()) {
            listed.push_back(entry.info.uin);
        }
        return listed;
    }
    // The log is shared with other fakes, so the pulls are picked out of it, in their order.
    std::vector<std::string> pulls() const {
        std::vector<std::string> picked;
        for (const auto& line : services.log) {
            if (line.starts_with("subRooms.pullRoomUserList")) {
                picked.push_back(line);
            }
        }
        return picked;
    }
    // Result 0 is a success and isOver 1 the last page. Page id 4 and sequence 9 are fixed, which
    // is why a pull that follows ends in "4 9".
    void page(const std::vector<room::RoomMemberInfo>& members, std::int32_t isOver = 1,
              std::int32_t result = 0) {
        list->onPullMemberResult(result, 4, 9, isOver, &members);
    }

    platform::ManualLoop loop;
    FakeServices services;
    FakeSubRoomServices subRooms{services.log};
    uitest::FakeNavigator navigator;
    MemberDisplay display;
    // Declared last, so that the rig lets go of the list before the display and the fakes it was
    // given are destroyed.
    std::shared_ptr<RoomMemberController> list;
};

// The expected order ranks the types 12, 11, 10, 9, 13, 8, 7, 6, 1, 2 and then the rest, so rank
// does not follow the number: 13 stands below 9, and 1 above 2. User 10001 comes first as the own
// entry, although 14 has type 12 as well and arrived earlier. User 3 comes twice and is listed
// once; 16, with type -1, is left out.
TEST(MemberList, RankOrderWithTheOwnEntryOnTopAndEqualRanksInArrivalOrder) {
    MemberRig rig;
    // Types 0, 3, 4, 5 and one above the table share the lowest rank; 12 ranks highest.
    rig.page({member(1, 0), member(2, 2), member(3, 3), member(4, 1), member(5, 6), member(6, 7),
              member(7, 4), member(8, 8), member(9, 13), member(10, 9), member(11, 10), member(12, 5),
              member(13, 11), member(14, 12), member(15, 20), member(10001, 12), member(3, 3),
              member(16, -1)});
    EXPECT_EQ(rig.uins(),
              (std::vector<std::uint32_t>{10001, 14, 13, 11, 10, 9, 8, 6, 5, 4, 2, 1, 3, 7, 12, 15}));
    // The page was the last one, so the opening pull, with page id and sequence 0, remains the
    // only one.
    EXPECT_EQ(rig.pulls(), (std::vector<std::string>{"subRooms.pullRoomUserList 10001 0 0"}));
}

TEST(MemberList, NewMembersOfAPageAreProfiledInBatchesOfTwentyOne) {
    MemberRig rig;
    std::vector<room::RoomMemberInfo> page;
    for (std::uint32_t uin = 1; uin <= 45; ++uin) {
        page.push_back(member(uin, 0));
    }
    page.push_back(member(10001, 0));
    rig.page(page, 0);
    // The 45 other members make 21 + 21 + 3. The own entry was in the page too but is not asked
    // for.
    ASSERT_EQ(rig.subRooms.batches.size(), 3u);
    EXPECT_EQ(rig.subRooms.batches[0].size(), 21u);
    EXPECT_EQ(rig.subRooms.batches[1].size(), 21u);
    EXPECT_EQ(rig.subRooms.batches[2], (std::vector<std::uint32_t>{43, 44, 45}));
    // The next page a second later, with the page id and the sequence of this reply.
    rig.loop.advance(999ms);
    EXPECT_EQ(rig.pulls().size(), 1u);
    rig.loop.advance(1ms);
    EXPECT_EQ(rig.pulls().back(), "subRooms.pullRoomUserList 10001 4 9");
    // A failed page stops the pulling and keeps the entries.
    rig.list->onPullMemberResult(3, 5, 10, 0, nullptr);
    rig.loop.advance(5s);
    // The opening pull and the one after the first page; five more seconds bring no third.
    EXPECT_EQ(rig.pulls().size(), 2u);
    EXPECT_EQ(rig.list->entries().size(), 46u);
}

TEST(MemberList, TheThousandAndFirstIsNotListedAndTheTitleFollowsTheCounts) {
    MemberRig rig;
    std::vector<room::RoomMemberInfo> page;
    for (std::uint32_t uin = 1; uin <= 1000; ++uin) {
        page.push_back(member(uin, 0));
    }
    rig.page(page);
    // The own entry takes one of the 1000 places, so members 1 to 999 of the page fit and number
    // 1000 is turned away.
    EXPECT_EQ(rig.list->entries().size(), 1000u);
    EXPECT_EQ(rig.list->entries().back().info.uin, 999u);
    const auto joined = member(5000, 12);
    // Type 12 has the highest rank, yet the newcomer pushes nobody out of a full list. The
    // broadcast's count still reaches the title.
    rig.list->onBroadcastJoinRoom(1500, &joined);
    EXPECT_EQ(rig.display.title, "现场1500人");
    EXPECT_EQ(rig.list->entries().size(), 1000u);
    EXPECT_TRUE(std::none_of(rig.list->entries().begin(), rig.list->entries().end(),
                             [](const auto& entry) { return entry.info.uin == 5000; }));
    // Takes user 7 off the list, which leaves 999 entries, while the title shows the 900 of the
    // broadcast.
    rig.list->onBroadcastExitRoom(900, 7);
    EXPECT_EQ(rig.display.title, "现场900人");
    // Asking for the number of rows also corrects the title: 999 entries are more than the 900
    // reported, so the larger number is shown.
    EXPECT_EQ(rig.list->numberOfRows(), 999u);
    EXPECT_EQ(rig.display.title, "现场999人") << "more entries than the broadcast count";
}

TEST(MemberList, AJoinBroadcastListsAndProfilesTheMemberAlone) {
    MemberRig rig;
    const auto joined = member(10002, 1);
    rig.list->onBroadcastJoinRoom(2, &joined);
    // Without a member the broadcast changes nothing: the title keeps the 2 of the first one and
    // does not take the 3.
    rig.list->onBroadcastJoinRoom(3, nullptr);
    EXPECT_EQ(rig.uins(), (std::vector<std::uint32_t>{10001, 10002}));
    EXPECT_EQ(rig.subRooms.batches, (std::vector<std::vector<std::uint32_t>>{{10002}}));
    EXPECT_EQ(rig.display.title, "现场2人");
}

TEST(MemberList, RowsShowNickHeadPlaceholderAndVest) {
    struct Row {
        std::int32_t type, sex;
        const char* nick;
        const char* shownNick;
        const char* head;
        std::optional<std::string> vest;
    };
    // The vest follows the type, and types 3, 4, 5, 10, 11 and 12 have none. Sex 2 brings the
    // girl's default head, 0 and 1 the boy's. The row with sex 0 has a boy's head and a girl's
    // vest, so the two pictures are not chosen by the same test.
    const std::vector<Row> rows = {
        {0, 1, "", "无名氏", "default_head_boy", "online_white_boy"},
        {1, 2, "amy", "amy", "default_head_girl", "online_blue_girl"},
        {2, 0, "x", "x", "default_head_boy", "online_green_girl"},
        {7, 1, "x", "x", "default_head_boy", "online_red_boy"},
        {8, 1, "x", "x", "default_head_boy", "online_yellow_boy"},
        {9, 1, "x", "x", "default_head_boy", "online_zise_boy"},
        {13, 1, "x", "x", "default_head_boy", "online_orange_boy"},
        {3, 1, "x", "x", "default_head_boy", std::nullopt},
        {4, 1, "x", "x", "default_head_boy", std::nullopt},
        {5, 1, "x", "x", "default_head_boy", std::nullopt},
        {10, 1, "x", "x", "default_head_boy", std::nullopt},
        {11, 1, "x", "x", "default_head_boy", std::nullopt},
        {12, 2, "x", "x", "default_head_girl", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        MemberRig rig;
        rig.page({member(2, row.type, row.sex, row.nick)});
        // Row 0 is the own entry, so the member from the page is in row 1.
        const auto look = rig.list->cell(1);
        EXPECT_EQ(look.nick, row.shownNick);
        EXPECT_EQ(look.defaultHead, row.head);
        EXPECT_EQ(look.vest, row.vest);
        EXPECT_EQ(look.background, "online_list_bkg");
    }
}

TEST(MemberList, ProfilesBringHeadsThatTheRowsLoad) {
    MemberRig rig;
    rig.page({member(2, 0)});
    core::UserInfo user;
    user.uin = 2;
    user.headtimestamp = 77;
    user.headlogo = "head-2";
    rig.list->OnBatchOtherInfoResult({user});
    (void)rig.list->cell(1);
    EXPECT_EQ(rig.display.heads, (std::vector<std::uint32_t>{2}));
    // The display answered false when the row asked for the head, so the default stays until this
    // report.
    rig.list->onImageLoaded(2);
    EXPECT_FALSE(rig.list->cell(1).defaultHead.has_value());
}

TEST(MemberList, AHeadTheViewHasAtOnceReplacesTheDefaultInTheSameCell) {
    MemberRig rig;
    rig.page({member(2, 0, 2)});
    core::UserInfo user;
    user.uin = 2;
    user.headtimestamp = 77;
    user.headlogo = "head-2";
    rig.list->OnBatchOtherInfoResult({user});
    // Filled before the row is first built, so that loadHead can answer true within that very
    // call.
    rig.display.cachedHeads.insert(2);
    EXPECT_FALSE(rig.list->cell(1).defaultHead.has_value());
    // Known now: not asked again.
    (void)rig.list->cell(1);
    EXPECT_EQ(rig.display.heads, (std::vector<std::uint32_t>{2}));
}

TEST(MemberList, ClosingGivesBackTheAccountListenerAndTheSessionSlot) {
    MemberRig rig;
    EXPECT_EQ(rig.subRooms.accountListeners.size(), 1u);
    EXPECT_FALSE(rig.subRooms.sessionDelegate.expired());
    rig.list->viewWillDisappear();
    rig.list->click_return();
    // The rig still holds the closed list here, so the listener and the slot were given back by
    // the closing and not by the list's destruction.
    EXPECT_TRUE(rig.subRooms.accountListeners.empty());
    EXPECT_TRUE(rig.subRooms.sessionDelegate.expired());
    EXPECT_EQ(rig.navigator.calls.size(), 1u);
    // A second opening adds one listener, not two.
    rig.list = RoomMemberController::create({rig.loop, rig.services, rig.subRooms, rig.navigator});
    // The first list has withdrawn its listener by now, so the count of one belongs to the new
    // list alone.
    rig.list->viewDidLoad();
    EXPECT_EQ(rig.subRooms.accountListeners.size(), 1u);
}

}  // namespace
}  // namespace roomuitest
