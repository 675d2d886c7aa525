// The room's stream address and its live video on the core's locator: the room directory's video
// address reply and the room's video-state reply make the URL, the video manager plays what the
// fake content-delivery server sends for it, and the locator's video exit stops it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/RoomSession.h"
#include "core/RoomList.h"
#include "pb/VideoStateInf.pb.h"
#include "peers/StreamPeer.h"
#include "platform/Http.h"
#include "platform/Net.h"
#include "roomtest/LocatorRig.h"
#include "roomtest/RoomFixture.h"
#include "video/VideoManager.h"
#include "video/VideoPlayerView.h"

namespace e2e::videoroom {
namespace {

using core::Bytes;
using platform::Millis;
using room::sessiontest::FakeChannel;
using room::sessiontest::kMainRoom;
using room::sessiontest::kOwnUin;
using room::sessiontest::kSubRoom;
using room::sessiontest::Payload;

constexpr std::uint32_t kAnchorUin = 30003;
// Comes back as the end of the stream address, "/live?vid=1234", which the tests compare as text.
constexpr std::uint32_t kVideoId = 1234;

// The video-address reply (sub-command 26): result 0, type 1, no servers, no ports, one address
// of host and tail, no items, no ticket.
Bytes videoAddressReply(const std::string& host, const std::string& tail) {
    return Payload()
        .u8(0)
        .u8(1)
        .u8(0)
        .u8(0)
        .u8(1)
        .u16(static_cast<unsigned>(host.size()))
        .raw(Bytes(host.begin(), host.end()))
        .u16(static_cast<unsigned>(tail.size()))
        .raw(Bytes(tail.begin(), tail.end()))
        .u8(0)
        .u16(0)
        .bytes();
}

// The room's video-state reply with one anchor playing one video.
Bytes videoStateReply(std::uint32_t anchor, std::uint32_t videoId) {
    videomgrsvr_protos::VideoProcessProto reply;
    // Agrees with the sub-command 2 that addressAndStateFor puts on the message around this reply.
    reply.set_subcmd(2);
    // The mutable_ and add_ calls return pointers into reply, which owns the nested messages, so
    // nothing is freed here.
    auto* res = reply.mutable_msggetroomvideoinfores();
    res->set_whiteroomflag(0);
    auto* live = res->add_videoplayinginfos();
    live->set_videochanel(0);
    live->set_gender(2);
    live->set_logotimestamp(77);
    live->set_nick(std::string("\x3B\x4E\xAD\x64", 4));  // 主播 in UTF-16LE
    live->set_nowtime(1234567);
    live->set_gameid(9);
    live->set_uin(anchor);
    auto* stream = live->add_videoreslist();
    stream->set_videoid(videoId);
    // The same size as the fixture stream, red_320x240.
    stream->set_width(320);
    stream->set_height(240);
    stream->set_bitrate(800);
    const std::string bytes = reply.SerializeAsString();
    return Bytes(bytes.begin(), bytes.end());
}

core::Message messageOf(std::uint16_t command, std::uint8_t subcmd, Bytes payload) {
    core::Message message;
    message.command = command;
    message.subcmd = subcmd;
    message.payload = std::move(payload);
    return message;
}

// The voice side of the sync: what the sync ticks asked, by uin.
struct SyncingVoice final : video::VoiceSync {
    // Counts the ask after storing the uin, so a test that sees a count above 0 also finds a uin
    // stored.
    std::uint32_t syncInvoke(std::uint32_t uin, std::uint32_t) override {
        lastUin.store(uin);
        ++asks;
        return 0;
    }
    // Stores the uin but leaves asks alone, so a positive count can come only from syncInvoke.
    void notifyAudioPlay(std::uint32_t uin, std::uint32_t) override { lastUin.store(uin); }
    void setClearAudioData(std::uint32_t, std::int32_t) override {}
    // Atomic, so the test may read them whichever thread the calls arrive on.
    std::atomic<std::uint32_t> lastUin{0};
    std::atomic<int> asks{0};
};

// Notes the channel type of each asker and gives the asker no answer.
struct AskingScreen final : core::ChannelDelegate {
    std::vector<int> asked;
    void askChannelSupportWWAN(core::ChannelAsker& asker) override { asked.push_back(asker.channelType()); }
};

// Wires a room, a room list and a video manager into one locator. Members are built in the order
// they are declared and destroyed in reverse, so each must stay below those it refers to: locator
// below the loop and network, client below resolver, source below client.
struct VideoRoomRig {
    platform::ManualLoop main;
    platform::NetworkService network;
    platform::FakeReachability reachability{platform::NetworkStatus::WiFi};
    platform::FakeAppLifecycle lifecycle;
    roomtest::LocatorRig locator{main, network, reachability, lifecycle};
    core::InterfaceManager& im = *locator.manager;

    FakeChannel channel;
    room::InterfaceManagerVoiceHost voiceHost{im};
    testsupport::TempDir dir;
    core::Config config{dir.path()};
    room::WwanAnswer wwan;
    // Not owned: the locator holds the room and the room list, and these pointers are good only
    // until the destructor takes them out.
    room::Room* room = nullptr;
    core::RoomList* roomList = nullptr;

    // Stepped by hand, so pictures and sync ticks advance only when a test calls advance.
    std::shared_ptr<platform::ManualLoop> display = std::make_shared<platform::ManualLoop>();
    platform::StaticResolver resolver;
    platform::HttpClient client{resolver};
    video::HttpStreamSource source{client};
    // What the room session hands the video: it follows whichever voice session is plugged in.
    std::shared_ptr<client::VoiceSyncRelay> voiceSync = std::make_shared<client::VoiceSyncRelay>();
    video::VideoManager* video = nullptr;

    VideoRoomRig() {
        auto list = std::make_unique<core::RoomList>(im);
        // Taken before the move, which leaves the unique_ptr empty; room and video below are
        // handled the same way.
        roomList = list.get();
        im.setRoomList(std::move(list));
        auto made = std::make_unique<room::Room>(
            room::RoomEnvironment{main, channel, kOwnUin, voiceHost, reachability, config, wwan, {}, {}, {}},
            kMainRoom, kSubRoom);
        room = made.get();
        room->attach();
        im.setRoom(std::move(made));

        resolver.add("127.0.0.1", {"127.0.0.1"});
        // The callbacks capture this and read room and display when called, so the rig must
        // outlive the manager.
        auto manager = std::make_unique<video::VideoManager>(video::VideoManagerEnvironment{
            main,
            locator.notifications,
            source,
            reachability,
            [this] { return room->getVideoURL(); },
            voiceSync,
            video::channelDelegateOfLocator(im),
            [this] { return std::shared_ptr<platform::Loop>(display); },
            nullptr,
            nullptr,
        });
        video = manager.get();
        im.setVideoManager(std::move(manager));
    }
    ~VideoRoomRig() {
        // The video manager goes first, since its callbacks use the room. Running the loop here
        // lets work it left behind finish while the room still exists; the last run does the same
        // for the rest.
        im.setVideoManager(nullptr);
        main.runUntilIdle();
        im.setVoiceManager(nullptr);
        im.setRoom(nullptr);
        im.setRoomList(nullptr);
        main.runUntilIdle();
    }

    // The directory's address and the room's video state, as the proxy hands them over.
    void addressAndStateFor(std::uint16_t port) {
        // The address ends in "vid=" with an empty tail, and the state reply below supplies the
        // id; the full stream URL needs both.
        auto address =
            messageOf(core::kDirRoomCommand, 26,
                      videoAddressReply("http://127.0.0.1:" + std::to_string(port) + "/live?vid=", ""));
        // The directory's reply goes straight to the room list, while the state reply travels
        // through the room's channel.
        EXPECT_TRUE(roomList->onReceviceData(address));
        auto state = messageOf(512, 2, videoStateReply(kAnchorUin, kVideoId));
        EXPECT_TRUE(channel.deliver(state));
        main.runUntilIdle();
    }

    // Steps the display loop as the decoder fills the picture queue until the layer has a picture.
    bool showAPicture(video::PictureLayer& layer) {
        // Measured on the real clock, because the stream and its decoding take real time while the
        // two loops move only when stepped.
        auto deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
        while (!layer.picture && std::chrono::steady_clock::now() < deadline) {
            // There may be no decoder yet. Display time advances only when a picture is waiting;
            // otherwise the short sleep gives the decoder time to work.
            if (video->decoder() != nullptr && video->decoder()->hasNext()) {
                display->advance(Millis{67});
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // The main loop is manual too, so what was posted to it has to be run on every pass.
            main.runUntilIdle();
        }
        // False when the deadline passed without a picture.
        return layer.picture != nullptr;
    }
};

std::vector<std::uint8_t> redStream() {
    return peers::StreamPeer::readFile(std::string(VIDEO_FIXTURES_DIR) + "/red_320x240.stream");
}

TEST(VideoRoom, TheRoomsAnchorStreamPlaysInThePlayerAndTheLocatorsExitShowsNoAnchor) {
    // Declared before the rig and so destroyed after it: the client side is gone before the server
    // stops.
    peers::StreamPeer peer(redStream());
    VideoRoomRig rig;
    rig.addressAndStateFor(peer.port());
    EXPECT_EQ(rig.room->anchorVideoId(), kVideoId);
    EXPECT_EQ(rig.room->getVideoURL(), "http://127.0.0.1:" + std::to_string(peer.port()) + "/live?vid=1234");

    video::VideoPlayerView view(rig.main);
    auto layer = std::make_shared<video::PictureLayer>();
    view.setVideo_frame(layer);
    rig.video->setDelegate(&view);
    auto voice = std::make_shared<SyncingVoice>();
    // Plugged in before start, so the sync has a voice session from the first tick.
    rig.voiceSync->plug(voice);
    rig.video->start(kAnchorUin);
    rig.video->play();
    // The display loop has not been advanced yet, so no picture can have been shown.
    EXPECT_EQ(view.state(), video::VideoPlayerView::kStateLoading);
    // An ASSERT, because the checks below dereference the layer's picture.
    ASSERT_TRUE(rig.showAPicture(*layer));
    EXPECT_EQ(view.state(), video::VideoPlayerView::kStateVideo);
    // Must hold before at(0) reads the list of targets.
    ASSERT_TRUE(peer.waitForConnections(1));
    EXPECT_EQ(peer.targets().at(0), "/live?vid=1234") << "the stream of the room's anchor video";

    const auto& image = layer->picture->image;
    ASSERT_EQ(image.width, 320u);
    // The centre of the 320 by 240 picture. The bounds accept a near-pure red, as decoding need
    // not return exactly 255, 0, 0.
    const platform::Rgb px = image.colour(160, 120);
    EXPECT_GE(px.r, 245);
    EXPECT_LE(px.g, 10);
    EXPECT_LE(px.b, 10);
    // Gives the sync ticks display time to run in before the voice session is checked.
    rig.display->advance(Millis{300});
    EXPECT_GT(voice->asks.load(), 0) << "the room's voice session keeps the video in step";
    EXPECT_EQ(voice->lastUin.load(), kAnchorUin);

    // Goes through the locator instead of the manager; the view's new state is checked once the
    // main loop has run.
    rig.im.exitVideoServer(0);
    rig.main.runUntilIdle();
    EXPECT_EQ(view.state(), video::VideoPlayerView::kStateNoneAnchor);
    // The view is destroyed before the rig, so the manager has to let go of it first.
    rig.video->setDelegate(nullptr);
}

TEST(VideoRoom, TheLocatorsChannelScreenIsAskedAboutTheMobileNetwork) {
    VideoRoomRig rig;
    // The callable looks the delegate up each time it is called: the same object gives null now
    // and the screen once it is set.
    const auto channelScreen = video::channelDelegateOfLocator(rig.im);
    EXPECT_EQ(channelScreen(), nullptr);
    AskingScreen screen;
    rig.im.setChannelDelegate(&screen);
    EXPECT_EQ(channelScreen(), &screen);
    EXPECT_TRUE(rig.video->askChannelSupportWWAN());
    // Comparing whole vectors also proves that the screen was asked exactly once.
    EXPECT_EQ(screen.asked, std::vector<int>{rig.video->channelType()});
    // The screen is a local that goes before the rig, so the locator must not keep its address.
    rig.im.setChannelDelegate(nullptr);
}

}  // namespace
}  // namespace e2e::videoroom
