// Whole engines on stepped virtual devices: what goes into a microphone comes out of a loudspeaker,
// through one engine's loop-back or from engine to engine over a simulated network.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "AudioFiles.h"
#include "EngineRig.h"
#include "FixtureFiles.h"
#include "SignalMatch.h"
#include "SimNetwork.h"
#include "recvtest/RecvScenario.h"

namespace {

using voicelab::EngineRig;
using voicelab::FindLag;
using voicelab::Match;
using voicelab::ToMatchRate;

constexpr double kWindowMs = 2000.0;  // the speech sample's length: each window holds it whole
constexpr double kMaxLagMs = 1500.0;

std::vector<std::int16_t> Speech() {
    const std::string path = "tests/data/codec/speech16k.wav";
    std::optional<std::vector<std::int16_t>> speech = voicelab::LoadStreamMono(path);
    if (!speech) {
        fixtures::ReportMissing(path);
    }
    return speech.value_or(std::vector<std::int16_t>(48000, 0));
}

// What a microphone looping mono heard during the first frames of the rig's time, at the match rate.
std::vector<float> Heard(const std::vector<std::int16_t>& mono, std::size_t frames) {
    voicelab::ScriptedMic mic(mono, true);
    std::vector<std::int16_t> heard(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        heard[i] = mic.At(i);
    }
    return ToMatchRate(heard, 1, voicelab::kStreamFrameRate);
}

// The room session's set-up of an engine (start order, jitter delay, volume, speaker, uid, echo
// cancellation), then speak mode and the microphone when it talks.
void ConfigureLikeTheRoomSession(CEngine& engine, std::uint32_t uid, int rate, int channels, int codec,
                                 bool talks) {
    ASSERT_EQ(engine.SetAudioFormat(rate, channels), 0);
    ASSERT_EQ(engine.SetCodec(codec, 0), 0);
    ASSERT_EQ(engine.SetJitterDelay(600, 600, 1200), 0);
    ISpeakerControl* speaker = nullptr;
    ASSERT_EQ(engine.GetSpeakerControl(&speaker), 0);
    ASSERT_EQ(speaker->SetVolume(100), 0);
    if (talks) {
        ASSERT_EQ(engine.Invoke(kInvokeSpeakMode, 1, 0, nullptr), 0);
    }
    ASSERT_EQ(engine.StartEngine(), 0);
    ASSERT_EQ(engine.EnableSpeaker(true), 0);
    ASSERT_EQ(engine.SetLocalUid(uid), 0);
    ASSERT_EQ(engine.EnableAEC(true), 0);
    if (talks) {
        ASSERT_EQ(engine.EnableMic(true), 0);
    }
}

// Loop-back latency at 16 kHz mono Opus with the room session's jitter settings, where the play-out
// keeps exactly the delay it starts with:
//   prefetch      420 ms  play-out starts once 7/10 of the 600-ms minimum delay (21 frames) is held;
//                         the first frame waits for the 20 that follow it, and the tick after the
//                         21st arrives pulls it
//   packetisation  20 ms  two frames per packet: the 21st frame travels with the 22nd
//   renderer start 60 ms  the renderer starts with 60 ms queued, which the mixer fills with the
//                         prefetch's silence, so the first frame plays behind it
//   codec delay   6.5 ms  the Opus encoder's look-ahead at 16 kHz
// = 506.5 ms. The band allows a frame less (the capture can start a tick later relative to the
// packet pairing) and two frames more (a packet or a pull one tick later, the resamplers' delays).
constexpr double kNominalLatencyMs = 420.0 + 20.0 + 60.0 + 6.5;
constexpr double kBandLowMs = kNominalLatencyMs - 20.0;
constexpr double kBandHighMs = kNominalLatencyMs + 40.0;

TEST(EngineEndToEnd, LoopBackPlaysTheMicrophoneWithinTheLatencyBandWithoutDrift) {
    const std::vector<std::int16_t> speech = Speech();
    EngineRig rig;
    const int index = rig.AddEngine(speech);
    CEngine& engine = rig.Engine(index);
    ConfigureLikeTheRoomSession(engine, 1234, 16000, 1, 4102, true);
    ASSERT_EQ(engine.EnableLoopRender(true), 0);
    constexpr int kRunMs = 62000;
    rig.RunMs(kRunMs);

    const std::vector<std::int16_t>& output = rig.Output(index);
    ASSERT_EQ(output.size(), static_cast<std::size_t>(kRunMs) * 48 * 2);
    const std::vector<float> heard = Heard(speech, output.size() / 2);
    const std::vector<float> played = ToMatchRate(output, 2, voicelab::kStreamFrameRate);
    double minLag = 1e9;
    double maxLag = -1e9;
    for (double start = kWindowMs; start + kWindowMs <= kRunMs; start += kWindowMs) {
        const Match match = FindLag(heard, played, start, kWindowMs, kMaxLagMs);
        ASSERT_TRUE(match.found) << "window at " << start << " ms";
        EXPECT_GT(match.correlation, 0.8) << "window at " << start << " ms";
        EXPECT_GE(match.lagMs, kBandLowMs) << "window at " << start << " ms";
        EXPECT_LE(match.lagMs, kBandHighMs) << "window at " << start << " ms";
        minLag = std::min(minLag, match.lagMs);
        maxLag = std::max(maxLag, match.lagMs);
    }
    EXPECT_LT(maxLag - minLag, 20.0) << "the latency drifted by a frame or more over 60 s";

    JitterStat stat{};
    ASSERT_EQ(engine.GetJitterStat(&stat), 0);
    EXPECT_EQ(stat.codecId[0], 4102);
    EXPECT_EQ(stat.concealed[0], 0);
    unsigned micLevel = 0;
    int playLevel = 0;
    IMicControl* mic = nullptr;
    ISpeakerControl* speaker = nullptr;
    engine.GetMicControl(&mic);
    engine.GetSpeakerControl(&speaker);
    mic->GetLevel(&micLevel);
    speaker->GetLevel(&playLevel);
    EXPECT_GT(micLevel, 0u);
    EXPECT_GT(playLevel, 0);
}

// A room's audio configuration may name a channel count that the encoder of its rate does not take
// (AAC+ at 48000 Hz is stereo, Opus at 16000 Hz mono); the microphone is heard all the same.
TEST(EngineEndToEnd, LoopBackCarriesTheMicrophoneWhateverTheRoomsChannelCount) {
    struct Row {
        const char* name;
        int rate;
        int channels;
        int codec;
        int playedCodec;
    };
    const Row rows[] = {
        {"mono at 48 kHz naming Opus is sent as AAC+", 48000, 1, 4102, 4106},
        {"mono at 48 kHz naming AAC+", 48000, 1, 4106, 4106},
        {"stereo at 16 kHz naming Opus", 16000, 2, 4102, 4102},
    };
    const std::vector<std::int16_t> speech = Speech();
    constexpr int kRunMs = 8000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineRig rig;
        const int index = rig.AddEngine(speech);
        CEngine& engine = rig.Engine(index);
        ConfigureLikeTheRoomSession(engine, 1234, row.rate, row.channels, row.codec, true);
        ASSERT_EQ(engine.EnableLoopRender(true), 0);
        rig.RunMs(kRunMs);

        const std::vector<std::int16_t>& output = rig.Output(index);
        const std::vector<float> heard = Heard(speech, output.size() / 2);
        const std::vector<float> played = ToMatchRate(output, 2, voicelab::kStreamFrameRate);
        for (double start = kWindowMs; start + kWindowMs <= kRunMs; start += kWindowMs) {
            const Match match = FindLag(heard, played, start, kWindowMs, kMaxLagMs);
            ASSERT_TRUE(match.found) << "window at " << start << " ms";
            EXPECT_GT(match.correlation, 0.8) << "window at " << start << " ms";
        }
        JitterStat stat{};
        ASSERT_EQ(engine.GetJitterStat(&stat), 0);
        EXPECT_EQ(stat.codecId[0], row.playedCodec);
    }
}

// On a device that its render tick runs, the render thread sleeps kQuietTicksBeforeSleep ticks
// after its jitter nodes fell idle, and the stream with it. By then all that the last frames left in
// the renderer, the mixer and the device must have played: what has not stays until the next spurt
// wakes the stream, cut off from its spurt and played late. A burst keeps the renderer full to its
// limit until the end.
TEST(EngineEndToEnd, WhatTheLastFramesLeftHasPlayedBeforeTheRenderThreadMaySleep) {
    struct Row {
        const char* name;
        bool burst;  // else a spurt through the loop-back
    };
    const Row rows[] = {
        {"the end of a spurt", false},
        {"a burst of 60 frames at once", true},
    };
    const std::vector<std::int16_t> speech = Speech();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineRig rig;
        const int index = rig.AddEngine(row.burst ? std::vector<std::int16_t>{} : speech);
        CEngine& engine = rig.Engine(index);
        ConfigureLikeTheRoomSession(engine, 1234, 16000, 1, 4102, !row.burst);
        if (row.burst) {
            rig.RunMs(200);
            recv_test::Talker talker;
            talker.uid = 501;
            talker.frameBytes = 60;
            for (std::uint32_t seq = 1; seq <= 60; ++seq) {
                const auto packet = recv_test::BuildPacketV4(talker, seq);
                engine.ReceiveNetPacket(packet.data(), static_cast<int>(packet.size()), talker.uid, 0,
                                        static_cast<std::uint16_t>(seq), 0);
            }
            ASSERT_EQ(engine.ReceiveEos(talker.uid, 61), 0);
        } else {
            ASSERT_EQ(engine.EnableLoopRender(true), 0);
            rig.RunMs(3000);
            ASSERT_EQ(engine.EnableMic(false), 0);
        }
        const std::uint64_t from = rig.Ticks();
        const auto allIdle = [&] {
            for (int channel = 0; channel < ThreadRender::kChannels; ++channel) {
                if (!engine.Jitter(channel).IsIdle()) {
                    return false;
                }
            }
            return true;
        };
        rig.Tick();
        while (!allIdle() && rig.Ticks() < from + 500) {
            rig.Tick();
        }
        ASSERT_TRUE(allIdle());
        const std::uint64_t idle = rig.Ticks();
        rig.RunMs(3000);

        const std::vector<std::int16_t>& output = rig.Output(index);
        const auto last = std::find_if(output.rbegin(), output.rend(), [](std::int16_t s) { return s != 0; });
        ASSERT_NE(last, output.rend());
        const auto lastTick =
            static_cast<std::uint64_t>(output.rend() - last - 1) / (voicelab::kTickFrames * 2) + 1;
        EXPECT_GT(lastTick, idle) << "the frames' end plays after the jitter nodes fell idle";
        EXPECT_LE(lastTick - idle, static_cast<std::uint64_t>(ThreadRender::kQuietTicksBeforeSleep));
    }
}

// Records the channel events of the listener.
struct ChannelEvents final : IEngineEventSink {
    int HandleEngineEvent(int event, int param1, int param2) override {
        if (event == 1 && param2 == 1) {
            taken.push_back(static_cast<std::uint32_t>(param1));
        }
        return 0;
    }
    std::vector<std::uint32_t> taken;
};

TEST(EngineEndToEnd, TwoTalkersOverTheNetworkAreBothHeardMixed) {
    const std::vector<std::int16_t> first = Speech();
    std::vector<std::int16_t> second(first.rbegin(), first.rend());  // the same voice, backwards
    EngineRig rig;
    const int talkerA = rig.AddEngine(first);
    const int talkerB = rig.AddEngine(second);
    const int listener = rig.AddEngine();
    ChannelEvents events;
    rig.Engine(listener).SetEventSink(&events);
    ConfigureLikeTheRoomSession(rig.Engine(talkerA), 1001, 16000, 1, 4102, true);
    ConfigureLikeTheRoomSession(rig.Engine(talkerB), 1002, 16000, 1, 4102, true);
    ConfigureLikeTheRoomSession(rig.Engine(listener), 2000, 16000, 1, 4102, false);
    voicelab::SimLink linkA(rig.Engine(listener), 1001, {60, 20, 0.0, 11}, rig.Clock());
    voicelab::SimLink linkB(rig.Engine(listener), 1002, {30, 10, 0.0, 12}, rig.Clock());
    rig.Engine(talkerA).SetNetworkSink(&linkA);
    rig.Engine(talkerB).SetNetworkSink(&linkB);
    rig.OnTick([&] {
        linkA.Deliver();
        linkB.Deliver();
    });
    constexpr int kRunMs = 12000;
    rig.RunMs(kRunMs);

    const std::vector<std::int16_t>& output = rig.Output(listener);
    const std::vector<float> played = ToMatchRate(output, 2, voicelab::kStreamFrameRate);
    const std::vector<float> heardA = Heard(first, output.size() / 2);
    const std::vector<float> heardB = Heard(second, output.size() / 2);
    double lagA = 0.0;
    double lagB = 0.0;
    for (double start = 4000; start + kWindowMs <= kRunMs; start += kWindowMs) {
        const Match a = FindLag(heardA, played, start, kWindowMs, kMaxLagMs);
        const Match b = FindLag(heardB, played, start, kWindowMs, kMaxLagMs);
        ASSERT_TRUE(a.found && b.found) << "window at " << start << " ms";
        EXPECT_GT(a.correlation, 0.4) << "first talker, window at " << start << " ms";
        EXPECT_GT(b.correlation, 0.4) << "second talker, window at " << start << " ms";
        // Each talker's delay includes its own network delay.
        // Each talker comes at least its network delay later than the loop-back would, and keeps its
        // delay.
        EXPECT_GE(a.lagMs, kBandLowMs + 60) << "window at " << start << " ms";
        EXPECT_GE(b.lagMs, kBandLowMs + 30) << "window at " << start << " ms";
        if (start > 4000) {
            EXPECT_NEAR(a.lagMs, lagA, 20.0) << "window at " << start << " ms";
            EXPECT_NEAR(b.lagMs, lagB, 20.0) << "window at " << start << " ms";
        }
        lagA = a.lagMs;
        lagB = b.lagMs;
    }
    std::sort(events.taken.begin(), events.taken.end());
    EXPECT_EQ(events.taken, (std::vector<std::uint32_t>{1001, 1002}));

    // The statistics record: each talker in a channel of its own, the other words 0.
    JitterStat stat{};
    ASSERT_EQ(rig.Engine(listener).GetJitterStat(&stat), 0);
    std::vector<int> playing;
    for (int c = 0; c < 4; ++c) {
        if (stat.codecId[c] == 4102) {
            playing.push_back(c);
            EXPECT_GT(stat.arrivals[c], 400) << "arrivals of channel " << c;
            EXPECT_EQ(stat.arrivals[c] + stat.concealed[c] + stat.jumpedFrames[c], stat.framesTotal[c])
                << "channel " << c;
            EXPECT_GT(stat.bufferedMs[c], 0) << "buffered ms of channel " << c;
        }
    }
    EXPECT_EQ(playing.size(), 2u);
    // Only channels 0 to 3 exist: their columns may be set, every other word stays 0.
    const auto allZero = [](std::span<const std::int32_t> words) {
        return std::all_of(words.begin(), words.end(), [](std::int32_t w) { return w == 0; });
    };
    EXPECT_TRUE(allZero(stat.reserved0));
    EXPECT_TRUE(allZero(stat.reserved166));
    EXPECT_TRUE(allZero(stat.reserved254));
    const std::pair<const char*, const JitterStat::Group*> groups[] = {
        {"syncMarker", &stat.syncMarker},
        {"codecId", &stat.codecId},
        {"lossRatioBits", &stat.lossRatioBits},
        {"bufferedMs", &stat.bufferedMs},
        {"arrivals", &stat.arrivals},
        {"framesTotal", &stat.framesTotal},
        {"concealed", &stat.concealed},
        {"concealBursts", &stat.concealBursts},
        {"lossScore10", &stat.lossScore10},
        {"lossScore1", &stat.lossScore1},
        {"dropTotal", &stat.dropTotal},
        {"lateDrops", &stat.lateDrops},
        {"abnormalResets", &stat.abnormalResets},
        {"trimDrops", &stat.trimDrops},
        {"jumpedFrames", &stat.jumpedFrames},
        {"nothingToPlayResets", &stat.nothingToPlayResets},
        {"netDrops", &stat.netDrops},
        {"resentArrivals", &stat.resentArrivals},
        {"resentPlayed", &stat.resentPlayed},
    };
    for (const auto& [name, group] : groups) {
        EXPECT_TRUE(allZero(std::span<const std::int32_t>(*group).subspan(4))) << name;
    }
    for (int c = 0; c < JitterStat::kChannels; ++c) {
        const std::span<const std::int32_t> arrivalBins(stat.arrivalHist[c]);
        EXPECT_TRUE(allZero(c < 4 ? arrivalBins.subspan(JitterStat::kBins) : arrivalBins)) << "channel " << c;
        if (c >= 4) {
            EXPECT_TRUE(allZero(stat.concealBurstHist[c])) << "channel " << c;
        }
    }
    // The counts start again with each call.
    ASSERT_EQ(rig.Engine(listener).GetJitterStat(&stat), 0);
    for (int c : playing) {
        EXPECT_EQ(stat.arrivals[c], 0) << "channel " << c;
        EXPECT_EQ(stat.codecId[c], 4102) << "channel " << c;
    }
}

}  // namespace
