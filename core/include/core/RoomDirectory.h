#pragma once
// The records and listener interfaces of the room directory: what the join, list, video-address,
// audio-configuration and recommendation replies hand to the screens, and the records the room
// session keeps from them. Main loop only.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/ByteStreams.h"
#include "core/RoomModels.h"
#include "core/TransferData.h"

namespace core {

// The own user (or another member) in a room.
struct RoomMemberInfo {
    std::uint32_t uin = 0;
    std::optional<std::string> nickname;
    std::int32_t sex = 0;
    std::int32_t usertype = 0;
    std::uint32_t userprivilege = 0;
};

// The server's audio configuration, filled from its XML by the voice side.
class IAudioConfig {
public:
    virtual ~IAudioConfig() = default;
    virtual void parseFromXml(const Bytes& xml) = 0;
};

// One video server of a video-address reply.
struct VideoSvrInfo {
    std::uint32_t dwVideoSvrIp = 0;  // IPv4
    std::uint8_t cISP = 0;
    std::uint8_t cStatus = 0;
};

// A content-delivery address: the host part and the tail that follows the video id.
struct CdnUrlInfo {
    std::optional<std::string> hostUrl;
    std::optional<std::string> paramWithoutVidUrl;
    // Host, the video id as unsigned decimal (its low 32 bits), then the tail.
    [[nodiscard]] std::string formatUrl(std::uint64_t videoId) const;
};

inline constexpr std::uint32_t kVideoNoUrlResult = 999;

// The reply of a video-address query.
struct PullVideoUrlResult {
    using UrlEntry = std::variant<CdnUrlInfo, std::string>;
    std::uint32_t cResult = 0;  // 0 success; 999 when a successful reply held no URL
    std::uint32_t cType = 0;
    std::uint32_t dwUin = 0;
    std::uint32_t dwMainRoomId = 0;
    std::uint32_t cMainRoomType = 0;
    std::uint32_t dwRoomId = 0;
    std::uint32_t cRoomType = 0;
    std::uint32_t dwVideoId = 0;
    std::vector<VideoSvrInfo> videoList;
    std::vector<std::uint32_t> portList;
    std::vector<UrlEntry> urlList;
    Bytes tptm;
};

// Why nothing the room list was asked and has not answered will be answered: the channel broke
// down (its code: -2 the network is lost, -6 the session check went unanswered) and waits for the
// network to change, or the session check was refused and the session is made anew (0), or the
// links that carried it broke this many times in a row, each before its session stood
// (repeatedBreaks; the channel goes on reconnecting, ever more slowly, but asks none of it again).
struct GiveUp {
    int breakDown = 0;
    int repeatedBreaks = 0;
    // As the text views print it: "channel-break <code>", "channel-unstable <breaks>" or
    // "reconnect-failed".
    [[nodiscard]] std::string reason() const {
        if (repeatedBreaks != 0) {
            return "channel-unstable " + std::to_string(repeatedBreaks);
        }
        return breakDown != 0 ? "channel-break " + std::to_string(breakDown) : "reconnect-failed";
    }
};

// Told the result of the join in flight.
class JoinDelegate {
public:
    virtual ~JoinDelegate() = default;
    virtual void onJoinRoom(int /*result*/, const std::optional<std::string>& /*errInfo*/) {}
};

// Listeners of the room list; every callback optional.
class RoomDelegate {
public:
    virtual ~RoomDelegate() = default;
    virtual void onGetUserRooms() {}
    virtual void onGetUserBelongRoom(std::uint32_t /*nextStart*/) {}
    virtual void onGetCategoryInventory(const CategoryInventory& /*inventory*/) {}
    // The list is none when the category held no rooms.
    virtual void onGetCategory(std::uint32_t /*timestamp*/, std::uint32_t /*type*/, std::uint32_t /*subType*/,
                               const std::optional<std::vector<TransferData>>& /*rooms*/) {}
    virtual void onBatchQueryOnlines(const std::vector<TransferData>& /*counts*/) {}
    virtual void onBatchQueryRoomMemberInfo(std::uint32_t /*roomId*/,
                                            const std::vector<RoomMemberInfo>& /*members*/) {}
    virtual void onQueryRoomInfo(const TransferData& /*info*/) {}
    virtual void onPullVideoUrl(const PullVideoUrlResult& /*result*/) {}
    // What was asked and is unanswered, a join included, will not be answered.
    virtual void onGivenUp(const GiveUp& /*why*/) {}
};

class ProfileDelegate {
public:
    virtual ~ProfileDelegate() = default;
    virtual void onQueryTopos(const TransferData& /*topos*/) {}
    virtual void onQueryAdminRights(const TransferData& /*rights*/) {}
    virtual void onQueryGlobalAudioConfig(const TransferData& /*config*/) {}
    virtual void onQueryRoomAudioConfig(const TransferData& /*config*/) {}
};

// One listener of the room list may answer either interface or both.
class RoomListListener : public RoomDelegate, public ProfileDelegate {};

}  // namespace core
