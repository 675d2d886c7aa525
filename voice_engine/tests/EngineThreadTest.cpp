// The engine's threads: the render tick's mixing rounds and capture run, the utility thread's test
// feed, and a free-running engine called from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "framework/EngineContext.h"
#include "framework/PacketTarget.h"
#include "framework/ThreadUtil.h"
#include "recvtest/RecvScenario.h"
#include "support/EngineTestSupport.h"

namespace {

using enginetest::CountingRenderer;
using enginetest::CountingSource;
using enginetest::EnginePtr;
using enginetest::MakeEngine;

// An engine whose renderer always wants data and whose capture source counts its reads.
EnginePtr MakeCountingEngine() {
    EnginePtr engine = MakeEngine();
    engine->Render().Factories().AddFactory(&CountingRenderer::Make);
    engine->Capture().Factories().AddFactory(&CountingSource::Make);
    CountingRenderer::commands = 0;
    CountingRenderer::frames = 0;
    CountingSource::reads = 0;
    CountingSource::level = 0;
    EXPECT_EQ(engine->InitEngine(), 0);
    return engine;
}

void Deliver(CEngine& engine, std::uint32_t uid, int firstSeq, int packets) {
    recv_test::Talker talker;
    talker.uid = uid;
    for (int p = 0; p < packets; ++p) {
        const auto packet = recv_test::BuildPacketV4(talker, static_cast<std::uint32_t>(firstSeq + p));
        engine.ReceiveNetPacket(packet.data(), static_cast<int>(packet.size()), uid, 0,
                                static_cast<std::uint16_t>(firstSeq + p), 0);
    }
}

// A free-running engine on the given virtual device with the rooms' Opus at 16 kHz mono; null when it
// cannot be made.
EnginePtr MakeFreeRunningEngine(std::unique_ptr<CVirtualAudioBackend> backend) {
    EnginePtr engine(CreateSpeechEngine(EngineOptions{std::move(backend), ThreadMode::kFreeRunning}));
    if (engine != nullptr) {
        EXPECT_EQ(engine->InitEngine(), 0);
        engine->SetAudioFormat(16000, 1);
        engine->SetCodec(4102, 0);
    }
    return engine;
}

TEST(EngineRenderThread, MixesOneRoundWhenNoChannelPlaysAndTenWhileOneKeepsDelivering) {
    EnginePtr engine = MakeCountingEngine();
    engine->EnableSpeaker(true);
    ASSERT_EQ(engine->StartEngine(), 0);
    for (int tick = 0; tick < 3; ++tick) {
        engine->StepRender();
        EXPECT_EQ(engine->Render().LastRounds(), 1) << "tick " << tick;
    }
    // Forty frames at once: the channel trims to its target and plays from its store.
    Deliver(*engine, 501, 1, 40);
    engine->StepRender();
    EXPECT_EQ(engine->Render().LastRounds(), ThreadRender::kMaxRounds);
}

TEST(EngineRenderThread, EachRecordReachesTheRendererOnce) {
    EnginePtr engine = MakeCountingEngine();
    ASSERT_EQ(engine->StartEngine(), 0);
    engine->StepRender();
    CountingRenderer::commands = 0;
    ISpeakerControl* speaker = nullptr;
    engine->GetSpeakerControl(&speaker);
    speaker->SetVolume(100);
    engine->Invoke(kInvokeSpeakMode, 0, 0, nullptr);
    engine->StepRender();
    EXPECT_EQ(CountingRenderer::commands, 2) << "four jitter chains end in the one renderer";
}

TEST(EngineRenderThread, ReadsTheSourcesButMixesNoCaptureWhileTheMicrophoneIsOff) {
    EnginePtr engine = MakeCountingEngine();
    ASSERT_EQ(engine->StartEngine(), 0);
    engine->StepRender();
    engine->StepRender();
    EXPECT_EQ(CountingSource::reads, 2);
    EXPECT_EQ(engine->Capture().LastRounds(), 0);
    EXPECT_EQ(engine->Capture().GetCapMix().GetFrameCounter(), CapMix::kFirstFrameCount);
    engine->EnableMic(true);
    engine->StepRender();
    EXPECT_EQ(CountingSource::reads, 3);
    EXPECT_EQ(engine->Capture().LastRounds(), 1);
}

// Switching the microphone off ends the talk spurt with an end of stream while the capture mixer no
// longer runs; the first frame of the next spurt must still reach the encoder, which feeds the
// microphone meter with every frame it takes.
TEST(EngineRenderThread, TheFirstFrameAfterTheMicrophoneComesBackOnReachesTheEncoder) {
    EnginePtr engine = MakeCountingEngine();
    IMicControl* mic = nullptr;
    engine->GetMicControl(&mic);
    ASSERT_EQ(engine->StartEngine(), 0);
    CountingSource::level = 1000;
    engine->EnableMic(true);
    engine->StepRender();
    engine->EnableMic(false);
    engine->StepRender();
    engine->StepRender();
    unsigned level = 0;
    mic->GetLevel(&level);
    EXPECT_EQ(level, 2000u);
    CountingSource::level = 8000;
    engine->EnableMic(true);
    engine->StepRender();
    mic->GetLevel(&level);
    EXPECT_EQ(level, 16000u);
}

TEST(EngineRenderThread, TicksOnlyOnceTheEngineIsStarted) {
    EnginePtr engine = MakeCountingEngine();
    engine->StepRender();
    EXPECT_FALSE(engine->Render().IsRunning());
    EXPECT_EQ(CountingSource::reads, 0);
    ASSERT_EQ(engine->StartEngine(), 0);
    engine->StepRender();
    EXPECT_TRUE(engine->Render().IsRunning());
    EXPECT_EQ(CountingSource::reads, 1);
    ASSERT_EQ(engine->StopEngine(), 0);
    EXPECT_FALSE(engine->Render().IsRunning());
}

// Passes every frame on and keeps the formats of those that came through.
class FormatProbe final : public TNode {
public:
    FormatProbe() : TNode("FormatProbe") {}
    int Process(CDatBuf* buffer) override {
        if (buffer != nullptr && (buffer->GetFlags() & DBF_EOS) == 0) {
            AudioFormat format;
            buffer->GetFormat(&format.rate, &format.channels);
            seen.push_back(format);
        }
        TNode* next = GetLink(0);
        return next != nullptr ? next->Process(buffer) : 0;
    }
    std::vector<AudioFormat> seen;
};

// The room session may change the format while the render thread runs the capture chain: a frame
// must come out of the format stage in the old format or the new one, never half of each.
// Free-running on a device that the render tick runs: with nothing to play and the microphone off the
// render thread sleeps; a talker's frames wake it and play (the device's stream runs periods), it
// sleeps again once nothing has played for a while, and the microphone switched on in speak mode
// wakes it for good.
TEST(EngineRenderThread, SleepsWhileNothingPlaysAndTheMicrophoneIsOff) {
    struct Sink final : IVirtualSink {
        std::atomic<int> periods{0};
        void Played(const std::int16_t*, int, std::chrono::steady_clock::time_point) override { ++periods; }
    };
    auto sink = std::make_shared<Sink>();
    CVirtualAudioBackend::Options options;
    options.mode = CVirtualAudioBackend::Mode::kTicked;
    options.periodFrames = 960;
    options.sink = sink;
    std::unique_ptr<CVirtualAudioBackend> backend = CVirtualAudioBackend::Create(options);
    ASSERT_NE(backend, nullptr);
    enginetest::EnginePtr engine = MakeFreeRunningEngine(std::move(backend));
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->StartEngine(), 0);
    engine->EnableSpeaker(true);
    const auto eventually = [](const auto& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    const ThreadRender& render = engine->Render();
    ASSERT_TRUE(eventually([&] { return render.IsSleeping(); }));

    Deliver(*engine, 501, 1, 25);
    ASSERT_TRUE(eventually([&] { return sink->periods.load() > 0; }));
    ASSERT_TRUE(eventually([&] { return render.IsSleeping(); }));

    engine->Invoke(kInvokeSpeakMode, 1, 0, nullptr);
    engine->EnableMic(true);
    const int before = sink->periods.load();
    ASSERT_TRUE(eventually([&] { return sink->periods.load() > before + 10; }));
    EXPECT_FALSE(render.IsSleeping());
    EXPECT_EQ(engine->StopEngine(), 0);
}

TEST(EngineSettings, AFormatChangedDuringCaptureNeverReachesAFrameHalfApplied) {
    FormatProbe probe;  // outlives the engine, whose node list holds it
    EnginePtr engine = MakeCountingEngine();
    CResamplePrep& prep = engine->Capture().GetResamplePrep(0);
    probe.Link(0, prep.GetLink(0));
    prep.Link(0, &probe);
    CountingSource::level = 1000;
    ASSERT_EQ(engine->SetAudioFormat(16000, 1), 0);
    ASSERT_EQ(engine->StartEngine(), 0);
    ASSERT_EQ(engine->EnableMic(true), 0);

    const AudioFormat narrow{16000, 1};
    const AudioFormat wide{48000, 2};
    std::atomic<bool> stop{false};
    std::atomic<int> ticks{0};
    std::thread session([&] {
        // A few changes per render tick, landing while the tick may be running. Unpaced, the
        // changes queue faster than ticks apply them and every tick drains a full queue.
        int paced = -1;
        for (int i = 0; !stop.load();) {
            const int tick = ticks.load();
            if (tick == paced) {
                std::this_thread::yield();
                continue;
            }
            paced = tick;
            for (int k = 0; k < 3; ++k, ++i) {
                // The queues may fill while the ticks lag behind; the settings change regardless.
                static_cast<void>(engine->SetAudioFormat(i % 2 == 0 ? wide.rate : narrow.rate,
                                                         i % 2 == 0 ? wide.channels : narrow.channels));
            }
        }
    });
    for (int tick = 0; tick < 1000; ++tick) {
        engine->StepRender();
        ticks.fetch_add(1);
    }
    stop = true;
    session.join();

    int narrowFrames = 0;
    int wideFrames = 0;
    for (const AudioFormat& format : probe.seen) {
        ASSERT_TRUE(format == narrow || format == wide)
            << format.rate << " Hz, " << format.channels << " channels";
        ++(format == narrow ? narrowFrames : wideFrames);
    }
    EXPECT_GT(narrowFrames, 0);
    EXPECT_GT(wideFrames, 0);
}

// A listener toggles the speaker many times in a room where nobody talks: the receive side's records
// must not pile up waiting for a packet, or every later control would be refused.
TEST(EngineControls, SpeakerTogglesWithoutTrafficKeepEveryControlWorking) {
    EnginePtr engine = MakeCountingEngine();
    ASSERT_EQ(engine->StartEngine(), 0);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(engine->EnableSpeaker(i % 2 == 0), 0) << "toggle " << i;
        engine->StepRender();
    }
    ISpeakerControl* speaker = nullptr;
    ASSERT_EQ(engine->GetSpeakerControl(&speaker), 0);
    EXPECT_EQ(speaker->SetVolume(80), 0);
    EXPECT_EQ(engine->EnableMic(true), 0);
    EXPECT_EQ(engine->SetLocalUid(42), 0);
    EXPECT_EQ(engine->EnableSpeaker(true), 0);
    engine->StepRender();
    // The setting and the demultiplexer agree without a packet having arrived.
    EXPECT_TRUE(engine->IsSpeakerEnabled());
    EXPECT_TRUE(engine->Recv().GetDmx().IsSpeakerOn());
    EXPECT_EQ(engine->Recv().TakeQueued().size(), 0u);
}

// Keeps every data packet the engine sends.
struct PacketLog final : INetworkSink {
    int SendNetPacket(const std::uint8_t* data, int len, int) override {
        packets.emplace_back(data, data + len);
        return 0;
    }
    int SendEOS(int) override { return 0; }
    std::vector<std::vector<std::uint8_t>> packets;
};

std::uint32_t Tail(const std::vector<std::uint8_t>& packet) {
    const std::size_t n = packet.size();
    return n < 4 ? 0
                 : static_cast<std::uint32_t>(packet[n - 4]) << 24 |
                       static_cast<std::uint32_t>(packet[n - 3]) << 16 |
                       static_cast<std::uint32_t>(packet[n - 2]) << 8 | packet[n - 1];
}

// In a video room each voice packet ends with its capture time, which the peer compares with its
// own wall clock: it comes from the engine's wall clock, not from its monotonic one.
TEST(EngineClocks, AVideoRoomsCaptureTimeTailIsTheEnginesWallClock) {
    CManualClock monotonic(5000);
    CManualClock wall(0x6E3A1F20u);
    EnginePtr engine(CreateSpeechEngine(
        EngineOptions{CVirtualAudioBackend::Create(), ThreadMode::kStepped, &monotonic, &wall}));
    ASSERT_NE(engine, nullptr);
    engine->Capture().Factories().AddFactory(&CountingSource::Make);
    CountingSource::level = 1000;
    PacketLog network;
    ASSERT_EQ(engine->InitEngine(), 0);
    ASSERT_EQ(engine->SetNetworkSink(&network), 0);
    ASSERT_EQ(engine->SetLocalUid(7), 0);
    ASSERT_EQ(engine->StartEngine(), 0);
    ASSERT_EQ(engine->EnableMic(true), 0);
    SyncRecord sync{5, 100, 0, 0, 0};
    ASSERT_EQ(engine->Invoke(InvokCmd_SyncVideoAudio, 0, 0, &sync), 0);
    const auto run = [&](int ticks) {
        network.packets.clear();
        for (int t = 0; t < ticks; ++t) {
            engine->StepRender();
            monotonic.Advance(20);
        }
        return network.packets;
    };
    const auto first = run(20);
    wall.Set(0x6E3A2000u);
    const auto second = run(20);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(Tail(first.back()), 0x6E3A1F20u);
    for (const auto& packet : second) {
        EXPECT_EQ(Tail(packet), 0x6E3A2000u);
    }
}

// Records what the utility thread feeds.
struct FeedLog final : IPacketTarget {
    struct Packet {
        std::uint8_t first;
        std::int32_t length;
        std::uint32_t uid;
        std::uint16_t seq;
    };
    int Receive(const std::uint8_t* bytes, std::int32_t length, std::uint32_t uidLow, std::uint32_t,
                std::uint16_t seq, bool, const std::uint8_t*, std::int32_t) override {
        packets.push_back({bytes[0], length, uidLow, seq});
        return 0;
    }
    std::vector<Packet> packets;
};

// A stepped utility thread feeding sound (byte i of each 250-byte chunk c is c) for some ticks.
struct FeedRig {
    EngineContext context;
    EngineSettings settings;
    ThreadUtil util;
    FeedLog log;

    explicit FeedRig(int soundBytes) {
        context.SetSettings(&settings);
        std::vector<std::uint8_t> sound(static_cast<std::size_t>(soundBytes));
        for (std::size_t i = 0; i < sound.size(); ++i) {
            sound[i] = static_cast<std::uint8_t>(i / ThreadUtil::kPacketBytes);
        }
        context.StoreTestSound(sound.data(), soundBytes);
        util.SetMode(ThreadMode::kStepped);
        util.SetContext(&context);
        util.SetRecvProc(&log);
        EXPECT_EQ(util.Start(), 0);
    }
    void Command(std::int32_t id) {
        CRefPtr<CDatBuf> record;
        ASSERT_EQ(util.GetBuf(record), 0);
        ASSERT_EQ(MakeCmd(record.Get(), id, "engine", 0, "ThreadUtil", 0, std::uint8_t{1}), 0);
        ASSERT_EQ(util.QueueCmd(record.Get()), 0);
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            util.Step();
        }
    }
    std::vector<int> Chunks() const {
        std::vector<int> chunks;
        for (const auto& p : log.packets) {
            chunks.push_back(p.first);
        }
        return chunks;
    }
};

TEST(EngineUtilThread, FeedsTheTestSoundInChunksAndWraps) {
    struct Row {
        const char* name;
        int soundBytes;
        int ticks;
        std::vector<int> chunks;
    };
    const std::vector<Row> rows = {
        {"1000 bytes feed four chunks, skip a tick and wrap", 1000, 8, {0, 1, 2, 3, 0, 1, 2}},
        {"shorter than a chunk feeds nothing", 249, 5, {}},
        {"one chunk", 250, 3, {0, 0}},
    };
    for (const Row& row : rows) {
        FeedRig rig(row.soundBytes);
        rig.Command(ENG_EVT_START_TEST_FEED);
        rig.Ticks(row.ticks);
        EXPECT_EQ(rig.Chunks(), row.chunks) << row.name;
        for (const auto& packet : rig.log.packets) {
            EXPECT_EQ(packet.length, ThreadUtil::kPacketBytes) << row.name;
            EXPECT_EQ(packet.uid, ThreadUtil::kFeedUid) << row.name;
        }
    }
}

TEST(EngineUtilThread, LeavesOutEveryTwentyFifthTickAndStopsOnItsCommand) {
    FeedRig rig(100000);
    rig.Ticks(2);
    EXPECT_TRUE(rig.log.packets.empty()) << "nothing before the start record";
    rig.Command(ENG_EVT_START_TEST_FEED);
    rig.Ticks(51);
    ASSERT_EQ(rig.log.packets.size(), 49u);
    // Sequence numbers are the tick counter: 25 and 50 are missing.
    EXPECT_EQ(rig.log.packets[23].seq, 24);
    EXPECT_EQ(rig.log.packets[24].seq, 26);
    EXPECT_EQ(rig.log.packets[48].seq, 51);
    rig.Command(ENG_EVT_STOP_TEST_FEED);
    rig.Ticks(3);
    EXPECT_EQ(rig.log.packets.size(), 49u);
    EXPECT_FALSE(rig.util.IsFeeding());
    EXPECT_EQ(rig.util.GetOffset(), 0);
}

// With the feed off the free-running thread sleeps without a period; the start record has to wake
// it, and the stop has to end the sleep.
TEST(EngineUtilThread, AFreeRunningThreadAsleepWithTheFeedOffWakesForTheStartRecord) {
    struct Counting final : IPacketTarget {
        int Receive(const std::uint8_t*, std::int32_t, std::uint32_t, std::uint32_t, std::uint16_t, bool,
                    const std::uint8_t*, std::int32_t) override {
            packets.fetch_add(1);
            return 0;
        }
        std::atomic<int> packets{0};
    };
    EngineContext context;
    EngineSettings settings;
    context.SetSettings(&settings);
    const std::vector<std::uint8_t> sound(10 * ThreadUtil::kPacketBytes, 0x5A);
    context.StoreTestSound(sound.data(), static_cast<int>(sound.size()));
    Counting target;
    ThreadUtil util;
    util.SetContext(&context);
    util.SetRecvProc(&target);
    ASSERT_EQ(util.Start(), 0);
    CRefPtr<CDatBuf> record;
    ASSERT_EQ(util.GetBuf(record), 0);
    ASSERT_EQ(MakeCmd(record.Get(), ENG_EVT_START_TEST_FEED, "engine", 0, "ThreadUtil", 0, std::uint8_t{1}),
              0);
    ASSERT_EQ(util.QueueCmd(record.Get()), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (target.packets.load() < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(target.packets.load(), 2);
    EXPECT_EQ(util.Stop(), 0);
}

TEST(EngineConcurrency, TheDefaultEngineRunsOnItsOwnThreadsWithOrWithoutASoundCard) {
    // The factory's engine uses the default sound device; on a machine without one it runs silently.
    ISpeechEngine* engine = CreateSpeechEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->InitEngine(), 0);
    EXPECT_EQ(engine->SetAudioFormat(16000, 1), 0);
    EXPECT_EQ(engine->StartEngine(), 0);
    EXPECT_EQ(engine->EnableSpeaker(true), 0);
    EXPECT_EQ(engine->EnableMic(true), 0);
    EXPECT_EQ(engine->GetEngineState(), kEngineStartedMicOn);
    EXPECT_EQ(engine->StopEngine(), 0);
    EXPECT_EQ(DestroySpeechEngine(engine), 0);
}

void RunCallersOnSeveralThreads(CVirtualAudioBackend::Mode mode) {
    CVirtualAudioBackend::Options options;
    options.mode = mode;
    std::unique_ptr<CVirtualAudioBackend> backend = CVirtualAudioBackend::Create(options);
    ASSERT_NE(backend, nullptr);
    backend->SetSource(std::make_unique<CToneSource>(440.0, 8000));
    CVirtualAudioBackend* device = backend.get();
    enginetest::EnginePtr engine = MakeFreeRunningEngine(std::move(backend));
    ASSERT_NE(engine, nullptr);
    engine->SetJitterDelay(600, 600, 1200);
    engine->Invoke(kInvokeSpeakMode, 1, 0, nullptr);
    ASSERT_EQ(engine->StartEngine(), 0);
    engine->EnableSpeaker(true);
    engine->SetLocalUid(7);
    engine->EnableLoopRender(true);
    engine->EnableMic(true);

    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    callers.emplace_back([&] {  // the voice thread
        int i = 0;
        while (!stop) {
            Deliver(*engine, 900 + static_cast<std::uint32_t>(i % 2), i * 2 + 1, 1);
            engine->EnableAGC(i % 2 == 0);
            engine->SetBitRate(18000 + i);
            JitterStat stat;
            engine->GetJitterStat(&stat);
            if (i % 50 == 25) {
                engine->SetAudioFormat(i % 100 == 25 ? 48000 : 16000, i % 100 == 25 ? 2 : 1);
            }
            ++i;
            // Paces the caller like a network thread; nothing waits on time.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    callers.emplace_back([&] {  // the screens' main thread
        ISpeakerControl* speaker = nullptr;
        IMicControl* mic = nullptr;
        engine->GetSpeakerControl(&speaker);
        engine->GetMicControl(&mic);
        int i = 0;
        while (!stop) {
            int level = 0;
            unsigned micLevel = 0;
            speaker->GetLevel(&level);
            mic->GetLevel(&micLevel);
            speaker->SetVolume(50 + i % 50);
            engine->EnableMic(i % 7 != 0);
            if (i % 40 == 20) {
                engine->Invoke(kInvokeSpeakMode, 1, 0, nullptr);
            }
            engine->GetEngineState();
            ++i;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    for (int v = 0; v < 2; ++v) {  // live-video threads
        callers.emplace_back([&, v] {
            int i = 0;
            while (!stop) {
                SyncRecord record{900u + static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(i * 40), 0,
                                  0, 0};
                engine->Invoke(InvokCmd_SyncVideoAudio, 0, 0, &record);
                record.audioTs = 0;
                engine->Invoke(kInvokeSyncPlay, 0, 0, &record);
                record.audioTs = 20;
                engine->Invoke(kInvokeSyncClear, 0, 0, &record);
                SyncInfo info;
                engine->GetSyncInfo(&info);
                ++i;
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
        });
    }
    // The voice thread's own life cycle goes on meanwhile: a stop and a restart.
    ASSERT_TRUE(device->WaitForPeriods(60, std::chrono::seconds(20)));
    EXPECT_EQ(engine->StopEngine(), 0);
    EXPECT_EQ(engine->StartEngine(), 0);
    ASSERT_TRUE(device->WaitForPeriods(60, std::chrono::seconds(20)));
    stop = true;
    for (std::thread& t : callers) {
        t.join();
    }
    EXPECT_TRUE(engine->Render().IsRunning());
    EXPECT_EQ(engine->StopEngine(), 0);
    // The graph's own counters are read once its thread has ended.
    EXPECT_GT(engine->Capture().GetNetSink().GetPacketCount(), 0u);
}

// Free-running threads on a virtual device that keeps real time, with callers on several threads
// as the client has them: the room session's voice thread configures and feeds packets, the screens'
// main thread reads levels and switches the microphone and speak mode, live-video threads
// synchronise. Run under ThreadSanitizer, this is the check that the engine's shared state is
// guarded. The device runs on a clock thread of its own, or from the render tick.
TEST(EngineConcurrency, CallersOnSeveralThreadsWhileTheEngineRuns) {
    for (const auto mode : {CVirtualAudioBackend::Mode::kClocked, CVirtualAudioBackend::Mode::kTicked}) {
        SCOPED_TRACE(mode == CVirtualAudioBackend::Mode::kClocked ? "clocked" : "ticked");
        RunCallersOnSeveralThreads(mode);
    }
}

// A free-running thread keeps its period on average: a tick that ran long or woke late is made up
// by the next one, so a 20-ms thread reading 20 ms of capture per tick keeps pace with the device.
TEST(EngineThreadSchedule, DeadlinesFollowThePeriodNotTheTicksEnd) {
    struct Row {
        const char* name;
        std::int64_t due;
        std::int64_t now;
        std::int64_t next;
    };
    const Row rows[] = {
        {"tick ended early in its period", 1000, 1003, 1020},
        {"woke late and ran long, still inside the next period", 1000, 1019, 1020},
        {"past the next deadline: the next tick runs at once", 1000, 1031, 1020},
        {"a whole period behind: afresh from now, no burst", 1000, 1040, 1040},
        {"far behind", 1000, 5000, 5000},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(NextTickDeadline(row.due, row.now, 20), row.next) << row.name;
    }
    // Over many ticks that each end 3 ms after their deadline the ticks stay at 50 per second.
    std::int64_t due = 0;
    for (int tick = 0; tick < 50; ++tick) {
        due = NextTickDeadline(due, due + 3, 20);
    }
    EXPECT_EQ(due, 1000);
}

}  // namespace
