// The voice session against the fake voice server and a recording engine: the start sequence, the
// join cycle with its retries and refusals, hellos and their time-outs, reconnection or giving up,
// traffic both ways with loss accounting, the speaking notices, and leaving.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "VoiceSessionRig.h"
#include "room/VoiceServer.h"
#include "testsupport/Hex.h"

namespace room::voicesessiontest {
namespace {

using namespace std::chrono_literals;
using roomtest::kSubRoom;
using roomtest::kUin;
using roomtest::Notice;
using roomtest::NoticeLog;
using roomtest::SessionRig;
using testsupport::fromHex;
using testsupport::toHex;

constexpr std::uint8_t kJoin = voice_subcmd::kJoin;
constexpr std::uint8_t kHello = voice_subcmd::kHello;

// Frames the test expects not to come: a short real wait, since they would come over loopback.
bool noMoreFrames(SessionRig& rig, std::uint8_t subcmd, std::size_t count) {
    rig.pump([] { return false; }, 30ms);
    return rig.countOf(subcmd) == count;
}

std::string sequenceOf(const peers::VoicePeer::Frame& frame) {
    return toHex(ByteView(frame.raw).subspan(5, 2));
}

struct VoiceSessionTest : ::testing::Test {
    SessionRig rig;
    std::unique_ptr<VoiceManager> session;
    std::shared_ptr<NoticeLog> notices = std::make_shared<NoticeLog>(rig);
    // The rounds of join tries given up, as told on the main loop.
    std::vector<JoinGiveUp> gaveUp;

    void start(peers::VoicePeer::JoinMode mode = peers::VoicePeer::JoinMode::Accept) {
        rig.peer.setJoinMode(mode);
        session = rig.makeSession();
        session->setDelegate(notices);
        session->setJoinGiveUpObserver([this](JoinGiveUp how) { gaveUp.push_back(how); });
        session->connectToServer("127.0.0.1", rig.peer.port());
        ASSERT_TRUE(rig.waitFor(kJoin, 1));
    }
    void startJoined() {
        start();
        ASSERT_TRUE(rig.pump([&] { return session->joined() && rig.countOf(kHello) == 1; }));
    }
    // The port of the latest session to join.
    std::uint16_t clientPort() { return rig.framesOf(kJoin).back().fromPort; }
    void fromServer(std::uint8_t subcmd, const std::string& payloadHex) {
        ASSERT_TRUE(
            rig.peer.sendToClient(clientPort(), rig.peer.serverFrame(subcmd, fromHex(payloadHex), false)));
    }
    roomtest::FakeSpeechEngine& engine() { return *rig.engines.last(); }
};

TEST_F(VoiceSessionTest, StartSequenceAndTheRoomsConfiguration) {
    auto config = std::make_shared<AudioConfig>();
    config->putQuality(AudioQuality{16000, 1, 0, 4102, true, false}, 1);
    AudioConfigParam full;
    full.type = kConfigFullQuality;
    full.quality = std::make_shared<AudioQuality>(*config->getAudioQuality(1));
    config->addConfigParams(full);

    // Without a configuration: the engine's defaults.
    start();
    ASSERT_NE(rig.engines.last(), nullptr);
    EXPECT_EQ(engine().calls(),
              (std::vector<std::string>{"InitEngine", "SetAudioFormat(48000, 2)", "SetCodec(4106, 0)",
                                        "SetJitterDelay(600, 600, 1200)", "SetVolume(100)", "StartEngine",
                                        "EnableSpeaker(true)", "SetLocalUid(10001)", "EnableAEC(true)",
                                        "SetNetworkSink"}));
    EXPECT_EQ(session->audioConfig(), nullptr);

    // A room reply re-applies format and codec, on the session's loop.
    rig.room.codecAbility = 2;
    rig.room.micMode = 1;
    rig.room.globalConfig = config;
    session->onChangeModeOrCodec();
    const std::size_t before = engine().calls().size();
    rig.main.runUntilIdle();
    EXPECT_EQ(engine().calls().size(), before) << "not on the caller's loop";
    rig.runAll();
    const auto calls = engine().calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()),
              (std::vector<std::string>{"SetAudioFormat(16000, 1)", "SetCodec(4102, 1)"}));
    EXPECT_EQ(session->audioConfig(), config) << "the global configuration when the room has none";

    // A session that starts with it uses it from the first call.
    SessionRig second;
    second.room.codecAbility = 2;
    second.room.audioConfig = config;
    auto other = second.makeSession();
    other->connectToServer("127.0.0.1", second.peer.port());
    ASSERT_TRUE(second.waitFor(kJoin, 1));
    EXPECT_EQ(second.engines.last()->calls().at(1), "SetAudioFormat(16000, 1)");
    EXPECT_EQ(second.engines.last()->calls().at(2), "SetCodec(4102, 1)");

    // The join carries the room's values and the signature.
    const auto join = rig.framesOf(kJoin).at(0);
    EXPECT_EQ(toHex(join.payload), "00 00 07 D0 01 02 AA BB 03 11 22 33 44 00 08 03 CC DD EE 00 00 00 00");
    EXPECT_EQ(toHex(join.extra), "00 05 04 11 22 33 44");
}

TEST_F(VoiceSessionTest, UnansweredJoinsGoOnInRoundsOfThreeTries) {
    start(peers::VoicePeer::JoinMode::Silent);
    rig.advance(2990ms);
    EXPECT_TRUE(noMoreFrames(rig, kJoin, 1));
    rig.advance(10ms);
    ASSERT_TRUE(rig.waitFor(kJoin, 2)) << "at 3 s";
    rig.advance(3000ms);
    ASSERT_TRUE(rig.waitFor(kJoin, 3)) << "at 6 s";
    EXPECT_TRUE(gaveUp.empty());

    // At 9 s the round is given up and the next one begins at once, on a new connection.
    rig.advance(3000ms);
    ASSERT_TRUE(rig.waitFor(kJoin, 4));
    EXPECT_EQ(sequenceOf(rig.framesOf(kJoin)[3]), "00 01") << "a new driver";
    EXPECT_EQ(gaveUp, (std::vector<JoinGiveUp>{JoinGiveUp::Unanswered}));
    EXPECT_FALSE(session->cancelling());
    EXPECT_TRUE(session->audioRunning());
    EXPECT_EQ(rig.engines.destroyed, 0) << "the engine stays";

    // A join every 3 s, a round told every 9 s, for as long as nothing answers.
    rig.advance(18000ms);
    ASSERT_TRUE(rig.waitFor(kJoin, 10)) << "at 27 s";
    EXPECT_TRUE(noMoreFrames(rig, kJoin, 10));
    EXPECT_EQ(gaveUp.size(), 3u);
    EXPECT_FALSE(session->exitFromVoiceServerChecked()) << "never joined: no exit";
    EXPECT_TRUE(session->audioRunning());

    // In the background a round given up is not followed by another: the session ends.
    rig.lifecycle.setApplicationState(platform::ApplicationState::Background);
    rig.advance(9000ms);
    EXPECT_EQ(gaveUp.size(), 4u);
    EXPECT_FALSE(session->audioRunning());
    EXPECT_EQ(rig.engines.destroyed, 1);
    rig.advance(30000ms);
    EXPECT_TRUE(noMoreFrames(rig, kJoin, 12));
    EXPECT_TRUE(rig.framesOf(voice_subcmd::kExit).empty());

    // A later connection starts afresh.
    rig.lifecycle.setApplicationState(platform::ApplicationState::Active);
    rig.peer.setJoinMode(peers::VoicePeer::JoinMode::Accept);
    session->connectToServer("127.0.0.1", rig.peer.port());
    ASSERT_TRUE(rig.pump([&] { return session->joined(); }));
    EXPECT_NE(rig.engines.last(), nullptr);
}

TEST_F(VoiceSessionTest, VoiceComesBackOneJoinIntervalAfterTheAnswersGetThroughAgain) {
    struct Row {
        const char* name;
        // Joins whose answers were lost, one every 3 s from the first.
        int lost;
        std::size_t roundsGivenUp;
    };
    for (const Row row : {Row{"three answers lost", 3, 1}, Row{"12 s of answers lost", 4, 1},
                          Row{"seven answers lost", 7, 2}}) {
        SCOPED_TRACE(row.name);
        SessionRig local;
        local.peer.setJoinMode(peers::VoicePeer::JoinMode::Silent);
        std::vector<JoinGiveUp> told;
        auto voice = local.makeSession();
        voice->setJoinGiveUpObserver([&](JoinGiveUp how) { told.push_back(how); });
        voice->connectToServer("127.0.0.1", local.peer.port());
        const auto started = local.clock.now();
        for (int n = 1; n <= row.lost; ++n) {
            ASSERT_TRUE(local.waitFor(kJoin, static_cast<std::size_t>(n)));
            if (n < row.lost) {
                local.advance(3000ms);
            }
        }
        // The network heals: the next join is answered.
        local.peer.setJoinMode(peers::VoicePeer::JoinMode::Accept);
        local.advance(3000ms);
        ASSERT_TRUE(local.pump([&] { return voice->joined(); }, 3s));
        EXPECT_EQ(local.clock.now() - started, platform::Millis{3000 * row.lost});
        EXPECT_EQ(told, std::vector<JoinGiveUp>(row.roundsGivenUp, JoinGiveUp::Unanswered));
        EXPECT_EQ(local.engines.destroyed, 0);
        ASSERT_TRUE(local.waitFor(kHello, 1)) << "the membership kept";
    }
}

// A voice server whose port is closed refuses each try at once (the socket reports the refusal, and
// the session connects again): the tries still keep their interval.
TEST_F(VoiceSessionTest, APortThatRefusesEachTryAtOnceLeavesTheTriesTheirInterval) {
    std::uint16_t closed = 0;
    {
        peers::VoicePeer gone(roomtest::kKey);
        closed = gone.port();
    }
    session = rig.makeSession();
    session->setJoinGiveUpObserver([this](JoinGiveUp how) { gaveUp.push_back(how); });
    session->connectToServer("127.0.0.1", closed);
    rig.pump([] { return false; }, 200ms);
    EXPECT_TRUE(gaveUp.empty()) << "no round given up before its tries' time";
    rig.advance(8990ms);
    rig.pump([] { return false; }, 50ms);
    EXPECT_TRUE(gaveUp.empty());
    rig.advance(10ms);
    rig.pump([] { return false; }, 50ms);
    EXPECT_EQ(gaveUp, (std::vector<JoinGiveUp>{JoinGiveUp::Unanswered})) << "one round in 9 s";
    rig.advance(9000ms);
    rig.pump([] { return false; }, 50ms);
    EXPECT_EQ(gaveUp.size(), 2u);
    EXPECT_TRUE(session->audioRunning());
}

TEST_F(VoiceSessionTest, ARefusedJoinIsNotTriedAgain) {
    start(peers::VoicePeer::JoinMode::Refuse);
    ASSERT_TRUE(rig.pump([&] { return !session->audioRunning(); }));
    EXPECT_TRUE(session->cancelling());
    EXPECT_EQ(gaveUp, (std::vector<JoinGiveUp>{JoinGiveUp::Refused}));
    rig.advance(20000ms);
    EXPECT_TRUE(noMoreFrames(rig, kJoin, 1));
    EXPECT_FALSE(session->exitFromVoiceServerChecked());
}

TEST_F(VoiceSessionTest, HellosKeepTheMembershipAndUnansweredOnesCloseIt) {
    startJoined();
    EXPECT_EQ(rig.countOf(kHello), 1u) << "at once";
    rig.advance(10000ms);
    ASSERT_TRUE(rig.waitFor(kHello, 2));
    ASSERT_TRUE(rig.pump([&] { return session->waitingHelloCount() == 0; }));

    // Four unanswered hellos (at 20 to 50 s): the fifth tick, 40 s after the first of them, closes
    // and joins anew.
    rig.peer.dropNextHellos(4);
    for (std::size_t n = 3; n <= 6; ++n) {
        rig.advance(10000ms);
        ASSERT_TRUE(rig.waitFor(kHello, n));
    }
    ASSERT_TRUE(rig.pump([&] { return session->waitingHelloCount() == 4; }));
    rig.advance(9990ms);
    EXPECT_TRUE(noMoreFrames(rig, kJoin, 1));
    rig.advance(10ms);
    ASSERT_TRUE(rig.waitFor(kJoin, 2)) << "closed, joined again";
    EXPECT_EQ(sequenceOf(rig.framesOf(kJoin)[1]), "00 01") << "a new driver";
    ASSERT_TRUE(rig.pump(
        [&] { return session->joined() && rig.countOf(kHello) == 7 && session->waitingHelloCount() == 0; }));
    EXPECT_EQ(rig.engines.destroyed, 0) << "the engine stays";

    // One answer in between restarts the count.
    rig.peer.dropNextHellos(3);
    for (std::size_t n = 8; n <= 10; ++n) {
        rig.advance(10000ms);
        ASSERT_TRUE(rig.waitFor(kHello, n));
    }
    ASSERT_TRUE(rig.pump([&] { return session->waitingHelloCount() == 3; }));
    rig.advance(10000ms);
    ASSERT_TRUE(rig.waitFor(kHello, 11));
    ASSERT_TRUE(rig.pump([&] { return session->waitingHelloCount() == 0; }));
    for (std::size_t n = 12; n <= 13; ++n) {
        rig.advance(10000ms);
        ASSERT_TRUE(rig.waitFor(kHello, n));
    }
    EXPECT_EQ(rig.countOf(kJoin), 2u);
}

TEST_F(VoiceSessionTest, AStalledLoopClosesTheMembership) {
    startJoined();
    rig.peer.setJoinMode(peers::VoicePeer::JoinMode::Silent);
    // The loop held up: its clock moves 50 s before the next hello runs.
    rig.clock.advance(50000ms);
    rig.runAll();
    ASSERT_TRUE(rig.waitFor(kJoin, 2));
    EXPECT_EQ(rig.countOf(kHello), 1u);
}

TEST_F(VoiceSessionTest, LosingTheServerInTheBackgroundOrWithoutNetworkEndsTheSession) {
    struct Row {
        const char* name;
        bool background;
        bool reachable;
    };
    for (const Row row : {Row{"background", true, true}, Row{"unreachable", false, false}}) {
        SCOPED_TRACE(row.name);
        SessionRig local;
        local.peer.dropNextHellos(10);
        auto voice = local.makeSession();
        voice->connectToServer("127.0.0.1", local.peer.port());
        ASSERT_TRUE(local.pump([&] { return voice->joined() && local.countOf(kHello) == 1; }));
        if (row.background) {
            local.lifecycle.setApplicationState(platform::ApplicationState::Background);
        }
        if (!row.reachable) {
            local.reachability.setForHost("127.0.0.1", platform::NetworkStatus::NotReachable);
        }
        local.advance(40000ms);
        EXPECT_TRUE(voice->cancelling());
        EXPECT_FALSE(voice->audioRunning());
        EXPECT_EQ(local.engines.destroyed, 1);
        local.advance(20000ms);
        local.pump([] { return false; }, 30ms);
        EXPECT_EQ(local.countOf(kJoin), 1u);
        EXPECT_EQ(local.countOf(kHello), 4u);
    }
}

TEST_F(VoiceSessionTest, SocketErrorsInTheBackgroundNeedVoiceOverIp) {
    startJoined();
    rig.lifecycle.setApplicationState(platform::ApplicationState::Background);
    session->onSocketError(3);
    rig.runAll();
    EXPECT_TRUE(session->joined()) << "ignored without voice over IP";
    rig.voip = true;
    session->onSocketError(3);
    rig.runAll();
    EXPECT_FALSE(session->audioRunning()) << "closed; in the background no reconnection: -2";

    SessionRig foreground;
    auto voice = foreground.makeSession();
    voice->connectToServer("127.0.0.1", foreground.peer.port());
    ASSERT_TRUE(foreground.pump([&] { return voice->joined(); }));
    voice->onSocketError(3);
    ASSERT_TRUE(foreground.waitFor(kJoin, 2)) << "closed and joined again";
    EXPECT_EQ(sequenceOf(foreground.framesOf(kJoin)[1]), "00 01");
}

TEST_F(VoiceSessionTest, VoiceBothWaysWithLossAccounting) {
    rig.peer.setRetransmitMode(peers::VoicePeer::RetransmitMode::Silent);
    startJoined();
    // Own packets: one voice datagram each.
    ASSERT_TRUE(engine().emitPacket({0x01, 0x02, 0x03}));
    ASSERT_TRUE(rig.waitFor(voice_subcmd::kVoice, 1));
    const auto sent = rig.framesOf(voice_subcmd::kVoice)[0].raw;
    EXPECT_EQ(toHex(ByteView(sent).subspan(7)), "00 00 27 11 31 00 00 07 D0 00 00 03 01 02 03 03");

    // From 20002: 10, then 14.
    const std::string head = "00 00 07 D0 00 00 4E 22 ";
    fromServer(49, head + "00 00 00 0A 00 00 02 AA 0A");
    fromServer(49, head + "00 00 00 0E 00 00 02 AA 0E");
    ASSERT_TRUE(rig.waitFor(voice_subcmd::kRetransmitRequest, 3));
    ASSERT_TRUE(rig.pump([&] { return engine().received().size() == 2; }));
    std::vector<std::string> asked;
    for (const auto& frame : rig.framesOf(voice_subcmd::kRetransmitRequest)) {
        asked.push_back(toHex(frame.payload));
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"00 00 27 11 00 00 07 D0 00 00 00 0B 00",
                                               "00 00 27 11 00 00 07 D0 00 00 00 0C 00",
                                               "00 00 27 11 00 00 07 D0 00 00 00 0D 00"}));

    // Kind 0 for 12 reaches the engine as resent; a second copy is dropped.
    fromServer(51, "00 " + head + "00 00 00 0C 00 00 02 AA 0C");
    fromServer(51, "00 " + head + "00 00 00 0C 00 00 02 AA 0C");
    // Kind 1 for 13 (still missing) asks again; for 10 (arrived) nothing.
    fromServer(51, "01 00 00 07 D0 00 00 27 11 00 00 00 0D");
    fromServer(51, "01 00 00 07 D0 00 00 27 11 00 00 00 0A");
    // Kind 2 for 11: the failure is recorded, nothing reaches the engine.
    fromServer(51, "02 00 00 07 D0 00 00 27 11 00 00 00 0B");
    // Dropped: own voice, another sub-room, an empty packet.
    fromServer(49, "00 00 07 D0 00 00 27 11 00 00 00 0F 00 00 02 AA 0F");
    fromServer(49, "00 00 0B B8 00 00 4E 22 00 00 00 0F 00 00 02 AA 0F");
    fromServer(49, head + "00 00 00 0F 00 00 00");
    // Old format: speaker 20003 from attribute 18, two packets.
    fromServer(17, "02 00 00 07 D0 00 00 00 00 08 01 12 00 04 00 00 4E 23 00 01 C1 00 01 C2");
    fromServer(20, "00 00 4E 22 00 00 07 D0");
    ASSERT_TRUE(
        rig.pump([&] { return notices->notices.size() >= 3 && notices->notices.back().kind == "eos"; }));
    ASSERT_TRUE(rig.waitFor(voice_subcmd::kRetransmitRequest, 4));
    EXPECT_TRUE(noMoreFrames(rig, voice_subcmd::kRetransmitRequest, 4));
    EXPECT_EQ(toHex(rig.framesOf(voice_subcmd::kRetransmitRequest)[3].payload),
              "00 00 27 11 00 00 07 D0 00 00 00 0D 00");

    using Received = roomtest::FakeSpeechEngine::Received;
    EXPECT_EQ(engine().received(), (std::vector<Received>{{{0xAA, 0x0A}, 20002, 0, 10, 0},
                                                          {{0xAA, 0x0E}, 20002, 0, 14, 0},
                                                          {{0xAA, 0x0C}, 20002, 0, 12, 1},
                                                          {{0xC1}, 20003, 0, 0, 0},
                                                          {{0xC2}, 20003, 0, 0, 0}}));
    EXPECT_EQ(engine().calls().back(), "RecvEos(20002)");
    // Each packet handed to the engine is told, the resent one too.
    EXPECT_EQ(notices->notices, (std::vector<Notice>{{"main", "voice", 20002},
                                                     {"main", "voice", 20002},
                                                     {"main", "voice", 20002},
                                                     {"main", "voice", 20003},
                                                     {"main", "voice", 20003},
                                                     {"main", "eos", 20002}}));
}

TEST_F(VoiceSessionTest, OwnSpeakingNoticesComeOnTheSessionsLoopAndEndWithTheEndOfSpeech) {
    startJoined();
    ASSERT_TRUE(engine().emitPacket({0x01}));
    rig.runAll();
    rig.advance(490ms);
    EXPECT_TRUE(notices->notices.empty());
    rig.advance(10ms);
    EXPECT_EQ(notices->notices, (std::vector<Notice>{{"audio_channel", "voice", kUin}}));

    // Packets every 100 ms: each pushes its notice half a second ahead; the first to fire drops the
    // others, and the end of speech drops the one still pending.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(engine().emitPacket({0x02}));
        rig.advance(100ms);
    }
    ASSERT_TRUE(engine().emitEndOfSpeech());
    rig.runAll();
    rig.advance(2000ms);
    ASSERT_TRUE(rig.waitFor(voice_subcmd::kEndOfSpeech, 1));
    EXPECT_EQ(toHex(rig.framesOf(voice_subcmd::kEndOfSpeech)[0].payload), "00 00 27 11 00 00 07 D0 00");
    const std::vector<Notice> expected = {
        {"audio_channel", "voice", kUin}, {"audio_channel", "voice", kUin}, {"audio_channel", "eos", kUin}};
    EXPECT_EQ(notices->notices, expected);
}

// Waits in real time for what the peer's thread sees, running no loop of the test's.
bool seenWithoutTheLoops(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::vector<std::string> kindsAndSequences(const std::vector<peers::VoicePeer::Frame>& frames) {
    std::vector<std::string> out;
    for (const auto& frame : frames) {
        out.push_back(std::to_string(frame.subcmd) + ":" + sequenceOf(frame));
    }
    return out;
}

TEST_F(VoiceSessionTest, OwnVoiceLeavesWithinTheEnginesCallInOrderWithTheLoopsSends) {
    startJoined();
    // The session's loop does not run: a connected session writes each packet from the engine's
    // own thread, drawing the next sequence number of the driver the loop sends with.
    for (std::uint8_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(engine().emitPacket({i}));
    }
    ASSERT_TRUE(seenWithoutTheLoops([&] { return rig.countOf(voice_subcmd::kVoice) == 3; }));
    ASSERT_TRUE(engine().emitEndOfSpeech());
    ASSERT_TRUE(rig.waitFor(voice_subcmd::kEndOfSpeech, 1));
    EXPECT_EQ(
        kindsAndSequences(rig.peer.frames()),
        (std::vector<std::string>{"226:00 01", "2:00 00", "49:00 02", "49:00 03", "49:00 04", "20:00 05"}));
}

TEST_F(VoiceSessionTest, TheEnginesThreadSendsWhileTheLoopReconnectsAndLeaves) {
    start(peers::VoicePeer::JoinMode::Silent);
    std::atomic<bool> stop{false};
    // Straight into the session as the engine's capture thread would, so that the test's engine can
    // go with the session while this thread runs on.
    std::thread capture([&] {
        while (!stop.load()) {
            session->onSendNetPacket({0x05});
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(seenWithoutTheLoops([&] { return rig.countOf(voice_subcmd::kVoice) >= 5; }));
    rig.clock.advance(50000ms);  // the hello time-out: the socket closed, a new one connected
    rig.runAll();
    ASSERT_TRUE(rig.waitFor(kJoin, 2));
    rig.peer.setJoinMode(peers::VoicePeer::JoinMode::Accept);
    rig.advance(3000ms);
    ASSERT_TRUE(rig.pump([&] { return session->joined(); }));
    const std::size_t before = rig.countOf(voice_subcmd::kVoice);
    ASSERT_TRUE(seenWithoutTheLoops([&] { return rig.countOf(voice_subcmd::kVoice) >= before + 5; }));
    EXPECT_TRUE(session->exitFromVoiceServerChecked());
    ASSERT_TRUE(rig.waitFor(voice_subcmd::kExit, 1));
    const std::size_t after = rig.countOf(voice_subcmd::kVoice);
    EXPECT_TRUE(noMoreFrames(rig, voice_subcmd::kVoice, after)) << "nothing once the session stopped";
    stop.store(true);
    capture.join();

    // Each socket's frames carry its driver's numbers in the order drawn: the engine's thread and the
    // loop never drew the same one, nor sent out of turn.
    int last = 0;
    for (const auto& frame : rig.peer.frames()) {
        const int seq = (frame.raw[5] << 8) | frame.raw[6];
        if (frame.subcmd == kJoin && seq == 1) {
            last = 0;  // a new driver
        }
        if (seq != 0) {
            EXPECT_GT(seq, last) << "subcommand " << int(frame.subcmd);
            last = seq;
        }
    }
}

// Each packet of another member is told on the main loop as it comes, so that a speaker's mark
// lights with his second packet; no end is made up from a silence, and his end of speech ends it at
// once.
TEST_F(VoiceSessionTest, EachPacketOfAnotherMemberIsToldOnTheMainLoopAndItsEndAtOnce) {
    startJoined();
    const std::string head = "00 00 07 D0 00 00 4E 22 00 00 ";
    std::vector<Notice> expected;
    // A second of speech, a packet every 20 ms.
    for (int seq = 1; seq <= 50; ++seq) {
        char bytes[16];
        std::snprintf(bytes, sizeof bytes, "%02X %02X ", (seq >> 8) & 0xFF, seq & 0xFF);
        fromServer(49, head + bytes + "00 00 02 AA 01");
        expected.push_back({"main", "voice", 20002});
        ASSERT_TRUE(rig.pump([&] { return notices->notices.size() == expected.size(); }));
        rig.advance(20ms);
    }
    EXPECT_EQ(notices->notices, expected);
    rig.advance(10000ms);
    EXPECT_EQ(notices->notices.size(), expected.size()) << "silence ends nothing";
    fromServer(20, "00 00 4E 22 00 00 07 D0");
    ASSERT_TRUE(rig.pump([&] { return notices->notices.size() == expected.size() + 1; }));
    EXPECT_EQ(notices->notices.back(), (Notice{"main", "eos", 20002}));
}

// With no one to tell, another member's packets reach the engine without waking the main loop; a
// delegate set again hears him from his next packet, one notice a packet as before.
TEST_F(VoiceSessionTest, PacketsWakeTheMainLoopOnlyForADelegateToTell) {
    startJoined();
    const auto packet = [&](int seq) {
        char bytes[64];
        std::snprintf(bytes, sizeof bytes, "00 00 07 D0 00 00 4E 22 00 00 %02X %02X 00 00 02 AA 01",
                      (seq >> 8) & 0xFF, seq & 0xFF);
        fromServer(49, bytes);
    };
    session->setDelegate(nullptr);
    rig.runAll();
    const std::size_t mainBefore = rig.mainTasks;
    const std::size_t receivedBefore = engine().received().size();
    for (int seq = 1; seq <= 20; ++seq) {
        packet(seq);
        ASSERT_TRUE(rig.pump([&] { return engine().received().size() == receivedBefore + seq; }));
    }
    EXPECT_EQ(rig.mainTasks, mainBefore) << "packets that nobody is told of";
    EXPECT_TRUE(notices->notices.empty());

    session->setDelegate(notices);
    for (int seq = 21; seq <= 23; ++seq) {
        packet(seq);
        ASSERT_TRUE(rig.pump([&] { return notices->notices.size() == static_cast<std::size_t>(seq - 20); }));
    }
    EXPECT_EQ(notices->notices, (std::vector<Notice>(3, Notice{"main", "voice", 20002})));
    fromServer(20, "00 00 4E 22 00 00 07 D0");
    ASSERT_TRUE(rig.pump([&] { return notices->notices.size() == 4; }));
    EXPECT_EQ(notices->notices.back(), (Notice{"main", "eos", 20002}));
}

TEST_F(VoiceSessionTest, OtherMembersSpeakingEndsAtOnceWhenTheVoiceStops) {
    using Session = std::unique_ptr<VoiceManager>;
    struct Row {
        const char* name;
        std::function<void(Session&)> stop;
        // Leaving and closing are called on the main loop (here the test's) and end the speaking
        // in the call; a break comes through the main loop.
        const char* endedOn;
    };
    const Row rows[] = {
        {"voice left", [](Session& voice) { EXPECT_TRUE(voice->exitFromVoiceServerChecked()); }, "test"},
        {"channel break", [](Session& voice) { voice->channelBreakDown(-1); }, "main"},
        {"voice closed", [](Session& voice) { voice.reset(); }, "test"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        notices->notices.clear();
        const std::size_t hellos = rig.countOf(kHello);
        start();
        ASSERT_TRUE(rig.pump([&] { return session->joined() && rig.countOf(kHello) > hellos; }));
        fromServer(49, "00 00 07 D0 00 00 4E 22 00 00 00 01 00 00 02 AA 01");
        fromServer(49, "00 00 07 D0 00 00 4E 23 00 00 00 01 00 00 02 AA 01");
        ASSERT_TRUE(rig.pump([&] { return notices->notices.size() == 2; }));
        row.stop(session);
        rig.runAll();
        EXPECT_TRUE(session == nullptr || !session->audioRunning());
        ASSERT_EQ(notices->notices.size(), 4u);
        EXPECT_EQ(notices->notices[2], (Notice{row.endedOn, "eos", 20002}));
        EXPECT_EQ(notices->notices[3], (Notice{row.endedOn, "eos", 20003}));
        rig.advance(6000ms);
        EXPECT_EQ(notices->notices.size(), 4u) << "no second end";
        session.reset();
        rig.runAll();
    }
}

TEST_F(VoiceSessionTest, LeavingSendsTheExitOnlyWhenJoined) {
    start(peers::VoicePeer::JoinMode::Silent);
    EXPECT_FALSE(session->exitFromVoiceServerChecked());
    EXPECT_TRUE(session->audioRunning()) << "the loop stays";
    EXPECT_TRUE(noMoreFrames(rig, voice_subcmd::kExit, 0));

    rig.peer.setJoinMode(peers::VoicePeer::JoinMode::Accept);
    rig.advance(3000ms);
    ASSERT_TRUE(rig.pump([&] { return session->joined(); }));
    engine().setLevels(5, 6);
    EXPECT_EQ(session->getSpeakLevel(), 5);
    EXPECT_EQ(session->getMicLevel(), 6);
    EXPECT_TRUE(session->exitFromVoiceServerChecked());
    EXPECT_EQ(rig.engines.destroyed, 1);
    EXPECT_FALSE(session->audioRunning());
    EXPECT_EQ(session->getSpeakLevel(), 0);
    ASSERT_TRUE(rig.waitFor(voice_subcmd::kExit, 1));
    EXPECT_EQ(toHex(rig.framesOf(voice_subcmd::kExit)[0].payload),
              "00 00 07 D0 00 00 03 11 22 33 44 00 00 00 00 00");
    for (const auto& named : rig.loops) {
        EXPECT_TRUE(named.loop.expired()) << named.name << " ended";
    }
    EXPECT_FALSE(session->exitFromVoiceServerChecked());
}

TEST_F(VoiceSessionTest, ConnectingWhileRunningOnlyChangesTheAddress) {
    start(peers::VoicePeer::JoinMode::Silent);
    peers::VoicePeer other(roomtest::kKey);
    session->connectToServer("127.0.0.1", other.port());
    rig.runAll();
    EXPECT_EQ(rig.engines.last()->calls().size(), 10u);
    EXPECT_EQ(rig.loops.size(), 1u) << "the session's loop, made once";
    EXPECT_TRUE(noMoreFrames(rig, kJoin, 1));
}

TEST_F(VoiceSessionTest, WithoutAnEngineTheSessionJoinsMute) {
    rig.engines.refuse = true;
    startJoined();
    EXPECT_EQ(session->getSpeakLevel(), 0);
    EXPECT_EQ(session->syncInvoke(1, 2), 0u);
    EXPECT_TRUE(session->startSpeak());
}

}  // namespace
}  // namespace room::voicesessiontest
