/*
 * Plays the server side of a voice room from state held in memory: sub-rooms with their members,
 * mic queue and state items, plus a host list. serveOn hooks the model to a peer; each frame then
 * goes to answer, which takes the mutex and picks a handler by command, and the handler reads the
 * payload with ModelReader and builds its reply with ModelWriter. The handlers rely on the lock
 * taken in answer, while the public setters and getters take it themselves. memberJoined,
 * memberLeft and envelope build their bytes from their arguments alone.
 */
#include "peers/RoomModel.h"

#include <algorithm>

namespace peers {

namespace {

using Bytes = RoomModel::Bytes;

// Builds big-endian payloads. Each call appends and returns the writer, so a chain of calls reads
// in wire order.
struct ModelWriter {
    Bytes out;
    ModelWriter& u8(std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // u8 keeps the low eight bits, so 0x1234 goes out as 12 34, and bits above the sixteenth are
    // dropped.
    ModelWriter& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
    ModelWriter& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
    ModelWriter& raw(const Bytes& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The text must fit in 255 bytes: the length byte holds only the low eight bits of the size,
    // while the whole text is appended.
    ModelWriter& text8(const std::string& text) {
        u8(static_cast<std::uint32_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        return *this;
    }
    // Type, two-byte length, value: type 4 with the single byte 1 becomes 04 00 01 01.
    ModelWriter& item(std::uint8_t type, const Bytes& value) {
        return u8(type).u16(static_cast<std::uint32_t>(value.size())).raw(value);
    }
};

// Reads a request; a request shorter than its layout reads as zeros and is flagged.
struct ModelReader {
    // Held by reference, so the payload must outlive the reader.
    const Bytes& in;
    std::size_t at = 0;
    // Stays false after the first short read. A failed read does not move the position, so a
    // narrower read after it may still succeed; callers must look at this flag before they trust
    // any value.
    bool ok = true;
    std::uint32_t number(int width) {
        // The min keeps the unsigned subtraction from wrapping should the position ever lie past
        // the end.
        if (in.size() - std::min(at, in.size()) < static_cast<std::size_t>(width)) {
            ok = false;
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < width; ++i) {
            // The first byte ends up highest: 01 82 gives 1 * 256 + 130 = 386.
            v = v << 8 | in[at++];
        }
        return v;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u32() { return number(4); }
};

// Result 1, then the cause with its length: "no mic holder" goes out as 01 0D and 13 characters.
Bytes failure(const std::string& cause) {
    return ModelWriter().u8(1).text8(cause).out;
}

}  // namespace

// Ids are not checked for duplicates. Lookups stop at the first match, so a second room with the
// same id would still be counted but never found.
void RoomModel::addSubRoom(SubRoom room) {
    std::lock_guard lock(m_mutex);
    m_rooms.push_back(std::move(room));
}

void RoomModel::setHostList(std::vector<std::uint32_t> uins) {
    std::lock_guard lock(m_mutex);
    m_hosts = std::move(uins);
}

bool RoomModel::addMember(std::uint32_t subRoomId, const Member& member) {
    std::lock_guard lock(m_mutex);
    for (SubRoom& room : m_rooms) {
        if (room.id == subRoomId) {
            // Removing the old entry first keeps a uin unique within its sub-room; a member added
            // again gets the new data and moves to the end. Other sub-rooms are left alone.
            std::erase_if(room.members, [&](const Member& m) { return m.uin == member.uin; });
            room.members.push_back(member);
            return true;
        }
    }
    return false;
}

bool RoomModel::removeMember(std::uint32_t subRoomId, std::uint32_t uin) {
    std::lock_guard lock(m_mutex);
    for (SubRoom& room : m_rooms) {
        if (room.id == subRoomId) {
            // The mic queue is cleared as well, even if the uin is no member. The result speaks
            // only of the member list.
            std::erase_if(room.micOrder, [&](const MicEntry& e) { return e.uin == uin; });
            return std::erase_if(room.members, [&](const Member& m) { return m.uin == uin; }) > 0;
        }
    }
    return false;
}

// Sums the sub-rooms, so a uin present in two of them counts twice.
std::uint32_t RoomModel::memberCount() const {
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    for (const SubRoom& room : m_rooms) {
        count += room.members.size();
    }
    return static_cast<std::uint32_t>(count);
}

void RoomModel::serveOn(ChannelPeer& peer) {
    // The responder keeps pointers to both the model and the peer, so both must live as long as it
    // can be called.
    peer.setResponder([this, &peer](const ChannelPeer::Frame& frame) -> std::optional<ChannelPeer::Answer> {
        // The lock is released when answer returns, so proxyReply runs without it.
        auto reply = answer(frame.command, frame.subcmd, frame.uin, frame.payload);
        if (!reply) {
            return std::nullopt;
        }
        return ChannelPeer::Answer{ChannelPeer::Action::Reply,
                                   peer.proxyReply(frame.command, frame.subcmd, *reply, true, frame.uin)};
    });
}

std::optional<RoomModel::SubRoom> RoomModel::subRoom(std::uint32_t id) const {
    std::lock_guard lock(m_mutex);
    for (const SubRoom& room : m_rooms) {
        if (room.id == id) {
            // Copied under the lock; later changes to the model do not show in the caller's room.
            return room;
        }
    }
    return std::nullopt;
}

std::vector<Bytes> RoomModel::presenceReports() const {
    std::lock_guard lock(m_mutex);
    return m_presence;
}

std::optional<Bytes> RoomModel::answer(std::uint16_t command, std::uint8_t subcmd, std::uint32_t uin,
                                       const Bytes& payload) {
    std::lock_guard lock(m_mutex);
    switch (command) {
        case 386:
            return subcmd == 1 ? roomState(payload) : std::nullopt;
        case 387:
            if (subcmd == 10) {
                return memberPage(payload);
            }
            if (subcmd == 11) {
                return onlineCounts();
            }
            // Presence reports are stored only when records are kept, and get no reply in either
            // case.
            if (subcmd == 13 && m_records == Records::Kept) {
                m_presence.push_back(payload);
            }
            return std::nullopt;
        case 391:
            return mic(subcmd, uin, payload);
        case 394:
            return subcmd == 1 ? hearts(payload) : std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<Bytes> RoomModel::roomState(const Bytes& request) const {
    ModelReader in{request};
    const std::uint32_t roomId = in.u32();
    const std::uint8_t count = in.u8();
    std::vector<std::uint8_t> wanted;
    for (std::uint8_t i = 0; i < count && in.ok; ++i) {
        wanted.push_back(in.u8());
    }
    // A type list shorter than its count is refused as a whole, before the room is looked up.
    if (!in.ok) {
        return failure("bad request");
    }
    const auto room =
        std::find_if(m_rooms.begin(), m_rooms.end(), [&](const SubRoom& r) { return r.id == roomId; });
    if (room == m_rooms.end()) {
        return failure("no such room");
    }
    // Collected apart because the number of items found goes ahead of them. If three types are
    // wanted and the room has two, n is 2 and the missing one is simply left out.
    ModelWriter items;
    std::uint32_t n = 0;
    for (const std::uint8_t type : wanted) {
        const auto found = room->state.find(type);
        if (found != room->state.end()) {
            items.item(type, found->second);
            ++n;
        }
    }
    return ModelWriter().u8(0).u32(roomId).u8(n).raw(items.out).out;
}

std::optional<Bytes> RoomModel::memberPage(const Bytes& request) const {
    ModelReader in{request};
    in.u32();  // asker
    const std::uint8_t items = in.u8();
    // Steps over the asker's items to reach the fields behind them. The ok checks end the loops
    // early when a length claims more bytes than the payload has.
    for (std::uint8_t i = 0; i < items && in.ok; ++i) {
        in.u8();
        const std::uint16_t length = in.u16();
        for (std::uint16_t k = 0; k < length && in.ok; ++k) {
            in.u8();
        }
    }
    in.u16();  // room count: one
    // Only echoed in the reply: every page number gets the full member list.
    const std::uint16_t page = in.u16();
    const std::uint32_t roomId = in.u32();
    const std::uint32_t sequence = in.u32();
    if (!in.ok) {
        return ModelWriter().u8(1).out;
    }
    const auto room =
        std::find_if(m_rooms.begin(), m_rooms.end(), [&](const SubRoom& r) { return r.id == roomId; });
    if (room == m_rooms.end()) {
        return ModelWriter().u8(1).out;
    }
    ModelWriter out;
    out.u8(0).u32(0).u16(1);
    out.u16(1).u16(page).u32(roomId).u32(sequence).u8(1).u16(
        static_cast<std::uint32_t>(room->members.size()));
    for (const Member& member : room->members) {
        // The 3 counts the items written below for each member (types 0, 1 and 4) and has to
        // change with them.
        out.u32(member.uin).u8(3);
        out.item(0, ModelWriter().u8(member.userType).u32(member.privilege).out);
        out.item(1, Bytes(member.nickname.begin(), member.nickname.end()));
        out.item(4, {member.sex});
    }
    return out.out;
}

// A result byte and a room count, then eight bytes for each sub-room in the order they were added.
Bytes RoomModel::onlineCounts() const {
    ModelWriter out;
    out.u8(0).u16(static_cast<std::uint32_t>(m_rooms.size()));
    for (const SubRoom& room : m_rooms) {
        out.u32(room.id).u32(static_cast<std::uint32_t>(room.members.size()));
    }
    return out.out;
}

std::optional<Bytes> RoomModel::mic(std::uint8_t subcmd, std::uint32_t uin, const Bytes& request) {
    ModelReader in{request};
    // Only sub-command 6 puts a page ahead of the room id; reading it for the others would shift
    // every later field.
    const std::uint16_t page = subcmd == 6 ? in.u16() : 0;
    const std::uint32_t roomId = in.u32();
    auto room =
        std::find_if(m_rooms.begin(), m_rooms.end(), [&](const SubRoom& r) { return r.id == roomId; });
    // Checked before the sub-command is, so even an unknown sub-command gets result 1 when its
    // room is unknown, and silence only when the room exists.
    if (!in.ok || room == m_rooms.end()) {
        return ModelWriter().u8(1).out;
    }
    auto& order = room->micOrder;
    const auto mine =
        std::find_if(order.begin(), order.end(), [&](const MicEntry& e) { return e.uin == uin; });
    switch (subcmd) {
        case 1: {
            // Asking again while queued keeps the old place.
            if (mine == order.end()) {
                const auto member = std::find_if(room->members.begin(), room->members.end(),
                                                 [&](const Member& m) { return m.uin == uin; });
                // A uin that is not a member may queue too, with an empty name and sex 0.
                order.push_back(MicEntry{uin,
                                         member != room->members.end() ? member->nickname : std::string(),
                                         member != room->members.end() ? member->sex : std::uint8_t{0}});
            }
            // Searched anew because push_back may have invalidated the earlier iterator. Places
            // count from 1, so the front entry is told 1 and the third is told 3.
            const auto place =
                std::find_if(order.begin(), order.end(), [&](const MicEntry& e) { return e.uin == uin; });
            return ModelWriter()
                .u8(0)
                .u32(roomId)
                .u8(static_cast<std::uint32_t>(place - order.begin() + 1))
                .out;
        }
        case 2:
            // Leaving without being queued is answered with success as well.
            if (mine != order.end()) {
                order.erase(mine);
            }
            return ModelWriter().u8(0).u32(roomId).out;
        case 3: {
            const std::uint8_t count = in.u8();
            ModelWriter items;
            std::uint32_t n = 0;
            // Unlike roomState, a short list is no error here: the failed read gives type 0, which
            // matches neither case, and the items found so far are sent.
            for (std::uint8_t i = 0; i < count && in.ok; ++i) {
                const std::uint8_t type = in.u8();
                if (type == 61 || type == 64) {
                    items.item(type,
                               {static_cast<std::uint8_t>(type == 61 ? room->micBan : room->micControl)});
                    ++n;
                }
            }
            return ModelWriter().u8(0).u32(roomId).u8(n).raw(items.out).out;
        }
        case 6: {
            ModelWriter out;
            out.u8(0)
                .u16(1)
                .u16(page)
                .u32(0)
                .u32(room->leftTime)
                .u16(static_cast<std::uint32_t>(order.size()));
            for (const MicEntry& entry : order) {
                // Name, then sex; each item is followed by the next one's type, the last by a spare byte.
                out.u32(entry.uin).u8(2).u8(1);
                // For the name "Al" and sex 1, the bytes after the uin are 02 01 00 02 41 6C 04 00
                // 01 01 00.
                out.u16(static_cast<std::uint32_t>(entry.name.size()))
                    .raw(Bytes(entry.name.begin(), entry.name.end()));
                out.u8(4).u16(1).u8(entry.sex).u8(0);
            }
            // Built apart so that its length can go first: 4 bytes of uin and a 7-byte item make
            // 11. An empty queue gives uin 0.
            ModelWriter holder;
            holder.u32(order.empty() ? 0 : order.front().uin)
                .item(85, ModelWriter().u32(room->holderHearts).out);
            out.u8(static_cast<std::uint32_t>(holder.out.size())).raw(holder.out);
            return out.out;
        }
        default:
            return std::nullopt;
    }
}

std::optional<Bytes> RoomModel::hearts(const Bytes& request) {
    ModelReader in{request};
    const std::uint32_t roomId = in.u32();
    in.u32();
    const std::uint32_t target = in.u32();
    const std::uint32_t count = in.u32();
    auto room =
        std::find_if(m_rooms.begin(), m_rooms.end(), [&](const SubRoom& r) { return r.id == roomId; });
    // The order matters: the room is tested before it is dereferenced, and the queue for emptiness
    // before front() is read. Hearts count only for the uin at the head of the queue.
    if (!in.ok || room == m_rooms.end() || room->micOrder.empty() || room->micOrder.front().uin != target) {
        return failure("no mic holder");
    }
    // Added to the sub-room's total, which mic sub-command 6 reports in item 85.
    room->holderHearts += count;
    return ModelWriter().u8(0).out;
}

// Six bytes of header, then five for each host: the uin and a zero byte.
Bytes RoomModel::hostListBroadcast() const {
    std::lock_guard lock(m_mutex);
    ModelWriter out;
    out.u32(m_mainRoomId).u16(static_cast<std::uint32_t>(m_hosts.size()));
    for (const std::uint32_t uin : m_hosts) {
        out.u32(uin).u8(0);
    }
    return out.out;
}

Bytes RoomModel::memberJoined(std::uint32_t roomId, const Member& member, std::uint32_t count) {
    // Built first so that its length byte follows from its content, here 1 + 4 = 5.
    ModelWriter block;
    block.u8(member.sex).u32(count);
    return ModelWriter()
        .u32(roomId)
        .u32(member.uin)
        .u8(member.userType)
        .u32(member.privilege)
        .text8(member.nickname)
        .u32(0)
        .u8(0)
        .u8(static_cast<std::uint32_t>(block.out.size()))
        .raw(block.out)
        .out;
}

Bytes RoomModel::memberLeft(std::uint32_t roomId, std::uint32_t uin, std::uint32_t count) {
    // Same trailing block as in memberJoined but without the sex byte, so its length is 4.
    ModelWriter block;
    block.u32(count);
    return ModelWriter()
        .u32(roomId)
        .u32(uin)
        .u8(0)
        .u32(0)
        .u8(0)
        .u8(static_cast<std::uint32_t>(block.out.size()))
        .raw(block.out)
        .out;
}

Bytes RoomModel::envelope(const std::vector<std::pair<std::uint8_t, Bytes>>& items) {
    ModelWriter out;
    out.u8(42).u16(static_cast<std::uint32_t>(items.size()));
    for (const auto& [subcmd, body] : items) {
        // The length covers the sub-command byte too, hence the + 1: a 3-byte body is announced as
        // 4.
        out.u16(static_cast<std::uint32_t>(body.size() + 1)).u8(subcmd).raw(body);
    }
    return out.out;
}

}  // namespace peers
