#pragma once
// What a video room knows of its live video: the anchor with the resolutions on offer, the stream
// URL rule, the legacy anchor record, the presenter broadcasts and the reconnect decision. Plain
// values and pure readers; the room keeps them on the main loop.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteStreams.h"
#include "core/Image.h"
#include "core/RoomDirectory.h"
#include "platform/Reachability.h"

namespace room {

using Bytes = std::vector<std::uint8_t>;

struct LiveVideoInfo {
    std::uint64_t videoId = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t bitrate = 0;
};

// The current anchor of a video room, one record per report.
struct AnchorInfo {
    std::uint64_t uin = 0;
    std::string username;
    std::int32_t userType = 0;  // legacy record only
    std::int32_t sex = 0;
    std::uint64_t videoId = 0;  // legacy record only
    std::uint64_t gameId = 0;
    std::uint64_t curtime = 0;  // the server's time in the report
    std::uint32_t headtimestamp = 0;
    core::ImageHandle head;  // filled by the screens
    std::string headlogo;    // filled by the screens
    std::vector<LiveVideoInfo> videoResList;

    void addVideoInfo(const LiveVideoInfo& info) { videoResList.push_back(info); }
};

namespace videowire {

// The stream URL of an anchor: the address record's host, the first resolution's video id, the
// tail. None without a resolution or an address record (the URL then keeps its value).
[[nodiscard]] std::optional<std::string> streamUrl(const AnchorInfo& anchor,
                                                   const std::optional<core::CdnUrlInfo>& cdnUrl);

// Applies a legacy anchor record (u8 count, then u8 type, u16 length, value per entry) to the
// anchor. Each entry moves on by its length; a value is read only when its length covers it.
void applyLegacyAnchorRecord(AnchorInfo& anchor, std::span<const std::uint8_t> record);

// The reply to the legacy video-state query (386/33): the result byte, and for result 0 the
// anchor it names.
struct LegacyVideoStateReply {
    std::int32_t result = -1;
    std::optional<AnchorInfo> anchor;
};
[[nodiscard]] LegacyVideoStateReply parseLegacyVideoState(std::span<const std::uint8_t> payload);
[[nodiscard]] Bytes legacyVideoStateQuery(std::uint32_t value, std::uint32_t subRoomId,
                                          std::span<const std::uint8_t> tptm);

// The legacy live-video broadcast body.
struct LegacyLiveVideo {
    std::uint32_t roomId = 0;
    std::int32_t operation = 0;
    std::int32_t liveType = 0;
    AnchorInfo anchor;
};
[[nodiscard]] std::optional<LegacyLiveVideo> parseLegacyLiveVideo(std::span<const std::uint8_t> payload);

// 390/60 and 390/61: the first two user records; missing ones stay empty.
struct PresenterBroadcast {
    AnchorInfo source;
    AnchorInfo destination;
};
[[nodiscard]] std::optional<PresenterBroadcast> parsePresenterBroadcast(
    std::span<const std::uint8_t> payload);

// Whether the video connection is made again after the network came back: 0 no, 1 reconnect,
// 2 ask whether the mobile network may be used.
[[nodiscard]] int videoReconnectDecision(std::string_view videoUrl,
                                         const platform::Reachability& reachability,
                                         std::int32_t videoNetworkMode, int wwanAnswer);

// The host part of an http or https URL; the whole text when it has no scheme.
[[nodiscard]] std::string urlHost(std::string_view url);

}  // namespace videowire

}  // namespace room
