// The room list on a logged-in session: joins and the join reply, leaving, the directory queries
// and their replies, the recent and favourite lists with their database rows, and the video,
// audio-configuration and recommendation replies.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SessionRig.h"
#include "core/RoomList.h"
#include "core/RoomWireIds.h"
#include "pb/rvxproxy.pb.h"
#include "testsupport/TempDir.h"

namespace {

using core::Bytes;
using sessiontest::SessionRig;
using testsupport::fromHex;
using testsupport::toHex;

struct JoinScreen final : core::JoinDelegate {
    std::vector<std::pair<int, std::optional<std::string>>> results;
    void onJoinRoom(int result, const std::optional<std::string>& text) override {
        results.emplace_back(result, text);
    }
};

// Everything the room list told its listener.
struct Screen final : core::RoomListListener {
    int userRooms = 0;
    std::vector<std::uint32_t> belongPages;
    std::vector<core::TransferData> roomInfos;
    std::vector<std::vector<core::TransferData>> onlines;
    std::vector<core::TransferData> topos;
    std::vector<core::PullVideoUrlResult> videos;
    std::vector<core::TransferData> globalConfigs;
    std::vector<core::TransferData> roomConfigs;
    std::vector<core::CategoryInventory> inventories;
    std::vector<std::optional<std::vector<core::TransferData>>> categories;
    std::vector<std::vector<core::RoomMemberInfo>> members;

    void onGetUserRooms() override { ++userRooms; }
    void onGetUserBelongRoom(std::uint32_t next) override { belongPages.push_back(next); }
    void onQueryRoomInfo(const core::TransferData& info) override { roomInfos.push_back(info); }
    void onBatchQueryOnlines(const std::vector<core::TransferData>& list) override {
        onlines.push_back(list);
    }
    void onQueryTopos(const core::TransferData& bag) override { topos.push_back(bag); }
    void onPullVideoUrl(const core::PullVideoUrlResult& result) override { videos.push_back(result); }
    void onQueryGlobalAudioConfig(const core::TransferData& bag) override { globalConfigs.push_back(bag); }
    void onQueryRoomAudioConfig(const core::TransferData& bag) override { roomConfigs.push_back(bag); }
    void onGetCategoryInventory(const core::CategoryInventory& inventory) override {
        inventories.push_back(inventory);
    }
    void onGetCategory(std::uint32_t, std::uint32_t, std::uint32_t,
                       const std::optional<std::vector<core::TransferData>>& rooms) override {
        categories.push_back(rooms);
    }
    void onBatchQueryRoomMemberInfo(std::uint32_t, const std::vector<core::RoomMemberInfo>& list) override {
        members.push_back(list);
    }
    std::vector<std::string> givenUp;
    void onGivenUp(const core::GiveUp& why) override { givenUp.push_back(why.reason()); }
};

std::vector<std::uint32_t> roomIdsOf(const std::vector<core::RoomInfo>& rooms) {
    std::vector<std::uint32_t> ids;
    for (const auto& room : rooms) {
        ids.push_back(room.roomId);
    }
    return ids;
}

Bytes serialized(const google::protobuf::MessageLite& message) {
    Bytes bytes;
    EXPECT_EQ(pb::serialize(message, bytes), pb::SerializeStatus::Ok);
    return bytes;
}

// A room-list reply (380/1): result 0, next 0, the list type, then each room's TLVs given as hex.
Bytes roomListReply(std::uint8_t type, const std::vector<std::vector<std::string>>& rooms) {
    Bytes out = fromHex("00 00 00 00 00");
    out.push_back(type);
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(rooms.size()));
    for (const auto& tlvs : rooms) {
        out.push_back(static_cast<std::uint8_t>(tlvs.size()));
        for (const auto& tlv : tlvs) {
            const Bytes bytes = fromHex(tlv);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    }
    return out;
}

// TLV 11 (room id) of a room.
std::string roomIdTlv(std::uint32_t id) {
    char text[32];
    std::snprintf(text, sizeof text, "0B 00 04 %02X %02X %02X %02X", id >> 24, (id >> 16) & 0xFF,
                  (id >> 8) & 0xFF, id & 0xFF);
    return text;
}

class RoomListTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.factory.real = true;
        rig.loginFully();
        list = dynamic_cast<core::RoomList*>(rig.manager->roomList());
        ASSERT_NE(list, nullptr);
        list->getDelegateProxy().addDelegate(screen);
    }

    std::uint32_t nowSeconds() const {
        return static_cast<std::uint32_t>(rig.stats.clock.now().count() / 1000);
    }
    void reply(std::uint16_t command, std::uint8_t subcmd, const Bytes& payload) {
        ASSERT_TRUE(rig.proxyPeer.send(rig.proxyPeer.proxyReply(command, subcmd, payload, true)));
    }
    // Runs until every reply sent before has been handled: a room-properties reply with result 9
    // follows them and its callback is waited for.
    void settle() {
        const auto marks = [&] {
            return std::count_if(screen->roomInfos.begin(), screen->roomInfos.end(),
                                 [](const core::TransferData& d) { return d.intValueForKey("result") == 9; });
        };
        const auto before = marks();
        reply(381, 1, fromHex("09"));
        ASSERT_TRUE(rig.pump([&] { return marks() > before; }));
        screen->roomInfos.erase(screen->roomInfos.end() - 1);
    }
    std::vector<peers::ChannelPeer::Frame> sent(std::uint16_t command, int subcmd, std::size_t atLeast) {
        EXPECT_TRUE(rig.pump([&] { return rig.proxyFramesOf(command, subcmd).size() >= atLeast; }));
        return rig.proxyFramesOf(command, subcmd);
    }
    std::string sql(const std::string& query) {
        return testsupport::runPython(rig.dir.path(),
                                      "import sqlite3, sys\n"
                                      "db = sqlite3.connect(sys.argv[1])\n"
                                      "print(list(db.execute(\"" +
                                          query + "\")))\n",
                                      {(rig.dir.path() / "Documents" / "10001" / "data.db").string()})
            .value_or("python failed");
    }
    // A successful join of sub-room 2000 of main room 1000.
    phonesvr_protos::SJoinRsp joinReply() {
        phonesvr_protos::SJoinRsp rsp;
        rsp.set_result(0);
        rsp.set_roomid(1000);
        rsp.set_dstroomid(2000);
        rsp.set_roommode(4);
        rsp.set_sttype(3);
        rsp.set_strsig("\xAA\x01", 2);
        rsp.set_bufloginkey("\xBB", 1);
        rsp.set_nickname("房客");
        rsp.set_usertype(1);
        rsp.set_userprivilege(0);
        rsp.add_voiceport(9000);
        rsp.add_voiceport(9000);
        rsp.add_voiceport(9001);
        rsp.add_voiceip(0x0100007F);
        return rsp;
    }
    void joinRoom2000() {
        const auto before = join->results.size();
        ASSERT_TRUE(list->joinSubRoom(2000, 1000, "", join));
        reply(12545, 3, serialized(joinReply()));
        ASSERT_TRUE(rig.pump([&] { return join->results.size() > before; }));
    }

    SessionRig rig;
    core::RoomList* list = nullptr;
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    std::shared_ptr<JoinScreen> join = std::make_shared<JoinScreen>();
};

TEST_F(RoomListTest, JoinRequestsCarryTheirFields) {
    struct Row {
        const char* name;
        std::function<void(core::RoomList&, std::weak_ptr<core::JoinDelegate>)> call;
        const char* payload;
    };
    const Row rows[] = {
        {"main room", [](auto& l, auto d) { l.joinMainRoom(1000, d); }, "08 01 10 00 18 00 20 E8 07 28 00"},
        {"sub-room with password", [](auto& l, auto d) { l.joinSubRoom(2000, 1000, std::string("abc"), d); },
         "08 01 10 00 18 00 20 E8 07 28 D0 0F 3A 10 90 01 50 98 3C D2 4F B0 D6 96 3F 7D 28 E1 7F 72 40 01"},
        {"sub-room, empty password", [](auto& l, auto d) { l.joinSubRoom(2000, 1000, std::string(), d); },
         "08 01 10 00 18 00 20 E8 07 28 D0 0F 40 01"},
        {"transfer bytes as given",
         [](auto& l, auto d) { l.joinSubRoom(2000, 1000, 2, fromHex("AA BB"), d); },
         "08 02 10 00 18 00 20 E8 07 28 D0 0F 3A 02 AA BB 40 01"},
        {"short id", [](auto& l, auto d) { l.joinMainRoomUseShortId("88", d); },
         "08 01 10 01 18 00 20 00 28 00 32 02 38 38"},
        {"destination room", [](auto& l, auto d) { l.joinDstRoom(1000, 2000, d); },
         "08 01 10 00 18 00 20 E8 07 28 D0 0F 40 00"},
    };
    std::size_t n = 0;
    for (const auto& row : rows) {
        row.call(*list, join);
        const auto frames = sent(12545, 3, ++n);
        ASSERT_EQ(frames.size(), n) << row.name;
        EXPECT_EQ(toHex(frames.back().payload), toHex(fromHex(row.payload))) << row.name;
    }
    EXPECT_EQ(list->joinStateInfo().roomid, 1000);
}

TEST_F(RoomListTest, JoinReplySetsUpTheRoomOnce) {
    rig.stats.clock.set(std::chrono::seconds(1'700'000'000));
    joinRoom2000();
    auto* room = rig.factory.lastRoom;
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->roomMode, 4);
    EXPECT_EQ(room->sttype, 3);
    EXPECT_EQ(toHex(room->strsig), "AA 01");
    EXPECT_EQ(toHex(room->bufKey), "BB");
    ASSERT_TRUE(room->own.has_value());
    EXPECT_EQ(room->own->uin, sessiontest::kUin);
    EXPECT_EQ(room->own->sex, 2);
    EXPECT_EQ(room->own->usertype, 1);
    EXPECT_EQ(room->own->nickname, "房客");
    EXPECT_EQ(room->joinedTime, 1'700'000'000u);
    EXPECT_EQ(room->ports, (std::vector<std::uint32_t>{9000, 9001}));
    EXPECT_EQ(room->ips, (std::vector<std::uint32_t>{0x0100007F}));
    const auto& lines = rig.factory.log.lines;
    const auto voice = std::find(lines.begin(), lines.end(), "voice 2000 10001");
    ASSERT_NE(voice, lines.end());
    EXPECT_NE(std::find(voice, lines.end(), "start ping"), lines.end())
        << "probing starts after the voice session";
    ASSERT_EQ(join->results.size(), 1u);
    EXPECT_EQ(join->results[0], (std::pair<int, std::optional<std::string>>{0, std::nullopt}));
    EXPECT_EQ(roomIdsOf(list->historyRooms()), (std::vector<std::uint32_t>{1000}));

    reply(12545, 3, serialized(joinReply()));
    settle();
    EXPECT_EQ(join->results.size(), 1u) << "a repeated reply finds no join waiting";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "voice 2000 10001"), 1);
}

TEST_F(RoomListTest, UnparsableJoinReplyKeepsTheDelegateARefusalClearsIt) {
    ASSERT_TRUE(list->joinMainRoom(1000, join));
    reply(12545, 3, fromHex("FF FF FF"));
    ASSERT_TRUE(rig.pump([&] { return join->results.size() == 1; }));
    EXPECT_EQ(join->results[0], (std::pair<int, std::optional<std::string>>{1, std::string("进房失败")}));
    EXPECT_TRUE(list->joinPending());

    phonesvr_protos::SJoinRsp refused;
    refused.set_result(5);
    refused.set_errmsg("房间已满");
    reply(12545, 3, serialized(refused));
    ASSERT_TRUE(rig.pump([&] { return join->results.size() == 2; }));
    EXPECT_EQ(join->results[1], (std::pair<int, std::optional<std::string>>{5, std::string("房间已满")}));
    EXPECT_FALSE(list->joinPending());
    EXPECT_EQ(rig.factory.lastRoom, nullptr) << "no room session for a refused join";
}

// A join given up before its answer (the screen's cancel clears its delegate, a screen that goes
// lets it expire, the channel gives it up, the screen took a refusal) that the server answered all
// the same: the first success is met with the room's own leave, for the sub-room and rights the
// answer gave, and nothing of the room is set up. A refusal, and the answer to a join's second
// sending after its first answer let the user in, send nothing.
TEST_F(RoomListTest, AJoinGivenUpIsLeftWhenItsAnswerComesAnyway) {
    struct Row {
        const char* name;
        // Sends the join(s) for the screen, and gives up or not.
        std::function<void(core::RoomList&, const std::shared_ptr<JoinScreen>&)> join;
        std::vector<std::uint32_t> answers;  // results of the answers, in order
        bool left;
        std::vector<int> told;  // the results the screen was told
    };
    const auto cancel = [](core::RoomList& l) { l.setJoinDelegate({}); };
    const Row rows[] = {
        {"cancelled before the answer",
         [&](core::RoomList& l, const std::shared_ptr<JoinScreen>& screen) {
             l.joinMainRoom(1000, screen);
             cancel(l);
         },
         {0},
         true,
         {}},
        {"cancelled after the time-out sent it again",
         [&](core::RoomList& l, const std::shared_ptr<JoinScreen>& screen) {
             l.joinMainRoom(1000, screen);
             l.joinMainRoom(1000, screen);
             cancel(l);
         },
         {0, 0},
         true,
         {}},
        {"the screen went",
         [](core::RoomList& l, const std::shared_ptr<JoinScreen>&) {
             auto gone = std::make_shared<JoinScreen>();
             l.joinMainRoom(1000, gone);
         },
         {0},
         true,
         {}},
        {"given up by the channel",
         [](core::RoomList& l, const std::shared_ptr<JoinScreen>& screen) {
             l.joinMainRoom(1000, screen);
             l.giveUp(core::GiveUp{-2});
         },
         {0},
         true,
         {}},
        {"refused, then the second sending let in",
         [&](core::RoomList& l, const std::shared_ptr<JoinScreen>& screen) {
             l.joinMainRoom(1000, screen);
             l.joinMainRoom(1000, screen);
             cancel(l);
         },
         {5, 0},
         true,
         {}},
        {"the screen told the refusal, then the second sending let in",
         [](core::RoomList& l, const std::shared_ptr<JoinScreen>& screen) {
             l.joinMainRoom(1000, screen);
             l.joinMainRoom(1000, screen);
         },
         {5, 0},
         true,
         {5}},
        {"refused",
         [&](core::RoomList& l, const std::shared_ptr<JoinScreen>& screen) {
             l.joinMainRoom(1000, screen);
             cancel(l);
         },
         {5},
         false,
         {}},
        {"answered, then the answer to its second sending",
         [](core::RoomList& l, const std::shared_ptr<JoinScreen>& screen) {
             l.joinMainRoom(1000, screen);
             l.joinMainRoom(1000, screen);
         },
         {0, 0},
         false,
         {0}},
    };
    // The rows run one after the other on one session; the last one ends in the room.
    std::size_t marks = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto leavesBefore = rig.proxyFramesOf(385, 3).size();
        join->results.clear();
        row.join(*list, join);
        for (const std::uint32_t result : row.answers) {
            auto answer = joinReply();
            answer.set_result(result);
            reply(12545, 3, serialized(answer));
        }
        settle();
        // Sent after whatever the answers made the client send, so it arrives after it.
        ASSERT_TRUE(list->pendingProxy(0));
        (void)sent(12545, 8, ++marks);
        const auto leaves = rig.proxyFramesOf(385, 3);
        if (row.left) {
            ASSERT_EQ(leaves.size(), leavesBefore + 1);
            EXPECT_EQ(toHex(leaves.back().payload), "00 00 07 D0 00 00 01 00 00 00 00 00 00 00 00 00");
            EXPECT_EQ(rig.factory.lastRoom, nullptr) << "no room set up";
            EXPECT_EQ(rig.account().getSessionState(), core::kSessionLoggedIn);
            EXPECT_TRUE(list->historyRooms().empty());
        } else {
            EXPECT_EQ(leaves.size(), leavesBefore);
        }
        std::vector<int> told;
        for (const auto& [result, text] : join->results) {
            told.push_back(result);
        }
        EXPECT_EQ(told, row.told);
    }
    EXPECT_EQ(rig.account().getSessionState(), core::kSessionInRoom);
}

// A sub-room join given up while the user is in the room: the room he is in is not left.
TEST_F(RoomListTest, AGivenUpJoinIntoASubRoomOfTheUsersRoomSendsNoLeave) {
    joinRoom2000();
    ASSERT_TRUE(list->joinSubRoom(2001, 1000, "", join));
    list->setJoinDelegate({});
    auto answer = joinReply();
    answer.set_dstroomid(2001);
    reply(12545, 3, serialized(answer));
    settle();
    ASSERT_TRUE(list->pendingProxy(0));
    (void)sent(12545, 8, 1);
    EXPECT_TRUE(rig.proxyFramesOf(385, 3).empty());
    EXPECT_EQ(rig.account().getSessionState(), core::kSessionInRoom);
}

// A join given up (room 1000, its screen cancelled) and the next one started (room 3000) before
// the first was answered: the proxy answers in order, so the given-up join's answers come while the
// next one waits. Each answer is acted on only by the join that asked it: the waiting screen is
// told only its own answer, with the room set up from it, and the given-up join's refusal changes
// nothing. Its success is left with its own sub-room once the next join is refused; a next join
// that lets the user in moved him out of the given-up room at the server, where a leave sent after
// it would take him out of the room he is shown. Answers lost with a link that broke are owed by
// nobody: they swallow no later answer.
TEST_F(RoomListTest, AnAnswerIsActedOnOnlyByTheJoinThatAskedIt) {
    rig.proxyPeer.script(378, 2,
                         {peers::ChannelPeer::Action::Reply, rig.proxyPeer.proxyReply(378, 2, {0}, true)});
    const auto breakAndRestore = [&] {
        rig.loop.advance(std::chrono::seconds(10));
        const int restores = rig.channelScreen.restores;
        rig.proxyPeer.tcp().closeConnection();
        return rig.pump([&] { return rig.channelScreen.restores == restores + 1; });
    };
    using Join = std::function<void(core::RoomList&, std::weak_ptr<core::JoinDelegate>)>;
    const Join byId = [](core::RoomList& l, auto d) { l.joinMainRoom(3000, d); };
    const Join byShortId = [](core::RoomList& l, auto d) { l.joinMainRoomUseShortId("88", d); };
    struct Row {
        const char* name;
        int firstSendings;  // of the given-up join: a second one is its screen's time-out
        bool breakBeforeNext;
        Join next;
        bool breakAfterNext;
        std::vector<std::uint32_t> firstAnswers;  // results, in order
        std::uint32_t nextAnswer;
        bool firstLeft;
    };
    const Row rows[] = {
        {"let in, then the next join let in", 1, false, byId, false, {0}, 0, false},
        {"let in, the next join by short id let in", 1, false, byShortId, false, {0}, 0, false},
        {"let in, then the next join refused", 1, false, byId, false, {0}, 5, true},
        {"refused, then the next join refused", 1, false, byId, false, {5}, 5, false},
        {"refused, then the next join let in", 1, false, byId, false, {5}, 0, false},
        {"sent again on its time-out, let in twice, the next join refused",
         2,
         false,
         byId,
         false,
         {0, 0},
         5,
         true},
        {"sent again on its time-out, refused then let in", 2, false, byId, false, {5, 0}, 0, false},
        {"its answer lost with its link", 1, true, byId, false, {}, 0, false},
        {"both asked on a link that broke, the next asked again", 1, false, byId, true, {}, 0, false},
    };
    std::size_t marks = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto leavesBefore = rig.proxyFramesOf(385, 3).size();
        auto first = std::make_shared<JoinScreen>();
        auto next = std::make_shared<JoinScreen>();
        for (int i = 0; i < row.firstSendings; ++i) {
            list->joinMainRoom(1000, first);
        }
        list->setJoinDelegate({});
        if (row.breakBeforeNext) {
            ASSERT_TRUE(breakAndRestore());
        }
        row.next(*list, next);
        if (row.breakAfterNext) {
            ASSERT_TRUE(breakAndRestore());
        }
        for (const std::uint32_t result : row.firstAnswers) {
            auto answer = joinReply();
            answer.set_result(result);
            reply(12545, 3, serialized(answer));
        }
        auto answer = joinReply();
        answer.set_result(row.nextAnswer);
        answer.set_roomid(3000);
        answer.set_dstroomid(4000);
        reply(12545, 3, serialized(answer));
        ASSERT_TRUE(rig.pump([&] { return !next->results.empty(); }));
        settle();
        // Sent after whatever the answers made the client send, so it arrives after it.
        ASSERT_TRUE(list->pendingProxy(0));
        (void)sent(12545, 8, ++marks);

        EXPECT_TRUE(first->results.empty());
        ASSERT_EQ(next->results.size(), 1u);
        EXPECT_EQ(next->results[0].first, static_cast<int>(row.nextAnswer));
        const auto leaves = rig.proxyFramesOf(385, 3);
        EXPECT_EQ(leaves.size(), leavesBefore + (row.firstLeft ? 1 : 0));
        if (row.firstLeft && leaves.size() > leavesBefore) {
            EXPECT_EQ(toHex(leaves.back().payload), "00 00 07 D0 00 00 01 00 00 00 00 00 00 00 00 00");
        }
        const auto history = roomIdsOf(list->historyRooms());
        EXPECT_EQ(std::count(history.begin(), history.end(), 1000u), 0) << "the given-up room";
        core::IRoom* room = rig.manager->getRoomInterface();
        using Ids = std::pair<std::uint32_t, std::uint32_t>;
        const Ids setUp = room != nullptr ? Ids{room->getMainRoomId(), room->getSubRoomId()} : Ids{};
        EXPECT_EQ(setUp, row.nextAnswer == 0 ? Ids(3000, 4000) : Ids()) << "the room set up";
        EXPECT_EQ(rig.account().getSessionState(),
                  row.nextAnswer == 0 ? core::kSessionInRoom : core::kSessionLoggedIn);
        if (room != nullptr) {
            list->exitMainRoom();
            (void)sent(385, 3, leaves.size() + 1);
        }
    }
    EXPECT_TRUE(rig.channelScreen.breakDowns.empty());
}

TEST_F(RoomListTest, ExitSendsTheSubRoomAndOwnRights) {
    list->exitMainRoom();
    auto frames = sent(385, 3, 1);
    EXPECT_EQ(toHex(frames.back().payload), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")
        << "outside a room";

    joinRoom2000();
    list->exitMainRoom();
    frames = sent(385, 3, 2);
    EXPECT_EQ(toHex(frames.back().payload), "00 00 07 D0 00 00 01 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(rig.account().getSessionState(), core::kSessionLoggedIn);
    EXPECT_EQ(rig.manager->voiceManager(), nullptr);
}

// A leave that finds no link to take it goes out once the link is back, once: otherwise the server
// keeps the user in the room for as long as the session lives.
TEST_F(RoomListTest, ALeaveThatFoundNoLinkGoesOutOnceTheLinkIsBack) {
    using namespace std::chrono_literals;
    rig.proxyPeer.script(378, 2,
                         {peers::ChannelPeer::Action::Reply, rig.proxyPeer.proxyReply(378, 2, {0}, true)});
    joinRoom2000();
    rig.refuseProxy = true;
    rig.proxyPeer.tcp().closeConnection();
    ASSERT_TRUE(rig.pump([&] {
        rig.loop.runUntilIdle();
        return rig.loop.hasTimer(&rig.account(), "reconnectAttempt");
    }));
    list->exitMainRoom();
    EXPECT_EQ(rig.account().getSessionState(), core::kSessionLoggedIn) << "the user is out at once";
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.proxyFramesOf(385, 3).empty());

    rig.refuseProxy = false;
    const int restores = rig.channelScreen.restores;
    rig.loop.advance(2s);
    ASSERT_TRUE(rig.pump([&] { return rig.channelScreen.restores > restores; }));
    const auto frames = sent(385, 3, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(toHex(frames[0].payload), "00 00 07 D0 00 00 01 00 00 00 00 00 00 00 00 00");

    rig.loop.advance(10s);  // the session stands: the next break is met at once
    rig.proxyPeer.tcp().closeConnection();
    ASSERT_TRUE(rig.pump([&] { return rig.channelScreen.restores > restores + 1; }));
    settle();
    EXPECT_EQ(rig.proxyFramesOf(385, 3).size(), 1u) << "sent once";
}

// At the end of the application a leave that waits for its link gets the end's bound for the
// proxy's last frames: a link waiting a long pause is tried at once, so a proxy back 200 ms later
// still takes the leave; a proxy that stays away ends the wait at the bound; with no leave waiting
// the end goes on at once.
TEST_F(RoomListTest, ALeaveWaitingForItsLinkAtTheEndGetsTheEndsBound) {
    using namespace std::chrono_literals;
    struct Row {
        const char* name;
        bool linkDown;
        std::optional<std::chrono::milliseconds> back;  // the proxy takes links again after this
        bool leaveSent;
        std::chrono::milliseconds doneBy;
    };
    const Row rows[] = {
        {"no leave waits", false, std::nullopt, true, 0ms},
        {"the link back 200 ms later", true, 200ms, true, 999ms},
        {"the link not back", true, std::nullopt, false, 1000ms},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        rig.proxyPeer.script(
            378, 2, {peers::ChannelPeer::Action::Reply, rig.proxyPeer.proxyReply(378, 2, {0}, true)});
        joinRoom2000();
        const auto exits = rig.proxyFramesOf(385, 3).size();
        if (row.linkDown) {
            rig.refuseProxy = true;
            rig.proxyPeer.tcp().closeConnection();
            // Refused attempts until the next one waits a pause of two seconds.
            for (const auto pause : {0ms, 250ms, 500ms, 1000ms}) {
                rig.loop.advance(pause);
                ASSERT_TRUE(rig.pump([&] {
                    rig.loop.runUntilIdle();
                    return rig.loop.hasTimer(&rig.account(), "reconnectAttempt");
                }));
            }
        }
        list->exitMainRoom();
        const auto start = rig.loop.clock().now();
        std::optional<std::chrono::milliseconds> doneAt;
        list->whenLeaveSent(1000ms, [&] { doneAt = rig.loop.clock().now() - start; });
        while (!doneAt && rig.loop.clock().now() - start < 1000ms) {
            if (row.back && rig.loop.clock().now() - start >= *row.back) {
                rig.refuseProxy = false;
            }
            (void)rig.loop.runUntil([&] { return doneAt.has_value(); }, 100ms);
            if (!doneAt) {
                rig.loop.advance(50ms);
            }
        }
        ASSERT_TRUE(doneAt.has_value());
        EXPECT_LE(*doneAt, row.doneBy);
        if (row.leaveSent) {
            EXPECT_EQ(sent(385, 3, exits + 1).size(), exits + 1);
        } else {
            EXPECT_EQ(rig.proxyFramesOf(385, 3).size(), exits);
        }
        // The next row starts from a standing link.
        rig.refuseProxy = false;
        rig.loop.advance(5s);
        ASSERT_TRUE(rig.pump([&] {
            auto* proxy = rig.chain().proxyServer();
            return proxy != nullptr && proxy->isConnected();
        }));
        rig.loop.advance(10s);
        rig.loop.runUntilIdle();
    }
}

TEST_F(RoomListTest, RequestPayloads) {
    struct Row {
        const char* name;
        std::function<bool(core::RoomList&)> call;
        std::uint16_t command;
        std::uint8_t subcmd;
        const char* payload;
    };
    const Row rows[] = {
        {"room info",
         [](auto& l) {
             return l.queryRoomInfo(1000, {106, 13});
         },
         381, 1, "00 00 03 E8 00 00 00 00 02 6A 0D 00"},
        {"video address", [](auto& l) { return l.pullVideoUrlNew(1000, 2000); }, 384, 26,
         "02 20 00 0A 00 00 03 E8 00 00 00 07 D0 00 22 00 04 00 00 00 01 00"},
        {"room list", [](auto& l) { return l.queryRooms(0, 3); }, 380, 1,
         "00 00 00 00 03 07 0B 0D 12 6A 72 98 99 00"},
        {"online counts",
         [](auto& l) {
             return l.batchQueryRoomOnlineCount({1000, 258});
         },
         380, 7, "02 00 00 03 E8 00 00 01 02 00"},
        {"global audio", [](auto& l) { return l.queryGlobalAudioConfig(1001); }, 392, 3, "00 00 03 E9 00"},
        {"room audio", [](auto& l) { return l.queryRoomAudioConfig(1001, 2000, 0); }, 392, 7,
         "00 00 03 E9 00 00 00 00 00 00 00 00 00 00 00 00 00 00 07 D0 00 00 00 00 00"},
        {"tree", [](auto& l) { return l.queryTopoInfo(1000, 5, 0, 0); }, 381, 14,
         "00 00 00 05 00 00 00 00 00 00 03 E8 00 00 00 00 05 0A 0D 13 66 67 00"},
        {"away", [](auto& l) { return l.pendingProxy(0); }, 12545, 8, "08 91 4E 10 00"},
        {"categories", [](auto& l) { return l.queryCategoryInventory(5); }, 12545, 6, "08 91 4E 10 05"},
        {"category rooms", [](auto& l) { return l.queryCategory(3, 1, 0); }, 12545, 5,
         "08 91 4E 10 00 18 00 20 00 28 01 30 00 38 03"},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(row.call(*list)) << row.name;
        const auto frames = sent(row.command, row.subcmd, 1);
        ASSERT_FALSE(frames.empty()) << row.name;
        EXPECT_EQ(toHex(frames.back().payload), toHex(fromHex(row.payload))) << row.name;
    }
    EXPECT_FALSE(list->batchQueryRoomOnlineCount({}));
    EXPECT_FALSE(list->modify({}, 1, 2, 3));
}

TEST_F(RoomListTest, RecentListKeepsTwentyRoomsAndRows) {
    for (std::uint32_t id = 1; id <= 21; ++id) {
        rig.stats.clock.advance(std::chrono::seconds(1));
        list->onJoinRoom(id);
    }
    EXPECT_EQ(list->historyRooms().size(), 20u);
    EXPECT_EQ(list->historyRooms().front().roomId, 21u);
    EXPECT_EQ(list->historyRooms().back().roomId, 2u);
    EXPECT_EQ(sql("select count(*), min(roomid) from recent"), "[(20, 2)]\n");

    // A room already first changes only its time.
    rig.stats.clock.advance(std::chrono::seconds(5));
    list->onJoinRoom(21);
    EXPECT_EQ(list->historyRooms().front().lastAccessTime, nowSeconds());
    EXPECT_EQ(list->historyRooms().size(), 20u);
}

TEST_F(RoomListTest, PinUnpinAndDeleteMoveRowsBetweenTables) {
    list->onJoinRoom(5);
    list->onJoinRoom(4);
    ASSERT_TRUE(list->setRoomFavor(5, true));
    EXPECT_TRUE(list->isRoomKeeped(5));
    EXPECT_EQ(roomIdsOf(list->getAllRecentAndFavorRooms()), (std::vector<std::uint32_t>{5, 4}));
    ASSERT_TRUE(list->deleteMineRoom(4));
    EXPECT_TRUE(list->historyRooms().empty());
    EXPECT_EQ(sql("select roomid from favor"), "[(5,)]\n");
    EXPECT_EQ(sql("select roomid from recent"), "[]\n");

    rig.stats.clock.advance(std::chrono::seconds(30));
    ASSERT_TRUE(list->setRoomFavor(5, false));
    EXPECT_FALSE(list->isRoomKeeped(5));
    ASSERT_EQ(roomIdsOf(list->historyRooms()), (std::vector<std::uint32_t>{5}));
    EXPECT_EQ(sql("select roomid, lasttimestamp from recent"),
              "[(5, " + std::to_string(nowSeconds()) + ")]\n");
    EXPECT_EQ(sql("select roomid from favor"), "[]\n");

    const auto favors = sent(380, 2, 2);
    EXPECT_EQ(toHex(favors[0].payload), "01 00 00 00 05 00");
    EXPECT_EQ(toHex(favors[1].payload), "02 00 00 00 05 00");

    ASSERT_TRUE(list->setRoomFavor(6, false));  // not a favourite: nothing
    ASSERT_TRUE(list->deleteMineRoom(5));
    EXPECT_TRUE(list->historyRooms().empty());
    EXPECT_EQ(sql("select roomid from recent"), "[]\n");
    settle();
    EXPECT_EQ(rig.proxyFramesOf(380, 2).size(), 2u);
}

TEST_F(RoomListTest, ServerListsReconcileWithTheLocalOnes) {
    list->onJoinRoom(9);
    ASSERT_TRUE(list->setRoomFavor(7, true));  // pinned while in no list
    EXPECT_EQ(toHex(sent(381, 1, 1).back().payload), "00 00 00 07 00 00 00 00 04 6A 0D 72 70 00");
    rig.stats.clock.advance(std::chrono::seconds(10));
    list->onJoinRoom(6);

    // The server's favourites hold 8 and 9 but not 7: 7 goes back to the recent list by its time,
    // behind the later 6, and its row does not go into the recent table.
    reply(380, 1, roomListReply(3, {{roomIdTlv(8), "0D 00 02 41 42"}, {roomIdTlv(9)}}));
    ASSERT_TRUE(rig.pump([&] { return screen->userRooms == 1; }));
    EXPECT_EQ(roomIdsOf(list->favorRooms()), (std::vector<std::uint32_t>{8, 9}));
    EXPECT_EQ(list->favorRooms()[0].name, "AB");
    EXPECT_EQ(roomIdsOf(list->historyRooms()), (std::vector<std::uint32_t>{6, 7}));
    EXPECT_FALSE(list->historyRooms()[1].favor);
    EXPECT_EQ(sql("select roomid from favor order by roomid"), "[(8,), (9,)]\n");
    EXPECT_EQ(sql("select roomid from recent"), "[(6,)]\n");

    // A recent list holding a favourite leaves it out; a four-byte value 00 00 01 02 reads 258.
    reply(380, 1, roomListReply(100, {{"0B 00 04 00 00 01 02"}, {roomIdTlv(8)}}));
    ASSERT_TRUE(rig.pump([&] { return screen->userRooms == 2; }));
    EXPECT_EQ(roomIdsOf(list->historyRooms()), (std::vector<std::uint32_t>{258}));

    // List type 5 changes no list.
    reply(380, 1, roomListReply(5, {{roomIdTlv(77)}}));
    ASSERT_TRUE(rig.pump([&] { return screen->userRooms == 3; }));
    EXPECT_EQ(roomIdsOf(list->historyRooms()), (std::vector<std::uint32_t>{258}));
    EXPECT_EQ(roomIdsOf(list->favorRooms()), (std::vector<std::uint32_t>{8, 9}));

    // A value longer than the reader takes drops the reply.
    Bytes oversized = roomListReply(100, {{}});
    oversized.back() = 1;
    const Bytes tlv = fromHex("0D 04 01");
    oversized.insert(oversized.end(), tlv.begin(), tlv.end());
    oversized.resize(oversized.size() + 1025, 'a');
    reply(380, 1, oversized);
    settle();
    EXPECT_EQ(screen->userRooms, 3);
}

TEST_F(RoomListTest, ServerRecentListIsCapped) {
    std::vector<std::vector<std::string>> rooms;
    for (std::uint32_t id = 1; id <= 25; ++id) {
        rooms.push_back({roomIdTlv(id)});
    }
    reply(380, 1, roomListReply(100, rooms));
    ASSERT_TRUE(rig.pump([&] { return screen->userRooms == 1; }));
    EXPECT_EQ(list->historyRooms().size(), 20u);
    EXPECT_EQ(sql("select count(*) from recent"), "[(20,)]\n");
}

TEST_F(RoomListTest, FirstMineRoomQueryAsksRecentRoomsOnce) {
    ASSERT_TRUE(list->getMineRoom());
    ASSERT_TRUE(list->getMineRoom());
    const auto frames = sent(380, 1, 3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].payload[4], 100);
    EXPECT_EQ(frames[1].payload[4], 3);
    EXPECT_EQ(frames[2].payload[4], 3);
}

TEST_F(RoomListTest, BelongingRoomsRankByUserType) {
    // Type 14 is past the rank table and ranks with 0; room 1 again stops the walk before its place.
    const std::pair<std::uint32_t, std::uint32_t> rooms[] = {{1, 12}, {2, 0}, {3, 9}, {4, 14}, {1, 0}};
    for (const auto& [id, type] : rooms) {
        core::RoomInfo room;
        room.roomId = id;
        room.usertype = type;
        list->addBelongRoomInfo(room);
    }
    EXPECT_EQ(roomIdsOf(list->userBelongRooms()), (std::vector<std::uint32_t>{1, 3, 2, 4}));
    list->setRoomOnlineNum(40, 3);
    EXPECT_EQ(list->userBelongRooms()[1].roomNum, 40u);
}

TEST_F(RoomListTest, DirectoryReplies) {
    // Room properties: an empty value leaves its key out.
    reply(381, 1, fromHex("00 00 00 03 E8 00 00 00 00 02 0D 00 00 6A 00 02 38 38"));
    ASSERT_TRUE(rig.pump([&] { return screen->roomInfos.size() == 1; }));
    EXPECT_EQ(screen->roomInfos[0].uintValueForKey("RoomId"), 1000u);
    EXPECT_FALSE(screen->roomInfos[0].hasValueForKey("Name"));
    ASSERT_NE(screen->roomInfos[0].valueForKeyAs<core::TLV>("ShortId"), nullptr);
    EXPECT_EQ(screen->roomInfos[0].valueForKeyAs<core::TLV>("ShortId")->stringValue(), "88");

    // Tree: packed (status 0), unpacked (status 2), status 3 nothing.
    const std::string rooms = "00 00 07 D0 02 0D 00 03 61 62 63 66 00 04 00 00 03 E8";
    const std::string packed =
        "78 9C 63 60 60 BF C0 C4 CB C0 9C 98 94 9C C6 C0 C2 C0 C0 FC 02 00 1B B8 03 65";
    const std::string head = "00 00 00 05 00 00 00 00 00 00 03 E8 00 00 00 00 00 01";
    reply(381, 14, fromHex("00 " + head + " 00 00 00 12 00 1A " + packed));
    reply(381, 14, fromHex("02 " + head + " " + rooms));
    reply(381, 14, fromHex("03"));
    // No online counts: nothing.
    reply(380, 7, fromHex("00 00"));
    settle();
    ASSERT_EQ(screen->topos.size(), 2u);
    for (const auto& bag : screen->topos) {
        const auto* list = bag.valueForKeyAs<std::vector<core::TransferData>>("rooms");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0].uintValueForKey("roomid"), 2000u);
        EXPECT_EQ((*list)[0].uintValueForKey("parent"), 1000u);
        EXPECT_EQ(*(*list)[0].valueForKeyAs<std::string>("name"), "abc");
    }
    EXPECT_TRUE(screen->onlines.empty());
}

TEST_F(RoomListTest, VideoAddressReplies) {
    joinRoom2000();
    auto* room = rig.factory.lastRoom;
    // A CDN entry first while the room has no anchor: stored, no URL.
    const std::string cdn = "00 01 00 00 01 00 04 68 74 3A 2F 00 04 2E 66 6C 76 00 00 02 AB CD";
    reply(384, 26, fromHex(cdn));
    ASSERT_TRUE(rig.pump([&] { return screen->videos.size() == 1; }));
    EXPECT_EQ(screen->videos[0].cResult, 0u);
    ASSERT_TRUE(room->cdn.has_value());
    EXPECT_EQ(room->cdn->hostUrl, "ht:/");
    EXPECT_FALSE(room->videoUrl.has_value());
    EXPECT_EQ(toHex(*room->tptm), "AB CD");

    // With an anchor, the URL takes the first video id's low 32 bits.
    room->videoId = 0x100000007ull;
    reply(384, 26, fromHex(cdn));
    ASSERT_TRUE(rig.pump([&] { return screen->videos.size() == 2; }));
    EXPECT_EQ(room->videoUrl, "ht:/7.flv");

    // No URL: 999, the ticket still stored.
    reply(384, 26, fromHex("00 01 00 00 00 00 00 01 EE"));
    ASSERT_TRUE(rig.pump([&] { return screen->videos.size() == 3; }));
    EXPECT_EQ(screen->videos[2].cResult, 999u);
    EXPECT_EQ(toHex(*room->tptm), "EE");

    // Replies that cannot be read answer nothing: no result code reaches the screens (999 would
    // be one the server never gave) and the room keeps its ticket.
    struct Unread {
        const char* name;
        const char* payload;
    };
    const Unread unread[] = {
        {"empty", ""},
        {"result_only", "00"},
        {"server_cut_short", "00 01 01 7F 00 00 01"},
        {"url_cut_short", "00 01 00 00 01 00 04 68 74"},
        {"no_ticket_length", "00 01 00 00 00 00"},
        {"ticket_cut_short", "00 01 00 00 00 00 00 02 EE"},
    };
    for (const auto& row : unread) {
        SCOPED_TRACE(row.name);
        reply(384, 26, fromHex(row.payload));
        settle();
        EXPECT_EQ(screen->videos.size(), 3u);
        EXPECT_EQ(toHex(*room->tptm), "EE");
    }
    // A refusal is an answer even when its text is cut off.
    reply(384, 26, fromHex("05"));
    ASSERT_TRUE(rig.pump([&] { return screen->videos.size() == 4; }));
    EXPECT_EQ(screen->videos[3].cResult, 5u);

    // Sub-command 24: a URL longer than 2048 bytes drops the reply.
    Bytes tooLong = fromHex("00 01 00 00 27 11 00 00 03 E8 00 00 00 07 D0 00 00 00 00 01 00 00 01 08 01");
    tooLong.resize(tooLong.size() + 2049, 'u');
    reply(384, 24, tooLong);
    settle();
    EXPECT_EQ(screen->videos.size(), 4u);
}

TEST_F(RoomListTest, AudioConfigurationReplies) {
    const std::string xml =
        "00 00 00 2B 00 00 00 24 78 9C B3 71 2C 4D C9 CC 77 CE CF 4B CB 4C B7 B3 49 CE 4F 49 4D B6 33 B4 D1 "
        "87 30 6C "
        "F4 91 65 01 4A 7B 0F 04";
    reply(392, 3, fromHex("00 00 00 00 00 00 03 E9 " + xml));
    ASSERT_TRUE(rig.pump([&] { return screen->globalConfigs.size() == 1; }));
    ASSERT_TRUE(screen->globalConfigs[0].hasValueForKey("AudioConfig"));
    ASSERT_EQ(rig.factory.configs.size(), 1u);
    EXPECT_EQ(std::string(rig.factory.configs[0]->xml[0].begin(), rig.factory.configs[0]->xml[0].end()),
              "<AudioConfig><codec>1</codec></AudioConfig>");
    EXPECT_EQ(rig.manager->globalConfig(), rig.factory.configs[0]);

    reply(392, 3, fromHex("00 00 00 00 00 00 03 E9 " + xml));
    settle();
    EXPECT_EQ(screen->globalConfigs.size(), 1u) << "a second global reply is ignored";

    joinRoom2000();
    const std::string skip = "00 00 00 00 00 00 00 00 00 00 00 00";
    // For another sub-room: reported, not applied.
    reply(392, 7, fromHex("00 00 00 00 00 00 03 E9 " + skip + " 00 00 0B B8 00 00 03 E8 " + xml));
    // Announced length off by one: no configuration.
    reply(
        392, 7,
        fromHex("00 00 00 00 00 00 03 E9 " + skip + " 00 00 07 D0 00 00 03 E8 00 00 00 2C" + xml.substr(11)));
    ASSERT_TRUE(rig.pump([&] { return screen->roomConfigs.size() == 2; }));
    EXPECT_TRUE(screen->roomConfigs[0].hasValueForKey("AudioConfig"));
    EXPECT_EQ(screen->roomConfigs[0].uintValueForKey("SubRoomId"), 3000u);
    EXPECT_EQ(rig.factory.lastRoom->audioConfig, nullptr);
    EXPECT_FALSE(screen->roomConfigs[1].hasValueForKey("AudioConfig"));

    reply(392, 7, fromHex("00 00 00 00 00 00 03 E9 " + skip + " 00 00 07 D0 00 00 03 E8 " + xml));
    ASSERT_TRUE(rig.pump([&] { return screen->roomConfigs.size() == 3; }));
    EXPECT_NE(rig.factory.lastRoom->audioConfig, nullptr);
    EXPECT_TRUE(rig.factory.log.has("voice codec"));
}

TEST_F(RoomListTest, RecommendationReplies) {
    // One or two categories keep the reply's order; three or more are ordered.
    struct Row {
        const char* name;
        std::vector<std::uint16_t> replied;
        std::vector<std::uint16_t> kept;
    };
    const Row rows[] = {
        {"one", {5}, {5}},
        {"two out of order", {5, 1}, {5, 1}},
        {"three", {5, 1, 3}, {1, 3, 5}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        phonesvr_protos::SPullRecommendRoomTypeRsp types;
        types.set_result(0);
        types.set_timestamp(77);
        for (const std::uint16_t order : row.replied) {
            auto* entry = types.add_typelist();
            entry->set_dwtype(order);
            entry->set_dwsubtype(0);
            entry->set_strtypename("类别");
            entry->set_dworder(order);
        }
        const std::size_t before = screen->inventories.size();
        reply(12545, 6, serialized(types));
        ASSERT_TRUE(rig.pump([&] { return screen->inventories.size() == before + 1; }));
        const auto& categories = screen->inventories.back().categories;
        ASSERT_TRUE(categories.has_value());
        std::vector<std::uint16_t> orders;
        for (const auto& category : *categories) {
            orders.push_back(category.order);
            EXPECT_EQ(category.timestamp, 77u);
        }
        EXPECT_EQ(orders, row.kept);
        ASSERT_TRUE(list->categoryInventory().has_value());
        EXPECT_EQ(list->categoryInventory()->categories->front().order, row.kept.front());
    }

    phonesvr_protos::SPullRecommendRoomRsp rooms;
    rooms.set_result(0);
    rooms.set_totalcnt(0);
    rooms.set_curcnt(0);
    rooms.set_recommendtype(1);
    rooms.set_subtype(0);
    rooms.set_timestamp(3);
    reply(12545, 5, serialized(rooms));
    ASSERT_TRUE(rig.pump([&] { return screen->categories.size() == 1; }));
    EXPECT_FALSE(screen->categories[0].has_value());
}

TEST_F(RoomListTest, EnterRoomResultStartsAFreshRecord) {
    const int results[] = {-1, 7, 0};
    for (const int result : results) {
        ASSERT_TRUE(list->joinMainRoom(1000, join));
        EXPECT_EQ(list->joinStateInfo().roomid, 1000);
        EXPECT_TRUE(list->enterRoomResult(result, "cause", 4));
        EXPECT_EQ(list->joinStateInfo().roomid, 0) << result;
        EXPECT_EQ(list->joinStateInfo().uin, sessiontest::kUin) << result;
    }
}

// The proxy link breaks with answers outstanding, twice, none of them answered: once the session
// check passes on each next link every request is asked again, once, in the order first asked; a
// request asked after the restore is read after them. The video address lost before its answer
// is asked again though the room has no address to ask for anew, and not twice where it has.
TEST_F(RoomListTest, RequestsOnALinkThatBreaksAreAskedAgainAfterEachRestore) {
    rig.proxyPeer.script(378, 2,
                         {peers::ChannelPeer::Action::Reply, rig.proxyPeer.proxyReply(378, 2, {0}, true)});
    using Asked = std::vector<std::pair<int, int>>;
    struct Row {
        const char* name;
        // The room joined first, and whether its restore asks the video address anew.
        bool joinFirst;
        int videoAnswer;
        std::function<bool()> ask;
        Asked asked;
    };
    const std::vector<Row> rows = {
        {"room set-up after the join reply",
         true,
         0,
         [&] {
             return list->queryRoomAudioConfig(1, 2000, 0) &&
                    list->queryRoomInfo(1000, core::room_tlv::kMainRoomQuery) &&
                    list->queryRoomInfo(2000, core::room_tlv::kSubRoomQuery);
         },
         {{392, 7}, {381, 1}, {381, 1}}},
        {"video address of a room without one",
         true,
         0,
         [&] { return list->pullVideoUrlNew(1000, 2000); },
         {{384, 26}}},
        {"video address the restore asks anew",
         true,
         1,
         [&] { return list->pullVideoUrlNew(1000, 2000); },
         {{384, 26}}},
        {"category inventory", false, 0, [&] { return list->queryCategoryInventory(0); }, {{12545, 6}}},
        {"category rooms", false, 0, [&] { return list->queryCategory(0, 1, 0); }, {{12545, 5}}},
        {"rooms of a user",
         false,
         0,
         [&] { return list->queryUserRoomInfo(0, sessiontest::kUin, core::room_tlv::kRoomListEntry); },
         {{381, 11}}},
        {"recent rooms", false, 0, [&] { return list->queryRooms(0, core::kListRecent); }, {{380, 1}}},
        {"online counts",
         false,
         0,
         [&] {
             return list->batchQueryRoomOnlineCount({1000, 1001});
         },
         {{380, 7}}},
        {"global audio configuration",
         false,
         0,
         [&] { return list->queryGlobalAudioConfig(1001); },
         {{392, 3}}},
    };
    // What a connection carried of the row's commands, in order; a marker (381/7, never awaited)
    // asked after the restore is waited for first.
    const auto carried = [&](const Row& row, std::size_t connection) {
        const auto markers = rig.proxyFramesOf(381, 7).size();
        EXPECT_TRUE(list->queryAdminRightsInRoom(1000));
        EXPECT_TRUE(rig.pump([&] { return rig.proxyFramesOf(381, 7).size() > markers; }));
        Asked seen;
        for (const auto& frame : rig.proxyPeer.frames()) {
            const std::pair<int, int> kind{frame.command, frame.subcmd};
            if (frame.connection == connection &&
                std::find(row.asked.begin(), row.asked.end(), kind) != row.asked.end()) {
                seen.push_back(kind);
            }
        }
        return seen;
    };
    // Each link stands a while before it breaks: every break is met at once.
    const auto breakAndRestore = [&] {
        rig.loop.advance(std::chrono::seconds(10));
        const int restores = rig.channelScreen.restores;
        rig.proxyPeer.tcp().closeConnection();
        return rig.pump([&] { return rig.channelScreen.restores == restores + 1; });
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.joinFirst) {
            joinRoom2000();
            rig.factory.lastRoom->videoAnswer = row.videoAnswer;
        }
        const std::size_t first = rig.proxyPeer.tcp().connections();
        ASSERT_TRUE(row.ask());
        EXPECT_EQ(carried(row, first), row.asked);
        for (std::size_t again = 1; again <= 2; ++again) {
            ASSERT_TRUE(breakAndRestore());
            EXPECT_EQ(carried(row, first + again), row.asked) << "asked again after restore " << again;
        }
        // Answered at last (the room list takes any answer), the requests rest.
        for (const auto& [command, subcmd] : row.asked) {
            reply(static_cast<std::uint16_t>(command), static_cast<std::uint8_t>(subcmd), fromHex("01"));
        }
        settle();
        ASSERT_TRUE(breakAndRestore());
        if (!row.joinFirst || row.videoAnswer == 0) {
            EXPECT_EQ(carried(row, first + 3), Asked{}) << "answered";
        }
        if (row.joinFirst) {
            list->exitMainRoom();
        }
    }
    EXPECT_TRUE(rig.channelScreen.breakDowns.empty());
}

// The join's answer is lost with the link, twice: the server may have let the user in, and only
// the answer sets the room up, so the join is asked again on each restored link (whatever kind of
// join it is: a sub-room join is never sent again on the screen's time-out) until it is answered;
// a join the screen gave up on is not asked again.
TEST_F(RoomListTest, AJoinWhoseAnswerIsLostWithTheLinkIsAskedAgainOnEachRestore) {
    rig.proxyPeer.script(378, 2,
                         {peers::ChannelPeer::Action::Reply, rig.proxyPeer.proxyReply(378, 2, {0}, true)});
    // Each link stands a while before it breaks: every break is met at once.
    const auto breakAndRestore = [&] {
        rig.loop.advance(std::chrono::seconds(10));
        const int restores = rig.channelScreen.restores;
        rig.proxyPeer.tcp().closeConnection();
        return rig.pump([&] { return rig.channelScreen.restores == restores + 1; });
    };
    const auto joinsOn = [&](std::size_t connection) {
        const auto markers = rig.proxyFramesOf(381, 7).size();
        EXPECT_TRUE(list->queryAdminRightsInRoom(1000));
        EXPECT_TRUE(rig.pump([&] { return rig.proxyFramesOf(381, 7).size() > markers; }));
        std::vector<std::string> joins;
        for (const auto& frame : rig.proxyFramesOf(12545, 3)) {
            if (frame.connection == connection) {
                joins.push_back(toHex(frame.payload));
            }
        }
        return joins;
    };
    const std::size_t first = rig.proxyPeer.tcp().connections();
    ASSERT_TRUE(list->joinSubRoom(2000, 1000, "", join));
    const std::vector<std::string> asked = {"08 01 10 00 18 00 20 E8 07 28 D0 0F 40 01"};
    EXPECT_EQ(joinsOn(first), asked);
    for (std::size_t again = 1; again <= 2; ++again) {
        ASSERT_TRUE(breakAndRestore());
        EXPECT_EQ(joinsOn(first + again), asked) << "asked again after restore " << again;
    }
    reply(12545, 3, serialized(joinReply()));
    ASSERT_TRUE(rig.pump([&] { return !join->results.empty(); }));
    EXPECT_EQ(join->results[0].first, 0);
    ASSERT_TRUE(breakAndRestore());
    EXPECT_TRUE(joinsOn(first + 3).empty()) << "answered";
    list->exitMainRoom();

    // The screen let go of the join (its cancel button) before the break.
    ASSERT_TRUE(list->joinMainRoom(1000, join));
    EXPECT_EQ(joinsOn(first + 3).size(), 1u);
    list->setJoinDelegate({});
    ASSERT_TRUE(breakAndRestore());
    EXPECT_TRUE(joinsOn(first + 4).empty()) << "nobody waits for it";
    EXPECT_TRUE(rig.channelScreen.breakDowns.empty());
}

// Where the channel gives up (a break-down, which waits for the network to change; a refused
// session check, which makes the session anew), those who wait for the room list hear why, and the
// join in flight is dropped: a link the network brings later does not ask it.
TEST_F(RoomListTest, TheChannelGivingUpIsToldToThoseWhoWaitAndDropsTheJoin) {
    struct Row {
        const char* name;
        std::function<void(SessionRig&)> fail;
        std::string reason;
    };
    const auto verifyAnswer = [](SessionRig& r, std::optional<Bytes> payload) {
        r.proxyPeer.script(378, 2,
                           payload
                               ? peers::ChannelPeer::Answer{peers::ChannelPeer::Action::Reply,
                                                            r.proxyPeer.proxyReply(378, 2, *payload, true)}
                               : peers::ChannelPeer::Answer{peers::ChannelPeer::Action::Silence, {}},
                           1);
    };
    const Row rows[] = {
        {"the network is lost",
         [](SessionRig& r) {
             r.reachability.setForHost("127.0.0.1", platform::NetworkStatus::NotReachable);
             r.proxyPeer.tcp().closeConnection();
             ASSERT_TRUE(r.pump([&] { return !r.channelScreen.breakDowns.empty(); }));
         },
         "channel-break -2"},
        {"the session check goes unanswered",
         [&](SessionRig& r) {
             verifyAnswer(r, std::nullopt);
             r.proxyPeer.tcp().closeConnection();
             ASSERT_TRUE(r.pump([&] { return !r.proxyFramesOf(378, 2).empty(); }));
             r.loop.advance(std::chrono::seconds(5));
             ASSERT_FALSE(r.channelScreen.breakDowns.empty());
         },
         "channel-break -6"},
        {"the session check is refused",
         [&](SessionRig& r) {
             verifyAnswer(r, Bytes{1});
             r.proxyPeer.tcp().closeConnection();
             ASSERT_TRUE(r.pump([&] { return r.proxyFramesOf(0x3100, 1).size() == 2; }));
         },
         "reconnect-failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SessionRig r;
        r.factory.real = true;
        r.loginFully();
        auto* roomList = r.manager->roomList();
        ASSERT_NE(roomList, nullptr);
        auto listener = std::make_shared<Screen>();
        roomList->getDelegateProxy().addDelegate(listener);
        ASSERT_TRUE(roomList->joinMainRoom(1000, join));
        ASSERT_TRUE(r.pump([&] { return r.proxyFramesOf(12545, 3).size() == 1; }));
        row.fail(r);
        EXPECT_EQ(listener->givenUp, std::vector<std::string>{row.reason});
        if (row.reason != "reconnect-failed") {
            // The network comes back: the restored link asks no join.
            r.reachability.setForHost("127.0.0.1", platform::NetworkStatus::WiFi);
            verifyAnswer(r, Bytes{0});
            const int restores = r.channelScreen.restores;
            r.account().onNetworkChanged(1);
            ASSERT_TRUE(r.pump([&] { return r.channelScreen.restores > restores; }));
            r.loop.runUntilIdle();
            EXPECT_EQ(r.proxyFramesOf(12545, 3).size(), 1u);
        }
        EXPECT_TRUE(join->results.empty());
    }
}

// A proxy that drops every link on the join, or on a set-up query: the first reconnect goes at
// once, each next one after a pause that doubles from 1 s (less up to a quarter at random), and at
// the fourth break in a row those who wait hear why and the request is not asked again, so the
// next link stands. Once a session stood 10 s, a break is met at once again.
TEST(ReconnectStorm, LinksBrokenOnAJoinOrASetUpQueryBackOffAndGiveItUp) {
    using namespace std::chrono_literals;
    struct Row {
        const char* name;
        std::uint16_t command;
        std::uint8_t subcmd;
        std::function<bool(core::RoomList&, const std::shared_ptr<JoinScreen>&)> ask;
    };
    const Row rows[] = {
        {"the join", 12545, 3,
         [](core::RoomList& l, const auto& join) { return l.joinMainRoom(1000, join); }},
        {"the audio configuration", 392, 7,
         [](core::RoomList& l, const auto&) { return l.queryRoomAudioConfig(1, 2000, 0); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SessionRig r;
        r.factory.real = true;
        r.loginFully();
        auto* list = dynamic_cast<core::RoomList*>(r.manager->roomList());
        ASSERT_NE(list, nullptr);
        auto listener = std::make_shared<Screen>();
        list->getDelegateProxy().addDelegate(listener);
        auto join = std::make_shared<JoinScreen>();
        r.proxyPeer.script(378, 2,
                           {peers::ChannelPeer::Action::Reply, r.proxyPeer.proxyReply(378, 2, {0}, true)});
        r.proxyPeer.script(row.command, row.subcmd, {peers::ChannelPeer::Action::Close, {}});
        const auto asked = [&] { return r.proxyFramesOf(row.command, row.subcmd).size(); };
        const auto connectedAgain = [&](std::size_t links) {
            return r.pump([&] { return r.proxyPeer.tcp().connections() >= links; }) &&
                   r.proxyPeer.tcp().connections() == links;
        };
        const auto pausing = [&] {
            r.loop.runUntilIdle();
            return r.loop.hasTimer(&r.account(), "reconnectAttempt");
        };

        ASSERT_TRUE(row.ask(*list, join));
        ASSERT_TRUE(connectedAgain(2)) << "the first break is met at once";
        ASSERT_TRUE(r.pump([&] { return asked() == 2; }));
        for (const auto pause : {1000ms, 2000ms, 4000ms}) {
            const std::size_t links = r.proxyPeer.tcp().connections();
            ASSERT_TRUE(r.pump(pausing)) << pause.count();
            r.loop.advance(pause * 3 / 4 - 1ms);
            EXPECT_TRUE(pausing()) << "no link before " << pause.count() * 3 / 4 << " ms";
            EXPECT_EQ(r.proxyPeer.tcp().connections(), links);
            r.loop.advance(pause / 4 + 1ms);
            ASSERT_TRUE(connectedAgain(links + 1)) << pause.count();
            if (pause < 4000ms) {
                ASSERT_TRUE(r.pump([&] { return asked() == links + 1; }));
            }
        }
        EXPECT_EQ(listener->givenUp, std::vector<std::string>{"channel-unstable 4"});
        ASSERT_TRUE(r.pump([&] { return r.channelScreen.restores == 4; })) << "links 2 to 5";
        r.loop.advance(10s);
        EXPECT_EQ(asked(), 4u) << "given up: not asked on the fifth link";
        EXPECT_EQ(r.proxyPeer.tcp().connections(), 5u) << "which stands";
        EXPECT_TRUE(join->results.empty());

        r.proxyPeer.tcp().closeConnection();
        ASSERT_TRUE(connectedAgain(6)) << "a session that stood is restored at once";
        EXPECT_EQ(listener->givenUp.size(), 1u);
    }
}

// An answer that came stops the request being asked again after a later break.
TEST_F(RoomListTest, AnsweredRequestsAreNotAskedAgainAfterABreak) {
    rig.proxyPeer.script(378, 2,
                         {peers::ChannelPeer::Action::Reply, rig.proxyPeer.proxyReply(378, 2, {0}, true)});
    ASSERT_TRUE(list->queryRoomAudioConfig(1, 2000, 0));
    ASSERT_TRUE(rig.pump([&] { return rig.proxyFramesOf(392, 7).size() == 1; }));
    reply(392, 7, fromHex("00"));
    settle();
    rig.proxyPeer.tcp().closeConnection();
    ASSERT_TRUE(rig.pump([&] { return rig.channelScreen.restores == 1; }));
    const auto markers = rig.proxyFramesOf(381, 7).size();
    EXPECT_TRUE(list->queryAdminRightsInRoom(1000));
    ASSERT_TRUE(rig.pump([&] { return rig.proxyFramesOf(381, 7).size() > markers; }));
    EXPECT_EQ(rig.proxyFramesOf(392, 7).size(), 1u);
}

TEST(StringResourceTest, LoginTexts) {
    EXPECT_EQ(core::StringResource::getPfLoginString(0), std::nullopt);
    EXPECT_EQ(core::StringResource::getPfLoginString(1), "网络错误");
    EXPECT_EQ(core::StringResource::getPfLoginString(160), "需要短信验证码(短信验证码错误重新输入)");
    EXPECT_EQ(core::StringResource::getPfLoginString(3), "未知错误");
}

}  // namespace
