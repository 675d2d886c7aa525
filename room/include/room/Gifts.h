#pragma once
// Gifts of video rooms: the records of the gift board, the payloads of the gift commands, and the
// on-disk cache of gift descriptions and icons. The payload readers and writers are pure; the
// cache works on one folder and is used on the main loop.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ByteStreams.h"
#include "platform/Http.h"
#include "platform/Image.h"
#include "platform/Plist.h"

namespace room {

using core::Bytes;
using GiftImage = std::shared_ptr<const platform::Image>;

// One gift as a room's gift list announces it.
struct GiftId {
    std::uint32_t dwGiftId = 0;
    std::uint32_t dwDisplay = 0;  // 0: not shown
    std::uint32_t dwTimestamp = 0;
};

struct RoomGiftList {
    std::uint32_t dwRoomId = 0;
    std::vector<GiftId> giftList;
};

// The description of a gift as the gift board shows it.
struct GiftInfo {
    std::uint32_t dwGiftId = 0;
    std::string giftName;
    std::uint32_t dwPrice = 0;
    std::uint32_t dwDefaultNum = 0;
    std::int32_t dwPriority = 0;  // ascending on the board, compared signed
    std::uint32_t dwTimestamp = 0;
    std::uint32_t dwDisplay = 0;
    std::string smallIcon;
    std::string bigIcon;
    GiftImage smallImage;
    GiftImage bigImage;
};

// Inserts before the first gift of greater priority, so equal priorities keep arrival order.
void addGiftInfo2Array(std::vector<GiftInfo>& board, GiftInfo gift);

// --- Requests: big-endian payloads, each ending with one byte 0.
namespace giftwire {
[[nodiscard]] Bytes queryRoomGiftsId(std::uint32_t roomId);                           // 537/1
[[nodiscard]] Bytes queryGiftsInfo(const std::vector<std::uint32_t>& giftIds);        // 537/2
[[nodiscard]] Bytes queryGiftsInfoEx(const std::vector<std::uint32_t>& giftIds);      // 537/4
[[nodiscard]] Bytes queryAnchorValue(std::uint32_t anchorUin, std::uint32_t roomId);  // 537/3, 537/7
[[nodiscard]] Bytes presentChargeGift(std::uint32_t anchorUin, std::uint32_t mainRoomId,
                                      std::uint32_t subRoomId, std::uint32_t giftId,
                                      std::uint32_t count);                            // 535/8
[[nodiscard]] Bytes queryFreeGift(std::uint32_t mainRoomId, std::uint32_t subRoomId);  // 540/5
[[nodiscard]] Bytes presentFreeGift(std::uint32_t anchorUin, std::uint32_t mainRoomId,
                                    std::uint32_t subRoomId,
                                    std::uint32_t count);  // 540/4
[[nodiscard]] Bytes queryLumoBalance(std::uint32_t uin);   // 541/10

// --- Replies. A list is cut to the entries that arrived whole; a reply too short for its result
// reads as result -1.
struct GiftsIdReply {
    std::int32_t result = -1;
    RoomGiftList list;
};
[[nodiscard]] GiftsIdReply parseGiftsId(std::span<const std::uint8_t> payload);  // 537/1

struct GiftsInfoReply {
    std::int32_t result = -1;
    std::vector<GiftInfo> gifts;
};
// 537/2 carries a small icon name before the big one; 537/4 has a field before the count.
[[nodiscard]] GiftsInfoReply parseGiftsInfo(std::span<const std::uint8_t> payload);    // 537/2
[[nodiscard]] GiftsInfoReply parseGiftsInfoEx(std::span<const std::uint8_t> payload);  // 537/4

// 537/3 popularity and 537/7 charm: the values are 0 unless the result is 0.
struct AnchorValueReply {
    std::int32_t result = -1;
    std::uint32_t anchorUin = 0;
    std::uint32_t value = 0;
};
[[nodiscard]] AnchorValueReply parseAnchorValue(std::span<const std::uint8_t> payload);

struct ChargeGiftReply {
    std::int32_t result = -1;
    std::uint32_t balance = 0;
};
[[nodiscard]] ChargeGiftReply parseChargeGift(std::span<const std::uint8_t> payload);  // 535/8

// 540/5: the free-flower time of a sub-room.
struct FreeGiftStateReply {
    std::int32_t result = -1;
    std::uint32_t subRoomId = 0;
    std::uint32_t seconds = 0;
};
[[nodiscard]] FreeGiftStateReply parseFreeGiftState(std::span<const std::uint8_t> payload);

// A gift broadcast of application 1011: free flowers (kind 1) or a paid gift (kind 2).
struct GiftBroadcast {
    std::uint8_t kind = 0;
    std::uint32_t a = 0;  // free: first value; paid: gift
    std::uint32_t b = 0;  // free: second value; paid: count
    std::uint32_t c = 0;  // paid: charm
};
// None for another application, another kind or a payload cut short.
[[nodiscard]] std::optional<GiftBroadcast> parseGiftBroadcast(std::span<const std::uint8_t> payload);
}  // namespace giftwire

// Downloads of gift icons. Each fetch answers once on the owner's loop, with the body or none.
class GiftIconSource {
public:
    using Done = std::function<void(std::optional<Bytes> body)>;
    virtual ~GiftIconSource() = default;
    virtual void fetch(const std::string& url, Done done) = 0;
};

// Over the HTTP client: a fetch that fails, answers another status than 200 or takes longer than
// the time-out gives none.
class HttpGiftIconSource final : public GiftIconSource {
public:
    static constexpr platform::Millis kTimeout{20000};
    static constexpr std::size_t kMaxIconBytes = 2 * 1024 * 1024;

    HttpGiftIconSource(platform::HttpClient& http, platform::Loop& owner) : m_http(http), m_owner(owner) {}
    ~HttpGiftIconSource() override;
    HttpGiftIconSource(const HttpGiftIconSource&) = delete;
    HttpGiftIconSource& operator=(const HttpGiftIconSource&) = delete;
    void fetch(const std::string& url, Done done) override;

private:
    platform::HttpClient& m_http;
    platform::Loop& m_owner;
    std::vector<platform::HttpClient::RequestId> m_requests;
};

// The descriptions and big icons of gifts, kept on disk so that known gifts need no server round
// trip: "gift.plist" (a dictionary keyed by the gift id as "%u") and "BigIcon_<stamp>_<id>.png"
// in caches/pic/gift. Main loop only.
class GiftCacheUtil {
public:
    // Loads the description file of the folder under the caches folder; a missing or unreadable
    // file gives an empty cache.
    explicit GiftCacheUtil(std::filesystem::path cachesFolder);

    // The process's cache, in the caches folder of the environment's data root.
    [[nodiscard]] static GiftCacheUtil& sharedUtil();

    // The folder, made with its parents when missing.
    [[nodiscard]] std::filesystem::path getDefaultDirPath() const;
    // The description file, made empty when missing.
    [[nodiscard]] std::filesystem::path getDefaultPath() const;
    [[nodiscard]] static std::string iconFileName(std::uint32_t giftId, std::uint32_t timestamp);

    // The cached description when its stamp is at least the one asked for, with its icon when the
    // icon file is there; none otherwise.
    [[nodiscard]] std::optional<GiftInfo> getGiftInfo(std::uint32_t giftId, std::uint32_t timestamp) const;
    // Stores a description that is new or newer than the cached one and writes the file.
    void addGiftInfo(const GiftInfo& gift);
    [[nodiscard]] GiftImage loadGiftImage(std::uint32_t giftId, std::uint32_t timestamp) const;
    // Writes the icon as PNG, atomically; nothing without an icon.
    void saveGiftImage(const GiftImage& image, std::uint32_t giftId, std::uint32_t timestamp) const;

    [[nodiscard]] const platform::PlistDict& giftsInfo() const { return m_giftsInfo; }

private:
    std::filesystem::path m_dir;
    platform::PlistDict m_giftsInfo;
};

}  // namespace room
