// Room directory queries on commands 380 and 381 and their replies.

#include <algorithm>
#include <memory>

#include "PayloadCursor.h"
#include "core/RVXBuffer.h"
#include "core/RoomList.h"
#include "core/RoomWireIds.h"
#include "core/Utilities.h"

namespace core {

using payload::Cursor;
using payload::putU16;
using payload::putU32;
using payload::putU8;

namespace {

// The longest room-property value the room-list reader takes.
constexpr std::size_t kListValueLimit = 1024;

// Pairs a property type byte with the key under which parseRoomInfoReply stores its value.
struct PropertyKey {
    std::uint8_t type;
    const char* key;
};
// parseRoomInfoReply scans this table from the top and stops at the first matching type. A
// property whose type has no row is read past and dropped, so a new property needs a row here
// before listeners can see it.
constexpr PropertyKey kRoomProperties[] = {
    {room_tlv::kFlag, "Flag"},
    {room_tlv::kName, "Name"},
    {room_tlv::kSpeakMode, "SpeakMode"},
    {room_tlv::kTouristBan, "Tourist_cBan"},
    {room_tlv::kTouristTextBan, "Tourist_cTextBan"},
    {room_tlv::kTouristVoiceBan, "Tourist_cVoiceBan"},
    {room_tlv::kTextBan, "TextBan"},
    {room_tlv::kTextFrequency, "TextFrequency"},
    {room_tlv::kVoiceBan, "VoiceBan"},
    {room_tlv::kSpeakDelayTime, "SpeakDelayTime"},
    {room_tlv::kInterval, "Interval"},
    {room_tlv::kShortId, "ShortId"},
    {room_tlv::kTextLenLimit, "TextLenLimit"},
    {room_tlv::kCodecAbility, "CodecAbility"},
    {room_tlv::kDefaultId, "DefaultId"},
    {room_tlv::kLogo, "Logo"},
    {room_tlv::kTouristTicketBan, "Tourist_cTicketBan"},
};

// The first four value bytes as a big-endian number (fewer when the value is shorter); 0 for none.
std::uint32_t valueNumber(const TLV& tlv) {
    return tlv.length() > 0 ? tlv.unsignedIntValue() : 0;
}

std::unique_ptr<RVXBuffer> loadBuffer(std::span<const std::uint8_t> bytes) {
    return std::make_unique<RVXBuffer>(bytes);
}

}  // namespace

// --- Requests

bool RoomList::queryRooms(std::uint32_t pageStart, std::uint8_t listType) {
    Bytes body;
    putU32(body, pageStart);
    putU8(body, listType);
    // The count is narrowed to one byte, so kRoomListEntry must hold at most 255 types or the
    // count would no longer match the bytes that follow.
    putU8(body, static_cast<std::uint8_t>(room_tlv::kRoomListEntry.size()));
    for (const std::uint8_t id : room_tlv::kRoomListEntry) {
        putU8(body, id);
    }
    putU8(body, 0);
    return sendAwaitingReply(body, kRoomListCommand, 1);
}

// setRoomFavor passes operation 1 to add a favourite and 2 to remove one. This only sends the
// request; the lists and the database are changed by the callers.
bool RoomList::doFavor(std::uint8_t operation, std::uint32_t roomId) {
    Bytes body;
    putU8(body, operation);
    putU32(body, roomId);
    putU8(body, 0);
    return send(body, kRoomListCommand, 2);
}

// Sends property changes for a room. The body carries the three numbers in the reverse of the
// parameter order: by, then forUser, then room.
bool RoomList::modify(const std::vector<TLV>& tlvs, std::uint32_t room, std::uint32_t forUser,
                      std::uint32_t by) {
    // The number of properties travels in one byte, so 1 to 255 are accepted. With none, or with
    // 256, nothing is sent and the result is false.
    if (tlvs.empty() || tlvs.size() > 255) {
        return false;
    }
    Bytes body;
    putU32(body, by);
    putU32(body, forUser);
    putU32(body, room);
    putU8(body, static_cast<std::uint32_t>(tlvs.size()));
    for (const auto& tlv : tlvs) {
        const auto& value = tlv.typeValue();
        // The length field has 16 bits, so a longer value is cut to fit: 70000 bytes go out as the
        // first 65535 with a length of 65535. A property without a value gets length 0.
        const std::size_t length = value ? std::min<std::size_t>(value->size(), 0xFFFF) : 0;
        putU8(body, static_cast<std::uint32_t>(tlv.typeId()));
        putU16(body, static_cast<std::uint32_t>(length));
        // This check also keeps the insert from dereferencing a value that is absent, since such a
        // property has length 0.
        if (length > 0) {
            body.insert(body.end(), value->begin(), value->begin() + static_cast<std::ptrdiff_t>(length));
        }
    }
    putU8(body, 0);
    return send(body, kRoomListCommand, 4);
}

// Asks for the online counts of up to 255 rooms. The limit comes from the one-byte count: a caller
// with 300 ids gets false and nothing is sent, so longer lists have to be split beforehand.
bool RoomList::batchQueryRoomOnlineCount(const std::vector<std::uint32_t>& roomIds) {
    if (roomIds.empty() || roomIds.size() > 255) {
        return false;
    }
    Bytes body;
    putU8(body, static_cast<std::uint32_t>(roomIds.size()));
    for (const auto id : roomIds) {
        putU32(body, id);
    }
    putU8(body, 0);
    return sendAwaitingReply(body, kRoomListCommand, 7);
}

bool RoomList::queryFavoriteCount(std::uint32_t value) {
    Bytes body;
    putU32(body, value);
    putU8(body, 0);
    return send(body, kRoomListCommand, 12);
}

// Asks for chosen properties of one room. Unlike the online count query, an empty list is accepted
// and goes out as count 0; only more than 255 types are refused, because the count is a single
// byte.
bool RoomList::queryRoomInfo(std::uint32_t roomId, const std::vector<std::uint8_t>& tlvIds) {
    if (tlvIds.size() > 255) {
        return false;
    }
    Bytes body;
    putU32(body, roomId);
    // A zero number sits between the room id and the count; dropping it would shift the count and
    // the types after it.
    putU32(body, 0);
    putU8(body, static_cast<std::uint32_t>(tlvIds.size()));
    body.insert(body.end(), tlvIds.begin(), tlvIds.end());
    putU8(body, 0);
    return sendAwaitingReply(body, kRoomInfoCommand, 1);
}

bool RoomList::queryAdminRightsInRoom(std::uint32_t mainRoomId) {
    Bytes body;
    putU32(body, mainRoomId);
    putU8(body, 0);
    return send(body, kRoomInfoCommand, 7);
}

// Asks for a page of a user's rooms, with the page start written before the uin. Up to 255
// property types fit the one-byte count, and none is also allowed.
bool RoomList::queryUserRoomInfo(std::uint32_t pageStart, std::uint32_t uin,
                                 const std::vector<std::uint8_t>& tlvIds) {
    if (tlvIds.size() > 255) {
        return false;
    }
    Bytes body;
    putU32(body, pageStart);
    putU32(body, uin);
    putU8(body, static_cast<std::uint32_t>(tlvIds.size()));
    body.insert(body.end(), tlvIds.begin(), tlvIds.end());
    putU8(body, 0);
    return sendAwaitingReply(body, kRoomInfoCommand, 11);
}

// The body order differs from the parameter order: timestamp, next, room id, then seq.
// parseTopoReply reads its header numbers back in the same order.
bool RoomList::queryTopoInfo(std::uint32_t mainRoomId, std::uint32_t timestamp, std::uint32_t next,
                             std::uint32_t seq) {
    Bytes body;
    putU32(body, timestamp);
    putU32(body, next);
    putU32(body, mainRoomId);
    putU32(body, seq);
    // This count must equal the number of ids in the loop below; adding or removing an id means
    // changing both. parseTopoReply stores types 10, 13, 102 and 103 as flag, name, parent and
    // order.
    putU8(body, 5);
    for (const std::uint8_t id : {10, 13, 19, 102, 103}) {
        putU8(body, id);
    }
    putU8(body, 0);
    return send(body, kRoomInfoCommand, 14);
}

// Asks about several users in one room. The user count has 16 bits here, so up to 65535 uins pass,
// and an empty list is sent with count 0.
bool RoomList::batchQueryOtherUserInfoInRoom(std::uint32_t roomId, const std::vector<std::uint32_t>& uins) {
    if (uins.size() > 0xFFFF) {
        return false;
    }
    Bytes body;
    putU32(body, roomId);
    putU16(body, 0);
    putU16(body, static_cast<std::uint32_t>(uins.size()));
    for (const auto uin : uins) {
        putU32(body, uin);
    }
    putU8(body, 0);
    return send(body, kRoomInfoCommand, 19);
}

// --- Replies

std::optional<Protocol_Response_17c_01> parseRoomListReply(std::span<const std::uint8_t> payload) {
    auto buffer = loadBuffer(payload);
    Protocol_Response_17c_01 reply;
    reply.cResult = static_cast<std::int8_t>(buffer->getChar());
    if (reply.cResult != 0) {
        return std::nullopt;
    }
    reply.dwNextRoomId = buffer->getInt();
    reply.cType = static_cast<std::int8_t>(buffer->getChar());
    const std::uint16_t rooms = buffer->getShort();
    // The announced room count is only an upper limit. When the bytes run out between two rooms,
    // the loop ends and the rooms read so far are still returned.
    for (std::uint16_t i = 0; i < rooms && buffer->getRemainSize() > 0; ++i) {
        std::vector<TLV> tlvs;
        const std::uint8_t count = buffer->getChar();
        for (std::uint8_t j = 0; j < count; ++j) {
            TLV tlv = buffer->getTLV();
            // One value over the limit rejects the whole reply, including rooms already read: 1024
            // bytes pass, 1025 do not.
            if (tlv.length() > kListValueLimit) {
                return std::nullopt;
            }
            tlvs.push_back(std::move(tlv));
        }
        reply.rooomTLVS.push_back(std::move(tlvs));
    }
    return reply;
}

// Picks the known properties out of one room entry and ignores the others. If a type occurs twice,
// the later value wins; a type that is missing leaves its field as RoomInfo initialises it.
RoomInfo roomFromListTlvs(const std::vector<TLV>& tlvs) {
    RoomInfo room;
    for (const auto& tlv : tlvs) {
        switch (tlv.typeId()) {
            case room_tlv::kRoomId:
                room.roomId = valueNumber(tlv);
                break;
            case room_tlv::kRoomNum:
                room.roomNum = valueNumber(tlv);
                break;
            case room_tlv::kLogo:
                room.roomLogo = valueNumber(tlv);
                break;
            case room_tlv::kName:
                // An empty value sets the name to an empty string, which differs from a missing
                // property that leaves the field untouched.
                room.name = tlv.length() > 0 ? payload::utf8(tlv.typeValue()) : std::string();
                break;
            case room_tlv::kShortId:
                room.shortId = tlv.length() > 0 ? payload::utf8(tlv.typeValue()) : std::string();
                break;
            default:
                break;
        }
    }
    return room;
}

// Turns a list reply into rooms and hands them to the list that its type names. A reply that
// parseRoomListReply rejects changes nothing and raises no event.
void RoomList::onGetUserRoomResult(const Message& message) {
    const auto reply = parseRoomListReply(message.payload);
    if (!reply) {
        return;
    }
    const auto type = static_cast<std::uint8_t>(reply->cType);
    std::vector<RoomInfo> rooms;
    for (const auto& tlvs : reply->rooomTLVS) {
        RoomInfo room = roomFromListTlvs(tlvs);
        // The favourite mark comes from the list type, not from a property, so all rooms of one
        // reply share it.
        room.favor = type == kListFavourite;
        rooms.push_back(std::move(room));
    }
    // Favourites are merged into the held list, while recent rooms replace the held list
    // completely.
    if (type == kListFavourite) {
        processFavorRooms(rooms);
    } else if (type == kListRecent) {
        processRecentRooms(rooms);
    }
    // The event goes out after the lists are updated, so a listener that reads them back finds the
    // new rooms. It carries no data of its own.
    m_proxy.dispatchEvent([](RoomListListener& listener) { listener.onGetUserRooms(); });
}

// Returns pairs of room id and online count. A missing or non-zero result, or a count of 0, gives
// nullopt.
std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> parseOnlineCounts(
    std::span<const std::uint8_t> payload) {
    Cursor cursor(payload);
    const auto result = cursor.u8();
    if (!result || *result != 0) {
        return std::nullopt;
    }
    const auto count = cursor.u8();
    if (!count || *count == 0) {
        return std::nullopt;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    for (std::uint8_t i = 0; i < *count; ++i) {
        const auto roomId = cursor.u32();
        const auto online = cursor.u32();
        // A cut-off reply keeps its complete pairs. With a count of 3 and 20 bytes left, two pairs
        // of 8 bytes are returned, and the third, which has only its room id, is dropped.
        if (!roomId || !online) {
            break;
        }
        entries.emplace_back(*roomId, *online);
    }
    return entries;
}

void RoomList::onBatchQueryOnlines(const Message& message) {
    const auto entries = parseOnlineCounts(message.payload);
    if (!entries) {
        return;
    }
    std::vector<TransferData> list;
    for (const auto& [roomId, online] : *entries) {
        // Mind the argument order: the count comes first and the room id second. The held
        // belonging rooms are updated before listeners receive the same figures.
        setRoomOnlineNum(online, roomId);
        TransferData entry;
        entry.setIntValue(static_cast<std::int32_t>(roomId), "RoomId");
        entry.setIntValue(static_cast<std::int32_t>(online), "UserCount");
        list.push_back(std::move(entry));
    }
    m_proxy.dispatchEvent([&](RoomListListener& listener) { listener.onBatchQueryOnlines(list); });
}

// Builds the bag that listeners get for a room info reply. Only a missing result byte gives
// nullopt; a refused query still yields a bag, so the listener can check "result" and, for result
// 1, "cause".
std::optional<TransferData> parseRoomInfoReply(std::span<const std::uint8_t> payload) {
    Cursor cursor(payload);
    TransferData info;
    const auto result = cursor.u8();
    if (!result) {
        return std::nullopt;
    }
    info.setIntValue(*result, "result");
    if (*result == 0) {
        const auto roomId = cursor.u32();
        if (roomId) {
            info.setUIntValue(*roomId, "RoomId");
        }
        (void)cursor.skip(4);
        // If the reply ends before the count, it is taken as 0 and the bag holds just what was
        // read up to there.
        const auto count = cursor.u8().value_or(0);
        for (std::uint8_t i = 0; i < count; ++i) {
            const auto type = cursor.u8();
            const auto value = type ? cursor.wBlock() : std::nullopt;
            // Once a type or its block can't be read, the start of the next property is unknown,
            // so reading stops and the earlier properties are kept.
            if (!value) {
                break;
            }
            // An empty value leaves its key out of the bag, so listeners must expect any property
            // to be absent.
            if (value->empty()) {
                continue;
            }
            for (const auto& property : kRoomProperties) {
                if (property.type == *type) {
                    // The value goes in as a TLV with its raw bytes; the listener has to decode it
                    // as the number or text that the key calls for.
                    info.setValue(TLV(*type, *value), property.key);
                    break;
                }
            }
        }
    } else if (*result == 1) {
        if (auto cause = payload::utf8(cursor.cBlock())) {
            info.setValue(*cause, "cause");
        }
    }
    return info;
}

void RoomList::onGetRoomInfo(const Message& message) {
    if (const auto info = parseRoomInfoReply(message.payload)) {
        m_proxy.dispatchEvent([&](RoomListListener& listener) { listener.onQueryRoomInfo(*info); });
    }
}

// Any non-zero result is treated as a refusal with an optional cause. A successful reply needs
// both the main room id and the count, or nullopt is returned.
std::optional<TransferData> parseAdminRightsReply(std::span<const std::uint8_t> payload) {
    Cursor cursor(payload);
    const auto result = cursor.u8();
    if (!result) {
        return std::nullopt;
    }
    TransferData bag;
    bag.setIntValue(*result, "result");
    if (*result != 0) {
        if (auto cause = payload::utf8(cursor.cBlock())) {
            bag.setValue(*cause, "cause");
        }
    } else {
        const auto mainRoomId = cursor.u32();
        const auto count = cursor.u16();
        if (!mainRoomId || !count) {
            return std::nullopt;
        }
        bag.setUIntValue(*mainRoomId, "MainRoomId");
        // This is the count the reply announces, not the number of entries read. With a count of 3
        // and 10 bytes left, "count" is 3 but "rights" holds two entries of 5 bytes each.
        bag.setIntValue(*count, "count");
        // With a count of 0 the "rights" key is not set at all, rather than set to an empty list.
        if (*count > 0) {
            std::vector<TransferData> rights;
            for (std::uint16_t i = 0; i < *count; ++i) {
                const auto roomId = cursor.u32();
                const auto usertype = cursor.u8();
                if (!roomId || !usertype) {
                    break;
                }
                TransferData entry;
                entry.setUIntValue(*roomId, "RoomId");
                entry.setIntValue(*usertype, "UserType");
                rights.push_back(std::move(entry));
            }
            bag.setValue(std::move(rights), "rights");
        }
    }
    return bag;
}

void RoomList::onQueryAdminRights(const Message& message) {
    if (const auto bag = parseAdminRightsReply(message.payload)) {
        m_proxy.dispatchEvent([&](RoomListListener& listener) { listener.onQueryAdminRights(*bag); });
    }
}

// Returns the number that onQueryUserRoom passes to listeners, together with the rooms. After the
// status come that number, another that is read and discarded to keep the position right, and the
// room count.
std::optional<std::pair<std::uint32_t, std::vector<RoomInfo>>> parseBelongRoomsReply(
    std::span<const std::uint8_t> payload) {
    auto buffer = loadBuffer(payload);
    if (buffer->getChar() != 0) {
        return std::nullopt;
    }
    const std::uint32_t next = buffer->getInt();
    (void)buffer->getInt();
    const std::uint16_t count = buffer->getShort();
    std::vector<RoomInfo> rooms;
    // As in the room list, the loop stops early when no bytes remain before a room, and the rooms
    // read until then are returned.
    for (std::uint16_t i = 0; i < count && buffer->getRemainSize() > 0; ++i) {
        RoomInfo room;
        room.roomId = buffer->getInt();
        const std::uint8_t tlvs = buffer->getChar();
        for (std::uint8_t j = 0; j < tlvs; ++j) {
            const TLV tlv = buffer->getTLV();
            switch (tlv.typeId()) {
                case room_tlv::kName:
                    room.name = payload::utf8(tlv.typeValue());
                    break;
                case room_tlv::kScore:
                    room.score = valueNumber(tlv);
                    break;
                case room_tlv::kShortId:
                    room.shortId = payload::utf8(tlv.typeValue());
                    break;
                case room_tlv::kLogo:
                    room.roomLogo = valueNumber(tlv);
                    break;
                case room_tlv::kUserType:
                    // The user type is read as a single byte, and an empty value counts as 0.
                    // addBelongRoomInfo orders the rooms by it.
                    room.usertype = tlv.length() > 0 ? static_cast<std::uint32_t>(tlv.byteValue()) : 0;
                    break;
                default:
                    break;
            }
        }
        rooms.push_back(std::move(room));
    }
    return std::make_pair(next, std::move(rooms));
}

void RoomList::onQueryUserRoom(const Message& message) {
    const auto reply = parseBelongRoomsReply(message.payload);
    if (!reply) {
        return;
    }
    // Rooms are added to those already held and nothing is cleared first, so successive replies
    // build up one list.
    for (const auto& room : reply->second) {
        addBelongRoomInfo(room);
    }
    const std::uint32_t next = reply->first;
    m_proxy.dispatchEvent([&](RoomListListener& listener) { listener.onGetUserBelongRoom(next); });
}

// The status byte selects the form of the reply: 3 gives nullopt, 1 carries only a cause, 0 a
// compressed room list, and other values an uncompressed one. Except for statuses 1 and 3, the
// same header comes first.
std::optional<TransferData> parseTopoReply(std::span<const std::uint8_t> payload) {
    Cursor cursor(payload);
    const auto status = cursor.u8();
    if (!status || *status == 3) {
        return std::nullopt;
    }
    TransferData bag;
    if (*status == 1) {
        if (auto cause = payload::utf8(cursor.cBlock())) {
            bag.setValue(*cause, "cause");
        }
        return bag;
    }
    const auto timestamp = cursor.u32();
    const auto next = cursor.u32();
    const auto roomid = cursor.u32();
    const auto seq = cursor.u32();
    const auto count = cursor.u16();
    // All header fields must be present; a reply cut inside the header is dropped as a whole,
    // while a cut inside the room list keeps what was read.
    if (!timestamp || !next || !roomid || !seq || !count) {
        return std::nullopt;
    }
    bag.setUIntValue(*timestamp, "timestamp");
    bag.setUIntValue(*next, "next");
    bag.setUIntValue(*roomid, "roomid");
    bag.setUIntValue(*seq, "seq");
    // Owns the bytes that roomBytes and the cursor below only point into, so it is declared
    // outside the branches and must stay unchanged while rooms are read.
    Bytes inflated;
    std::span<const std::uint8_t> roomBytes;
    if (*status == 0) {
        const auto unpacked = cursor.u32();
        const auto packed = cursor.u16();
        if (!unpacked || !packed || *unpacked < 1 || *packed < 1) {
            return std::nullopt;
        }
        const auto bytes = cursor.bytes(*packed);
        if (!bytes) {
            return std::nullopt;
        }
        // The unpacked size stated in the reply is passed along with the packed bytes. A failed or
        // empty result rejects the reply.
        auto out = ZipUtil::unzip(*bytes, static_cast<std::size_t>(*unpacked));
        if (!out || out->empty()) {
            return std::nullopt;
        }
        inflated = std::move(*out);
        roomBytes = inflated;
    } else {
        const auto rest = cursor.bytes(cursor.remaining());
        inflated = rest.value_or(Bytes{});
        roomBytes = inflated;
    }
    Cursor rooms(roomBytes);
    std::vector<TransferData> list;
    for (std::uint16_t i = 0; i < *count; ++i) {
        const auto roomId = rooms.u32();
        const auto tlvs = roomId ? rooms.u8() : std::nullopt;
        if (!tlvs) {
            break;
        }
        TransferData room;
        room.setUIntValue(*roomId, "roomid");
        // The inner break leaves only the property loop, so this flag tells the outer loop to stop
        // too. The room is still listed with the properties read before the cut.
        bool cut = false;
        for (std::uint8_t j = 0; j < *tlvs; ++j) {
            const auto type = rooms.u8();
            const auto value = type ? rooms.wBlock() : std::nullopt;
            if (!value) {
                cut = true;
                break;
            }
            const TLV tlv(*type, *value);
            // Empty values are skipped before the switch, so none of the number readers below is
            // called on zero bytes.
            if (value->empty()) {
                continue;
            }
            switch (*type) {
                case 10:
                    room.setUIntValue(tlv.unsignedIntValue(), "flag");
                    break;
                case 13:
                    if (auto name = payload::utf8(std::span<const std::uint8_t>(*value))) {
                        room.setValue(*name, "name");
                    }
                    break;
                case 102:
                    room.setUIntValue(tlv.unsignedIntValue(), "parent");
                    break;
                case 103:
                    room.setIntValue(tlv.shortValue(), "order");
                    break;
                default:
                    break;
            }
        }
        list.push_back(std::move(room));
        if (cut) {
            break;
        }
    }
    bag.setValue(std::move(list), "rooms");
    return bag;
}

void RoomList::onQueryTopoInfo(const Message& message) {
    if (const auto bag = parseTopoReply(message.payload)) {
        m_proxy.dispatchEvent([&](RoomListListener& listener) { listener.onQueryTopos(*bag); });
    }
}

// The status here is a whole int, not the single byte the other replies start with. It is followed
// by the room id and the member count.
std::optional<std::pair<std::uint32_t, std::vector<RoomMemberInfo>>> parseMemberReply(
    std::span<const std::uint8_t> payload) {
    auto buffer = loadBuffer(payload);
    if (buffer->getInt() != 0) {
        return std::nullopt;
    }
    const std::uint32_t roomId = buffer->getInt();
    const std::uint16_t count = buffer->getShort();
    std::vector<RoomMemberInfo> members;
    for (std::uint16_t i = 0; i < count && buffer->getRemainSize() > 0; ++i) {
        RoomMemberInfo member;
        member.uin = buffer->getInt();
        member.usertype = buffer->getChar();
        member.sex = buffer->getChar();
        // The reads follow the member layout in order. The number after the nickname is discarded
        // but must still be read, or the next member would start too early.
        member.nickname = buffer->getCString();
        (void)buffer->getInt();
        members.push_back(std::move(member));
    }
    return std::make_pair(roomId, std::move(members));
}

void RoomList::onQueryRoomMemberInfo(const Message& message) {
    if (const auto reply = parseMemberReply(message.payload)) {
        m_proxy.dispatchEvent([&](RoomListListener& listener) {
            listener.onBatchQueryRoomMemberInfo(reply->first, reply->second);
        });
    }
}

}  // namespace core
