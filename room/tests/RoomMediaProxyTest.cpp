// Chat, gifts and the video state on a real proxy channel, connected over loopback to the fake
// proxy with the room's media model behind it; gift icons come from a loopback HTTP server.
#include <gtest/gtest.h>

#include "core/ProxyServer.h"
#include "peers/ChannelPeer.h"
#include "peers/HttpPeer.h"
#include "peers/RoomMediaModel.h"
#include "platform/Http.h"
#include "platform/Net.h"
#include "platform/NetworkService.h"
#include "platform/Png.h"
#include "platform/Random.h"
#include "roomtest/RoomFixture.h"

namespace room::mediatest {
namespace {

using namespace room::sessiontest;

// The rig gives this one key to both the ProxyServer and the fake ProxyPeer; the two ends have to
// agree on it, so change it only here.
const core::SessionKey kMediaProxyKey = {0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78,
                                         0x89, 0x9A, 0xAB, 0xBC, 0xCD, 0xDE, 0xEF, 0xF0};

// Flattens the callbacks of three interfaces into text entries in one log, so a test can check
// both the content and the relative order of chat, gift and video results. The rig registers the
// same object in each role.
struct MediaListener final : RoomEventListener, RoomSessionDelegate, VideoDelegate {
    void onChatEvent(const ChatEvent& event) override {
        log.add("chatEvent " + std::to_string(event.status) + " " + event.param->text.value_or(""));
    }
    void onChatInRoom(std::uint32_t roomId, const std::vector<ChatMessage>& lines) override {
        // A batch gives one entry per chat line, so a wait on the log size counts lines, not
        // callbacks.
        for (const auto& line : lines) {
            log.add("chat " + std::to_string(roomId) + " " + std::to_string(line.speaker->uin) + " " +
                    line.speaker->nickname.value_or("") + " " + line.text.value_or(""));
        }
    }
    // Leaves no entry, so this callback cannot shift the indexes the tests check.
    void onQueryLumoBanlance(std::uint32_t) override {}
    void onUpdateGiftList(std::int32_t result, const std::vector<GiftInfo>& gifts) override {
        std::string board = "board " + std::to_string(result) + ":";
        for (const auto& gift : gifts) {
            // A gift whose bigImage is empty is marked, which lets a test tell a failed icon
            // download from a finished one.
            board += " " + gift.giftName + (gift.bigImage ? "" : "(no icon)");
        }
        log.add(board);
    }
    void onQueryVideoState(std::int32_t result, const AnchorInfo* anchor) override {
        // The anchor pointer may be null; the entry then ends in "none".
        log.add("video " + std::to_string(result) + " " + (anchor ? anchor->username : "none"));
    }
    void onQueryGameVideoState(std::int32_t result, std::uint32_t uin, const std::string& name) override {
        log.add("presenter " + std::to_string(result) + " " + std::to_string(uin) + " " + name);
    }
    CallLog log;
};

// Members are initialised in declaration order, and later ones are built from earlier ones: proxy
// from loop, network and random, channel from proxy, iconSource from http and loop, config and
// cache from dir. Keep that order when adding members.
struct MediaProxyRig {
    platform::ManualLoop loop;
    platform::NetworkService network;
    platform::SeededRandom random{9};
    std::unique_ptr<core::ProxyServer> proxy = std::make_unique<core::ProxyServer>(
        loop, network, kMediaProxyKey, kOwnUin, core::ProxyServer::Services{{}, &random, nullptr});
    peers::ProxyPeer peer{kMediaProxyKey};
    peers::RoomMediaModel model{kSubRoom};
    ProxyRoomChannel channel{*proxy};
    FakeVoiceHost voice;
    platform::FakeReachability reachability;
    testsupport::TempDir dir;
    core::Config config{dir.path()};
    WwanAnswer wwan;
    // Serves a 4x4 PNG for the rose's path and answers 404 to the rest, so cake.png is the icon
    // that fails to load.
    peers::HttpPeer icons{[](const peers::HttpRequestRecord& request) {
        peers::HttpReply reply;
        if (request.target == "/images/rvtalk/rose.png") {
            auto png = platform::writePng(platform::Image::rgb(4, 4));
            reply.pieces = {png.ok() ? png.value() : Bytes{}};
        } else {
            reply.status = 404;
            reply.reason = "Not Found";
        }
        return reply;
    }};
    platform::StaticResolver resolver;
    platform::HttpClient http{resolver};
    HttpGiftIconSource iconSource{http, loop};
    GiftCacheUtil cache{dir.path()};
    std::shared_ptr<MediaListener> listener = std::make_shared<MediaListener>();
    std::unique_ptr<Room> room;

    MediaProxyRig() {
        // The echo test writes this same name and the 6 into its hand-built chat line.
        model.setSpeaker({"我", 6});
        // The first two gifts differ in whether their icon can be fetched. The third must stay off
        // the board: no expected board lists it.
        model.setGifts({{1, "玫瑰", 10, 1, 2, 100, "", "rose.png", true},
                        {2, "蛋糕", 20, 1, 1, 100, "", "cake.png", true},
                        {3, "hidden", 5, 1, 0, 100, "", "x.png", false}});
        model.setAnchor(peers::RoomMediaModel::Anchor{30003, {0x3B, 0x4E, 0xAD, 0x64}, {1234}});
        model.setPresenter(50005, "主持");
        model.serveOn(peer);
        room = std::make_unique<Room>(
            RoomEnvironment{loop, channel, kOwnUin, voice, reachability, config, wwan, {}, {}, {}}, kMainRoom,
            kSubRoom);
        room->attach();
        room->setDelegate(listener.get());
        room->setVideoDelegate(listener.get());
        // The aliasing constructor yields a RoomEventListener pointer that shares ownership with
        // listener, while the two setters above take a raw pointer and rely on the rig keeping the
        // object alive.
        room->getDelegateProxy().addDelegate(std::shared_ptr<RoomEventListener>(listener, listener.get()));
        // Icons go to the loopback server, whose port is known only at run time; the remaining
        // hosts are placeholder names.
        room->setGiftServices(
            &cache, &iconSource,
            core::UrlConfig(core::UrlHosts{"img.test", "pic.test",
                                           "127.0.0.1:" + std::to_string(icons.port()), "fb.test"}));
        room->setCdnUrl(core::CdnUrlInfo{"http://cdn.test/live/", ".flv"});
    }
    // The room goes first because it works through channel, which is bound to *proxy. The proxy
    // follows while the peer still exists; plain reverse member order would destroy the peer
    // before it.
    ~MediaProxyRig() {
        room.reset();
        proxy.reset();
    }
    // Kept out of the constructor because gtest's fatal assertions need a function returning void.
    void connect() {
        ASSERT_TRUE(proxy->connectToProxy("127.0.0.1", peer.port()));
        ASSERT_TRUE(loop.runUntil([&] { return proxy->isConnected(); }));
        ASSERT_TRUE(peer.tcp().waitForConnections(1));
    }
    // Counts entries since the rig was built, not since the last call, so successive waits use
    // growing numbers. More than n entries also satisfies it.
    bool heard(std::size_t n) {
        return loop.runUntil([&] { return listener->log.lines.size() >= n; });
    }
    const std::vector<std::string>& calls() const { return listener->log.lines; }
};

TEST(RoomMediaThroughTheProxy, OwnLineComesBackAndIsNotShownTwice) {
    MediaProxyRig rig;
    rig.connect();
    EXPECT_EQ(rig.room->say("hi [微笑]"), 1);
    ASSERT_TRUE(rig.heard(1));
    EXPECT_EQ(rig.calls()[0], "chatEvent 0 hi [微笑]");
    // The model's record is read only after the peer has received the frame.
    ASSERT_TRUE(rig.peer.waitForFrames(1));
    ASSERT_EQ(rig.model.chatLines().size(), 1u);
    const Bytes line = rig.model.chatLines()[0];
    ASSERT_GE(line.size(), 2u);
    // The first two bytes hold the length of what follows, high byte first: 0x01 0x05 would mean
    // 261 bytes after the prefix, 263 in all.
    EXPECT_EQ(static_cast<std::size_t>(line[0] << 8 | line[1]), line.size() - 2);

    // The same line from another client of the user is shown: a later line arrives after the
    // echoed one, so when it is shown the echo has been handled.
    TesselMessage fromPhone(1);
    fromPhone.addElement(TesselText{"from phone", {}, {}, {}, {}});
    auto record = fromPhone.setClientTypeReserved();
    Bytes value = *record.typeValue();
    value.back() = 0;
    // With the last byte 0 and this one 2, the pair reads as 2, low byte first.
    value[value.size() - 2] = 2;  // client type 2
    fromPhone.addReserved(core::TLV(0, value));
    const auto bytes = fromPhone.encodeWithLength(2);
    ASSERT_TRUE(bytes.has_value());
    // The sender is the user's own uin, so a filter that dropped lines by uin alone would lose
    // this one and the test would fail.
    const Bytes lines =
        Payload().u32(kSubRoom).u16(1).u32(kOwnUin).text8("我").u8(6).u32(0).u32(0).raw(*bytes);
    ASSERT_TRUE(rig.peer.send(rig.peer.proxyReply(390, 32, lines, true)));
    ASSERT_TRUE(rig.heard(2));
    EXPECT_EQ(rig.calls()[1], "chat 2000 10001 我 from phone");
    // The exact count matters because heard(2) accepts extra entries; a displayed echo would have
    // added one.
    EXPECT_EQ(rig.calls().size(), 2u);
}

TEST(RoomMediaThroughTheProxy, GiftBoardWithIconsFromTheServer) {
    MediaProxyRig rig;
    rig.connect();
    EXPECT_TRUE(rig.room->queryRoomGiftsId(kSubRoom));
    ASSERT_TRUE(rig.heard(1));
    EXPECT_EQ(rig.calls()[0], "board 0:") << "nothing cached yet";
    // One query reports twice: at once from the cache, then again after the server's answer and
    // the icon downloads.
    ASSERT_TRUE(rig.heard(2));
    EXPECT_EQ(rig.calls()[1], "board 0: 蛋糕(no icon) 玫瑰");
    EXPECT_EQ(rig.model.giftRequests(), (std::vector<std::uint8_t>{1, 4}));

    // Again: the rose comes from the cache, the cake without icon is asked for again.
    EXPECT_TRUE(rig.room->queryRoomGiftsId(kSubRoom));
    // Two boards from the first query plus two from this one make four.
    ASSERT_TRUE(rig.heard(4));
    EXPECT_EQ(rig.calls()[2], "board 0: 玫瑰");
    EXPECT_EQ(rig.calls()[3], "board 0: 蛋糕(no icon) 玫瑰");
    // A cached rose does not save any gift request: the second query sends the same pair again.
    EXPECT_EQ(rig.model.giftRequests(), (std::vector<std::uint8_t>{1, 4, 1, 4}));
}

TEST(RoomMediaThroughTheProxy, VideoStatePresenterAndLegacyQuery) {
    MediaProxyRig rig;
    rig.connect();
    EXPECT_TRUE(rig.room->queryGamePresentList());
    ASSERT_TRUE(rig.heard(1));
    EXPECT_EQ(rig.calls()[0], "presenter 0 50005 主持");
    EXPECT_TRUE(rig.room->queryVideoStateNew());
    ASSERT_TRUE(rig.heard(2));
    EXPECT_EQ(rig.calls()[1], "video 0 主播");
    // The URL is the CDN prefix, the anchor's 1234 and the suffix joined, so it is checked after
    // the anchor's answer has arrived.
    EXPECT_EQ(rig.room->getVideoURL(), "http://cdn.test/live/1234.flv");
    EXPECT_TRUE(rig.room->queryVideoState(0));
    // The older query answers through the same callback with the same text, so only the third
    // entry shows that it was answered too.
    ASSERT_TRUE(rig.heard(3));
    EXPECT_EQ(rig.calls()[2], "video 0 主播");
    EXPECT_EQ(rig.room->getCurAnchorInfo()->uin, 30003u);
}

}  // namespace
}  // namespace room::mediatest
