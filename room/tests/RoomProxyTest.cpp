// The room session on a real proxy channel, connected over loopback to the fake proxy with a room
// model behind it: requests answered from the model's state, broadcasts pushed by the test.
#include <gtest/gtest.h>

#include "core/ProxyServer.h"
#include "peers/ChannelPeer.h"
#include "peers/RoomModel.h"
#include "platform/NetworkService.h"
#include "platform/Random.h"
#include "roomtest/RoomFixture.h"
#include "testsupport/LogCapture.h"

namespace room::sessiontest {
namespace {

const core::SessionKey kProxyKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                    0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

struct ProxyRoomRig {
    platform::ManualLoop loop;
    platform::NetworkService network;
    platform::SeededRandom random{7};
    std::unique_ptr<core::ProxyServer> proxy = std::make_unique<core::ProxyServer>(
        loop, network, kProxyKey, kOwnUin, core::ProxyServer::Services{{}, &random, nullptr});
    peers::ProxyPeer peer{kProxyKey};
    peers::RoomModel model{kMainRoom};
    ProxyRoomChannel channel{*proxy};
    FakeVoiceHost voice;
    platform::FakeReachability reachability;
    testsupport::TempDir dir;
    core::Config config{dir.path()};
    WwanAnswer wwan;
    std::vector<std::tuple<int, std::string, int>> enterResults;
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    std::unique_ptr<Room> room;

    ProxyRoomRig() {
        peers::RoomModel::SubRoom sub;
        sub.id = kSubRoom;
        sub.members = {{kOwnUin, 6, 0x20, "me", 1}, {10002, 0, 0, "钟", 2}};
        sub.state = {{30, {2}}, {36, {1}}, {37, {0, 0, 0, 5}}, {43, {0, 0, 0, 30}}};
        sub.micControl = true;
        sub.leftTime = 60;
        model.addSubRoom(sub);
        peers::RoomModel::SubRoom other;
        other.id = kOtherRoom;
        other.members = {{10003, 0, 0, "x", 1}};
        model.addSubRoom(other);
        model.serveOn(peer);

        room = std::make_unique<Room>(RoomEnvironment{loop,
                                                      channel,
                                                      kOwnUin,
                                                      voice,
                                                      reachability,
                                                      config,
                                                      wwan,
                                                      {},
                                                      [this](int result, const std::string& cause, int mode) {
                                                          enterResults.emplace_back(result, cause, mode);
                                                      },
                                                      {}},
                                      kMainRoom, kSubRoom);
        room->attach();
        room->setDelegate(screens.get());
        room->setMicDelegate(screens.get());
        room->setRoomChangeDelegate(screens.get());
        room->setMemberDelegate(screens.get());
        room->setRoomSessionExDelegate(screens.get());
        room->getDelegateProxy().addDelegate(std::shared_ptr<RoomEventListener>(screens, screens.get()));
        room->micService().delegates().addDelegate(std::shared_ptr<MicDelegateEx>(screens, screens.get()));
        RoomMemberInfo own;
        own.uin = kOwnUin;
        own.usertype = 6;
        own.userprivilege = 0x20;
        room->setMine(own);
    }
    ~ProxyRoomRig() {
        room.reset();
        proxy.reset();
    }

    void connect() {
        ASSERT_TRUE(proxy->connectToProxy("127.0.0.1", peer.port()));
        ASSERT_TRUE(loop.runUntil([&] { return proxy->isConnected(); }));
        ASSERT_TRUE(peer.tcp().waitForConnections(1));
    }
    // Runs the loop until the screens heard n calls in all (replies arrive in real time).
    bool heard(std::size_t n) {
        return loop.runUntil([&] { return screens->log.lines.size() >= n; });
    }
    void push(std::uint16_t command, std::uint8_t subcmd, const core::Bytes& payload) {
        ASSERT_TRUE(peer.send(peer.proxyReply(command, subcmd, payload, true)));
    }
};

TEST(RoomThroughTheProxy, StateQueryTellsTheModeDelegateAndTheDirectory) {
    ProxyRoomRig rig;
    rig.connect();
    EXPECT_TRUE(rig.room->queryRoomState(kSubRoom, rig.screens.get()));
    ASSERT_TRUE(rig.heard(1));
    EXPECT_EQ(rig.screens->log.lines, (std::vector<std::string>{"querySpeakMode 2"}));
    EXPECT_EQ(rig.room->micMode(), 2);
    EXPECT_TRUE(rig.room->stateInfo().text_ban);
    EXPECT_EQ(rig.room->stateInfo().text_frequency, 5);
    EXPECT_EQ(rig.room->stateInfo().speak_delay_time, 30);
    ASSERT_EQ(rig.enterResults.size(), 1U);
    EXPECT_EQ(rig.enterResults[0], std::make_tuple(0, std::string(), 2));
}

TEST(RoomThroughTheProxy, ARequestTheChannelRefusesIsOneLogLineAndANo) {
    ProxyRoomRig rig;  // never connected
    testsupport::LogCapture capture;
    EXPECT_FALSE(rig.room->queryRoomGiftsId(kSubRoom));
    rig.loop.runUntilIdle();
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1U) << "the room and its channel pass the answer on without a line of their own";
    EXPECT_EQ(lines[0].component, "proxy");
    EXPECT_EQ(lines[0].message, "send 537/1 failed: not connected");
}

TEST(RoomThroughTheProxy, MembersCountsAndPresence) {
    ProxyRoomRig rig;
    rig.connect();
    EXPECT_TRUE(rig.room->pullRoomUserList(kOwnUin, 0, 0));
    ASSERT_TRUE(rig.heard(1));
    EXPECT_EQ(rig.screens->log.lines[0], "members 0 0 0 1 2");
    ASSERT_EQ(rig.screens->members.size(), 2U);
    EXPECT_EQ(rig.screens->members[1].nickname, "钟");
    EXPECT_EQ(rig.screens->members[0].usertype, 6);
    EXPECT_EQ(rig.screens->members[0].userprivilege, 0x20U);

    EXPECT_TRUE(rig.room->querySubRoomsOnlineCount());
    ASSERT_TRUE(rig.heard(3));
    EXPECT_EQ(rig.screens->log.lines[1], "myRoomNum 2");
    EXPECT_EQ(rig.screens->log.lines[2], "onlines");

    const std::size_t framesBefore = rig.peer.frames().size();
    EXPECT_TRUE(rig.room->setUserState(kSubRoom, *rig.room->mine(), 0));
    rig.loop.runUntilIdle();  // the posted send goes out
    ASSERT_TRUE(rig.peer.waitForFrames(framesBefore + 1));
    ASSERT_EQ(rig.model.presenceReports().size(), 1U);
    EXPECT_EQ(toHex(rig.model.presenceReports()[0]),
              toHex(fromHex("00 00 07 D0 06 00 00 00 20 00 00 27 11 01 36 00 04 00 00 00 00 00")));
}

TEST(RoomThroughTheProxy, MicOrderAndHearts) {
    ProxyRoomRig rig;
    rig.connect();
    EXPECT_TRUE(rig.room->pullMicOrderState({64, 61}));
    ASSERT_TRUE(rig.heard(2));
    EXPECT_TRUE(rig.room->micService().isUnderControl());
    EXPECT_FALSE(rig.room->micService().isBanMic());

    EXPECT_TRUE(rig.room->joinMicOrderList());
    ASSERT_TRUE(rig.heard(3));
    EXPECT_EQ(rig.screens->log.lines[2], "joinMic 0 1");

    EXPECT_TRUE(rig.room->offerHeartbeat(kOwnUin, 1));
    ASSERT_TRUE(rig.heard(4));
    EXPECT_EQ(rig.screens->events.back().intValueForKey("rescode"), 0);

    EXPECT_TRUE(rig.room->pullMicOrderList(0));
    ASSERT_TRUE(rig.heard(5));
    EXPECT_EQ(rig.screens->log.lines[4], "micList 0 60 1 0 1 1");
    ASSERT_EQ(rig.screens->mics.size(), 1U);
    EXPECT_EQ(rig.screens->mics[0].uin, static_cast<std::int32_t>(kOwnUin));
    EXPECT_EQ(rig.screens->mics[0].username, "me");
    EXPECT_EQ(rig.screens->mics[0].nowheart, 1U);

    EXPECT_TRUE(rig.room->exitMicOrderList());
    ASSERT_TRUE(rig.heard(6));
    EXPECT_EQ(rig.screens->log.lines[5], "exitMic 0");
    EXPECT_TRUE(rig.model.subRoom(kSubRoom)->micOrder.empty());
}

TEST(RoomThroughTheProxy, PushedBroadcastsReachTheHostListServiceFirst) {
    ProxyRoomRig rig;
    rig.connect();
    rig.model.setHostList({kOwnUin, 10002});
    const peers::RoomModel::Member newcomer{10004, 0, 0, "new", 1};
    // One envelope with a host-list item and a member item, wrapped as command 403 in its plain form.
    const auto body = peers::RoomModel::envelope(
        {{50, rig.model.hostListBroadcast()}, {2, peers::RoomModel::memberJoined(kSubRoom, newcomer, 3)}});
    rig.push(403, 0, rig.peer.wrapped403(body, true));
    ASSERT_TRUE(rig.heard(1));
    EXPECT_TRUE(rig.room->masterService().isInMasterList());
    EXPECT_EQ(rig.screens->log.lines, (std::vector<std::string>{"joinRoom 3 10004"}));

    rig.push(390, 51, rig.model.hostListBroadcast());
    ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.room->masterService().isInMasterList(); }));
}

// A kick (390/24) for the own uin, reason 7, message "kicked": 21 bytes, a 43-byte frame when
// unciphered.
core::Bytes kickForMe() {
    return fromHex("00 00 03 E8 00 00 27 11 00 00 00 00 00 07 06 6B 69 63 6B 65 64");
}

TEST(RoomThroughTheProxy, AForgedUncipheredKickIsDroppedAndLoggedOncePerConnection) {
    ProxyRoomRig rig;
    rig.connect();
    testsupport::LogCapture capture;
    const auto forged = rig.peer.proxyReply(390, 24, kickForMe(), false);
    ASSERT_EQ(forged.size(), 43U);
    ASSERT_TRUE(rig.peer.send(forged));
    ASSERT_TRUE(rig.peer.send(forged));
    // The same kick enciphered under the session key follows: once it is heard, both forged ones
    // have been read and dropped.
    rig.push(390, 24, kickForMe());
    ASSERT_TRUE(rig.heard(1));
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.screens->log.lines, (std::vector<std::string>{"kick 7 kicked"}));
    EXPECT_EQ(capture.matching("proxy", "dropped an unciphered frame 390/24").size(), 1U);

    // A new connection logs its first forged frame again.
    rig.proxy->disconnect();
    rig.loop.runUntilIdle();
    ASSERT_TRUE(rig.proxy->connectToProxy("127.0.0.1", rig.peer.port()));
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.proxy->isConnected(); }));
    ASSERT_TRUE(rig.peer.tcp().waitForConnections(2));
    ASSERT_TRUE(rig.peer.send(forged));
    rig.push(390, 24, kickForMe());
    ASSERT_TRUE(rig.heard(2));
    EXPECT_EQ(rig.screens->log.lines.size(), 2U);
    EXPECT_EQ(capture.matching("proxy", "dropped an unciphered frame").size(), 2U);
}

// The link breaks right after the state query went out: once the session check passes on the next
// link, the query is asked again, the answer sets the room up, and a second break asks nothing.
TEST(RoomThroughTheProxy, AStateQueryLostInABreakIsAskedAgainOnceAfterTheRestore) {
    ProxyRoomRig rig;
    rig.connect();
    rig.peer.script(386, 1, {peers::ChannelPeer::Action::Silence, {}}, 1);
    EXPECT_TRUE(rig.room->queryRoomState(kSubRoom, rig.screens.get()));
    rig.loop.runUntilIdle();
    ASSERT_TRUE(rig.peer.waitForFrames(1));
    const auto reconnect = [&](std::size_t connections) {
        rig.peer.tcp().closeConnection();
        ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.proxy->isConnected(); }));
        ASSERT_TRUE(rig.proxy->connectToProxy("127.0.0.1", rig.peer.port()));
        ASSERT_TRUE(rig.loop.runUntil([&] { return rig.proxy->isConnected(); }));
        ASSERT_TRUE(rig.peer.tcp().waitForConnections(connections));
        rig.proxy->askAgainAfterRestore();  // what the account does once the session check passed
    };
    reconnect(2);
    ASSERT_TRUE(rig.heard(1));
    EXPECT_EQ(rig.screens->log.lines, (std::vector<std::string>{"querySpeakMode 2"}));
    ASSERT_EQ(rig.enterResults.size(), 1U);

    reconnect(3);
    // A request sent after the restore is read after anything asked again.
    EXPECT_TRUE(rig.room->querySubRoomsOnlineCount());
    rig.loop.runUntilIdle();
    ASSERT_TRUE(rig.heard(3));
    std::vector<std::pair<std::size_t, int>> states;
    for (const auto& frame : rig.peer.frames()) {
        if (frame.command == 386) {
            states.emplace_back(frame.connection, frame.subcmd);
        }
    }
    EXPECT_EQ(states, (std::vector<std::pair<std::size_t, int>>{{1, 1}, {2, 1}}));
}

}  // namespace
}  // namespace room::sessiontest
