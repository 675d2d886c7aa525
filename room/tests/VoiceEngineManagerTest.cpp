// The engine bridge over a recording fake engine: the start sequence, reconfiguration, the calls
// passed through, the synchronisation records, and what it does without an engine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeSpeechEngine.h"
#include "room/VoiceEngineManager.h"

namespace room::enginebridgetest {
namespace {

using roomtest::FakeEngineMaker;
using roomtest::FakeSpeechEngine;

// Keeps what the bridge hands outward, so tests can compare packet contents and count the ends of
// speech.
struct RecordingDelegate final : VoiceEngineDelegate {
    std::vector<std::vector<std::uint8_t>> packets;
    int ends = 0;
    void onSendNetPacket(std::vector<std::uint8_t> packet) override { packets.push_back(std::move(packet)); }
    void onSendEOS() override { ++ends; }
};

// Copies the quality into shared ownership, so the returned set stays valid after a temporary
// argument is gone.
AudioConfigParam paramsWith(AudioQuality quality) {
    AudioConfigParam params;
    params.type = kConfigFullQuality;
    params.quality = std::make_shared<AudioQuality>(quality);
    return params;
}

// The engine calls of a start without a parameter set, in order. Tests overwrite positions 1 and 2
// with another format and codec, so those two entries must keep their places.
const std::vector<std::string> kDefaultStart = {
    "InitEngine",          "SetAudioFormat(48000, 2)",
    "SetCodec(4106, 0)",   "SetJitterDelay(600, 600, 1200)",
    "SetVolume(100)",      "StartEngine",
    "EnableSpeaker(true)", "SetLocalUid(10001)",
    "EnableAEC(true)",     "SetNetworkSink",
};

// The maker and the log come before the bridge because its constructor takes the factory and a
// callback that writes to the log; declared in this order, both also outlive it.
struct EngineBridgeTest : ::testing::Test {
    FakeEngineMaker maker;
    std::vector<std::string> logged;
    VoiceEngineManager bridge{maker.factory(), [this](const std::string& line) { logged.push_back(line); }};
    RecordingDelegate delegate;
};

TEST_F(EngineBridgeTest, StartSequenceFromTheParameterSet) {
    struct Row {
        const char* name;
        std::optional<AudioQuality> quality;  // none: no parameter set
        std::string format;
        std::string codec;
    };
    // The last row shows that the set is taken whole or not at all: with a rate of 22050 its
    // channel count and codec are dropped too, and both calls fall back to the defaults.
    const Row rows[] = {
        {"no_set_defaults", std::nullopt, "SetAudioFormat(48000, 2)", "SetCodec(4106, 0)"},
        {"full_quality_set", AudioQuality{16000, 1, 0, 4102, true, false}, "SetAudioFormat(16000, 1)",
         "SetCodec(4102, 1)"},
        {"rate_not_packed_defaults", AudioQuality{22050, 1, 0, 4102, true, false}, "SetAudioFormat(48000, 2)",
         "SetCodec(4106, 0)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A maker and bridge for each row, since a bridge that already has an engine would not
        // repeat the start sequence.
        FakeEngineMaker rowMaker;
        VoiceEngineManager rowBridge(rowMaker.factory());
        // Held in a named variable because the bridge receives a pointer to the set, which must
        // live through the call.
        const auto params = row.quality ? std::optional(paramsWith(*row.quality)) : std::nullopt;
        rowBridge.initSpeechEngine(10001, &delegate, params ? &*params : nullptr);
        ASSERT_NE(rowMaker.last(), nullptr);
        auto expected = kDefaultStart;
        expected[1] = row.format;
        expected[2] = row.codec;
        EXPECT_EQ(rowMaker.last()->calls(), expected);
    }
}

TEST_F(EngineBridgeTest, ASecondStartOnlySetsTheUidAndReconfigurationTakesFormatAndCodec) {
    const AudioConfigParam set = paramsWith(AudioQuality{16000, 1, 0, 4102, true, false});
    // This set is not remembered for later: the start below passes none and still gets the default
    // format and codec.
    bridge.setAudioConfig(&set);
    EXPECT_EQ(maker.last(), nullptr) << "before an engine: nothing";
    bridge.initSpeechEngine(10001, &delegate, nullptr);
    FakeSpeechEngine* engine = maker.last();
    ASSERT_NE(engine, nullptr);
    // With an engine present a start applies the new uid and ignores the set passed along with it.
    bridge.initSpeechEngine(10002, &delegate, &set);
    // A null set makes no engine call, so the one format and codec pair expected below comes from
    // the next line.
    bridge.setAudioConfig(nullptr);
    bridge.setAudioConfig(&set);
    auto expected = kDefaultStart;
    expected.insert(expected.end(), {"SetLocalUid(10002)", "SetAudioFormat(16000, 1)", "SetCodec(4102, 1)"});
    EXPECT_EQ(engine->calls(), expected);

    bridge.enableMic(true);
    bridge.enableVAD(false);
    bridge.enableSpeakMode(true);
    bridge.enableSpeakMode(false);
    bridge.onRecvEOS(20002);
    // Taken once because both ends of the tail must come from the same vector. The five calls
    // above leave one entry each, and speak mode shows up as a general invoke with 1 for on and 0
    // for off.
    const auto after = engine->calls();
    const std::vector<std::string> tail(after.end() - 5, after.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"EnableMic(true)", "EnableVAD(false)", "Invoke(2005, 1)",
                                              "Invoke(2005, 0)", "RecvEos(20002)"}));
}

TEST_F(EngineBridgeTest, PacketsLevelsAndSynchronisation) {
    bridge.initSpeechEngine(10001, &delegate, nullptr);
    FakeSpeechEngine* engine = maker.last();
    ASSERT_NE(engine, nullptr);

    // The two sizes sit on either side of the limit: exactly the maximum passes through whole, one
    // byte more never reaches the engine.
    const std::vector<std::uint8_t> largest(VoiceEngineManager::kMaxReceivedPacket, 0x5A);
    const std::vector<std::uint8_t> tooLong(VoiceEngineManager::kMaxReceivedPacket + 1, 0x5A);
    bridge.onRecvNetPacket(largest.data(), largest.size(), 20002, 0xFFFF, true);
    bridge.onRecvNetPacket(tooLong.data(), tooLong.size(), 20002, 1, false);
    ASSERT_EQ(engine->received().size(), 1u) << "a packet past the engine's buffer is dropped, not cut";
    // The sequence number 0xFFFF arrives unchanged, and the true flag becomes 1 in the last field.
    EXPECT_EQ(engine->received()[0], (FakeSpeechEngine::Received{largest, 20002, 0, 0xFFFF, 1}));

    engine->setLevels(321, 654);
    EXPECT_EQ(bridge.getSpeakLevel(), 321);
    EXPECT_EQ(bridge.getMicLevel(), 654);

    engine->setPlayoutTimestamp(4242);
    EXPECT_EQ(bridge.syncInvoke(30003, 1000), 4242u);
    // Zero is returned as it is, but the engine is still asked, hence two identical 1007 entries
    // in the calls below.
    engine->setPlayoutTimestamp(0);
    EXPECT_EQ(bridge.syncInvoke(30003, 1000), 0u) << "nothing of that uid plays";
    bridge.notifyAudioPlay(30003, 1200);
    bridge.setClearAudioData(30003, 1300);
    const auto calls = engine->calls();
    // The time sits in different places: 1007 and 1008 carry it right after the uid, while 1011
    // has 0 there and the 1300 last.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
              (std::vector<std::string>{
                  "Invoke(1007, 0, uid 30003, 1000, 0)", "Invoke(1007, 0, uid 30003, 1000, 0)",
                  "Invoke(1008, 0, uid 30003, 1200, 0)", "Invoke(1011, 0, uid 30003, 0, 1300)"}));

    // Emitted by the fake engine, so this goes through the sink installed at the start and on to
    // the delegate.
    EXPECT_TRUE(engine->emitPacket({1, 2, 3}));
    EXPECT_TRUE(engine->emitEndOfSpeech());
    EXPECT_EQ(delegate.packets, (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}}));
    EXPECT_EQ(delegate.ends, 1);
    EXPECT_EQ(bridge.sendNetPacket(largest.data(), 3, 0), 0);
    // A repeated start also replaces the delegate, here with none. The next send still returns 0
    // but reaches nobody, so the count stays at 2: the emitted packet and the first direct send.
    bridge.initSpeechEngine(10001, nullptr, nullptr);
    EXPECT_EQ(bridge.sendNetPacket(largest.data(), 3, 0), 0) << "also without a delegate";
    EXPECT_EQ(delegate.packets.size(), 2u);

    bridge.destroySpeechEngine();
    EXPECT_EQ(maker.destroyed, 1);
    EXPECT_FALSE(bridge.hasEngine());
}

TEST_F(EngineBridgeTest, WithoutAnEngineNothingHappensAndTheFailureIsLoggedOnce) {
    EXPECT_EQ(bridge.getSpeakLevel(), 0);
    EXPECT_EQ(bridge.getMicLevel(), 0);
    EXPECT_EQ(bridge.syncInvoke(1, 2), 0u);
    // The maker now yields no engine. Both starts below fail, yet only one line may be logged.
    maker.refuse = true;
    bridge.initSpeechEngine(10001, &delegate, nullptr);
    bridge.initSpeechEngine(10001, &delegate, nullptr);
    EXPECT_FALSE(bridge.hasEngine());
    EXPECT_EQ(logged.size(), 1u);
    const std::uint8_t byte = 1;
    // Each of these calls must return quietly with no engine behind it. Destroying is included,
    // and the maker's count stays 0 because nothing was ever made.
    bridge.onRecvNetPacket(&byte, 1, 2, 3, false);
    bridge.enableMic(true);
    bridge.notifyAudioPlay(1, 2);
    bridge.setClearAudioData(1, 2);
    bridge.destroySpeechEngine();
    EXPECT_EQ(maker.destroyed, 0);
    // A failed start is not final: once the maker yields an engine again, the same bridge picks it
    // up.
    maker.refuse = false;
    bridge.initSpeechEngine(10001, &delegate, nullptr);
    EXPECT_TRUE(bridge.hasEngine()) << "a later start makes one";
}

}  // namespace
}  // namespace room::enginebridgetest
