// The room's voice join over a real prober: the probe results it takes, and a join that waits for
// the probes of the voice servers of a join reply.
#include <gtest/gtest.h>

#include "RoomFixture.h"
#include "VoiceFixture.h"
#include "platform/NetworkService.h"

namespace room::sessiontest {
namespace {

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

PingAddr probeAt(std::uint32_t ip, std::int32_t port) {
    PingAddr addr;
    addr.ip = ip;
    addr.port = port;
    return addr;
}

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
    second.setProbeMode(peers::VoicePeer::ProbeMode::Drop);
    rig.room->voiceiplist() = {0x0100007F};
    rig.room->voiceportlist() = {first.port(), second.port()};

    rig.room->joinVoiceServer();
    ASSERT_TRUE(rig.room->waitingJoiningVoiceServer());
    ASSERT_TRUE(rig.room->needPing());
    rig.room->startPing();
    rig.loop.runUntilIdle();
    ASSERT_TRUE(first.waitForFrames(1));
    ASSERT_TRUE(second.waitForFrames(1)) << "every port is probed";
    ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.room->waitingJoiningVoiceServer(); }));
    EXPECT_EQ(rig.room->voice_host(), "127.0.0.1");
    EXPECT_EQ(rig.room->voice_port(), first.port());
    EXPECT_EQ(rig.voice.log.lines.back(), "connect 127.0.0.1:" + std::to_string(first.port()));
    EXPECT_FALSE(rig.room->needPing());
}

}  // namespace
}  // namespace room::sessiontest
