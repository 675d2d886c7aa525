// The room's voice join over a real prober: the probe results it takes, and a join that waits for
// the probes of the voice servers of a join reply. The room on the core's locator with the session
// factory's voice session: the join the voice server sees carries the room's values.
#include <gtest/gtest.h>

#include "VoiceFixture.h"
#include "VoiceSessionRig.h"
#include "platform/NetworkService.h"
#include "room/VoiceServer.h"
#include "roomtest/LocatorRig.h"
#include "roomtest/RoomFixture.h"

namespace room::sessiontest {
namespace {

// The prober is handed the network and the wall clock, so both have to exist before the room rig
// is built and until it is gone.
struct VoiceRig {
    platform::NetworkService network;
    platform::ManualWallClock wall{platform::Millis{1000}};
    std::unique_ptr<RoomRig> rig;

    VoiceRig() {
        rig = std::make_unique<RoomRig>([this](platform::Loop& loop) {
            return std::make_unique<PingManager>(loop, network, wall, roomtest::stSig(), kOwnUin);
        });
    }
    ~VoiceRig() { rig.reset(); }
    PingManager& prober() { return *rig->room->pingManager(); }
};

// The first octet of the address sits in the low byte: 0x0100007F has 7F, or 127, at the bottom
// and is the loopback address.
PingAddr probeAt(std::uint32_t ip, std::int32_t port) {
    PingAddr addr;
    addr.ip = ip;
    addr.port = port;
    return addr;
}

// The voice session is made as soon as the join is asked for, but stays unconnected while no
// address is known. A failed round still ends the wait and takes the first address of the list
// handed over.
TEST(RoomVoiceProbe, AJoinBeforeAnyProbeWaitsAndAFailedRoundJoinsTheFirstProbed) {
    VoiceRig v;
    RoomRig& rig = *v.rig;
    rig.room->joinVoiceServer();
    EXPECT_TRUE(rig.room->waitingJoiningVoiceServer());
    EXPECT_EQ(rig.voice.log.lines, (std::vector<std::string>{"make 2000 10001"}));
    EXPECT_FALSE(rig.room->voice_host().has_value());

    rig.room->onPingFail(v.prober(), 1, {probeAt(0x0100007F, 9001), probeAt(0x0200007F, 9002)});
    EXPECT_FALSE(rig.room->waitingJoiningVoiceServer());
    EXPECT_EQ(rig.room->voice_host(), "127.0.0.1");
    EXPECT_EQ(rig.room->voice_port(), 9001);
    EXPECT_EQ(rig.voice.log.lines.back(), "connect 127.0.0.1:9001");

    rig.room->onPingSuccess(v.prober(), {probeAt(0x0200007F, 9002)});
    EXPECT_EQ(rig.room->voice_host(), "127.0.0.1") << "only a waiting join takes a result";
}

TEST(RoomVoiceProbe, AProbeResultWithNothingWaitingChangesNothing) {
    VoiceRig v;
    RoomRig& rig = *v.rig;
    rig.room->onPingSuccess(v.prober(), {probeAt(0x0100007F, 9001)});
    rig.room->onPingFail(v.prober(), 1, {probeAt(0x0100007F, 9001)});
    EXPECT_FALSE(rig.room->voice_host().has_value());
    EXPECT_EQ(rig.room->voice_port(), 0);
    EXPECT_TRUE(rig.voice.log.lines.empty());
}

TEST(RoomVoiceProbe, AWaitingJoinConnectsToTheFirstVoiceServerThatAnswers) {
    VoiceRig v;
    RoomRig& rig = *v.rig;
    peers::VoicePeer first(roomtest::kKey, "127.0.0.1");
    peers::VoicePeer second(roomtest::kKey, "127.0.0.1");
    // The second peer takes frames in and does not answer, so the outcome does not depend on which
    // reply would come first.
    second.setProbeMode(peers::VoicePeer::ProbeMode::Drop);
    rig.room->voiceiplist() = {0x0100007F};
    rig.room->voiceportlist() = {first.port(), second.port()};

    rig.room->joinVoiceServer();
    ASSERT_TRUE(rig.room->waitingJoiningVoiceServer());
    ASSERT_TRUE(rig.room->needPing());
    rig.room->startPing();
    // Gets the probes out. That both arrived is checked before the loop runs on until an answer
    // settles the join.
    rig.loop.runUntilIdle();
    ASSERT_TRUE(first.waitForFrames(1));
    ASSERT_TRUE(second.waitForFrames(1)) << "every port is probed";
    ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.room->waitingJoiningVoiceServer(); }));
    EXPECT_EQ(rig.room->voice_host(), "127.0.0.1");
    EXPECT_EQ(rig.room->voice_port(), first.port());
    EXPECT_EQ(rig.voice.log.lines.back(), "connect 127.0.0.1:" + std::to_string(first.port()));
    EXPECT_FALSE(rig.room->needPing());
}

// The voice rig's loops and engines, a locator whose factory makes real voice sessions on them, and
// a room on the locator whose voice goes through the locator.
struct WiredVoiceRig {
    // Member order matters: the locator is built on this rig's loop, network, reachability and
    // lifecycle, and the host further down on the locator's manager.
    roomtest::SessionRig voice;
    roomtest::LocatorRig locator{voice.main, voice.network, voice.reachability, voice.lifecycle};
    FakeChannel channel;
    InterfaceManagerVoiceHost host{*locator.manager};
    testsupport::TempDir dir;
    core::Config config{dir.path()};
    WwanAnswer wwan;
    // Borrowed. The manager owns the room once setRoom has taken it, so the pointer is valid until
    // the destructor hands the manager null.
    Room* room = nullptr;

    WiredVoiceRig() {
        core::InterfaceManager& manager = *locator.manager;
        manager.account().setSTSig(roomtest::stSig());
        VoiceEnvironment loops = voice.environment(voice.engines.factory());
        // Has to come before the join, since the factory builds the session with these loops and
        // engines.
        locator.factory.setVoiceSettings({loops.makeLoop, loops.engines, {}});
        auto made = std::make_unique<Room>(
            RoomEnvironment{voice.main, channel, kOwnUin, host, voice.reachability, config, wwan, {}, {}, {}},
            kMainRoom, kSubRoom);
        room = made.get();
        room->attach();
        manager.setRoom(std::move(made));
    }
    // The room's values set, its voice joined through the locator's session.
    VoiceManager* joinVoice() {
        // These values can be recognised in the join frame, where AA BB, CC DD EE, the type 3 and
        // 11 22 33 44 turn up unchanged.
        room->setSttype(1);
        room->setStrsig({0xAA, 0xBB});
        room->setBufKey({0xCC, 0xDD, 0xEE});
        core::RoomMemberInfo mine;
        mine.uin = kOwnUin;
        mine.usertype = 3;
        mine.userprivilege = 0x11223344;
        room->setMine(mine);
        // With host and port known, the join needs no probing and goes straight to the peer.
        room->setVoice_host("127.0.0.1");
        room->setVoice_port(voice.peer.port());
        room->joinVoiceServer();
        // The result is null unless the manager holds this session type, the peer got a join frame
        // and the session then turned joined. Callers assert on it before use.
        auto* session = dynamic_cast<VoiceManager*>(locator.manager->voiceManager());
        if (session == nullptr || !voice.waitFor(voice_subcmd::kJoin, 1) ||
            !voice.pump([&] { return session->joined(); })) {
            return nullptr;
        }
        return session;
    }
    ~WiredVoiceRig() {
        // The voice session before the room and the loops it runs on.
        locator.manager->setVoiceManager(nullptr);
        // Runs what the ended session left queued while the room and the loops still exist.
        voice.runAll();
        locator.manager->setRoom(nullptr);
    }
};

TEST(RoomVoiceWired, TheRoomsVoiceSessionFromTheFactoryJoinsWithTheRoomsValues) {
    WiredVoiceRig rig;
    VoiceManager* session = rig.joinVoice();
    ASSERT_NE(session, nullptr) << "the locator holds the factory's voice session, joined";

    const auto join = rig.voice.framesOf(voice_subcmd::kJoin).at(0);
    EXPECT_EQ(join.uin, kOwnUin);
    // Read in order: room 2000, the type 1 from setSttype, AA BB behind its length, user type 3,
    // the privilege, 00 08, CC DD EE behind its length, and four zero bytes.
    EXPECT_EQ(toHex(join.payload), "00 00 07 D0 01 02 AA BB 03 11 22 33 44 00 08 03 CC DD EE 00 00 00 00");
    EXPECT_EQ(toHex(join.extra), "00 05 04 11 22 33 44") << "the account's ST signature";
    ASSERT_NE(rig.voice.engines.last(), nullptr) << "the engine comes from the factory's settings";

    // The room's configuration, and the locator's global one when the room has none, reach the
    // session as the voice session's own type.
    auto global = rig.locator.factory.makeAudioConfig();
    global->parseFromXml(fromHex("3C 61 2F 3E"));  // "<a/>"
    rig.locator.manager->setGlobalConfig(global);
    rig.room->setCodecAbility(2);
    session->onChangeModeOrCodec();
    rig.voice.runAll();
    // Compares pointers: the session must hold the very object given to the manager, so an equal
    // copy would fail.
    EXPECT_EQ(session->audioConfig(), std::dynamic_pointer_cast<const AudioConfig>(global));

    EXPECT_TRUE(session->exitFromVoiceServerChecked());
    rig.voice.runAll();
}

// The user's type in the room changes while the voice channel is joined (390/8 makes it 6): the
// exit carries the new type, and so does the join that follows a hello time-out.
TEST(RoomVoiceWired, TheVoiceChannelCarriesTheUsersTypeAsTheRoomHasItNow) {
    struct Row {
        const char* name;
        bool helloTimeOut;
    };
    for (const Row row : {Row{"exit", false}, Row{"join again after a hello time-out, then exit", true}}) {
        SCOPED_TRACE(row.name);
        WiredVoiceRig rig;
        VoiceManager* session = rig.joinVoice();
        ASSERT_NE(session, nullptr);
        core::Message info;
        info.command = 390;
        info.subcmd = 8;
        // The body names the user's own uin with the new type 6 right behind it. The test tells
        // the voice session nothing directly; the type has to reach it from the room.
        info.payload = Payload().u32(kSubRoom).u32(0).u8(0).u32(3).u8(2).u32(kOwnUin).u8(6).u32(0).bytes();
        ASSERT_TRUE(rig.channel.deliver(info));
        ASSERT_EQ(rig.room->getRoomMemberInfo()->usertype, 6);
        rig.voice.runAll();

        if (row.helloTimeOut) {
            // Moves the test clock past the hello time-out, so the test does not have to wait that
            // long.
            rig.voice.clock.advance(std::chrono::milliseconds(50000));
            rig.voice.runAll();
            ASSERT_TRUE(rig.voice.waitFor(voice_subcmd::kJoin, 2));
            // The first join's bytes with 06 in place of 03; the room's other values are
            // unchanged.
            EXPECT_EQ(toHex(rig.voice.framesOf(voice_subcmd::kJoin).at(1).payload),
                      "00 00 07 D0 01 02 AA BB 06 11 22 33 44 00 08 03 CC DD EE 00 00 00 00");
            ASSERT_TRUE(rig.voice.pump([&] { return session->joined(); }));
        }
        EXPECT_TRUE(session->exitFromVoiceServerChecked());
        ASSERT_TRUE(rig.voice.waitFor(voice_subcmd::kExit, 1));
        // Room, two zero bytes, type 06 and the unchanged privilege. AA BB and CC DD EE from the
        // join are not part of an exit.
        EXPECT_EQ(toHex(rig.voice.framesOf(voice_subcmd::kExit).at(0).payload),
                  "00 00 07 D0 00 00 06 11 22 33 44 00 00 00 00 00");
        rig.voice.runAll();
    }
}

// Covers two empty cases: a factory with no locator, which gives null instead of a session, and a
// locator with no room, whose environment can still be asked for a snapshot and answers with zero
// or empty values.
TEST(RoomVoiceWired, WithoutALocatorOrARoomTheFactoryMakesNothingOrAnEmptySnapshot) {
    RoomSessionFactory factory;
    EXPECT_EQ(factory.makeVoiceManager(kSubRoom, kOwnUin), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<AudioConfig>(factory.makeAudioConfig()), nullptr)
        << "the 392 replies fill the voice session's own configuration type";

    roomtest::SessionRig voice;
    roomtest::LocatorRig locator{voice.main, voice.network, voice.reachability, voice.lifecycle};
    const VoiceEnvironment env = voiceEnvironmentOf(*locator.manager, {});
    const RoomVoiceSnapshot none = env.roomSnapshot();
    EXPECT_EQ(none.sttype, 0);
    EXPECT_FALSE(none.mine.has_value());
    EXPECT_EQ(none.audioConfig, nullptr);
    EXPECT_FALSE(env.stSig().sig.has_value()) << "nobody logged in";
    EXPECT_EQ(env.mainLoop, &voice.main);
}

}  // namespace
}  // namespace room::sessiontest
