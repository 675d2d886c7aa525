/*
 * Builds and parses the binary messages for room gifts, downloads gift icons, and keeps
 * descriptions and pictures on disk. Requests are written field by field and closed by finished();
 * replies are read in the same fixed order, starting with a result code that decides in most
 * parsers whether the rest is read. GiftCacheUtil keeps one dictionary in memory, loaded once from
 * gift.plist and written back whole after a change. Pictures are separate PNG files in the same
 * folder, tied to a description by gift id and timestamp. An icon download hands its caller raw
 * bytes and does not touch the cache.
 */
#include "room/Gifts.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "WireCursor.h"
#include "platform/DataRoot.h"
#include "platform/Files.h"
#include "platform/Png.h"

namespace room {

namespace {

using detail::Reader;
using detail::Writer;

constexpr std::uint32_t kGiftBroadcastApp = 1011;
// Each entry of a gift-id list takes 12 bytes; a count beyond what arrived is not trusted.
constexpr std::size_t kGiftIdEntryBytes = 12;

// Ends a request with its closing zero byte and hands over the buffer. The size hints given to
// Writer count this byte, which is why a single u32 asks for 5.
Bytes finished(Writer& out) {
    out.u8(0);
    return out.take();
}

// Shared body of both gift-info queries: an optional leading u32, the id count, then the ids. The
// size hint covers the longer form, so three ids reserve 9 + 12 = 21 bytes, of which the form
// without the leading value uses 17.
Bytes idList(std::uint32_t leading, bool withLeading, const std::vector<std::uint32_t>& giftIds) {
    Writer out(9 + 4 * giftIds.size());
    if (withLeading) {
        out.u32(leading);
    }
    out.u32(static_cast<std::uint32_t>(giftIds.size()));
    for (std::uint32_t id : giftIds) {
        out.u32(id);
    }
    return finished(out);
}

// Reads the result code that starts a reply. A payload too short to hold one becomes -1, so
// callers that test for a nonzero result handle a truncated reply and a refusal in one branch.
std::int32_t resultOf(Reader& in) {
    const std::uint32_t r = in.u32();
    return in.ok() ? static_cast<std::int32_t>(r) : -1;
}

// Parses both forms of the gift description reply. The extended form has one more u32 before the
// count and carries no small icon in its entries, so reading a payload with the wrong flag shifts
// every later field.
giftwire::GiftsInfoReply parseInfo(std::span<const std::uint8_t> payload, bool extended) {
    giftwire::GiftsInfoReply reply;
    Reader in(payload);
    reply.result = resultOf(in);
    if (reply.result != 0) {
        return reply;
    }
    if (extended) {
        (void)in.u32();
    }
    const std::uint32_t count = in.u32();
    // The count comes from the payload, so it reserves nothing, and the loop stops at the first
    // failed read.
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        GiftInfo gift;
        gift.dwGiftId = in.u32();
        gift.giftName = in.cstring();
        gift.dwPrice = in.u32();
        gift.dwDefaultNum = in.u32();
        gift.dwPriority = static_cast<std::int32_t>(in.u32());
        gift.dwTimestamp = in.u32();
        if (!extended) {
            gift.smallIcon = in.cstring();
        }
        gift.bigIcon = in.cstring();
        // An entry cut off midway is dropped, while the complete ones before it stay in the reply
        // and the result remains 0.
        if (in.ok()) {
            reply.gifts.push_back(std::move(gift));
        }
    }
    return reply;
}

// A missing key and a value of another type both give nullopt, so callers can fall back to 0
// without telling the two apart.
std::optional<std::int64_t> integerAt(const platform::PlistDict& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end()) {
        return std::nullopt;
    }
    if (const auto* value = it->second.as<std::int64_t>()) {
        return *value;
    }
    return std::nullopt;
}

}  // namespace

// Inserts before the first gift of higher priority value, which keeps the board ascending provided
// it already was. Equal priorities keep their arrival order: adding a 3 to 1, 3, 3, 5 puts it just
// before the 5.
void addGiftInfo2Array(std::vector<GiftInfo>& board, GiftInfo gift) {
    const auto at = std::find_if(board.begin(), board.end(),
                                 [&](const GiftInfo& other) { return other.dwPriority > gift.dwPriority; });
    board.insert(at, std::move(gift));
}

namespace giftwire {

Bytes queryRoomGiftsId(std::uint32_t roomId) {
    Writer out(5);
    out.u32(roomId);
    return finished(out);
}

Bytes queryGiftsInfo(const std::vector<std::uint32_t>& giftIds) {
    return idList(0, false, giftIds);
}

// Differs from queryGiftsInfo() only by a leading u32 of 0 ahead of the count.
Bytes queryGiftsInfoEx(const std::vector<std::uint32_t>& giftIds) {
    return idList(0, true, giftIds);
}

Bytes queryAnchorValue(std::uint32_t anchorUin, std::uint32_t roomId) {
    Writer out(9);
    out.u32(anchorUin).u32(roomId);
    return finished(out);
}

Bytes presentChargeGift(std::uint32_t anchorUin, std::uint32_t mainRoomId, std::uint32_t subRoomId,
                        std::uint32_t giftId, std::uint32_t count) {
    Writer out(21);
    out.u32(anchorUin).u32(mainRoomId).u32(subRoomId).u32(giftId).u32(count);
    return finished(out);
}

Bytes queryFreeGift(std::uint32_t mainRoomId, std::uint32_t subRoomId) {
    Writer out(9);
    out.u32(mainRoomId).u32(subRoomId);
    return finished(out);
}

Bytes presentFreeGift(std::uint32_t anchorUin, std::uint32_t mainRoomId, std::uint32_t subRoomId,
                      std::uint32_t count) {
    Writer out(17);
    out.u32(anchorUin).u32(mainRoomId).u32(subRoomId).u32(count);
    return finished(out);
}

Bytes queryLumoBalance(std::uint32_t uin) {
    Writer out(5);
    out.u32(uin);
    return finished(out);
}

GiftsIdReply parseGiftsId(std::span<const std::uint8_t> payload) {
    GiftsIdReply reply;
    Reader in(payload);
    reply.result = resultOf(in);
    if (reply.result != 0) {
        return reply;
    }
    reply.list.dwRoomId = in.u32();
    const std::uint32_t count = in.u32();
    // Only whole entries are read, and this bound also limits the reserve below. A count of 5 with
    // 30 bytes left gives min(5, 30 / 12) = 2 entries.
    const std::size_t whole = std::min<std::size_t>(count, in.left() / kGiftIdEntryBytes);
    reply.list.giftList.reserve(whole);
    for (std::size_t i = 0; i < whole; ++i) {
        GiftId id;
        id.dwGiftId = in.u32();
        id.dwDisplay = in.u32();
        id.dwTimestamp = in.u32();
        reply.list.giftList.push_back(id);
    }
    return reply;
}

GiftsInfoReply parseGiftsInfo(std::span<const std::uint8_t> payload) {
    return parseInfo(payload, false);
}

GiftsInfoReply parseGiftsInfoEx(std::span<const std::uint8_t> payload) {
    return parseInfo(payload, true);
}

AnchorValueReply parseAnchorValue(std::span<const std::uint8_t> payload) {
    AnchorValueReply reply;
    Reader in(payload);
    reply.result = resultOf(in);
    if (reply.result != 0) {
        return reply;
    }
    const std::uint32_t uin = in.u32();
    (void)in.u32();
    const std::uint32_t value = in.u32();
    // Both fields are set together or not at all, so a reply cut short after its result code keeps
    // the defaults of AnchorValueReply.
    if (in.ok()) {
        reply.anchorUin = uin;
        reply.value = value;
    }
    return reply;
}

ChargeGiftReply parseChargeGift(std::span<const std::uint8_t> payload) {
    ChargeGiftReply reply;
    Reader in(payload);
    // Unlike the other replies, this one is read on after a nonzero result, so a balance sent
    // along with a refusal still reaches the caller. If the payload ends early, the balance keeps
    // its default and the result stays as read.
    reply.result = resultOf(in);
    (void)in.u32();
    (void)in.u32();
    (void)in.u32();
    const std::uint32_t balance = in.u32();
    if (in.ok()) {
        reply.balance = balance;
    }
    return reply;
}

FreeGiftStateReply parseFreeGiftState(std::span<const std::uint8_t> payload) {
    FreeGiftStateReply reply;
    Reader in(payload);
    reply.result = resultOf(in);
    if (reply.result != 0) {
        return reply;
    }
    (void)in.u32();
    reply.subRoomId = in.u32();
    reply.seconds = in.u32();
    (void)in.u32();
    // Here a short payload turns a result of 0 into -1, so callers must check the result before
    // using subRoomId or seconds, which may already have been assigned.
    if (!in.ok()) {
        reply.result = -1;
    }
    return reply;
}

// Unpacks a broadcast in two layers: an outer header with the application number and a
// length-prefixed block, then the gift fields inside that block. Another application number, a
// kind other than 1 or 2, or a truncated layer gives nullopt.
std::optional<GiftBroadcast> parseGiftBroadcast(std::span<const std::uint8_t> payload) {
    Reader outer(payload);
    if (outer.u32() != kGiftBroadcastApp) {
        return std::nullopt;
    }
    (void)outer.u32();
    Reader in(outer.wlen());
    if (!outer.ok()) {
        return std::nullopt;
    }
    GiftBroadcast broadcast;
    broadcast.kind = in.u8();
    if (broadcast.kind != 1 && broadcast.kind != 2) {
        return std::nullopt;
    }
    (void)in.u32();
    (void)in.wlen();
    (void)in.u32();
    (void)in.wlen();
    (void)in.u32();
    (void)in.u32();
    broadcast.a = in.u32();
    broadcast.b = in.u32();
    // Kind 2 carries one more number and one more block than kind 1. For kind 1, c keeps its
    // default.
    if (broadcast.kind == 2) {
        broadcast.c = in.u32();
        (void)in.wlen();
    }
    if (!in.ok()) {
        return std::nullopt;
    }
    return broadcast;
}

}  // namespace giftwire

// --- Icon downloads

HttpGiftIconSource::~HttpGiftIconSource() {
    // The answer callbacks hold a raw this and edit m_requests, so requests still pending are
    // cancelled before the object goes away.
    for (const auto id : m_requests) {
        m_http.cancel(id);
    }
}

// Calls done with the body for status 200 only; a network error or another status gives nullopt.
void HttpGiftIconSource::fetch(const std::string& url, Done done) {
    platform::HttpRequest request;
    request.url = url;
    request.deadline = kTimeout;
    request.maxResponseBytes = kMaxIconBytes;
    // The answer is posted to the owner's loop, where this runs: the id is known before it comes.
    auto id = std::make_shared<platform::HttpClient::RequestId>(0);
    *id = m_http.send(std::move(request), m_owner,
                      [this, id, done = std::move(done)](
                          platform::Result<platform::HttpResponse, platform::NetError> result) {
                          // The id leaves the list before done runs, so a fetch started from
                          // inside done finds only requests that are still pending.
                          std::erase(m_requests, *id);
                          if (result.ok() && result.value().status == 200) {
                              done(std::move(result.value().body));
                          } else {
                              done(std::nullopt);
                          }
                      });
    m_requests.push_back(*id);
}

// --- Cache

GiftCacheUtil::GiftCacheUtil(std::filesystem::path cachesFolder) : m_dir(cachesFolder / "pic" / "gift") {
    // Read as every store of the home is: what no list can be is moved aside, named, and the list
    // is made anew rather than being refused on every run.
    auto loaded = platform::readPlistStore(getDefaultDirPath() / "gift.plist", "gifts", "gift list");
    // If the list cannot be loaded, the cache starts empty.
    if (loaded.ok()) {
        m_giftsInfo = std::move(loaded.value());
    }
    (void)getDefaultPath();
}

GiftCacheUtil& GiftCacheUtil::sharedUtil() {
    static GiftCacheUtil shared(platform::DataRoot::fromEnvironment().caches());
    return shared;
}

// Creates the folder on each call, so paths built from it work even if the caches were emptied
// while the program was running.
std::filesystem::path GiftCacheUtil::getDefaultDirPath() const {
    (void)platform::makeFolders(m_dir);
    return m_dir;
}

std::filesystem::path GiftCacheUtil::getDefaultPath() const {
    const auto path = getDefaultDirPath() / "gift.plist";
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as present
    // and is not replaced by an empty list.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        (void)platform::writePlist(path, platform::PlistValue(platform::PlistDict{}));
    }
    return path;
}

// The timestamp is part of the name, so a renewed gift does not pick up its old picture. Gift 7
// with timestamp 1500 gives BigIcon_1500_7.png. The id is printed as signed, so 4294967295 appears
// as -1.
std::string GiftCacheUtil::iconFileName(std::uint32_t giftId, std::uint32_t timestamp) {
    char name[64];
    std::snprintf(name, sizeof name, "BigIcon_%" PRIu32 "_%" PRId32 ".png", timestamp,
                  static_cast<std::int32_t>(giftId));
    return name;
}

// Returns the cached description unless it is older than the given timestamp; a timestamp of 0
// accepts any dictionary entry. The icon addresses are not stored, so they stay at their defaults,
// and bigImage is null when no picture could be read.
std::optional<GiftInfo> GiftCacheUtil::getGiftInfo(std::uint32_t giftId, std::uint32_t timestamp) const {
    const auto it = m_giftsInfo.find(std::to_string(giftId));
    if (it == m_giftsInfo.end()) {
        return std::nullopt;
    }
    const auto* entry = it->second.as<platform::PlistDict>();
    if (entry == nullptr) {
        return std::nullopt;
    }
    const auto cachedStamp = static_cast<std::uint32_t>(integerAt(*entry, "dwTimestamp").value_or(0));
    if (cachedStamp < timestamp) {
        return std::nullopt;
    }
    GiftInfo gift;
    gift.dwTimestamp = cachedStamp;
    gift.dwGiftId = giftId;
    gift.dwDefaultNum = static_cast<std::uint32_t>(integerAt(*entry, "dwDefaultNum").value_or(0));
    gift.dwPrice = static_cast<std::uint32_t>(integerAt(*entry, "dwPrice").value_or(0));
    gift.dwPriority = static_cast<std::int32_t>(integerAt(*entry, "dwPriority").value_or(0));
    if (const auto name = entry->find("name"); name != entry->end()) {
        if (const auto* text = name->second.as<std::string>()) {
            gift.giftName = *text;
        }
    }
    // Uses the cached stamp, which may be newer than the one asked for, because the picture file
    // is named after it.
    gift.bigImage = loadGiftImage(giftId, cachedStamp);
    return gift;
}

void GiftCacheUtil::addGiftInfo(const GiftInfo& gift) {
    const std::string key = std::to_string(gift.dwGiftId);
    // A newer description replaces the cached one; an equal or older one changes nothing.
    if (const auto it = m_giftsInfo.find(key); it != m_giftsInfo.end()) {
        const auto* entry = it->second.as<platform::PlistDict>();
        if (entry != nullptr &&
            static_cast<std::uint32_t>(integerAt(*entry, "dwTimestamp").value_or(0)) >= gift.dwTimestamp) {
            return;
        }
    }
    // The gift id is not stored in the entry because it is the key. Numbers are widened to 64
    // bits, so an unsigned price of 4000000000 stays positive in the list.
    platform::PlistDict entry;
    entry["dwPrice"] = platform::PlistValue(std::int64_t{gift.dwPrice});
    entry["dwPriority"] = platform::PlistValue(std::int64_t{gift.dwPriority});
    entry["name"] = platform::PlistValue(gift.giftName);
    entry["dwTimestamp"] = platform::PlistValue(std::int64_t{gift.dwTimestamp});
    entry["dwDefaultNum"] = platform::PlistValue(std::int64_t{gift.dwDefaultNum});
    // Memory is updated before the file, and the outcome of the write is ignored, so after a
    // failed write the gift is still found until the program ends.
    m_giftsInfo[key] = platform::PlistValue(std::move(entry));
    (void)platform::writePlist(getDefaultPath(), platform::PlistValue(m_giftsInfo));
}

GiftImage GiftCacheUtil::loadGiftImage(std::uint32_t giftId, std::uint32_t timestamp) const {
    auto image = platform::readPngFile(getDefaultDirPath() / iconFileName(giftId, timestamp));
    if (!image.ok()) {
        return nullptr;
    }
    return std::make_shared<const platform::Image>(std::move(image.value()));
}

void GiftCacheUtil::saveGiftImage(const GiftImage& image, std::uint32_t giftId,
                                  std::uint32_t timestamp) const {
    if (!image) {
        return;
    }
    (void)platform::writePngFile(getDefaultDirPath() / iconFileName(giftId, timestamp), *image);
}

}  // namespace room
