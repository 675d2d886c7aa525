// Video address, audio configuration and recommendation queries of the room directory.

#include <algorithm>
#include <memory>

#include "PayloadCursor.h"
#include "core/InterfaceManager.h"
#include "core/RVXBuffer.h"
#include "core/RoomList.h"
#include "core/Utilities.h"
#include "pb/PbSerialize.h"
#include "pb/rvxproxy.pb.h"

namespace core {

using payload::Cursor;
using payload::putU16;
using payload::putU32;
using payload::putU64;
using payload::putU8;

namespace {

// The longest URL text and video ticket the sub-command 24 reader takes.
constexpr std::size_t kVideoFieldLimit = 2048;
// Recommendation requests are serialised into at most this many bytes.
constexpr std::size_t kRecommendRequestLimit = 256;

}  // namespace

// Puts the address together around the video id: host "a/", id 77 and tail ".flv" give "a/77.flv".
// Only the low 32 bits of the id are printed, so 4294967301 appears as 5. A missing part counts as
// empty.
std::string CdnUrlInfo::formatUrl(std::uint64_t videoId) const {
    return hostUrl.value_or(std::string()) + std::to_string(static_cast<std::uint32_t>(videoId)) +
           paramWithoutVidUrl.value_or(std::string());
}

// --- Requests

bool RoomList::pullVideoUrlNew(std::uint32_t mainRoomId, std::uint32_t subRoomId) {
    Bytes body;
    putU8(body, 2);
    putU8(body, 32);
    // The length of the record's value, 4 + 1 + 4 + 1 bytes: the two room ids, each followed by a
    // zero byte. It must change with those fields. The second record, further down, has length 4
    // for its single 32-bit value.
    putU16(body, 10);
    putU32(body, mainRoomId);
    putU8(body, 0);
    putU32(body, subRoomId);
    putU8(body, 0);
    putU8(body, 34);
    putU16(body, 4);
    putU32(body, 1);
    putU8(body, 0);
    return sendAwaitingReply(body, kDirRoomCommand, 26);
}

// Asks with a different body from pullVideoUrlNew, one that begins with the user's own uin. The
// reply under sub-command 24 has its own reader, parseVideoUrlReply. A missing proxy server puts 0
// in the uin, but then the send fails anyway.
bool RoomList::pullVideoUrl(std::uint32_t mainRoomId, std::uint32_t subRoomId) {
    Bytes body;
    putU32(body, m_proxyServer != nullptr ? m_proxyServer->getUin() : 0);
    putU32(body, mainRoomId);
    putU8(body, 0);
    putU32(body, subRoomId);
    putU8(body, 0);
    putU8(body, 8);
    putU8(body, 1);
    putU8(body, 1);
    // The size in bytes of the 32-bit value that follows.
    putU16(body, 4);
    putU32(body, 1);
    return sendAwaitingReply(body, kDirRoomCommand, 24);
}

// The reply comes to onGlobalAudioConfig, which ignores it once a global configuration is set.
bool RoomList::queryGlobalAudioConfig(std::uint32_t version) {
    Bytes body;
    putU32(body, version);
    putU8(body, 0);
    return sendAwaitingReply(body, kAudioConfigCommand, 3);
}

bool RoomList::queryRoomAudioConfig(std::uint32_t version, std::uint32_t roomId, std::uint32_t third) {
    Bytes body;
    // After the version come 4 and 8 zero bytes and then two ids. The reply has the same
    // arrangement behind its result code, and parseAudioConfigReply skips the same 12 bytes there.
    putU32(body, version);
    putU32(body, 0);
    putU64(body, 0);
    putU32(body, roomId);
    putU32(body, third);
    putU8(body, 0);
    return sendAwaitingReply(body, kAudioConfigCommand, 7);
}

bool RoomList::queryCategoryInventory(std::uint32_t timestamp) {
    phonesvr_protos::SPullRecommendRoomTypeReq request;
    request.set_uin(m_proxyServer != nullptr ? m_proxyServer->getUin() : 0);
    request.set_timestamp(timestamp);
    Bytes payload;
    if (request.ByteSizeLong() > kRecommendRequestLimit ||
        pb::serialize(request, payload) != pb::SerializeStatus::Ok) {
        return false;
    }
    return sendAwaitingReply(payload, kProxyCommand, 6);
}

// The page fields are always sent as false and zero, so a caller cannot ask for a slice of the
// list. The answer arrives in onCategoryRooms.
bool RoomList::queryCategory(std::uint32_t timestamp, std::uint32_t type, std::uint32_t subType) {
    phonesvr_protos::SPullRecommendRoomReq request;
    request.set_uin(m_proxyServer != nullptr ? m_proxyServer->getUin() : 0);
    request.set_pageswitch(false);
    request.set_startpos(0);
    request.set_itemcnt(0);
    request.set_recommendtype(type);
    request.set_subtype(subType);
    request.set_timestamp(timestamp);
    Bytes payload;
    if (request.ByteSizeLong() > kRecommendRequestLimit ||
        pb::serialize(request, payload) != pb::SerializeStatus::Ok) {
        return false;
    }
    return sendAwaitingReply(payload, kProxyCommand, 5);
}

// --- Video address replies

std::optional<PullVideoUrlResult> parseVideoUrlNewReply(std::span<const std::uint8_t> payload) {
    Cursor cursor(payload);
    PullVideoUrlResult result;
    const auto code = cursor.u8();
    if (!code) {
        return std::nullopt;
    }
    result.cResult = *code;
    // A refusal is a complete answer with nothing but its code. The block after it is read and
    // dropped, and whether it is there makes no difference.
    if (result.cResult != 0) {
        (void)cursor.cBlock();
        return result;
    }
    // A successful reply cut short carries no answer to report: what it would report (999 for the
    // missing addresses) would be a result the server never gave.
    const auto type = cursor.u8();
    const auto servers = cursor.u8();
    // Checking the last read of a run covers the ones before it, provided the cursor goes on
    // failing once a read has failed. The type above and the ip and isp below are dereferenced on
    // that ground.
    if (!servers) {
        return std::nullopt;
    }
    result.cType = *type;
    for (std::uint8_t i = 0; i < *servers; ++i) {
        const auto ip = cursor.u32();
        const auto isp = cursor.u8();
        const auto status = cursor.u8();
        if (!status) {
            return std::nullopt;
        }
        result.videoList.push_back(VideoSvrInfo{*ip, *isp, *status});
    }
    const auto ports = cursor.u8();
    if (!ports) {
        return std::nullopt;
    }
    for (std::uint8_t i = 0; i < *ports; ++i) {
        const auto port = cursor.u16();
        if (!port) {
            return std::nullopt;
        }
        result.portList.push_back(*port);
    }
    const auto urls = cursor.u8();
    if (!urls) {
        return std::nullopt;
    }
    for (std::uint8_t i = 0; i < *urls; ++i) {
        const auto host = cursor.wBlock();
        // The tail is read only if the host was, so the one check below covers both.
        const auto tail = host ? cursor.wBlock() : std::nullopt;
        if (!tail) {
            return std::nullopt;
        }
        CdnUrlInfo cdn;
        // An empty block leaves the part unset instead of storing an empty string; formatUrl
        // treats the two alike.
        if (!host->empty()) {
            cdn.hostUrl = payload::utf8(std::span<const std::uint8_t>(*host));
        }
        if (!tail->empty()) {
            cdn.paramWithoutVidUrl = payload::utf8(std::span<const std::uint8_t>(*tail));
        }
        result.urlList.emplace_back(std::move(cdn));
    }
    const auto tlvs = cursor.u8();
    if (!tlvs) {
        return std::nullopt;
    }
    for (std::uint8_t i = 0; i < *tlvs; ++i) {
        // The values are not used, but each record has to be walked, byte first and then block, to
        // reach the tptm block behind them.
        if (!cursor.u8() || !cursor.wBlock()) {
            return std::nullopt;
        }
    }
    auto tptm = cursor.wBlock();
    // The block may be empty but has to be there; a reply that ends before it is rejected as cut
    // short.
    if (!tptm) {
        return std::nullopt;
    }
    result.tptm = std::move(*tptm);
    return result;
}

// Reads the fixed layout of sub-command 24, where the order of the reads is the format. No result
// is returned only when an address or the tptm announces more than kVideoFieldLimit bytes. A
// nonzero code ends the reading with just that code.
std::optional<PullVideoUrlResult> parseVideoUrlReply(std::span<const std::uint8_t> payload) {
    auto buffer = std::make_unique<RVXBuffer>(payload);
    PullVideoUrlResult result;
    result.cResult = buffer->getChar();
    if (result.cResult != 0) {
        return result;
    }
    result.cType = buffer->getChar();
    result.dwUin = buffer->getInt();
    result.dwMainRoomId = buffer->getInt();
    result.cMainRoomType = buffer->getChar();
    result.dwRoomId = buffer->getInt();
    result.cRoomType = buffer->getChar();
    result.dwVideoId = buffer->getInt();
    const std::uint8_t servers = buffer->getChar();
    for (std::uint8_t i = 0; i < servers; ++i) {
        VideoSvrInfo server;
        server.dwVideoSvrIp = buffer->getInt();
        server.cISP = buffer->getChar();
        server.cStatus = buffer->getChar();
        result.videoList.push_back(server);
    }
    const std::uint8_t ports = buffer->getChar();
    // The ports are read only to get past them to the addresses, so portList stays empty for this
    // kind of reply.
    for (std::uint8_t i = 0; i < ports; ++i) {
        (void)buffer->getShort();
    }
    const std::uint8_t urls = buffer->getChar();
    for (std::uint8_t i = 0; i < urls; ++i) {
        const std::uint16_t length = buffer->getShort();
        // A zero length ends the list whatever the count says, and the next 16 bits are then taken
        // as the tptm length.
        if (length == 0) {
            break;
        }
        if (length > kVideoFieldLimit) {
            return std::nullopt;
        }
        const auto bytes = buffer->getBuffer(length);
        if (!bytes) {
            break;
        }
        // Stored as a plain string, which onRecevicePullVideoUrlResult takes as a finished
        // address. Bytes that do not convert as UTF-8 become an empty string but still count as an
        // entry, so the list is not empty.
        result.urlList.emplace_back(
            payload::utf8(std::span<const std::uint8_t>(*bytes)).value_or(std::string()));
    }
    const std::uint16_t tptmLength = buffer->getShort();
    if (tptmLength > kVideoFieldLimit) {
        return std::nullopt;
    }
    if (tptmLength > 0) {
        if (auto tptm = buffer->getBuffer(tptmLength)) {
            result.tptm = std::move(*tptm);
        }
    }
    return result;
}

// Updates the room first and tells the listeners last, so a listener that looks at the room sees
// the new address. Listeners hear of failures too, with the server's code unchanged.
void RoomList::onRecevicePullVideoUrlResult(PullVideoUrlResult result) {
    if (result.cResult == 0) {
        IRoom* room = m_manager.getRoomInterface();
        if (room != nullptr) {
            room->setTptm(result.tptm);
        }
        // The server's 0 is replaced here, so listeners see a reply without addresses as a failure
        // and need not check the list for it.
        if (result.urlList.empty()) {
            result.cResult = kVideoNoUrlResult;
        } else if (room != nullptr) {
            // Only the first address is used for the room; the full list still goes to the
            // listeners.
            const auto& first = result.urlList.front();
            if (const auto* cdn = std::get_if<CdnUrlInfo>(&first)) {
                room->setCdnUrl(*cdn);
                // An address in parts can be completed only with the anchor's video id. The parts
                // are stored on the room either way, but the video address stays as it was while
                // there is no id.
                if (const auto videoId = room->anchorVideoId()) {
                    room->setVideoUrl(cdn->formatUrl(*videoId));
                }
            } else {
                room->setVideoUrl(std::get<std::string>(first));
            }
        }
    }
    m_proxy.dispatchEvent([&](RoomListListener& listener) { listener.onPullVideoUrl(result); });
}

// --- Audio configuration replies

namespace {

// The XML of a packed block when it inflates to exactly the announced length.
std::optional<Bytes> unpackConfig(Cursor& cursor, std::uint32_t unpacked, std::uint32_t packed) {
    const auto bytes = cursor.bytes(packed);
    if (!bytes) {
        return std::nullopt;
    }
    auto xml = ZipUtil::unzip(*bytes, static_cast<std::size_t>(unpacked));
    if (!xml || xml->size() != unpacked) {
        return std::nullopt;
    }
    return xml;
}

}  // namespace

// Returns nothing only if the result code itself is missing. Fields lost after that are left out
// of the bag, and the listeners still get the rest. The packed data starts at byte 16 in a global
// reply (result, version and two sizes) and at byte 36 in a room reply, which has 4 + 8 + 4 + 4
// bytes more after the version.
std::optional<AudioConfigReply> parseAudioConfigReply(std::span<const std::uint8_t> payload, bool roomReply) {
    Cursor cursor(payload);
    AudioConfigReply reply;
    const auto result = cursor.u32();
    if (!result) {
        return std::nullopt;
    }
    reply.bag.setIntValue(static_cast<std::int32_t>(*result), "result");
    // A refusal goes back with "result" as the bag's only entry and no XML.
    if (*result != 0) {
        return reply;
    }
    const auto version = cursor.u32();
    if (roomReply) {
        (void)cursor.skip(4);
        (void)cursor.skip(8);
        const auto subRoomId = cursor.u32();
        const auto mainRoomId = cursor.u32();
        if (subRoomId) {
            reply.subRoomId = *subRoomId;
            reply.bag.setUIntValue(*subRoomId, "SubRoomId");
        }
        if (mainRoomId) {
            reply.bag.setUIntValue(*mainRoomId, "MainRoomId");
        }
    }
    const auto unpacked = cursor.u32();
    const auto packed = cursor.u32();
    if (version) {
        reply.bag.setUIntValue(*version, "version");
    }
    // A packed size of 0 means that no block follows. That is not an error: the XML stays unset
    // and the version still reaches the listeners.
    if (unpacked && packed && *packed > 0) {
        reply.xml = unpackConfig(cursor, *unpacked, *packed);
    }
    return reply;
}

void RoomList::onGlobalAudioConfig(const Message& message) {
    // The first global configuration stays in force. Once it is set, later replies are dropped
    // before parsing and the listeners are not called.
    if (m_manager.globalConfig()) {
        return;
    }
    auto reply = parseAudioConfigReply(message.payload, false);
    if (!reply) {
        return;
    }
    if (reply->xml) {
        if (auto config = m_manager.environment().factory.makeAudioConfig()) {
            config->parseFromXml(*reply->xml);
            // Handed to the manager before the listeners are called, so the new configuration is
            // already in force when they hear of it.
            m_manager.setGlobalConfig(config);
            reply->bag.setValue(config, "AudioConfig");
        }
    }
    m_proxy.dispatchEvent([&](RoomListListener& listener) { listener.onQueryGlobalAudioConfig(reply->bag); });
}

void RoomList::onRoomAudioConfig(const Message& message) {
    auto reply = parseAudioConfigReply(message.payload, true);
    if (!reply) {
        return;
    }
    if (reply->xml) {
        if (auto config = m_manager.environment().factory.makeAudioConfig()) {
            config->parseFromXml(*reply->xml);
            IRoom* room = m_manager.getRoomInterface();
            // The user may have changed rooms since the query, so the configuration is applied
            // only if the reply names the current sub room. The listeners get it in the bag in
            // either case.
            if (room != nullptr && room->getSubRoomId() == reply->subRoomId) {
                room->setAudioConfig(config);
                // Told only after the room has the new configuration, so the voice side does not
                // react while the old one is still set.
                if (IVoiceManager* voice = m_manager.voiceManager()) {
                    voice->onChangeModeOrCodec();
                }
            }
            reply->bag.setValue(config, "AudioConfig");
        }
    }
    m_proxy.dispatchEvent([&](RoomListListener& listener) { listener.onQueryRoomAudioConfig(reply->bag); });
}

// --- Recommendation replies

void RoomList::onCategoryInventory(const Message& message) {
    phonesvr_protos::SPullRecommendRoomTypeRsp reply;
    // An unreadable reply and a refusal are both dropped silently: the stored inventory stays as
    // it was and no listener is called.
    if (!pb::parseFrom(reply, message.payload) || reply.result() != 0) {
        return;
    }
    CategoryInventory inventory;
    inventory.timestamp = reply.timestamp();
    // With an empty list the categories are left unassigned, while the timestamp is still stored
    // and reported.
    if (reply.typelist_size() > 0) {
        std::vector<RoomCategory> categories;
        for (const auto& entry : reply.typelist()) {
            RoomCategory category;
            category.timestamp = inventory.timestamp;
            category.type = entry.dwtype();
            category.sub_type = entry.dwsubtype();
            category.name = entry.strtypename();
            category.order_mode = entry.has_dwordermod() ? entry.dwordermod() : 0;
            // Only the low 16 bits are kept, and the sort below compares this shortened value:
            // 65537 would sort as 1.
            category.order = static_cast<std::uint16_t>(entry.dworder());
            if (entry.has_dwmaxroom()) {
                category.max_room_count = static_cast<std::uint16_t>(entry.dwmaxroom());
            }
            if (entry.has_dwmaxuser()) {
                category.max_user_count = entry.dwmaxuser();
            }
            if (entry.has_dwrefreshtime()) {
                category.refresh_time = entry.dwrefreshtime();
            }
            if (entry.has_dwflag()) {
                category.flag = entry.dwflag();
            }
            categories.push_back(std::move(category));
        }
        // A list of one or two keeps the server's order; longer ones are ordered.
        if (categories.size() >= 3) {
            // The stable sort keeps the server's order among equal values: orders 3, 1, 3 become 1
            // and then the two 3s as they came.
            std::stable_sort(categories.begin(), categories.end(),
                             [](const RoomCategory& a, const RoomCategory& b) { return a.order < b.order; });
        }
        inventory.categories = std::move(categories);
    }
    // Passed on before the listeners are called, so one that asks for the inventory in its
    // callback does not get the previous one.
    setCategoryInventory(inventory);
    m_proxy.dispatchEvent([&](RoomListListener& listener) { listener.onGetCategoryInventory(inventory); });
}

void RoomList::onCategoryRooms(const Message& message) {
    phonesvr_protos::SPullRecommendRoomRsp reply;
    if (!pb::parseFrom(reply, message.payload) || reply.result() != 0) {
        return;
    }
    // Stays empty when the reply lists no rooms, so listeners get either no list or one with at
    // least one room, never an empty vector.
    std::optional<std::vector<TransferData>> rooms;
    if (reply.roomlist_size() > 0) {
        rooms.emplace();
        for (const auto& entry : reply.roomlist()) {
            TransferData room;
            room.setUIntValue(entry.dwroomid(), "RoomId");
            // ShortId, Brief, UserCount and Name are put in only if the server sent them, so a
            // listener must be ready for a missing key. The other keys are set for every room.
            if (entry.has_dwshortid()) {
                room.setUIntValue(entry.dwshortid(), "ShortId");
            }
            room.setIntValue(static_cast<std::int32_t>(entry.clogotimestamptype()), "LogoTimestampType");
            room.setUIntValue(entry.dwlogotimestamp(), "LogoTimestamp");
            if (entry.has_strdescription()) {
                room.setValue(entry.strdescription(), "Brief");
            }
            room.setIntValue(static_cast<std::int32_t>(entry.dwroommode()), "RoomMode");
            room.setUIntValue(entry.dworder(), "Order");
            if (entry.has_dwcurrentusernum()) {
                room.setUIntValue(entry.dwcurrentusernum(), "UserCount");
            }
            if (entry.has_strroomname()) {
                room.setValue(entry.strroomname(), "Name");
            }
            rooms->push_back(std::move(room));
        }
    }
    const std::uint32_t timestamp = reply.timestamp();
    const std::uint32_t type = reply.recommendtype();
    m_proxy.dispatchEvent(
        [&](RoomListListener& listener) { listener.onGetCategory(timestamp, type, 0, rooms); });
}

}  // namespace core
