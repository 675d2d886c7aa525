// The owner of a room's session: the objects it puts on the locator, what it tells, and the voice
// sync it hands the live video, which the display thread calls while the main loop ends and makes
// voice sessions.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/RoomSession.h"
#include "core/InterfaceManager.h"
#include "platform/Http.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "platform/NetworkService.h"
#include "platform/Reachability.h"
#include "roomtest/LocatorRig.h"
#include "video/StreamSource.h"
#include "video/SyncAudioVideo.h"

namespace client::sessiontest {
namespace {

constexpr std::uint32_t kSubRoom = 2000;
constexpr std::uint32_t kOwnUin = 10001;
constexpr std::uint32_t kAnchorUin = 20002;

struct SessionRig {
    platform::ManualLoop main;
    platform::NetworkService network;
    platform::FakeReachability reachability{platform::NetworkStatus::WiFi};
    platform::FakeAppLifecycle lifecycle;
    roomtest::LocatorRig locator{main, network, reachability, lifecycle};
    platform::StaticResolver resolver;
    platform::HttpClient http{resolver};
    video::HttpStreamSource streams{http};
    RoomSession session{
        RoomSession::Services{main,
                              locator.notifications,
                              reachability,
                              streams,
                              {[](const std::string&) { return std::make_shared<platform::ManualLoop>(); },
                               room::SpeechEngineFactory{},
                               {}}}};

    SessionRig() { session.setInterfaceManager(locator.manager.get()); }
    ~SessionRig() {
        session.closeVoice();
        session.closeRoom();
        main.runUntilIdle();
        session.setInterfaceManager(nullptr);
    }
};

struct RecordingListener final : RoomSessionListener {
    std::vector<std::string> events;
    void onVoiceJoined() override { events.emplace_back("voice-joined"); }
    void onVoiceLeft() override { events.emplace_back("voice-left"); }
    void onVideoStarted(std::uint32_t uin) override {
        events.push_back("video-started " + std::to_string(uin));
    }
    void onVideoStopped() override { events.emplace_back("video-stopped"); }
    void onSessionEnded() override { events.emplace_back("session-ended"); }
};

// The video side of one synchronisation tick, reading nothing but what the session handed it.
struct DisplayTarget final : video::SyncTarget {
    explicit DisplayTarget(std::shared_ptr<core::IVoiceSync> voice) : voice(std::move(voice)) {}
    std::uint32_t getUin() const override { return kAnchorUin; }
    bool getCurrentFrameTime(std::uint32_t& timestamp) override {
        timestamp = 1000;
        ticks.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    std::int32_t getFrameCount() override { return 0; }
    void setActTime(std::int32_t) override {}
    void analysisSpeed(std::int32_t) override {}
    video::VoiceSync* voiceSync() override { return voice.get(); }

    std::shared_ptr<core::IVoiceSync> voice;
    std::atomic<int> ticks{0};
};

TEST(RoomSession, TheVoiceSessionGoesOnTheLocatorAndTheSyncFollowsIt) {
    SessionRig rig;
    const auto sync = rig.session.voiceSync();
    EXPECT_EQ(sync->syncInvoke(kAnchorUin, 1000), 0u) << "no voice session: no audio time";

    core::IVoiceManager* voice = rig.session.openVoice(kSubRoom, kOwnUin);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(rig.locator.manager->voiceManager(), voice);
    EXPECT_EQ(static_cast<core::IVoiceManager*>(rig.session.voice()), voice);
    EXPECT_EQ(rig.session.openVoice(kSubRoom, kOwnUin), voice) << "one voice session per room";

    rig.session.closeVoice();
    EXPECT_EQ(rig.locator.manager->voiceManager(), nullptr);
    EXPECT_EQ(rig.session.voice(), nullptr);
    EXPECT_EQ(sync->syncInvoke(kAnchorUin, 1000), 0u) << "the sync outlives the session and answers nothing";
    sync->notifyAudioPlay(kAnchorUin, 1000);
    sync->setClearAudioData(kAnchorUin, 500);
}

TEST(RoomSession, EventsComeOnTheMainLoopForWhatReallyChanged) {
    SessionRig rig;
    auto listener = std::make_shared<RecordingListener>();
    rig.session.addListener(listener);

    // A voice session that never joined leaves nothing to tell; no room, no video.
    ASSERT_NE(rig.session.openVoice(kSubRoom, kOwnUin), nullptr);
    rig.session.closeVoice();
    rig.session.closeVideo();
    rig.session.closeRoom();
    EXPECT_EQ(rig.session.startVideo(kAnchorUin, nullptr), nullptr) << "no room: no video";
    EXPECT_FALSE(rig.session.stopVideo());
    rig.main.runUntilIdle();
    EXPECT_TRUE(listener->events.empty());

    rig.session.removeListener(listener.get());
    rig.session.closeVoice();
    rig.main.runUntilIdle();
    EXPECT_TRUE(listener->events.empty());
}

// The display thread ticks the synchronisation against the session's voice sync while the main
// thread ends and makes the voice session again and again; the sanitizer build watches the reads.
TEST(RoomSessionThreads, TheDisplayThreadKeepsTickingWhileVoiceSessionsEndAndStart) {
    SessionRig rig;
    DisplayTarget target(rig.session.voiceSync());
    std::atomic<bool> stop{false};
    std::thread display([&] {
        // The display loop's virtual clock ticks as fast as the thread runs.
        platform::ManualLoop displayLoop;
        video::SyncAudioVideo sync(target);
        sync.startSync(displayLoop);
        while (!stop.load()) {
            displayLoop.advance(video::SyncAudioVideo::kTick);
        }
        sync.stopSync();
    });
    for (int i = 0; i < 50; ++i) {
        const int before = target.ticks.load();
        ASSERT_NE(rig.session.openVoice(kSubRoom, kOwnUin), nullptr);
        // Let the display tick at least once against each session and once between two.
        while (target.ticks.load() < before + 1) {
            std::this_thread::yield();
        }
        rig.session.closeVoice();
        const int after = target.ticks.load();
        while (target.ticks.load() < after + 1) {
            std::this_thread::yield();
        }
        rig.main.runUntilIdle();
    }
    stop.store(true);
    display.join();
    EXPECT_GE(target.ticks.load(), 100);
}

}  // namespace
}  // namespace client::sessiontest
