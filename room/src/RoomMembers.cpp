// Members, sub-rooms and room moves: the member list (387/10), the sub-room online counts
// (387/11), the presence state (387/13) and the member and move broadcasts.
#include <algorithm>

#include "RoomRoutes.h"
#include "RoomWire.h"
#include "room/Room.h"

namespace room {

namespace memberwire {

using wire::Item;
using wire::Reader;

// Reads one member: the uin, a count, then that many items of type, length and value. An item that
// does not come leaves its field at the default, and nullopt means the data was cut or malformed.
std::optional<RoomMemberInfo> readListMember(Reader& in) {
    RoomMemberInfo member;
    member.uin = in.u32();
    const std::uint8_t itemCount = in.u8();
    for (std::uint8_t i = 0; i < itemCount && in.ok(); ++i) {
        const std::uint8_t type = in.u8();
        // Each value gets its own reader over just its block, so an unknown type is skipped by its
        // length and a bad value cannot run into the next item.
        Reader value(in.wlen());
        // Leaves the loop before a block that was not fully there is used; the test after the loop
        // then rejects the member.
        if (!in.ok()) {
            break;
        }
        switch (type) {
            case 0:
                member.usertype = value.u8();
                member.userprivilege = value.u32();
                break;
            case 1: {
                // The nickname has no terminator: it fills its block to the end.
                const auto text = value.rest();
                member.nickname = std::string(text.begin(), text.end());
                break;
            }
            case 4:
                member.sex = value.u8();
                break;
            default:
                break;
        }
        // A type 0 item needs 5 bytes, one for the user type and four for the privilege, so a
        // block of 3 rejects the member. A longer block is accepted and its extra bytes are passed
        // over.
        if (!value.ok()) {
            return std::nullopt;  // an item shorter than its value
        }
    }
    if (!in.ok()) {
        return std::nullopt;
    }
    return member;
}

// Nullopt means an unreadable page, while a nonzero cResult is a readable refusal with no rooms
// behind it. The caller treats them differently: the first is dropped, the second is reported.
std::optional<Response183PullMember> readMemberPage(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    Response183PullMember page;
    page.cResult = in.u8();
    if (!in.ok()) {
        return std::nullopt;
    }
    if (page.cResult != 0) {
        return page;
    }
    page.dwNextTime = static_cast<std::int32_t>(in.u32());
    const std::uint16_t roomCount = in.u16();
    // The announced count is not trusted on its own: the loop also ends once the data runs out,
    // and the test behind it rejects the whole page instead of passing on half a list.
    for (std::uint16_t r = 0; r < roomCount && in.ok(); ++r) {
        Response183RoomMembers room;
        room.wPkCnt = in.u16();
        room.wCurId = in.u16();
        room.dwRoomId = static_cast<std::int32_t>(in.u32());
        room.dwSeq = static_cast<std::int32_t>(in.u32());
        room.cIsOver = in.u8();
        const std::uint16_t memberCount = in.u16();
        for (std::uint16_t m = 0; m < memberCount && in.ok(); ++m) {
            auto member = readListMember(in);
            if (!member) {
                return std::nullopt;
            }
            room.members.push_back(std::move(*member));
        }
        page.rooms.push_back(std::move(room));
    }
    if (!in.ok()) {
        return std::nullopt;
    }
    return page;
}

struct OnlineCounts {
    std::uint8_t result = 0;
    std::optional<std::string> cause;
    // The number announced by the reply. It can exceed the number of pairs when the data ends
    // early.
    std::uint16_t count = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
};

std::optional<OnlineCounts> readOnlineCounts(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    OnlineCounts counts;
    counts.result = in.u8();
    if (!in.ok()) {
        return std::nullopt;
    }
    if (counts.result != 0) {
        // Read on a copy, because the cause text is optional: if it is absent or broken, the
        // result code is still returned without it.
        Reader cause = in;
        const std::string text = cause.cstring();
        if (cause.ok()) {
            counts.cause = text;
        }
        return counts;
    }
    counts.count = in.u16();
    if (!in.ok()) {
        return std::nullopt;
    }
    // Unlike the member page, a short list is accepted as far as it goes. With a count of 3 and 20
    // bytes left, two pairs of 8 bytes are read, the last 4 bytes are ignored and count stays 3.
    for (std::uint16_t i = 0; i < counts.count && in.left() >= 8; ++i) {
        // Read in a statement of its own because the order in which function arguments are
        // evaluated is not fixed; two reads in one call could swap the room and its count.
        const std::uint32_t roomId = in.u32();
        counts.pairs.emplace_back(roomId, in.u32());
    }
    return counts;
}

struct JoinBroadcast {
    std::uint32_t roomId = 0;
    RoomMemberInfo member;
    std::uint32_t userFlag = 0;
    std::uint32_t count = 0;
};

// The fields are read in wire order without a test in between, and the two readers are checked
// once at the end. A join cut at some point is thereby dropped as a whole.
std::optional<JoinBroadcast> readJoin(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    JoinBroadcast join;
    join.roomId = in.u32();
    join.member.uin = in.u32();
    join.member.usertype = in.u8();
    join.member.userprivilege = in.u32();
    join.member.nickname = in.cstring();
    join.userFlag = in.u32();
    in.u8();
    // The sex and the new head count sit in a length-prefixed block, so bytes added after them
    // would not disturb the reading.
    Reader block(in.clen());
    join.member.sex = block.u8();
    join.count = block.u32();
    if (!in.ok() || !block.ok()) {
        return std::nullopt;
    }
    return join;
}

struct ExitBroadcast {
    std::uint32_t roomId = 0;
    std::uint32_t uin = 0;
    std::uint32_t count = 0;
};

std::optional<ExitBroadcast> readExit(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    ExitBroadcast exit;
    exit.roomId = in.u32();
    exit.uin = in.u32();
    in.bytes(1 + 4 + 1);
    // Here the block starts directly with the head count; the join's block has the sex byte before
    // it.
    Reader block(in.clen());
    exit.count = block.u32();
    if (!in.ok() || !block.ok()) {
        return std::nullopt;
    }
    return exit;
}

struct MemberInfoBroadcast {
    std::uint32_t roomId = 0;
    std::uint32_t userTypeFlag = 0;
    std::uint8_t operateType = 0;
    std::uint32_t dstUin = 0;
    std::uint8_t userType = 0;
};

std::optional<MemberInfoBroadcast> readMemberInfo(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    MemberInfoBroadcast info;
    info.roomId = in.u32();
    in.bytes(4 + 1);
    info.userTypeFlag = in.u32();
    info.operateType = in.u8();
    info.dstUin = in.u32();
    info.userType = in.u8();
    // The value is not used, but reading it makes a broadcast that lacks its last four bytes fail
    // the test below.
    in.u32();
    if (!in.ok()) {
        return std::nullopt;
    }
    return info;
}

struct MemberStateBroadcast {
    std::uint32_t roomId = 0;
    std::uint32_t uin = 0;
    std::vector<Item> items;
};

std::optional<MemberStateBroadcast> readMemberState(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    MemberStateBroadcast state;
    state.roomId = in.u32();
    in.bytes(4 + 1 + 4);
    state.uin = in.u32();
    const std::uint8_t count = in.u8();
    // Covers the fixed part and the item count. The items are read afterwards by readItems, and
    // onBroadcastMemberState stops at the first empty one.
    if (!in.ok()) {
        return std::nullopt;
    }
    state.items = wire::readItems(in, count);
    return state;
}

struct AttributeBroadcast {
    std::uint32_t uin = 0;
    std::vector<Item> items;
};

std::optional<AttributeBroadcast> readAttributes(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    AttributeBroadcast change;
    in.bytes(4 + 1 + 4);
    // The block's content is not needed, but the call moves the reader past it to the uin.
    in.clen();
    change.uin = in.u32();
    in.u32();
    const std::uint8_t count = in.u8();
    if (!in.ok()) {
        return std::nullopt;
    }
    change.items = wire::readItems(in, count);
    return change;
}

struct KickBroadcast {
    std::uint32_t uin = 0;
    std::uint8_t reason = 0;
    std::string message;
};

std::optional<KickBroadcast> readKick(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    KickBroadcast kick;
    in.u32();
    kick.uin = in.u32();
    in.bytes(1 + 4);
    kick.reason = in.u8();
    kick.message = in.cstring();
    if (!in.ok()) {
        return std::nullopt;
    }
    return kick;
}

// 390/4 and 390/12: the room, the target room and the transfer signature.
struct MoveBroadcast {
    std::uint32_t roomId = 0;
    std::uint32_t targetRoomId = 0;
    // A copy of the bytes, so the signature does not depend on the message's payload staying
    // alive.
    Bytes signature;
};

// The two broadcasts differ only at the end: 390/4 has one more byte, which trailingByte makes
// compulsory, and 390/12 is read without it.
std::optional<MoveBroadcast> readMove(std::span<const std::uint8_t> payload, bool trailingByte) {
    Reader in(payload);
    MoveBroadcast move;
    move.roomId = in.u32();
    in.bytes(4 + 1 + 4);
    move.targetRoomId = in.u32();
    in.u32();
    const auto signature = in.clen();
    move.signature.assign(signature.begin(), signature.end());
    if (trailingByte) {
        in.u8();
    }
    if (!in.ok()) {
        return std::nullopt;
    }
    return move;
}

// A move of several people at once. It concerns the user if uinSelected is set or if their user
// type is among selectedUserTypes; the handler combines the two, because this reader knows the
// user's uin but not their type.
struct GroupMove {
    MoveBroadcast move;
    bool uinSelected = false;
    std::vector<std::uint8_t> selectedUserTypes;
    std::uint32_t sourceCount = 0;
    std::uint32_t targetCount = 0;
};

std::optional<GroupMove> readGroupMove(std::span<const std::uint8_t> payload, std::uint32_t ownUin) {
    Reader in(payload);
    GroupMove group;
    group.move.roomId = in.u32();
    in.bytes(4 + 1 + 4);
    group.move.targetRoomId = in.u32();
    in.u32();
    const auto signature = in.clen();
    group.move.signature.assign(signature.begin(), signature.end());
    in.bytes(2 + 2);
    const std::uint8_t selectors = in.u8();
    // A selector is a kind and a length-prefixed block, so kinds other than 1 and 2 are skipped
    // without harm to what follows.
    for (std::uint8_t s = 0; s < selectors && in.ok(); ++s) {
        const std::uint8_t kind = in.u8();
        Reader block(in.wlen());
        if (kind == 2) {
            while (block.left() >= 4) {
                const std::uint32_t uin = block.u32();
                // The old value is kept in the expression so that a match survives the uins and
                // selector blocks that come after it.
                group.uinSelected = group.uinSelected || uin == ownUin;
            }
        } else if (kind == 1) {
            // One count byte, then entries of five bytes: the user type and four bytes that are
            // skipped. Two entries need 1 + 2 * 5 = 11 bytes, and a shorter block rejects the
            // whole broadcast.
            const std::uint8_t n = block.u8();
            for (std::uint8_t i = 0; i < n && block.ok(); ++i) {
                group.selectedUserTypes.push_back(block.u8());
                block.u32();
            }
            if (!block.ok()) {
                return std::nullopt;
            }
        }
    }
    group.sourceCount = in.u32();
    group.targetCount = in.u32();
    const std::uint32_t records = in.u32();
    // Each record is 13 bytes; a count beyond what arrived fails here without a long loop.
    if (!in.ok() || in.left() / 13 < records) {
        return std::nullopt;
    }
    // The records are skipped but must be present. With 30 bytes left, 30 / 13 gives 2, so a count
    // of 2 passes and 3 was rejected above. Dividing there, instead of multiplying the count,
    // leaves no product that could overflow.
    in.bytes(static_cast<std::size_t>(records) * 13);
    if (!in.ok()) {
        return std::nullopt;
    }
    return group;
}

}  // namespace memberwire

namespace routes {

std::span<const CommandRoute> memberCommands() {
    // Both replies go to one handler, which tells them apart by sub-command.
    static constexpr CommandRoute kRows[] = {
        {387, 10, &Room::onRoomUser},
        {387, 11, &Room::onRoomUser},
    };
    return kRows;
}

std::span<const BroadcastRoute> memberBroadcasts() {
    static constexpr BroadcastRoute kRows[] = {
        {2, &Room::onBroadcastJoinRoom},
        {3, &Room::onBroadcastExitRoom},
        {4, &Room::onDeleteRoomInner},
        {5, &Room::onDeleteRoomOuter},
        {8, &Room::onBroadcastMemberInfo},
        {12, &Room::onBroadcastRoomMove},
        {13, &Room::onBroadcastMemberState},
        {24, &Room::onBroadcastKickout},
        {26, &Room::onBroadcastMemberInfoChange},
        {43, &Room::onBroadcastRoomMoveEx},
    };
    return kRows;
}

}  // namespace routes

// Asks for one page of the current sub-room's members. Before the user's own record is known, user
// type and privilege go out with the defaults of an empty RoomMemberInfo.
bool Room::pullRoomUserList(std::uint32_t uin, std::int16_t pageId, std::uint32_t sequence) {
    const RoomMemberInfo own = m_mine.value_or(RoomMemberInfo{});
    wire::Writer out(26);
    // The part after the uin is a single item in the layout readListMember reads: count 1, type 0,
    // length 5. The length must match the byte and the 32-bit number written next.
    out.u32(uin).u8(1).u8(0).u16(5);
    out.u8(static_cast<std::uint8_t>(own.usertype)).u32(own.userprivilege);
    // The cast sends the page id's bit pattern, so -1 goes out as 65535.
    out.u16(1).u16(static_cast<std::uint16_t>(pageId)).u32(getSubRoomId()).u32(sequence).u8(0);
    return send(out.take(), 387, 10);
}

bool Room::querySubRoomsOnlineCount() {
    wire::Writer out(9);
    out.u32(channelUin()).u32(getMainRoomId()).u8(0);
    return sendAwaitingReply(out.take(), 387, 11);
}

bool Room::setUserState(std::uint32_t roomId, const RoomMemberInfo& member, std::uint32_t flag) {
    wire::Writer out(22);
    out.u32(roomId).u8(static_cast<std::uint8_t>(member.usertype)).u32(member.userprivilege);
    // One item again: count 1, type 54, length 4, then the flag. The length has to follow if the
    // value ever changes its width.
    out.u32(m_env.accountUin).u8(1).u8(54).u16(4).u32(flag).u8(0);
    return send(out.take(), 387, 13);
}

bool Room::onRoomUser(const core::Message& message) {
    if (message.subcmd == 10) {
        const auto page = memberwire::readMemberPage(message.payload);
        if (!page) {
            return true;
        }
        if (page->cResult != 0) {
            if (m_memberDelgate != nullptr) {
                // On a refusal the list pointer is null, so the delegate must look at the result
                // before it uses the list.
                m_memberDelgate->onPullMemberResult(1, 0, 0, 0, nullptr);
            }
            return true;
        }
        for (const Response183RoomMembers& room : page->rooms) {
            // The reader stored the id as signed; the cast back makes ids above 2147483647 compare
            // correctly. Rooms other than the current sub-room are skipped, and the list handed
            // over lives only until this handler returns.
            if (static_cast<std::uint32_t>(room.dwRoomId) == getSubRoomId() && m_memberDelgate != nullptr) {
                m_memberDelgate->onPullMemberResult(0, room.wCurId, room.dwSeq, room.cIsOver, &room.members);
            }
        }
        return true;
    }
    const auto counts = memberwire::readOnlineCounts(message.payload);
    if (!counts) {
        return true;
    }
    core::TransferData record;
    record.setIntValue(counts->result, "result");
    if (counts->result != 0) {
        if (counts->cause) {
            record.setValue(*counts->cause, "cause");
        }
    } else {
        record.setIntValue(counts->count, "count");
        std::vector<core::TransferData> members;
        for (const auto& [roomId, users] : counts->pairs) {
            // The current sub-room's count goes straight to the member delegate, in addition to
            // its place in the record that the listeners get below.
            if (roomId == getSubRoomId() && m_memberDelgate != nullptr) {
                m_memberDelgate->onPullMyRoomNum(users);
            }
            core::TransferData pair;
            pair.setUIntValue(roomId, "RoomId");
            pair.setUIntValue(users, "UserCount");
            members.push_back(std::move(pair));
        }
        // Follows the announced count, not the pairs read: a count of 2 with no pairs gives an
        // empty list, while a count of 0 leaves the key out.
        if (counts->count >= 1) {
            record.setValue(std::move(members), "members");
        }
    }
    m_proxy.dispatchEvent([&](RoomEventListener& listener) { listener.onQuerySubRoomsOnlines(record); });
    return true;
}

bool Room::onBroadcastJoinRoom(const core::Message& message) {
    const auto join = memberwire::readJoin(message.payload);
    if (!join) {
        return true;
    }
    m_mainRoomInfo.roomNum = join->count;
    // The user's own join also brings their flags, which are taken over whichever sub-room the
    // broadcast names.
    if (join->member.uin == channelUin()) {
        m_stateInfo.setUser_flag(join->userFlag);
    }
    // The sub-room's head count and the member delegate follow only joins into the sub-room the
    // user is in. The member pointer refers to a local, so the delegate must copy what it keeps.
    if (isCurrentSubRoom(join->roomId)) {
        m_subRoomInfo.roomNum = join->count;
        if (m_memberDelgate != nullptr) {
            m_memberDelgate->onBroadcastJoinRoom(join->count, &join->member);
        }
    }
    return true;
}

bool Room::onBroadcastExitRoom(const core::Message& message) {
    const auto exit = memberwire::readExit(message.payload);
    if (!exit || !isCurrentSubRoom(exit->roomId)) {
        return true;
    }
    m_mainRoomInfo.roomNum = exit->count;
    if (m_memberDelgate != nullptr) {
        m_memberDelgate->onBroadcastExitRoom(exit->count, exit->uin);
    }
    return true;
}

bool Room::onDeleteRoomInner(const core::Message& message) {
    const auto move = memberwire::readMove(message.payload, true);
    // The transfer is started only when the room being deleted is the one the user is in; the
    // signature is passed on with the target.
    if (move && isCurrentSubRoom(move->roomId) && m_sessionDelegate != nullptr) {
        m_sessionDelegate->onTransferByDeleteRoom(move->targetRoomId, move->signature);
    }
    return true;
}

bool Room::onDeleteRoomOuter(const core::Message& /*message*/) {
    return true;  // another room went away: nothing of this session changes
}

void Room::setMine(const RoomMemberInfo& mine) {
    m_mine = mine;
    ownMemberChanged();
}

// Must run after m_mine was written, as in both callers, so that the voice manager finds the new
// values if it looks at them. Without a voice manager nothing happens.
void Room::ownMemberChanged() {
    if (core::IVoiceManager* voice = m_env.voice.voiceManager()) {
        voice->onOwnMemberChanged();
    }
}

bool Room::onBroadcastMemberInfo(const core::Message& message) {
    const auto info = memberwire::readMemberInfo(message.payload);
    if (!info || info->dstUin != channelUin()) {
        return true;
    }
    // Only a record that already exists is updated, and only its user type; the privilege keeps
    // its value. The new type counts from the next chat check and group move on. The listeners are
    // told even when there is no record.
    if (m_mine) {
        m_mine->usertype = info->userType;
        ownMemberChanged();
    }
    core::TransferData record;
    record.setUIntValue(info->roomId, "RoomId");
    record.setUIntValue(info->userTypeFlag, "UserTypeFlag");
    record.setIntValue(info->operateType, "OperateType");
    record.setIntValue(info->userType, "UserType");
    record.setUIntValue(info->dstUin, "DstUin");
    m_proxy.dispatchEvent([&](RoomEventListener& listener) { listener.onMemberInfoChanged(record); });
    return true;
}

bool Room::onBroadcastRoomMove(const core::Message& message) {
    const auto move = memberwire::readMove(message.payload, false);
    if (move && isCurrentSubRoom(move->roomId) && m_sessionDelegate != nullptr) {
        m_sessionDelegate->onTransferByMoveRoom(move->targetRoomId, move->signature);
    }
    return true;
}

bool Room::onBroadcastMemberState(const core::Message& message) {
    const auto state = memberwire::readMemberState(message.payload);
    // Bans count only for the user's own uin in the current sub-room; the same broadcast about
    // another member is consumed without effect.
    if (!state || !isCurrentSubRoom(state->roomId) || state->uin != channelUin()) {
        return true;
    }
    core::TransferData record;
    for (const wire::Item& item : state->items) {
        // The first empty item ends the walk, but what the items before it changed stays, and the
        // event is still sent.
        if (item.empty()) {
            break;
        }
        const bool value = item.tlv().boolValue();
        switch (item.type) {
            case 51:
                // This state is handed to the chat check, so a text ban can affect the next call
                // of say.
                m_stateInfo.user_text_ban = value;
                record.setIntValue(value ? 1 : 0, "TextBan");
                break;
            case 52:
                m_stateInfo.user_voice_ban = value;
                record.setIntValue(value ? 1 : 0, "VoiceBan");
                break;
            case 53:
                m_stateInfo.user_receive_voice = value;
                record.setIntValue(value ? 1 : 0, "ReceiveVoice");
                break;
            default:
                break;
        }
    }
    // The record has a key only for the items that came: 51 set and 53 cleared give TextBan 1 and
    // ReceiveVoice 0, with no VoiceBan. A listener must not read an absent key as 0.
    m_proxy.dispatchEvent([&](RoomEventListener& listener) { listener.onMemberStateChanged(record); });
    return true;
}

bool Room::onBroadcastKickout(const core::Message& message) {
    const auto kick = memberwire::readKick(message.payload);
    // The broadcast names one member. When that is someone else, nothing happens here.
    if (kick && kick->uin == channelUin() && m_sessionDelegate != nullptr) {
        m_sessionDelegate->onKickOut(kick->reason, kick->message);
    }
    return true;
}

bool Room::onBroadcastMemberInfoChange(const core::Message& message) {
    const auto change = memberwire::readAttributes(message.payload);
    if (!change) {
        return true;
    }
    for (const wire::Item& item : change->items) {
        // No test for the user's own uin: the change may concern another member, so the delegate
        // gets the uin with the value.
        if (item.type == 9 && !item.empty() && m_delegate != nullptr) {
            m_delegate->onRoomUserInfoChange(9, change->uin, item.tlv().intValue());
        }
    }
    return true;
}

bool Room::onBroadcastRoomMoveEx(const core::Message& message) {
    const auto group = memberwire::readGroupMove(message.payload, channelUin());
    if (!group) {
        return true;
    }
    // Without an own record no type can match, and the user is then moved only if selected by uin.
    // The cast brings the type to the one byte the list holds.
    const bool typeSelected =
        m_mine && std::find(group->selectedUserTypes.begin(), group->selectedUserTypes.end(),
                            static_cast<std::uint8_t>(m_mine->usertype)) != group->selectedUserTypes.end();
    const bool fromHere = isCurrentSubRoom(group->move.roomId);
    if (fromHere) {
        m_subRoomInfo.roomNum = group->sourceCount;
        if (m_memberDelgate != nullptr) {
            // A null member means that only the head count changed and nobody in particular
            // joined, so the delegate must accept null here.
            m_memberDelgate->onBroadcastJoinRoom(group->sourceCount, nullptr);
        }
    } else if (isCurrentSubRoom(group->move.targetRoomId)) {
        m_subRoomInfo.roomNum = group->targetCount;
        if (m_memberDelgate != nullptr) {
            m_memberDelgate->onBroadcastJoinRoom(group->targetCount, nullptr);
        }
    }
    // Being selected is not enough: the user must also be in the source sub-room. For a move from
    // 100 to 200, a selected user in 100 is transferred, while one already in 200 just gets the
    // new head count.
    if ((group->uinSelected || typeSelected) && fromHere && m_sessionDelegate != nullptr) {
        m_sessionDelegate->onTransferByMoveRoom(group->move.targetRoomId, group->move.signature);
    }
    return true;
}

}  // namespace room
