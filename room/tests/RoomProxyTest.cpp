// The room session on a real proxy channel, connected over loopback to the fake proxy with a room
// model behind it: requests answered from the model's state, broadcasts pushed by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

#include "core/ProxyServer.h"
#include "peers/ChannelPeer.h"
#include "peers/RoomModel.h"
#include "platform/NetworkService.h"
#include "platform/Random.h"
#include "roomtest/RoomFixture.h"
#include "testsupport/LogCapture.h"

namespace room::sessiontest {
namespace {

// The proxy and the fake peer are built from this one key, so each can read what the other
// enciphers. The forged-kick test relies on the difference between a frame under this key and a
// plain one.
const core::SessionKey kProxyKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                    0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

// Members are built in the order they are declared, and several take references to earlier ones:
// the proxy needs the loop, the network and the random source, the channel needs the proxy, and
// the config needs the directory. Keep that order when adding a member.
struct ProxyRoomRig {
    platform::ManualLoop loop;
    platform::NetworkService network;
    // A fixed seed gives the proxy the same random sequence on each run.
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
    // One entry for each call of the room's enter callback: result, cause, mode.
    std::vector<std::tuple<int, std::string, int>> enterResults;
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    std::unique_ptr<Room> room;

    ProxyRoomRig() {
        peers::RoomModel::SubRoom sub;
        sub.id = kSubRoom;
        sub.members = {{kOwnUin, 6, 0x20, "me", 1}, {10002, 0, 0, "钟", 2}};
        // The state query test reads these back: 30 holds the mic mode 2, 36 the text ban, and 37
        // and 43 are four-byte big-endian numbers, 5 and 30.
        sub.state = {{30, {2}}, {36, {1}}, {37, {0, 0, 0, 5}}, {43, {0, 0, 0, 30}}};
        sub.micControl = true;
        // The mic list reply carries this 60, seen as the second number in "micList 0 60 1 0 1 1".
        sub.leftTime = 60;
        model.addSubRoom(sub);
        peers::RoomModel::SubRoom other;
        other.id = kOtherRoom;
        other.members = {{10003, 0, 0, "x", 1}};
        model.addSubRoom(other);
        // The model has to serve the peer before the first request is sent, as it supplies the
        // answers that a test does not script.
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
                                                          // The callback holds the rig's address, so a rig
                                                          // must stay where it was built and must not be
                                                          // copied or moved.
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
        // These two lists take shared pointers. The two-argument form shares ownership with
        // screens while pointing at the listener base, so no second owner with its own count is
        // created.
        room->getDelegateProxy().addDelegate(std::shared_ptr<RoomEventListener>(screens, screens.get()));
        room->micService().delegates().addDelegate(std::shared_ptr<MicDelegateEx>(screens, screens.get()));
        // A new room has no own record. setUserState is later given *room->mine(), which needs
        // this one, and its type 6 and privilege 0x20 show up in the presence bytes.
        RoomMemberInfo own;
        own.uin = kOwnUin;
        own.usertype = 6;
        own.userprivilege = 0x20;
        room->setMine(own);
    }
    // The room goes first because it takes itself and its host list service off the channel, which
    // works on the proxy. The proxy goes next, while the loop, the network and the peer still
    // exist; left to member order, the peer would be destroyed before the proxy.
    ~ProxyRoomRig() {
        room.reset();
        proxy.reset();
    }

    // Waits for both ends: the proxy must report itself connected and the peer must have accepted,
    // since either may come first. A failed ASSERT leaves this function but not the calling test.
    void connect() {
        ASSERT_TRUE(proxy->connectToProxy("127.0.0.1", peer.port()));
        ASSERT_TRUE(loop.runUntil([&] { return proxy->isConnected(); }));
        ASSERT_TRUE(peer.tcp().waitForConnections(1));
    }
    // Runs the loop until the screens heard n calls in all (replies arrive in real time).
    bool heard(std::size_t n) {
        // The count runs from the start of the rig, so a test steps through 1, 2, 3 and never
        // restarts. More lines than n also pass, so a test that allows no extra call has to
        // compare the log itself.
        return loop.runUntil([&] { return screens->log.lines.size() >= n; });
    }
    // Plays the server's side without a request before it. The last argument of proxyReply asks
    // for the session cipher; the forged-kick test passes false there.
    void push(std::uint16_t command, std::uint8_t subcmd, const core::Bytes& payload) {
        ASSERT_TRUE(peer.send(peer.proxyReply(command, subcmd, payload, true)));
    }
};

TEST(RoomThroughTheProxy, StateQueryTellsTheModeDelegateAndTheDirectory) {
    ProxyRoomRig rig;
    rig.connect();
    // True means that the request was accepted for sending. The answer comes later through the
    // loop, so the checks on the state wait for heard().
    EXPECT_TRUE(rig.room->queryRoomState(kSubRoom, rig.screens.get()));
    ASSERT_TRUE(rig.heard(1));
    EXPECT_EQ(rig.screens->log.lines, (std::vector<std::string>{"querySpeakMode 2"}));
    EXPECT_EQ(rig.room->micMode(), 2);
    EXPECT_TRUE(rig.room->stateInfo().text_ban);
    EXPECT_EQ(rig.room->stateInfo().text_frequency, 5);
    EXPECT_EQ(rig.room->stateInfo().speak_delay_time, 30);
    // The same reply also completes the entry: one callback with result 0, no cause and mode 2.
    ASSERT_EQ(rig.enterResults.size(), 1U);
    EXPECT_EQ(rig.enterResults[0], std::make_tuple(0, std::string(), 2));
}

TEST(RoomThroughTheProxy, ARequestTheChannelRefusesIsOneLogLineAndANo) {
    ProxyRoomRig rig;  // never connected
    // Capturing starts after the rig is built, so lines logged during set-up are not counted.
    testsupport::LogCapture capture;
    EXPECT_FALSE(rig.room->queryRoomGiftsId(kSubRoom));
    // Runs whatever the refused request may have posted, so that a second, later log line would be
    // caught as well.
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
    // A name outside ASCII shows that the bytes of the nickname pass through the reply unchanged.
    EXPECT_EQ(rig.screens->members[1].nickname, "钟");
    EXPECT_EQ(rig.screens->members[0].usertype, 6);
    EXPECT_EQ(rig.screens->members[0].userprivilege, 0x20U);

    EXPECT_TRUE(rig.room->querySubRoomsOnlineCount());
    // One counts reply makes two calls, so the total goes from 1 to 3: first the own sub-room's
    // number, 2 for its two members, then the whole directory.
    ASSERT_TRUE(rig.heard(3));
    EXPECT_EQ(rig.screens->log.lines[1], "myRoomNum 2");
    EXPECT_EQ(rig.screens->log.lines[2], "onlines");

    // The presence report is checked at the peer and not through a screen call, so the test waits
    // for one frame more than the earlier requests have already sent.
    const std::size_t framesBefore = rig.peer.frames().size();
    EXPECT_TRUE(rig.room->setUserState(kSubRoom, *rig.room->mine(), 0));
    rig.loop.runUntilIdle();  // the posted send goes out
    ASSERT_TRUE(rig.peer.waitForFrames(framesBefore + 1));
    ASSERT_EQ(rig.model.presenceReports().size(), 1U);
    // In order: sub-room 2000 (07 D0), user type 06, privilege 00 00 00 20 and uin 10001 (27 11).
    // Type and privilege come from the own record set in the rig.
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

    // Hearts are offered after joining and before the list is pulled, so that the list can show
    // the own entry with nowheart 1. The result arrives as a listener event with a rescode.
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
    // Looks at the model's own queue: the leave request changed the state on the server side and
    // was not merely answered.
    EXPECT_TRUE(rig.model.subRoom(kSubRoom)->micOrder.empty());
}

TEST(RoomThroughTheProxy, PushedBroadcastsReachTheHostListServiceFirst) {
    ProxyRoomRig rig;
    rig.connect();
    // Both broadcasts below are made from this list. Sent as item 50 it puts the service into the
    // listed state, and sent as 390/51 it takes it out again.
    rig.model.setHostList({kOwnUin, 10002});
    const peers::RoomModel::Member newcomer{10004, 0, 0, "new", 1};
    // One envelope with a host-list item and a member item, wrapped as command 403 in its plain form.
    const auto body = peers::RoomModel::envelope(
        {{50, rig.model.hostListBroadcast()}, {2, peers::RoomModel::memberJoined(kSubRoom, newcomer, 3)}});
    rig.push(403, 0, rig.peer.wrapped403(body, true));
    ASSERT_TRUE(rig.heard(1));
    EXPECT_TRUE(rig.room->masterService().isInMasterList());
    // Only the member item makes a screen call; the 3 is the number given to memberJoined. The
    // host-list item shows in masterService() alone.
    EXPECT_EQ(rig.screens->log.lines, (std::vector<std::string>{"joinRoom 3 10004"}));

    rig.push(390, 51, rig.model.hostListBroadcast());
    // Waits on the service's state itself, as the removal is not awaited through a screen call.
    ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.room->masterService().isInMasterList(); }));
}

// A kick (390/24) for the own uin, reason 7, message "kicked": 21 bytes, a 43-byte frame when
// unciphered.
core::Bytes kickForMe() {
    // Main room 1000 (03 E8), uin 10001 (27 11), six bytes ending in the reason 07, then the
    // length 06 and the six letters of "kicked".
    return fromHex("00 00 03 E8 00 00 27 11 00 00 00 00 00 07 06 6B 69 63 6B 65 64");
}

TEST(RoomThroughTheProxy, AForgedUncipheredKickIsDroppedAndLoggedOncePerConnection) {
    ProxyRoomRig rig;
    rig.connect();
    testsupport::LogCapture capture;
    const auto forged = rig.peer.proxyReply(390, 24, kickForMe(), false);
    // The 21 payload bytes and 22 bytes around them make 43, which confirms that the frame really
    // was built without the cipher.
    ASSERT_EQ(forged.size(), 43U);
    ASSERT_TRUE(rig.peer.send(forged));
    ASSERT_TRUE(rig.peer.send(forged));
    // The same kick enciphered under the session key follows: once it is heard, both forged ones
    // have been read and dropped.
    rig.push(390, 24, kickForMe());
    ASSERT_TRUE(rig.heard(1));
    rig.loop.runUntilIdle();
    // A forged kick that got through would log this same text, so the list must hold exactly one
    // line and not merely contain it.
    EXPECT_EQ(rig.screens->log.lines, (std::vector<std::string>{"kick 7 kicked"}));
    EXPECT_EQ(capture.matching("proxy", "dropped a frame without the session cipher 390/24").size(), 1U);

    // A new connection logs its first forged frame again.
    rig.proxy->disconnect();
    // Lets the disconnect finish before the next connection starts.
    rig.loop.runUntilIdle();
    ASSERT_TRUE(rig.proxy->connectToProxy("127.0.0.1", rig.peer.port()));
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.proxy->isConnected(); }));
    ASSERT_TRUE(rig.peer.tcp().waitForConnections(2));
    ASSERT_TRUE(rig.peer.send(forged));
    rig.push(390, 24, kickForMe());
    ASSERT_TRUE(rig.heard(2));
    EXPECT_EQ(rig.screens->log.lines.size(), 2U);
    // The capture covers both links, so this is one line for each connection although three forged
    // frames were sent.
    EXPECT_EQ(capture.matching("proxy", "dropped a frame without the session cipher").size(), 2U);
}

// The link breaks right after a query of the room's set-up went out, once or twice: once the
// session check passes on each next link the query is asked again, and the answer on the link after
// the last break sets the room up; a later break asks nothing. The state query is the one the
// room's screen waits for; the video state and the presenter list start a video room's picture,
// and the free gift's time its count-down; the sub-room counts fill the panel's room bar.
TEST(RoomThroughTheProxy, ASetUpQueryLostInBreaksIsAskedAgainOnEachRestoreUntilAnswered) {
    // Writes the gift time into the same log as the screens, so all rows can be checked by looking
    // for a line.
    struct FreeGiftTime final : PresentGiftDelegate {
        CallLog* log = nullptr;
        void onQueryFreeGift(std::uint32_t seconds) override {
            log->add("freeGift " + std::to_string(seconds));
        }
    };
    // Declared outside the loops because each rig's room is given its address and must not outlive
    // it.
    FreeGiftTime freeGift;
    struct Row {
        const char* name;
        std::uint16_t command;
        std::uint8_t subcmd;
        std::function<bool(Room&, Screens&)> ask;
        // Null: the room model answers on the third link.
        std::optional<core::Bytes> scriptedAnswer;
        // The log line the answer must cause exactly once; null where the test checks only the
        // links the query went out on.
        const char* heard;
    };
    const Row rows[] = {
        {"room state", 386, 1, [](Room& r, Screens& s) { return r.queryRoomState(kSubRoom, &s); },
         std::nullopt, "querySpeakMode 2"},
        {"sub-room counts", 387, 11, [](Room& r, Screens&) { return r.querySubRoomsOnlineCount(); },
         std::nullopt, "onlines"},
        {"video state", 512, 2, [](Room& r, Screens&) { return r.queryVideoStateNew(); }, core::Bytes{0},
         nullptr},
        {"presenter list", 409, 3, [](Room& r, Screens&) { return r.queryGamePresentList(); }, core::Bytes{0},
         nullptr},
        {"free gift time", 540, 5,
         [&](Room& r, Screens& s) {
             // Each run has new screens, so the log pointer is set again before the query. In the
             // answer below, 00 00 00 5A is 90, hence "freeGift 90".
             freeGift.log = &s.log;
             r.setFreeGiftDelegate(&freeGift);
             return r.queryFreeGift(kMainRoom, kSubRoom);
         },
         fromHex("00 00 00 00  00 00 00 00  00 00 07 D0  00 00 00 5A  00 00 00 00"), "freeGift 90"},
    };
    for (const auto& row : rows) {
        for (const std::size_t breaks : {1U, 2U}) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(breaks) + " breaks");
            ProxyRoomRig rig;
            rig.connect();
            // The peer stays silent for as many asks as there are breaks. With two breaks, the
            // asks on links 1 and 2 get nothing and the one on link 3 is answered.
            rig.peer.script(row.command, row.subcmd, {peers::ChannelPeer::Action::Silence, {}},
                            static_cast<int>(breaks));
            if (row.scriptedAnswer) {
                // Scripted behind the silences, so it serves the first ask after them.
                rig.peer.script(row.command, row.subcmd,
                                {peers::ChannelPeer::Action::Reply,
                                 rig.peer.proxyReply(row.command, row.subcmd, *row.scriptedAnswer, true)});
            }
            EXPECT_TRUE(row.ask(*rig.room, *rig.screens));
            rig.loop.runUntilIdle();
            // The query must have reached the peer before the link is cut; otherwise the test
            // would cover a request that was never sent.
            ASSERT_TRUE(rig.peer.waitForFrames(1));
            // Balance queries mark where a link's traffic ends: their answers come in order after it.
            rig.peer.script(
                541, 10,
                {peers::ChannelPeer::Action::Reply, rig.peer.proxyReply(541, 10, core::Bytes(12, 0), true)});
            // The log is not cleared between links, so settle() compares the number of "lumo 0"
            // lines with all balance queries so far. The zero comes from the twelve zero bytes of
            // the scripted reply.
            std::size_t balances = 0;
            const auto settle = [&] {
                EXPECT_TRUE(rig.room->queryLumoBalance(kOwnUin));
                ++balances;
                ASSERT_TRUE(rig.loop.runUntil([&] {
                    return std::count(rig.screens->log.lines.begin(), rig.screens->log.lines.end(),
                                      "lumo 0") == static_cast<std::ptrdiff_t>(balances);
                }));
            };
            // The peer closes the link, and the proxy must have noticed before it connects again.
            // The argument is the total of connections accepted since the rig began, not the
            // number of new ones.
            const auto reconnect = [&](std::size_t connections) {
                rig.peer.tcp().closeConnection();
                ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.proxy->isConnected(); }));
                ASSERT_TRUE(rig.proxy->connectToProxy("127.0.0.1", rig.peer.port()));
                ASSERT_TRUE(rig.loop.runUntil([&] { return rig.proxy->isConnected(); }));
                ASSERT_TRUE(rig.peer.tcp().waitForConnections(connections));
                rig.proxy->askAgainAfterRestore();  // what the account does once the session check passed
                settle();
            };
            // One more break after the answer.
            for (std::size_t link = 2; link <= breaks + 2; ++link) {
                reconnect(link);
            }
            if (row.heard != nullptr) {
                EXPECT_EQ(std::count(rig.screens->log.lines.begin(), rig.screens->log.lines.end(), row.heard),
                          1);
            }
            std::vector<std::size_t> links;
            for (const auto& frame : rig.peer.frames()) {
                if (frame.command == row.command && frame.subcmd == row.subcmd) {
                    links.push_back(frame.connection);
                }
            }
            // For two breaks the expected links are 1, 2, 3. A query left out on a restore, asked
            // twice on one link or asked again after the answer would change the list.
            std::vector<std::size_t> expected(breaks + 1);
            std::iota(expected.begin(), expected.end(), std::size_t{1});
            EXPECT_EQ(links, expected) << "answered on the link after the last break";
        }
    }
}

}  // namespace
}  // namespace room::sessiontest
