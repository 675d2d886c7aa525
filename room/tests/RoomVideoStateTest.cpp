// The room's video state: the video-state reply and broadcast with the stream URL, presenters, the
// legacy record and the reconnect decision.
#include <gtest/gtest.h>

#include "pb/VideoStateInf.pb.h"
#include "pb/game_presenter.pb.h"
#include "room/VideoState.h"
#include "roomtest/RoomFixture.h"

namespace room::videotest {
namespace {

using namespace room::sessiontest;

// Flattens an anchor into one line, so that a whole callback can be compared as a string. A null
// anchor gives "none". userType and videoId are not in the line, so a test that cares about them
// reads them from the room.
std::string describe(const AnchorInfo* anchor) {
    if (anchor == nullptr) {
        return "none";
    }
    std::string out = std::to_string(anchor->uin) + " " + anchor->username + " sex" +
                      std::to_string(anchor->sex) + " head" + std::to_string(anchor->headtimestamp) + " now" +
                      std::to_string(anchor->curtime) + " game" + std::to_string(anchor->gameId) + " res";
    for (const auto& res : anchor->videoResList) {
        out += " " + std::to_string(res.videoId) + ":" + std::to_string(res.width) + "x" +
               std::to_string(res.height) + "@" + std::to_string(res.bitrate);
    }
    return out;
}

// Writes each callback as one line whose first word tells which callback ran, so the log holds the
// order as well as the arguments. Anchors become text inside the call, so later changes to the
// room's anchor do not alter earlier lines.
struct VideoScreens final : VideoDelegate {
    void onQueryGameVideoState(std::int32_t r, std::uint32_t uin, const std::string& name) override {
        log.add("presenter " + std::to_string(r) + " " + std::to_string(uin) + " " + name);
    }
    void onQueryVideoState(std::int32_t r, const AnchorInfo* anchor) override {
        log.add("state " + std::to_string(r) + " " + describe(anchor));
    }
    void onVideoStateBroadcast(std::int32_t op, std::int32_t liveType, const AnchorInfo* anchor) override {
        log.add("broadcast " + std::to_string(op) + " " + std::to_string(liveType) + " " + describe(anchor));
    }
    void onGameVideoBroadcastAddPresent(const AnchorInfo& a, const AnchorInfo& b) override {
        log.add("add [" + describe(&a) + "] [" + describe(&b) + "]");
    }
    void onGameVideoBroadcastDelPresent(const AnchorInfo& a, const AnchorInfo& b) override {
        log.add("del [" + describe(&a) + "] [" + describe(&b) + "]");
    }
    CallLog log;
};

struct VideoRig : RoomRig {
    VideoRig() { room->setVideoDelegate(&screensOfVideo); }
    // The recorder is a member of this derived rig and is destroyed before the base that holds the
    // room. The room has to let go of it here, or it would keep a dangling pointer through its own
    // teardown.
    ~VideoRig() { room->setVideoDelegate(nullptr); }
    const std::vector<std::string>& calls() const { return screensOfVideo.log.lines; }
    VideoScreens screensOfVideo;
};

// The fixed values come out of describe as "主播 sex2 head77 now1234567 game9"; uin and video ids
// are what the tests vary. The channel set here is the one inside the live info, apart from the
// broadcast's own channel field.
void fillLive(videomgrsvr_protos::VideoLiveInfo& live, std::uint32_t uin,
              std::vector<std::uint32_t> videoIds) {
    live.set_videochanel(0);
    live.set_gender(2);
    live.set_logotimestamp(77);
    live.set_nick(std::string("\x3B\x4E\xAD\x64", 4));  // 主播 in UTF-16LE
    live.set_nowtime(1234567);
    live.set_gameid(9);
    live.set_uin(uin);
    for (std::uint32_t id : videoIds) {
        auto* res = live.add_videoreslist();
        res->set_videoid(id);
        res->set_width(640);
        res->set_height(480);
        res->set_bitrate(800);
    }
}

// Builds an envelope with sub-command 2 and one playing entry per pair. The order of the pairs
// matters, because the first entry becomes the anchor. An empty list still gives a readable reply,
// which means nobody is playing.
Bytes videoInfoReply(std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> playing) {
    videomgrsvr_protos::VideoProcessProto reply;
    reply.set_subcmd(2);
    auto* res = reply.mutable_msggetroomvideoinfores();
    res->set_whiteroomflag(0);
    for (const auto& [uin, ids] : playing) {
        fillLive(*res->add_videoplayinginfos(), uin, ids);
    }
    const std::string bytes = reply.SerializeAsString();
    return Bytes(bytes.begin(), bytes.end());
}

// A missing channel and channel 0 are different inputs: nullopt leaves the field unset, which the
// room does not treat as channel 0. With playing set, the info is for 40004 with video 555, so an
// accepted broadcast can be recognised by both numbers.
Bytes stateBroadcast(std::uint32_t roomId, std::int32_t operation, bool playing,
                     std::optional<std::uint32_t> channel) {
    videomgrsvr_protos::RoomVideoStateBroadcast broadcast;
    broadcast.set_uin(1);
    broadcast.set_roomid(roomId);
    broadcast.set_usertype(0);
    broadcast.set_opertype(operation);
    broadcast.set_livetype(5);
    if (playing) {
        fillLive(*broadcast.mutable_playinginfos(), 40004, {555});
    }
    if (channel) {
        broadcast.set_videochanel(*channel);
    }
    const std::string bytes = broadcast.SerializeAsString();
    return Payload().u16(static_cast<unsigned>(bytes.size())).raw(Bytes(bytes.begin(), bytes.end()));
}

const std::string kAnchor30003 = "30003 主播 sex2 head77 now1234567 game9 res 1234:640x480@800";

// The replies run in sequence on one room, so each step also checks what the step before left
// behind. The URL is the CDN head, the anchor's first video id and the CDN tail: "H", 1234 and "T"
// give "H1234T".
TEST(RoomVideoState, ReplyMakesTheAnchorAndTheStreamUrl) {
    VideoRig rig;
    rig.room->setCdnUrl(core::CdnUrlInfo{"H", "T"});
    EXPECT_TRUE(rig.feed(512, 2, videoInfoReply({{30003, {1234, 99}}, {30004, {5}}})));
    EXPECT_EQ(rig.calls().back(),
              "state 0 30003 主播 sex2 head77 now1234567 game9 res 1234:640x480@800 99:640x480@800");
    EXPECT_EQ(rig.room->getVideoURL(), "H1234T");
    EXPECT_EQ(rig.room->anchorVideoId(), 1234u);

    // No resolutions: an anchor, and the URL stays.
    EXPECT_TRUE(rig.feed(512, 2, videoInfoReply({{30005, {}}})));
    EXPECT_EQ(rig.room->getCurAnchorInfo()->uin, 30005u);
    EXPECT_EQ(rig.room->getVideoURL(), "H1234T");

    // Id 0 counts as a resolution like any other and rebuilds the URL; it is not taken for a
    // missing id.
    EXPECT_TRUE(rig.feed(512, 2, videoInfoReply({{30006, {0}}})));
    EXPECT_EQ(rig.room->getVideoURL(), "H0T");

    // Nobody playing: told 1 without anchor, and the anchor is cleared.
    EXPECT_TRUE(rig.feed(512, 2, videoInfoReply({})));
    EXPECT_EQ(rig.calls().back(), "state 1 none");
    EXPECT_EQ(rig.room->getCurAnchorInfo(), nullptr);
    EXPECT_EQ(rig.calls().size(), 4u);

    // Not a video-info reply: dropped.
    EXPECT_TRUE(rig.feed(512, 2, fromHex("FF FF FF")));
    videomgrsvr_protos::VideoProcessProto other;
    other.set_subcmd(3);
    const std::string otherBytes = other.SerializeAsString();
    // This body parses, but its envelope says 3, so it is dropped too. feed still gives true, so
    // its result does not tell whether the room used the content.
    EXPECT_TRUE(rig.feed(512, 2, Bytes(otherBytes.begin(), otherBytes.end())));
    EXPECT_EQ(rig.calls().size(), 4u);
}

// The reply is read from its envelope: the frame's own sub-command, whatever the server put there,
// does not decide whether it is read.
TEST(RoomVideoState, ReplyIsReadWhateverItsFrameSubCommand) {
    for (const std::uint8_t frameSubcmd : {0, 1, 2, 3, 74, 255}) {
        SCOPED_TRACE(static_cast<int>(frameSubcmd));
        VideoRig rig;
        rig.room->setCdnUrl(core::CdnUrlInfo{"H", "T"});
        EXPECT_TRUE(rig.feed(512, frameSubcmd, videoInfoReply({{30003, {1234}}})));
        EXPECT_EQ(rig.calls(), std::vector<std::string>{"state 0 " + kAnchor30003});
        EXPECT_EQ(rig.room->getVideoURL(), "H1234T");
    }
}

// Each row starts with 30003 as anchor and "H1234T" as URL, then feeds one broadcast. For the
// room's own sub-room the delegate is told even without usable info, but anchor and URL move only
// when the channel is present, is 0 and playing info comes with it. Another sub-room, an empty
// body and unreadable bytes change nothing and tell nothing.
TEST(RoomVideoState, BroadcastRows) {
    struct Row {
        const char* name;
        Bytes payload;
        const char* call;  // empty: none
        bool anchorChanged;
    };
    const Row rows[] = {
        {"started_on_channel_0", stateBroadcast(kSubRoom, 1, true, 0u),
         "broadcast 1 5 40004 主播 sex2 head77 now1234567 game9 res 555:640x480@800", true},
        {"channel_absent", stateBroadcast(kSubRoom, 1, true, std::nullopt), "broadcast 1 5 none", false},
        {"channel_not_0", stateBroadcast(kSubRoom, 1, true, 2u), "broadcast 1 5 none", false},
        {"stopped_without_info", stateBroadcast(kSubRoom, 0, false, 0u), "broadcast 0 5 none", false},
        {"other_sub_room", stateBroadcast(kOtherRoom, 1, true, 0u), "", false},
        {"zero_length", Payload().u16(0), "", false},
        {"not_a_message", Payload().u16(2).u8(0xFF).u8(0xFF), "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VideoRig rig;
        rig.room->setCdnUrl(core::CdnUrlInfo{"H", "T"});
        rig.room->setVideoUrl("kept");
        EXPECT_TRUE(rig.feed(512, 2, videoInfoReply({{30003, {1234}}})));
        EXPECT_TRUE(rig.feed(390, 74, row.payload));
        // The reply accounts for one callback and a reported broadcast for the second. The count
        // is asserted first because back() would otherwise compare the reply's line with the
        // row's.
        ASSERT_EQ(rig.calls().size(), std::string(row.call).empty() ? 1u : 2u);
        if (!std::string(row.call).empty()) {
            EXPECT_EQ(rig.calls().back(), row.call);
        }
        EXPECT_EQ(rig.room->getCurAnchorInfo()->uin, row.anchorChanged ? 40004u : 30003u);
        EXPECT_EQ(rig.room->getVideoURL(), row.anchorChanged ? "H555T" : "H1234T");
    }
}

TEST(RoomVideoState, PresenterQueryAndBroadcasts) {
    VideoRig rig;
    EXPECT_TRUE(rig.room->queryGamePresentList());
    game_presenter_protos::GamePresenterListProto sent;
    ASSERT_TRUE(sent.ParseFromArray(rig.channel.sent.back().payload.data(),
                                    static_cast<int>(rig.channel.sent.back().payload.size())));
    EXPECT_EQ(rig.channel.sent.back().command, 409);
    EXPECT_EQ(sent.subcmd(), 3u);
    EXPECT_EQ(sent.presenter_list_req().uin(), kOwnUin);
    EXPECT_EQ(sent.presenter_list_req().roomid(), kSubRoom);

    auto reply = [](std::uint32_t subcmd, std::int32_t result, bool host) {
        game_presenter_protos::GamePresenterListProto proto;
        proto.set_subcmd(subcmd);
        proto.mutable_presenterlist_res()->set_result(result);
        if (host) {
            proto.mutable_presenterlist_res()->mutable_host_list()->set_uin(50005);
            proto.mutable_presenterlist_res()->mutable_host_list()->set_nick_name("主持");
        }
        const std::string bytes = proto.SerializeAsString();
        return Bytes(bytes.begin(), bytes.end());
    };
    // Of these four replies the first alone reaches the delegate: it has envelope sub-command 3,
    // result 0 and a host. Each of the others breaks one of these conditions and is consumed
    // quietly.
    EXPECT_TRUE(rig.feed(409, 3, reply(3, 0, true)));
    EXPECT_TRUE(rig.feed(409, 3, reply(3, 1, true)));
    EXPECT_TRUE(rig.feed(409, 3, reply(3, 0, false)));
    EXPECT_TRUE(rig.feed(409, 3, reply(4, 0, true)));
    EXPECT_EQ(rig.calls(), (std::vector<std::string>{"presenter 0 50005 主持"}));

    // After the sub-room and a two-byte count, each person is a uin, a number of items and the
    // items themselves. Item 1 is the name, item 4 the sex, and item 9 is a type the reader passes
    // over.
    const Payload one =
        Payload().u32(kSubRoom).u16(1).u32(60006).u8(3).itemText(1, "甲").itemU8(4, 1).itemU8(9, 7);
    const Payload three = Payload()
                              .u32(kSubRoom)
                              .u16(3)
                              .u32(60006)
                              .u8(1)
                              .itemText(1, "甲")
                              .u32(70007)
                              .u8(1)
                              .itemU8(4, 2)
                              .u32(80008)
                              .u8(0);
    EXPECT_TRUE(rig.feed(390, 60, one));
    EXPECT_TRUE(rig.feed(390, 61, three));
    // Index 0 is the presenter line from above. With one person in the list the second argument is
    // a blank anchor with uin 0 and an empty name, which gives the two spaces after the 0.
    EXPECT_EQ(rig.calls()[1], "add [60006 甲 sex1 head0 now0 game0 res] [0  sex0 head0 now0 game0 res]");
    EXPECT_EQ(rig.calls()[2], "del [60006 甲 sex0 head0 now0 game0 res] [70007  sex2 head0 now0 game0 res]");
}

// The same ticket bytes go out in both queries: as sig in the protobuf request on 512, and behind
// a two-byte length in the legacy request on 386.
TEST(RoomVideoState, QueryCarriesTheTicket) {
    VideoRig rig;
    rig.room->setTptm(fromHex("AB CD"));
    EXPECT_TRUE(rig.room->queryVideoStateNew());
    videomgrsvr_protos::VideoProcessProto sent;
    ASSERT_TRUE(sent.ParseFromArray(rig.channel.sent.back().payload.data(),
                                    static_cast<int>(rig.channel.sent.back().payload.size())));
    EXPECT_EQ(rig.channel.sent.back().command, 512);
    EXPECT_EQ(rig.channel.sent.back().subcmd, 2);
    EXPECT_EQ(sent.subcmd(), 2u);
    EXPECT_EQ(sent.msggetroomvideoinforeq().uin(), kOwnUin);
    EXPECT_EQ(sent.msggetroomvideoinforeq().roomid(), kSubRoom);
    EXPECT_EQ(sent.msggetroomvideoinforeq().sig(), "\xAB\xCD");

    EXPECT_TRUE(rig.room->queryVideoState(5));
    EXPECT_EQ(rig.channel.sent.back().command, 386);
    EXPECT_EQ(rig.channel.sent.back().subcmd, 33);
    // In order: the argument 5, the sub-room 2000 as 07 D0, the ticket length 2, AB CD, then two
    // closing bytes of 1. Numbers have their high byte first.
    EXPECT_EQ(toHex(rig.channel.sent.back().payload), "00 00 00 05 00 00 07 D0 00 02 AB CD 01 01");
}

TEST(RoomVideoState, LegacyReplyAndRecord) {
    VideoRig rig;
    // Entries: sex, user type with a longer length, head stamp, name, a u32 entry whose length is
    // too short, an unknown type, then the game id: each moves on by its length.
    const Payload record = Payload()
                               .u8(7)
                               .item(1, {2})
                               .item(2, {5, 0xEE})
                               .itemU32(3, 88)
                               .item(4, {0x3B, 0x4E, 0xAD, 0x64, 0x41})
                               .item(6, {1, 2})
                               .item(42, {1, 2, 3})
                               .itemU32(7, 4);
    // Result 0, the uin, one more byte, then the record behind a one-byte length. The name entry
    // has five bytes; the odd 41 is dropped and 主播 remains.
    EXPECT_TRUE(rig.feed(386, 33, Payload().u8(0).u32(30003).u8(0).block8(record)));
    EXPECT_EQ(rig.calls().back(), "state 0 30003 主播 sex2 head88 now0 game4 res");
    // describe leaves these two out. The user type comes from the first byte of its two-byte
    // entry, 05, and the record gave no usable video id, which leaves 0.
    EXPECT_EQ(rig.room->getCurAnchorInfo()->userType, 5);
    EXPECT_EQ(rig.room->getCurAnchorInfo()->videoId, 0u);

    EXPECT_TRUE(rig.feed(386, 33, Payload().u8(3)));
    EXPECT_EQ(rig.calls().back(), "state 3 30003 主播 sex2 head88 now0 game4 res")
        << "the anchor held before";

    // The unrouted live-video body.
    core::Message live;
    live.command = 390;
    live.payload =
        Payload().u32(40004).u32(kSubRoom).u8(0).u8(1).u8(6).u8(0).block8(Payload().u8(1).itemU32(5, 9));
    EXPECT_TRUE(rig.room->onBroadcastLiveVideo(live));
    // The record has one entry, 5, with the value 9, which shows as now9. Name, sex and game are
    // blank again: the broadcast starts from a new anchor and inherits nothing from 30003.
    EXPECT_EQ(rig.calls().back(), "broadcast 1 6 40004  sex0 head0 now9 game0 res");
    live.payload = Payload().u32(40005).u32(kOtherRoom).u8(0).u8(1).u8(6).u8(0).u8(0);
    EXPECT_TRUE(rig.room->onBroadcastLiveVideo(live));
    EXPECT_EQ(rig.room->getCurAnchorInfo()->uin, 40004u);
}

// WiFi gives 1 with wwan 0 and 1 alike. Mobile data gives 1 in mode 3, and in mode 0 follows the
// wwan answer: 0 gives 2, 2 gives 1 and 1 gives 0. An unreachable host or an empty URL gives 0
// even with mode 3 and wwan 2.
TEST(RoomVideoState, ReconnectDecision) {
    struct Row {
        platform::NetworkStatus status;
        std::int32_t mode;
        int wwan;
        const char* url;
        int expected;
    };
    using platform::NetworkStatus;
    const Row rows[] = {
        {NetworkStatus::WiFi, 0, 1, "http://10.0.0.1/live", 1},
        {NetworkStatus::WiFi, 0, 0, "http://10.0.0.1/live", 1},
        {NetworkStatus::MobileData, 3, 1, "http://10.0.0.1/live", 1},
        {NetworkStatus::MobileData, 0, 0, "http://10.0.0.1/live", 2},
        {NetworkStatus::MobileData, 0, 2, "http://10.0.0.1/live", 1},
        {NetworkStatus::MobileData, 0, 1, "http://10.0.0.1/live", 0},
        {NetworkStatus::NotReachable, 3, 2, "http://10.0.0.1/live", 0},
        {NetworkStatus::WiFi, 3, 2, "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(static_cast<int>(row.status)) + " " + std::to_string(row.mode) + " " +
                     std::to_string(row.wwan) + " " + row.url);
        VideoRig rig;
        // The general status says unreachable and the row's status is set for the URL's host, so a
        // result other than 0 shows that the host was looked up.
        rig.reachability.set(NetworkStatus::NotReachable);
        rig.reachability.setForHost("10.0.0.1", row.status);
        rig.config.setVideo_network_mode(row.mode);
        rig.wwan.set(row.wwan);
        rig.room->setVideoUrl(row.url);
        EXPECT_EQ(rig.room->checkVideoNeedReconnect(), row.expected);
    }
    // User info, IPv6 brackets, port, path and query are cut away, which leaves the bare host.
    EXPECT_EQ(videowire::urlHost("http://user@[::1]:8080/x"), "::1");
    EXPECT_EQ(videowire::urlHost("http://cdn.test:80/live?x"), "cdn.test");
}

}  // namespace
}  // namespace room::videotest
