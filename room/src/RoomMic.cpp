// Mic order, host list and hearts: the 391 requests and replies, hearts (394/1) and the mic-order
// broadcasts.
#include "RoomRoutes.h"
#include "RoomWire.h"
#include "room/Room.h"

namespace room {

namespace micwire {

using wire::Item;
using wire::Reader;

// The fields a mic entry takes from its items; the others are skipped.
void applyMicItem(MicUserInfo& entry, const Item& item, bool headStampIsType2) {
    // The flag picks the type that carries the timestamp: 2 for the timeout broadcast (390/20), 9
    // for the other messages. The type not picked is ignored, so a message that happens to hold
    // both cannot overwrite one stamp with the other.
    Reader value(item.value);
    switch (item.type) {
        case 1:
            entry.username = item.text();
            break;
        case 2:
            // A value under four bytes leaves the stamp already in the entry; bytes beyond the
            // fourth are not looked at.
            if (headStampIsType2 && item.value.size() >= 4) {
                entry.timestamp = value.u32();
            }
            break;
        case 4:
            if (!item.empty()) {
                entry.sex = value.u8();
            }
            break;
        case 9:
            if (!headStampIsType2 && item.value.size() >= 4) {
                entry.timestamp = value.u32();
            }
            break;
        case 85:
            // Both callers that read plain entries filter type 85 out, so hearts arrive this way
            // just for the holder named at the end of a 391/6 reply.
            if (item.value.size() >= 4) {
                entry.nowheart = value.u32();
            }
            break;
        case 200:
            entry.headlogo = item.text();
            break;
        default:
            break;
    }
}

// An entry of the 391/6 and 390/49 lists: uin, then a chained item list.
bool readListEntry(Reader& in, MicUserInfo& entry, bool withTimestamp) {
    // Uins are unsigned on the wire but signed in the entry. 4000000000 is stored as -294967296,
    // so code that compares uins must cast back to unsigned first, as readMicList does.
    entry.uin = static_cast<std::int32_t>(in.u32());
    const std::uint8_t count = in.u8();
    const auto items = wire::readChainedItems(in, count);
    // A broken item chain leaves the position of the next entry unknown, which is why both list
    // readers drop the whole message on false instead of skipping one entry.
    if (!items) {
        return false;
    }
    for (const Item& item : *items) {
        // Type 9 is taken for 390/49 but not for 391/6, where the holder's timestamp comes from
        // the block behind the list.
        if (item.type == 1 || item.type == 4 || (withTimestamp && item.type == 9)) {
            applyMicItem(entry, item, false);
        }
    }
    return true;
}

// A block of u8 length: uin, u8 item count, items type first.
bool readEntryBlock(Reader& block, MicUserInfo& entry, bool headStampIsType2) {
    // The head goes into locals and is checked before the entry is touched, so on false the
    // caller's entry is unchanged.
    const std::uint32_t uin = block.u32();
    const std::uint8_t count = block.u8();
    if (!block.ok()) {
        return false;
    }
    entry.uin = static_cast<std::int32_t>(uin);
    for (const Item& item : wire::readItems(block, count)) {
        // With the timeout layout only the stamp and the head logo are taken; username and sex
        // then keep whatever the entry held before, which for a fresh entry is the default.
        const bool taken = headStampIsType2
                               ? (item.type == 2 || item.type == 200)
                               : (item.type == 1 || item.type == 4 || item.type == 9 || item.type == 200);
        if (taken) {
            applyMicItem(entry, item, headStampIsType2);
        }
    }
    return true;
}

// Parsed 391/6 reply. With a non-zero result the other fields keep their defaults and entries is
// empty.
struct MicList {
    std::uint8_t result = 0;
    std::int32_t pageCount = 0;
    std::int32_t currentPage = 0;
    std::uint32_t leftTime = 0;
    std::vector<MicUserInfo> entries;
    // Hearts of the entry whose uin matches the holder's; stays 0 when the holder is not among the
    // entries of this page.
    std::uint32_t holderHearts = 0;
};

// An empty optional means a malformed reply, which onMicResult drops silently. A refused query is
// a filled MicList with a non-zero result, and that one does reach the delegate.
std::optional<MicList> readMicList(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    MicList list;
    list.result = in.u8();
    if (!in.ok()) {
        return std::nullopt;
    }
    // Reading stops at the result here, so an error reply need not carry any page or list fields
    // to be accepted.
    if (list.result != 0) {
        return list;
    }
    list.pageCount = in.u16();
    list.currentPage = in.u16();
    // Four bytes are stepped over so that leftTime is read from its own place.
    in.u32();
    list.leftTime = in.u32();
    const std::uint16_t count = in.u16();
    // The count comes from the wire, so the reader's state is tested on each round: a short
    // payload that claims 65535 entries ends the loop soon after the data runs out.
    for (std::uint16_t i = 0; i < count && in.ok(); ++i) {
        MicUserInfo entry;
        if (!readListEntry(in, entry, false)) {
            return std::nullopt;
        }
        list.entries.push_back(std::move(entry));
    }
    // The holder's block follows the list and must hold at least a uin, even when the list is
    // empty. Both readers are checked: the outer one for the list and the block itself, the inner
    // one for the uin inside it.
    Reader block(in.clen());
    const std::uint32_t holder = block.u32();
    if (!in.ok() || !block.ok()) {
        return std::nullopt;
    }
    for (MicUserInfo& entry : list.entries) {
        if (static_cast<std::uint32_t>(entry.uin) == holder) {
            for (const Item& item : wire::readBlockItems(block.rest())) {
                // These are the stamp, the hearts and the head logo, the fields that readListEntry
                // left out for this message. Name and sex from the list entry are kept.
                if (item.type == 9 || item.type == 85 || item.type == 200) {
                    applyMicItem(entry, item, false);
                }
            }
            // Copied after the items have been applied, since type 85 fills nowheart in the loop
            // above. The break means that a uin listed twice gets the holder's data on its first
            // entry.
            list.holderHearts = entry.nowheart;
            break;
        }
    }
    return list;
}

// Parsed 390/49 broadcast. The room id travels apart from it, through readFrontList's out
// parameter.
struct FrontList {
    std::uint32_t leftTime = 0;
    std::vector<MicUserInfo> entries;
};

// roomId is written before the rest is known to be good, so the caller must test the returned
// optional before relying on it.
std::optional<FrontList> readFrontList(std::span<const std::uint8_t> payload, std::uint32_t& roomId) {
    Reader in(payload);
    FrontList front;
    roomId = in.u32();
    MicUserInfo holder;
    // The head describes the holder; its values wait here until the first list entry is built from
    // them.
    holder.uin = static_cast<std::int32_t>(in.u32());
    in.u32();
    front.leftTime = in.u32();
    holder.nowheart = in.u32();
    holder.timestamp = in.u32();
    holder.headlogo = in.cstring();
    const std::uint16_t count = in.u16();
    for (std::uint16_t i = 0; i < count && in.ok(); ++i) {
        // The first entry starts as a copy of the holder and so inherits hearts, stamp and head
        // logo; readListEntry then overwrites the uin and, if a type 9 item is present, the stamp.
        // With a count of 3, entry 0 has the holder's hearts and entries 1 and 2 have defaults.
        // With a count of 0 the holder's values are discarded.
        MicUserInfo entry = i == 0 ? holder : MicUserInfo{};
        if (!readListEntry(in, entry, true)) {
            return std::nullopt;
        }
        front.entries.push_back(std::move(entry));
    }
    // Catches a truncated head as well as a list that the loop left early.
    if (!in.ok()) {
        return std::nullopt;
    }
    return front;
}

// Parsed 390/19 broadcast: a list of changes, and for an added user the entry that comes after the
// list.
struct ManageBroadcast {
    std::uint32_t roomId = 0;
    std::uint32_t operatorUin = 0;
    std::vector<Item> items;
    // Filled when the last item is of type 66, empty otherwise.
    std::optional<MicUserInfo> added;
};

std::optional<ManageBroadcast> readManage(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    ManageBroadcast manage;
    manage.roomId = in.u32();
    in.u32();
    manage.operatorUin = in.u32();
    const std::uint8_t count = in.u8();
    auto items = wire::readChainedItems(in, count);
    if (!items) {
        return std::nullopt;
    }
    manage.items = std::move(*items);
    // The user's block comes directly after the item chain, so its presence is announced by the
    // last item alone; a type 66 further up reads no block.
    if (!manage.items.empty() && manage.items.back().type == 66) {
        Reader block(in.clen());
        MicUserInfo entry;
        // A bad block rejects the whole broadcast, so none of its other items take effect either.
        if (!in.ok() || !readEntryBlock(block, entry, false)) {
            return std::nullopt;
        }
        manage.added = std::move(entry);
    }
    return manage;
}

}  // namespace micwire

namespace routes {

// The four 391 rows share one handler, which switches on the sub-command again, so a new 391 reply
// needs both a row here and a case in onMicResult. The table is static because the returned span
// points into it.
std::span<const CommandRoute> micCommands() {
    static constexpr CommandRoute kRows[] = {
        {391, 1, &Room::onMicResult}, {391, 2, &Room::onMicResult}, {391, 3, &Room::onMicResult},
        {391, 6, &Room::onMicResult}, {394, 1, &Room::onApps},
    };
    return kRows;
}

std::span<const BroadcastRoute> micBroadcasts() {
    static constexpr BroadcastRoute kRows[] = {
        {16, &Room::onBroadcastAddToMic},     {17, &Room::onBroadcastExitMicOrder},
        {18, &Room::onBroadcastSetSpeakMode}, {19, &Room::onBroadcastManageSpeakMode},
        {20, &Room::onBroadcastMicTimeout},   {34, &Room::onBroadcastHeart},
        {49, &Room::onBroadcastFrontMicList},
    };
    return kRows;
}

}  // namespace routes

// The body is the sub-room id and a zero byte, 4 + 1 = 5. The answer arrives later in onMicResult,
// case 1.
bool Room::joinMicOrderList() {
    wire::Writer out(5);
    out.u32(getSubRoomId()).u8(0);
    return send(out.take(), 391, 1);
}

bool Room::exitMicOrderList() {
    wire::Writer out(5);
    out.u32(getSubRoomId()).u8(0);
    return send(out.take(), 391, 2);
}

bool Room::pullMicOrderState(const std::vector<std::uint8_t>& types) {
    // The number of types is sent as one byte; 256 would go out as 0, so a longer list is refused
    // before anything is sent.
    if (types.size() > 0xFF) {
        return false;
    }
    // Four bytes of room id, one of count and one closing zero make the 6. Asking for types 61 and
    // 64 gives 8 bytes, and those two are what onMicResult reads from the answer.
    wire::Writer out(6 + types.size());
    out.u32(getSubRoomId()).u8(static_cast<std::uint8_t>(types.size())).raw(types).u8(0);
    return send(out.take(), 391, 3);
}

bool Room::pullMicOrderList(std::int16_t page) {
    // In this request the page goes before the sub-room id. The cast keeps the bits, so page -1 is
    // sent as 65535.
    wire::Writer out(7);
    out.u16(static_cast<std::uint16_t>(page)).u32(getSubRoomId()).u8(0);
    return send(out.take(), 391, 6);
}

bool Room::offerHeartbeat(std::uint32_t targetUin, std::uint32_t count) {
    // Four 32-bit numbers and a closing zero byte, 17 in all. The answer is handled by onApps.
    wire::Writer out(17);
    out.u32(getSubRoomId()).u32(channelUin()).u32(targetUin).u32(count).u8(0);
    return send(out.take(), 394, 1);
}

// On failure list is null, so the delegate must test it. Otherwise it points into a local of
// onMicResult and is valid just for the duration of the call; a delegate that wants the entries
// later has to copy them.
void Room::onPullMicOrderList(std::int32_t result, std::uint32_t leftTime, std::int32_t pageCount,
                              std::int32_t currentPage, const std::vector<MicUserInfo>* list,
                              std::uint32_t hearts) {
    if (m_micDelegate != nullptr) {
        m_micDelegate->onQueryMicOrderList(result, leftTime, pageCount, currentPage, list, hearts);
    }
}

// Returns true on each path, also for replies that are malformed, refused or meant for another
// sub-room; those are dropped without a call, except that a refused 391/6 is reported.
bool Room::onMicResult(const core::Message& message) {
    wire::Reader in(message.payload);
    switch (message.subcmd) {
        case 1: {
            const std::uint8_t result = in.u8();
            const std::uint32_t roomId = in.u32();
            if (!in.ok() || result != 0 || !isCurrentSubRoom(roomId)) {
                return true;
            }
            // The order byte is read after the room check and tested separately, so a reply that
            // ends before it makes no call.
            const std::uint8_t order = in.u8();
            if (in.ok() && m_micDelegate != nullptr) {
                m_micDelegate->onJoinMic(0, order);
            }
            return true;
        }
        case 2: {
            const std::uint8_t result = in.u8();
            const std::uint32_t roomId = in.u32();
            if (in.ok() && result == 0 && isCurrentSubRoom(roomId) && m_micDelegate != nullptr) {
                m_micDelegate->onExitMic(0);
            }
            return true;
        }
        case 3: {
            const std::uint8_t result = in.u8();
            const std::uint32_t roomId = in.u32();
            const std::uint8_t count = in.u8();
            if (!in.ok() || result != 0 || !isCurrentSubRoom(roomId)) {
                return true;
            }
            for (const wire::Item& item : wire::readItems(in, count)) {
                // The branches below index the first byte, which an empty value does not have.
                if (item.empty()) {
                    continue;
                }
                if (item.type == 61) {
                    m_micService.onQueryMicStateBan(item.value[0]);
                } else if (item.type == 64) {
                    m_micService.onQueryMicStateController(item.value[0]);
                }
            }
            return true;
        }
        case 6: {
            auto list = micwire::readMicList(message.payload);
            if (!list) {
                return true;
            }
            // The null list lets the delegate tell a refused query from an empty page, where the
            // pointer is set and the vector has no entries.
            if (list->result != 0) {
                onPullMicOrderList(list->result, 0, 0, 0, nullptr, 0);
                return true;
            }
            onPullMicOrderList(0, list->leftTime, list->pageCount, list->currentPage, &list->entries,
                               list->holderHearts);
            return true;
        }
        default:
            return true;
    }
}

bool Room::onApps(const core::Message& message) {
    wire::Reader in(message.payload);
    const std::uint8_t result = in.u8();
    core::TransferData record;
    record.setIntValue(result, "rescode");
    // Result 1 is the one case with a cause string behind it. If that string cannot be read the
    // reader fails, and the check further down drops the event altogether.
    if (result == 1) {
        const std::string cause = in.cstring();
        if (in.ok()) {
            record.setValue(cause, "cause");
        }
    }
    if (!in.ok()) {
        return true;
    }
    m_proxy.dispatchEvent([&](RoomEventListener& listener) { listener.onHeartbeat(record); });
    return true;
}

bool Room::onBroadcastAddToMic(const core::Message& message) {
    wire::Reader in(message.payload);
    const std::uint32_t roomId = in.u32();
    MicUserInfo entry;
    entry.uin = static_cast<std::int32_t>(in.u32());
    entry.order = in.u8();
    in.u8();
    wire::Reader block(in.clen());
    // The block repeats the uin, and readEntryBlock replaces the one from the head with it; the
    // order has no item and comes from the head alone.
    if (!in.ok() || !micwire::readEntryBlock(block, entry, false) || !isCurrentSubRoom(roomId)) {
        return true;
    }
    if (m_micDelegate != nullptr) {
        m_micDelegate->onBrocastJoinMic(entry);
    }
    return true;
}

bool Room::onBroadcastExitMicOrder(const core::Message& message) {
    wire::Reader in(message.payload);
    const std::uint32_t first = in.u32();
    const std::uint32_t uin = in.u32();
    if (in.ok() && m_micDelegate != nullptr) {
        m_micDelegate->onBrocastExitMic(first, uin);
    }
    return true;
}

bool Room::onBroadcastSetSpeakMode(const core::Message& message) {
    wire::Reader in(message.payload);
    const std::uint32_t roomId = in.u32();
    in.u32();
    const std::uint8_t count = in.u8();
    if (!in.ok() || !isCurrentSubRoom(roomId)) {
        return true;
    }
    for (const wire::Item& item : wire::readItems(in, count)) {
        wire::Reader value(item.value);
        switch (item.type) {
            // A speaking time needs all four bytes. A shorter value is passed over while the
            // remaining items are still applied.
            case 60: {
                const std::uint32_t seconds = value.u32();
                if (value.ok()) {
                    setMicTime(static_cast<int>(seconds));
                }
                break;
            }
            case 61:
                if (!item.empty()) {
                    m_micService.onSetMicBan(item.value[0]);
                }
                break;
            case 64:
                if (!item.empty()) {
                    m_micService.onSetMicControl(item.value[0]);
                }
                break;
            default:
                break;
        }
    }
    return true;
}

bool Room::onBroadcastManageSpeakMode(const core::Message& message) {
    // The message is parsed to its end before anything is applied, so a malformed one changes
    // nothing.
    const auto manage = micwire::readManage(message.payload);
    if (!manage || !isCurrentSubRoom(manage->roomId)) {
        return true;
    }
    for (const wire::Item& item : manage->items) {
        wire::Reader value(item.value);
        // The ban and control values are taken from a single byte and go to the mic service, so
        // they are handled before the 32-bit read below, which would reject a one-byte value. They
        // also work without a mic delegate.
        if (item.type == 61 || item.type == 64) {
            if (item.empty()) {
                continue;
            }
            if (item.type == 61) {
                m_micService.onSetMicBan(item.value[0]);
            } else {
                m_micService.onSetMicControl(item.value[0]);
            }
            continue;
        }
        const std::uint32_t number = value.u32();
        // The number is required even for type 68, whose call does not pass it: a clear with a
        // value under four bytes is skipped.
        if (!value.ok() || m_micDelegate == nullptr) {
            continue;
        }
        switch (item.type) {
            case 67:
                m_micDelegate->onManagerMicRemove(number);
                break;
            case 68:
                m_micDelegate->onManagerMicClear();
                break;
            case 69:
                m_micDelegate->onManagerMicMoveUp(number);
                break;
            case 70:
                m_micDelegate->onManagerMicMoveDown(number);
                break;
            case 71:
                m_micDelegate->onManagerMicIncTime(manage->operatorUin, number);
                break;
            case 72:
                m_micDelegate->onManagerMicMoveToSecond(number);
                break;
            default:
                break;
        }
    }
    // Runs after the loop, so the delegate sees the removals, moves and clears of the same message
    // before the new entry.
    if (manage->added && m_micDelegate != nullptr) {
        m_micDelegate->onManagerMicAddToMic(*manage->added);
    }
    return true;
}

bool Room::onBroadcastMicTimeout(const core::Message& message) {
    wire::Reader in(message.payload);
    const std::uint32_t roomId = in.u32();
    const std::uint32_t oldHolder = in.u32();
    const std::uint32_t nextHolder = in.u32();
    in.u8();
    wire::Reader block(in.clen());
    if (!in.ok() || !isCurrentSubRoom(roomId)) {
        return true;
    }
    // Without a block the next holder is known just by the uin in the head, and the delegate gets
    // a null entry. With a block, the uin inside it is reported instead of the one in the head.
    if (block.left() == 0) {
        if (m_micDelegate != nullptr) {
            m_micDelegate->onBrocastTimeoutMic(nextHolder, oldHolder, nullptr);
        }
        return true;
    }
    MicUserInfo entry;
    if (!micwire::readEntryBlock(block, entry, true)) {
        return true;
    }
    // Must be read before the next line clears it.
    const auto newHolder = static_cast<std::uint32_t>(entry.uin);
    entry.uin = 0;  // the entry names the holder only through the call
    if (m_micDelegate != nullptr) {
        m_micDelegate->onBrocastTimeoutMic(newHolder, oldHolder, &entry);
    }
    return true;
}

bool Room::onBroadcastHeart(const core::Message& message) {
    wire::Reader in(message.payload);
    const std::uint32_t roomId = in.u32();
    const std::uint16_t count = in.u16();
    std::uint32_t uin = in.u32();
    std::uint32_t hearts = in.u32();
    // The head holds one uin and hearts pair, and each round skips a list of items and reads
    // another pair over it, so the last pair counts. With a count of 2, three pairs are read and
    // the third is reported; with 0, the one in the head is.
    for (std::uint16_t i = 0; i < count && in.ok(); ++i) {
        const std::uint8_t n = in.u8();
        // The items are not used, but they vary in length and have to be walked to find the next
        // pair.
        for (std::uint8_t k = 0; k < n && in.ok(); ++k) {
            in.u8();
            in.wlen();
        }
        uin = in.u32();
        hearts = in.u32();
    }
    if (in.ok() && isCurrentSubRoom(roomId)) {
        m_micService.onHeart(uin, static_cast<std::int32_t>(hearts));
    }
    return true;
}

bool Room::onBroadcastFrontMicList(const core::Message& message) {
    std::uint32_t roomId = 0;
    const auto front = micwire::readFrontList(message.payload, roomId);
    if (!front || !isCurrentSubRoom(roomId) || m_micDelegate == nullptr) {
        return true;
    }
    // The first entry carries the hearts that readFrontList copied from the head. An empty list
    // has no front to read, hence the 0.
    const std::uint32_t hearts = front->entries.empty() ? 0 : front->entries.front().nowheart;
    m_micDelegate->onBroadcastFrontMicList(front->leftTime, front->entries, hearts);
    return true;
}

}  // namespace room
