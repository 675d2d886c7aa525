// The live-video manager on manual main and display loops, with the real download and decoder
// against the fake content-delivery server over loopback.
#include "video/VideoManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peers/StreamPeer.h"
#include "platform/Http.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "platform/Reachability.h"
#include "video/VideoPlayerView.h"

namespace video::managertest {
namespace {

using platform::Millis;

std::vector<std::uint8_t> streamFile(const std::string& name) {
    return peers::StreamPeer::readFile(std::string(VIDEO_FIXTURES_DIR) + "/" + name);
}

// What the manager told its view, in order.
struct RecordingView final : VideoViewDelegate {
    std::vector<std::string> events;
    std::vector<std::shared_ptr<const VideoImage>> pictures;
    void onShowNoneAnchor() override { events.push_back("none"); }
    void onShowLoading() override { events.push_back("loading"); }
    void onShowVideoFrame(std::shared_ptr<const VideoImage> picture) override {
        if (events.empty() || events.back() != "video") {
            events.push_back("video");
        }
        pictures.push_back(std::move(picture));
    }
    void onShowVideoLap() override { events.push_back("lap"); }
};

struct AskingChannel final : core::ChannelDelegate {
    std::vector<int> askers;
    void askChannelSupportWWAN(core::ChannelAsker& asker) override { askers.push_back(asker.channelType()); }
};

// The voice a test plugs into the rig after the manager is made: calls go to it while one is set.
struct VoiceSlot final : VoiceSync {
    explicit VoiceSlot(VoiceSync*& slot) : target(slot) {}
    std::uint32_t syncInvoke(std::uint32_t uin, std::uint32_t v) override {
        return target != nullptr ? target->syncInvoke(uin, v) : 0;
    }
    void notifyAudioPlay(std::uint32_t uin, std::uint32_t v) override {
        if (target != nullptr) {
            target->notifyAudioPlay(uin, v);
        }
    }
    void setClearAudioData(std::uint32_t uin, std::int32_t ms) override {
        if (target != nullptr) {
            target->setClearAudioData(uin, ms);
        }
    }
    VoiceSync*& target;
};

// The decoder's loop as a busy machine runs it: each timer fires some time after it is due, so
// the decoder keeps less than the stream's pace. It also tells how many tasks posted to it have
// not run yet: whoever waits for such a task waits on the decoder.
class LateLoop final : public platform::Loop {
public:
    explicit LateLoop(Millis late) : m_late(late) {}
    void post(platform::Task task) override {
        m_posted.fetch_add(1);
        m_inner->post([this, task = std::move(task)] {
            task();
            m_ran.fetch_add(1);
        });
    }
    [[nodiscard]] bool isCurrent() const override { return m_inner->isCurrent(); }
    platform::TimerId startTimer(Millis delay, platform::Task task, platform::TimerTag tag) override {
        return m_inner->startTimer(delay + m_late, std::move(task), std::move(tag));
    }
    bool cancelTimer(platform::TimerId id) override { return m_inner->cancelTimer(id); }
    std::size_t cancelTimers(const void* owner) override { return m_inner->cancelTimers(owner); }
    std::size_t cancelTimers(const void* owner, std::string_view name) override {
        return m_inner->cancelTimers(owner, name);
    }
    [[nodiscard]] bool hasTimer(const void* owner, std::string_view name) const override {
        return m_inner->hasTimer(owner, name);
    }
    [[nodiscard]] const platform::MonotonicClock& clock() const override { return m_inner->clock(); }
    [[nodiscard]] std::uint64_t waiting() const { return m_posted.load() - m_ran.load(); }

private:
    const Millis m_late;
    std::atomic<std::uint64_t> m_posted{0};
    std::atomic<std::uint64_t> m_ran{0};
    // Last, so that its thread ends before the counts go.
    std::shared_ptr<platform::Loop> m_inner = VideoDecoder::makeDecodeLoop();
};

struct Rig {
    platform::ManualLoop main;
    std::shared_ptr<platform::ManualLoop> display = std::make_shared<platform::ManualLoop>();
    platform::NotificationCenter notifications{main};
    platform::StaticResolver resolver;
    platform::HttpClient client{resolver};
    HttpStreamSource source{client};
    platform::FakeReachability reachability{platform::NetworkStatus::WiFi};
    std::string url;
    core::ChannelDelegate* channel = nullptr;
    VoiceSync* voice = nullptr;
    int displayLoopsMade = 0;
    RecordingView view;
    std::vector<VideoDisplayDelegate::Size> opened;
    platform::NotificationCenter::Observation observation;
    std::unique_ptr<VideoManager> manager;

    // The decoder gets a loop of its own unless one is given.
    explicit Rig(std::shared_ptr<platform::Loop> decodeLoop = nullptr) {
        resolver.add("127.0.0.1", {"127.0.0.1"});
        manager = std::make_unique<VideoManager>(VideoManagerEnvironment{
            main,
            notifications,
            source,
            reachability,
            [this] { return url; },
            std::make_shared<VoiceSlot>(voice),
            [this] { return channel; },
            [this] {
                ++displayLoopsMade;
                return std::shared_ptr<platform::Loop>(display);
            },
            std::move(decodeLoop),
            nullptr,
        });
        manager->setDelegate(&view);
        observation = notifications.observe(kRVVideoCodecStatueBeginNotification, [this](const auto& note) {
            auto decoder = std::any_cast<std::shared_ptr<VideoDecoder>>(note.payload);
            EXPECT_EQ(decoder, manager->decoder());
            opened.push_back(decoder->video_size());
        });
    }
    ~Rig() {
        observation.reset();
        manager.reset();
        main.runUntilIdle();
    }

    // Runs the display loop one step at a time, as fast as the decoder fills the picture queue,
    // and brings each picture to the view, until `n` came or none came for a long while.
    void showPictures(std::size_t n) {
        auto deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
        while (view.pictures.size() < n && std::chrono::steady_clock::now() < deadline) {
            main.runUntilIdle();
            if (!manager->decoder()->hasNext()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const std::size_t before = view.pictures.size();
            display->advance(Millis{std::lround(double{manager->speed()} * 1000.0)});
            main.runUntilIdle();
            if (view.pictures.size() > before) {
                deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
            }
        }
    }
    std::vector<std::uint32_t> seqs() const {
        std::vector<std::uint32_t> out;
        for (const auto& p : view.pictures) {
            out.push_back(p->seq);
        }
        return out;
    }
};

TEST(VideoManager, PlayShowsLoadingThenTheStreamsPictures) {
    peers::StreamPeer peer(streamFile("testsrc2_320x240.stream"));
    Rig rig;
    rig.url = peer.url();
    rig.manager->start(1234);
    rig.manager->play();
    EXPECT_EQ(rig.view.events, std::vector<std::string>{"loading"});
    EXPECT_TRUE(rig.manager->isPlaying());

    rig.showPictures(4);
    ASSERT_GE(rig.view.pictures.size(), 4u);
    EXPECT_EQ(rig.view.events, (std::vector<std::string>{"loading", "video"}));
    const auto seqs = rig.seqs();
    EXPECT_GE(seqs.front(), 50u);  // the first 50 are decoded but not shown
    for (std::size_t i = 1; i < seqs.size(); ++i) {
        EXPECT_GT(seqs[i], seqs[i - 1]);
    }
    for (const auto& p : rig.view.pictures) {
        EXPECT_EQ(p->image.width, 320u);
        EXPECT_EQ(p->image.height, 240u);
    }
    // One codec opening, announced with the stream's size.
    ASSERT_EQ(rig.opened.size(), 1u);
    EXPECT_EQ(rig.opened[0].width, 320);
    EXPECT_EQ(rig.opened[0].height, 240);
    EXPECT_EQ(rig.manager->decoder()->output_size().width, 320);

    // The display follows the pictures' own time stamps: 15 a second.
    EXPECT_EQ(rig.manager->lastFrameTime(), rig.view.pictures.back()->timestamp);
    ASSERT_NE(rig.manager->speedAnalysis(), nullptr);
    EXPECT_LT(rig.manager->speedAnalysis()->speed(), 0.0675F);
    EXPECT_GT(rig.manager->speedAnalysis()->speed(), 0.0665F);
    EXPECT_EQ(peer.targets(), std::vector<std::string>{"/live.stream"});

    rig.manager->stop();
    EXPECT_EQ(rig.view.events.back(), "none");
    EXPECT_FALSE(rig.manager->isPlaying());
    EXPECT_EQ(rig.manager->lastExitCode(), 0);
    const auto counted = rig.manager->decoder()->counters();
    EXPECT_EQ(counted.received, 120u);
    EXPECT_EQ(counted.discarded, 50u);
    EXPECT_GE(counted.pictures, rig.manager->shownFrames());
}

TEST(VideoManager, EachCodecOpeningIsAnnounced) {
    peers::StreamScript script;
    script.metadataAgainBefore = 70;
    peers::StreamPeer peer(streamFile("testsrc2_320x240.stream"), {script});
    Rig rig;
    rig.url = peer.url();
    rig.manager->play();
    EXPECT_TRUE(rig.main.runUntil([&] { return rig.opened.size() == 2; }));
    rig.main.runUntilIdle();
    EXPECT_EQ(rig.opened.size(), 2u);
}

TEST(VideoManager, PlayTwiceRunsOnePipelineAndStopWhenIdleDoesNothing) {
    peers::StreamPeer peer(streamFile("testsrc2_320x240.stream"));
    Rig rig;
    rig.url = peer.url();
    rig.manager->stop();
    rig.manager->shutdown(3);
    EXPECT_TRUE(rig.view.events.empty());

    rig.manager->play();
    rig.manager->play();
    rig.manager->pause();
    rig.showPictures(1);
    EXPECT_EQ(rig.view.events, (std::vector<std::string>{"loading", "video"}));
    EXPECT_EQ(rig.displayLoopsMade, 1);
    EXPECT_EQ(peer.connections(), 1u);

    rig.manager->stop();
    rig.manager->stop();
    rig.manager->shutdown(2);
    EXPECT_EQ(rig.view.events, (std::vector<std::string>{"loading", "video", "none"}));

    // The same manager plays again, a new run from the first picture.
    rig.view.pictures.clear();
    rig.manager->play();
    rig.showPictures(1);
    EXPECT_EQ(rig.view.events, (std::vector<std::string>{"loading", "video", "none", "loading", "video"}));
    EXPECT_EQ(rig.displayLoopsMade, 2);
    EXPECT_TRUE(peer.waitForConnections(2));
}

TEST(VideoManager, ABreakDownStopsWithItsCause) {
    struct Row {
        int code;
        std::int32_t cause;
    };
    for (const auto& r : {Row{-3, 2}, Row{-1, 3}, Row{-2, 3}, Row{-7, 3}}) {
        SCOPED_TRACE(r.code);
        peers::StreamPeer peer(streamFile("testsrc2_320x240.stream"));
        Rig rig;
        rig.url = peer.url();
        rig.manager->play();
        rig.showPictures(1);
        auto channel = rig.manager->cdn_conn().channelDelegate();
        ASSERT_TRUE(channel);
        // From the download's loop, as the download reports it.
        (void)rig.manager->cdn_conn().loop().postAndWait([&] { channel->channelBreakDown(r.code); });
        EXPECT_TRUE(rig.manager->isPlaying());  // not before the main loop runs
        rig.main.runUntilIdle();
        EXPECT_FALSE(rig.manager->isPlaying());
        EXPECT_EQ(rig.manager->lastExitCode(), r.cause);
        EXPECT_EQ(rig.view.events.back(), "none");
        EXPECT_FALSE(rig.manager->cdn_conn().channelDelegate());
    }
}

TEST(VideoManager, AStreamThatFailsOnEveryConnectionBreaksDownWithCause3) {
    peers::StreamScript script;
    script.status = 404;
    peers::StreamPeer peer(streamFile("testsrc2_320x240.stream"), {script});
    Rig rig;
    rig.url = peer.url();
    rig.manager->play();
    EXPECT_TRUE(rig.main.runUntil([&] { return !rig.manager->isPlaying(); }));
    EXPECT_EQ(rig.manager->lastExitCode(), 3);
    EXPECT_EQ(rig.view.events, (std::vector<std::string>{"loading", "none"}));
}

TEST(VideoManager, APictureOnItsWayWhenThePlayStopsIsNotShown) {
    peers::StreamPeer peer(streamFile("testsrc2_320x240.stream"));
    Rig rig;
    rig.url = peer.url();
    rig.manager->play();
    rig.showPictures(1);
    const auto shown = rig.manager->shownFrames();
    auto deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
    while (rig.manager->shownFrames() == shown && std::chrono::steady_clock::now() < deadline) {
        rig.display->advance(Millis{67});
    }
    ASSERT_GT(rig.manager->shownFrames(), shown);  // posted to the main loop, not yet shown
    rig.manager->stop();
    rig.main.runUntilIdle();
    EXPECT_EQ(rig.view.events.back(), "none");
    EXPECT_EQ(rig.view.pictures.size(), 1u);
}

TEST(VideoManager, OnlyTheLatestPictureReachesTheMainLoop) {
    peers::StreamPeer peer(streamFile("testsrc2_320x240.stream"));
    Rig rig;
    rig.url = peer.url();
    rig.manager->setActTime(kPaceFast);
    rig.manager->play();
    rig.showPictures(1);
    // Three display steps with the main loop busy elsewhere.
    auto deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
    const auto shown = rig.manager->shownFrames();
    while (rig.manager->shownFrames() < shown + 3 && std::chrono::steady_clock::now() < deadline) {
        if (rig.manager->decoder()->hasNext()) {
            rig.display->advance(Millis{std::lround(double{rig.manager->speed()} * 1000.0)});
        }
    }
    ASSERT_EQ(rig.manager->shownFrames(), shown + 3);
    rig.main.runUntilIdle();
    ASSERT_EQ(rig.view.pictures.size(), 2u);
    EXPECT_EQ(rig.view.pictures[1]->timestamp, rig.manager->lastFrameTime());
}

TEST(VideoManager, StopReturnsWhileThePictureQueueIsFullAndMetadataArrives) {
    // Nobody drains the pictures: 50 fill the queue and the decoder waits to push the 51st. Only
    // then does the stream go on, with a second metadata block for which the download waits on the
    // decoder to open a codec. Had the block come earlier, the decoder would have opened a codec and
    // emptied the queue; so the peer holds it back until the decoder waits, however slowly the
    // decoder's loop wakes.
    peers::StreamScript script;
    script.rounds = 2;
    script.metadataAgainBefore = 160;
    script.holdAfter = 161;  // the first metadata block and frames 0 to 159
    peers::StreamPeer peer(streamFile("testsrc2_320x240.stream"), {script});
    auto decodeLoop = std::make_shared<LateLoop>(Millis{20});
    Rig rig(decodeLoop);
    rig.url = peer.url();
    rig.manager->setActTime(kPaceFast);
    rig.manager->play();
    auto& decoder = *rig.manager->decoder();
    // The reorder window lets at least 150 of the 160 frames go: 50 decoded and not shown at the
    // start, 50 pictures, and a frame taken whose picture waits for a place. A bound for a hung
    // decoder, not for its pace: a step here takes 30 ms at least.
    const auto pushWaits = [&] {
        const auto c = decoder.counters();
        return decoder.getBufferedFrameCount() == VideoDecoder::kPictureCapacity &&
               c.taken > c.discarded + c.keySkipped + c.noPicture + c.pictures;
    };
    auto deadline = std::chrono::steady_clock::now() + 3 * peers::kEventDeadline;
    while (!pushWaits() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(pushWaits()) << decoder.getBufferedFrameCount() << " pictures buffered";
    peer.release();
    deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
    while (decodeLoop->waiting() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(decodeLoop->waiting(), 1u) << "the download's codec opening waits on the decoder";
    rig.manager->stop();
    EXPECT_EQ(rig.view.events.back(), "none");
    EXPECT_FALSE(rig.manager->cdn_conn().isDownloading());
    EXPECT_EQ(decoder.counters().pictures, VideoDecoder::kPictureCapacity);
}

struct ScriptedVoice final : VoiceSync {
    std::int32_t lead = 0;  // audio minus video
    std::vector<std::string> calls;
    std::uint32_t syncInvoke(std::uint32_t uin, std::uint32_t v) override {
        calls.push_back("sync " + std::to_string(uin));
        return v == 0 ? 0 : v + static_cast<std::uint32_t>(lead);
    }
    void notifyAudioPlay(std::uint32_t uin, std::uint32_t) override {
        calls.push_back("notify " + std::to_string(uin));
    }
    void setClearAudioData(std::uint32_t uin, std::int32_t ms) override {
        calls.push_back("clear " + std::to_string(uin) + " " + std::to_string(ms));
    }
};

TEST(VideoManager, TheSyncTicksOnTheDisplayLoopWithTheAnchorsUin) {
    peers::StreamPeer peer(streamFile("testsrc2_320x240.stream"));
    Rig rig;
    ScriptedVoice voice;
    rig.voice = &voice;
    rig.url = peer.url();
    rig.manager->start(4321);
    rig.manager->play();
    rig.main.advance(Millis{1000});
    EXPECT_TRUE(voice.calls.empty());
    rig.display->runUntilIdle();
    EXPECT_TRUE(rig.manager->isSyncRunning());

    rig.showPictures(1);
    voice.lead = 150;
    voice.calls.clear();
    rig.display->advance(Millis{250});
    ASSERT_FALSE(voice.calls.empty());
    EXPECT_EQ(voice.calls.front(), "sync 4321");
    EXPECT_EQ(rig.manager->decoder()->acc_status(), kPaceFast);
    // The whole stream came at once: the decoder holds more than 40 frames, so the display
    // catches up.
    ASSERT_GE(rig.manager->getFrameCount(), 41);
    EXPECT_FLOAT_EQ(rig.manager->speed(), 0.02F);

    // Muted: the synchronisation stops on the display loop and the pace is left as it was.
    rig.manager->stopSync();
    EXPECT_TRUE(rig.manager->isSyncRunning());
    rig.display->runUntilIdle();
    EXPECT_FALSE(rig.manager->isSyncRunning());
    EXPECT_EQ(rig.manager->speedAnalysis(), nullptr);
    voice.calls.clear();
    rig.display->advance(Millis{1000});
    EXPECT_TRUE(voice.calls.empty());

    // Voice on again: a fresh estimate.
    rig.manager->startSync();
    rig.display->runUntilIdle();
    ASSERT_NE(rig.manager->speedAnalysis(), nullptr);
    EXPECT_EQ(rig.manager->speedAnalysis()->lastSeq(), 0);
    voice.lead = 0;
    rig.display->advance(Millis{250});
    EXPECT_EQ(voice.calls.back(), "notify 4321");
    EXPECT_EQ(rig.manager->decoder()->acc_status(), kPaceNormal);

    rig.manager->stop();
    EXPECT_FALSE(rig.manager->isSyncRunning());
}

TEST(VideoManager, AskingAboutTheMobileNetworkAnswersYes) {
    Rig rig;
    EXPECT_TRUE(rig.manager->askChannelSupportWWAN());
    AskingChannel channel;
    rig.channel = &channel;
    EXPECT_TRUE(rig.manager->askChannelSupportWWAN());
    EXPECT_EQ(channel.askers, std::vector<int>{2});
}

TEST(VideoManager, TheRedStreamsLastPictureInThePlayerViewIsRed) {
    peers::StreamPeer peer(streamFile("red_320x240.stream"));
    Rig rig;
    rig.url = peer.url();
    VideoPlayerView view(rig.main);
    auto layer = std::make_shared<PictureLayer>();
    view.setVideo_frame(layer);
    rig.manager->setDelegate(&view);
    rig.manager->play();
    EXPECT_EQ(view.state(), VideoPlayerView::kStateLoading);
    auto deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
    while (!layer->picture && std::chrono::steady_clock::now() < deadline) {
        if (rig.manager->decoder()->hasNext()) {
            rig.display->advance(Millis{67});
        }
        rig.main.runUntilIdle();
    }
    ASSERT_TRUE(layer->picture);
    EXPECT_EQ(view.state(), VideoPlayerView::kStateVideo);
    const auto& image = layer->picture->image;
    ASSERT_EQ(image.width, 320u);
    const platform::Rgb px = image.colour(160, 120);
    EXPECT_GE(px.r, 245);
    EXPECT_LE(px.g, 10);
    EXPECT_LE(px.b, 10);
    rig.manager->stop();
    EXPECT_EQ(view.state(), VideoPlayerView::kStateNoneAnchor);
    rig.manager->setDelegate(nullptr);
}

}  // namespace
}  // namespace video::managertest
