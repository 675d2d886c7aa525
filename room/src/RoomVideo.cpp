// The room's live-video state: the anchor and the stream URL from the video-state reply and
// broadcast, the presenter queries and broadcasts, and the reconnect decision.
#include <array>

#include "RoomRoutes.h"
#include "Utf16.h"
#include "WireCursor.h"
#include "pb/PbSerialize.h"
#include "pb/VideoStateInf.pb.h"
#include "pb/game_presenter.pb.h"
#include "room/Room.h"

namespace room {

namespace {

constexpr std::uint16_t kRoomStateCommand = 386;
constexpr std::uint8_t kLegacyVideoStateSubcmd = 33;
constexpr std::uint16_t kVideoCommand = 512;
constexpr std::uint8_t kRoomVideoInfoSubcmd = 2;
constexpr std::uint16_t kPresenterCommand = 409;
constexpr std::uint8_t kPresenterListSubcmd = 3;
constexpr std::uint8_t kVideoStateBroadcast = 74;
constexpr std::uint8_t kAddPresentBroadcast = 60;
constexpr std::uint8_t kDelPresentBroadcast = 61;

// The nick arrives as UTF-16LE bytes inside a protobuf string, so its bytes are converted to UTF-8
// here; used directly it would not be readable text. The resolutions are handed over in the order
// of the reply, and anchorVideoId() later picks the front one, so that order matters.
AnchorInfo anchorFromLiveInfo(const videomgrsvr_protos::VideoLiveInfo& live) {
    AnchorInfo anchor;
    anchor.uin = live.uin();
    anchor.sex = static_cast<std::int32_t>(live.gender());
    anchor.headtimestamp = live.logotimestamp();
    const std::string& nick = live.nick();
    anchor.username =
        detail::utf16leToUtf8(std::span(reinterpret_cast<const std::uint8_t*>(nick.data()), nick.size()));
    anchor.curtime = live.nowtime();
    anchor.gameId = live.gameid();
    for (const auto& resolution : live.videoreslist()) {
        anchor.addVideoInfo(LiveVideoInfo{resolution.videoid(), resolution.width(), resolution.height(),
                                          resolution.bitrate()});
    }
    return anchor;
}

// A failed serialization gives empty bytes, so a half-written message is not handed to the senders
// below.
Bytes serialized(const google::protobuf::MessageLite& message) {
    Bytes out;
    if (pb::serialize(message, out) != pb::SerializeStatus::Ok) {
        out.clear();
    }
    return out;
}

}  // namespace

namespace routes {

std::span<const CommandRoute> videoCommands() {
    // The returned span only points at this table, so the table must be static; a plain local
    // array would be gone once the function returned.
    static constexpr std::array<CommandRoute, 2> kRoutes = {{
        {kPresenterCommand, kPresenterListSubcmd, &Room::onGameVideoState},
        {kRoomStateCommand, kLegacyVideoStateSubcmd, &Room::onQueryVideoState},
    }};
    return kRoutes;
}

std::span<const BroadcastRoute> videoBroadcasts() {
    static constexpr std::array<BroadcastRoute, 3> kRoutes = {{
        {kVideoStateBroadcast, &Room::onBroadcastVideoState},
        {kAddPresentBroadcast, &Room::onBroadcastAddPresent},
        {kDelPresentBroadcast, &Room::onBroadcastDelPresent},
    }};
    return kRoutes;
}

}  // namespace routes

// None covers two cases: no current anchor, and an anchor that came without any resolution.
// Otherwise the first resolution supplies the id.
std::optional<std::uint64_t> Room::anchorVideoId() const {
    if (!m_anchor || m_anchor->videoResList.empty()) {
        return std::nullopt;
    }
    return m_anchor->videoResList.front().videoId;
}

int Room::checkVideoNeedReconnect() {
    return videowire::videoReconnectDecision(videoUrl(), m_env.reachability,
                                             m_env.config.video_network_mode(), m_env.wwanAnswer.get());
}

// The URL is worked out first, while the anchor is still whole, because the last step moves it
// away. When no URL can be built, the former one stays in place although the anchor is replaced.
void Room::makeAnchorCurrent(AnchorInfo anchor) {
    if (const auto url = videowire::streamUrl(anchor, m_cdnUrl)) {
        setVideoUrl(*url);
    }
    m_anchor = std::move(anchor);
}

// The subcommand goes both into the protobuf body and into the send call; onRoomVideoState() drops
// a reply whose body carries another one.
bool Room::queryVideoStateNew() {
    videomgrsvr_protos::VideoProcessProto request;
    request.set_subcmd(kRoomVideoInfoSubcmd);
    auto* info = request.mutable_msggetroomvideoinforeq();
    info->set_uin(channelUin());
    info->set_roomid(getSubRoomId());
    // The ticket is held in a local so that begin() and end() below belong to the same buffer.
    const Bytes ticket = tptm();
    info->set_sig(std::string(ticket.begin(), ticket.end()));
    return sendAwaitingReply(serialized(request), kVideoCommand, kRoomVideoInfoSubcmd);
}

// The command and subcommand used here are the pair that videoCommands() routes to
// onGameVideoState(), so the constants must change together.
bool Room::queryGamePresentList() {
    game_presenter_protos::GamePresenterListProto request;
    request.set_subcmd(kPresenterListSubcmd);
    auto* list = request.mutable_presenter_list_req();
    list->set_uin(channelUin());
    list->set_roomid(getSubRoomId());
    return sendAwaitingReply(serialized(request), kPresenterCommand, kPresenterListSubcmd);
}

// The value is cut to its low 32 bits for the legacy query: 4294967297 goes out as 1. The reply is
// routed to onQueryVideoState().
bool Room::queryVideoState(std::uint64_t value) {
    return send(videowire::legacyVideoStateQuery(static_cast<std::uint32_t>(value), getSubRoomId(), tptm()),
                kRoomStateCommand, kLegacyVideoStateSubcmd);
}

// Each path returns true, also those that drop a malformed reply or one with another subcommand,
// in which case the anchor stays and the delegate is not called.
bool Room::onRoomVideoState(const core::Message& message) {
    videomgrsvr_protos::VideoProcessProto reply;
    if (!pb::parseFrom(reply, message.payload) || reply.subcmd() != kRoomVideoInfoSubcmd ||
        !reply.has_msggetroomvideoinfores()) {
        return true;
    }
    const auto& info = reply.msggetroomvideoinfores();
    // An empty list means nobody is live: the anchor is cleared and the delegate gets state 1 with
    // a null anchor. The stream URL is not touched here.
    if (info.videoplayinginfos_size() == 0) {
        m_anchor.reset();
        if (m_videoDelegate != nullptr) {
            m_videoDelegate->onQueryVideoState(1, nullptr);
        }
        return true;
    }
    // The first entry becomes the current anchor; further entries are ignored. The anchor is
    // stored before the delegate is told, because getCurAnchorInfo() is read for the call.
    makeAnchorCurrent(anchorFromLiveInfo(info.videoplayinginfos(0)));
    if (m_videoDelegate != nullptr) {
        m_videoDelegate->onQueryVideoState(0, getCurAnchorInfo());
    }
    return true;
}

bool Room::onGameVideoState(const core::Message& message) {
    game_presenter_protos::GamePresenterListProto reply;
    if (!pb::parseFrom(reply, message.payload) || reply.subcmd() != kPresenterListSubcmd) {
        return true;
    }
    // An unset protobuf submessage reads as its default instance, so taking this reference before
    // the presence check below is valid.
    const auto& list = reply.presenterlist_res();
    if (!reply.has_presenterlist_res() || list.result() != 0 || !list.has_host_list()) {
        return true;
    }
    if (m_videoDelegate != nullptr) {
        m_videoDelegate->onQueryGameVideoState(0, list.host_list().uin(), list.host_list().nick_name());
    }
    return true;
}

// A negative result changes nothing. A reply without an anchor keeps the earlier one, and the
// delegate is then told the result together with that earlier anchor. The stream URL is not
// rebuilt on this path.
bool Room::onQueryVideoState(const core::Message& message) {
    auto reply = videowire::parseLegacyVideoState(message.payload);
    if (reply.result < 0) {
        return true;
    }
    if (reply.anchor) {
        m_anchor = std::move(*reply.anchor);
    }
    if (m_videoDelegate != nullptr) {
        m_videoDelegate->onQueryVideoState(reply.result, getCurAnchorInfo());
    }
    return true;
}

// The protobuf message sits in a length-prefixed block, so the block is cut out before parsing.
// Broadcasts for another sub-room are dropped before any state changes.
bool Room::onBroadcastVideoState(const core::Message& message) {
    detail::Reader in(message.payload);
    const auto block = in.wlen();
    if (!in.ok() || block.empty()) {
        return true;
    }
    videomgrsvr_protos::RoomVideoStateBroadcast broadcast;
    if (!pb::parseFrom(broadcast, block) || !isCurrentSubRoom(broadcast.roomid())) {
        return true;
    }
    std::optional<AnchorInfo> reported;
    // Presence of the channel is tested as well as its value, since an unset protobuf number
    // normally reads as 0 and would pass for channel 0.
    if (broadcast.has_playinginfos() && broadcast.has_videochanel() && broadcast.videochanel() == 0) {
        makeAnchorCurrent(anchorFromLiveInfo(broadcast.playinginfos()));
        // The anchor was moved into m_anchor, so the copy is taken from there. The delegate gets a
        // pointer to this local copy, which lasts no longer than the handler. For other channels
        // it stays empty and the delegate gets the operation with a null anchor.
        reported = m_anchor;
    }
    if (m_videoDelegate != nullptr) {
        m_videoDelegate->onVideoStateBroadcast(broadcast.opertype(), broadcast.livetype(),
                                               reported ? &*reported : nullptr);
    }
    return true;
}

// Nothing is stored in the room: the parsed source and destination go straight to the delegate,
// and a payload that does not parse is dropped.
bool Room::onBroadcastAddPresent(const core::Message& message) {
    const auto broadcast = videowire::parsePresenterBroadcast(message.payload);
    if (broadcast && m_videoDelegate != nullptr) {
        m_videoDelegate->onGameVideoBroadcastAddPresent(broadcast->source, broadcast->destination);
    }
    return true;
}

bool Room::onBroadcastDelPresent(const core::Message& message) {
    const auto broadcast = videowire::parsePresenterBroadcast(message.payload);
    if (broadcast && m_videoDelegate != nullptr) {
        m_videoDelegate->onGameVideoBroadcastDelPresent(broadcast->source, broadcast->destination);
    }
    return true;
}

// The legacy broadcast replaces the anchor as a whole once the sub-room matches. Unlike
// onBroadcastVideoState(), it leaves the stream URL as it was.
bool Room::onBroadcastLiveVideo(const core::Message& message) {
    auto live = videowire::parseLegacyLiveVideo(message.payload);
    if (!live || !isCurrentSubRoom(live->roomId)) {
        return true;
    }
    m_anchor = std::move(live->anchor);
    if (m_videoDelegate != nullptr) {
        m_videoDelegate->onVideoStateBroadcast(live->operation, live->liveType, getCurAnchorInfo());
    }
    return true;
}

}  // namespace room
