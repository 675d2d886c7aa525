// Room state, bans and room settings: the state query (386/1) and the broadcasts 390/10, 390/6 and
// 390/7.
#include <array>

#include "RoomRoutes.h"
#include "RoomWire.h"
#include "core/RoomWireIds.h"
#include "room/Room.h"

namespace room {

namespace statewire {

using wire::Item;
using wire::Reader;
namespace tlv = core::room_tlv;

// The properties asked for in 386/1. The speak mode is handled by onRoomStateResult itself, the
// other five through kStateFields. The table also accepts types that are not asked for here.
constexpr std::array<std::uint8_t, 6> kWantedStateTypes = {tlv::kSpeakMode,      tlv::kTextBan,
                                                           tlv::kTextFrequency,  tlv::kVoiceBan,
                                                           tlv::kSpeakDelayTime, tlv::kTouristTicketBan};

// The messages that set fields of the room's state: the state reply (386/1), the state change
// (390/10) and the information change inside the room (390/6).
enum StateMessage : std::uint8_t { kStateReply = 1U << 0U, kStateChange = 1U << 1U, kInfoChange = 1U << 2U };

// The room properties that each set one field of the room's state, read as the server sends them,
// with the messages that carry them. What does more than set a field (the speak mode, the flags, the
// name, the codec ability, the default sub-room) the handlers take themselves.
struct StateField {
    std::uint8_t type;
    // StateMessage bits joined with |, one for each message allowed to set the field.
    std::uint8_t messages;
    // A plain function pointer is enough because the lambdas below capture nothing, and it lets
    // the table be constexpr.
    void (*set)(RoomStateInfo& state, const core::TLV& value);
};

// A property missing from a message's mask is ignored there: the voice ban, for one, is taken from
// the state reply but not from 390/10 or 390/6. To accept it from another message, add that
// message's bit to its row.
constexpr StateField kStateFields[] = {
    {tlv::kTouristBan, kStateReply,
     [](RoomStateInfo& s, const core::TLV& v) { s.tourist_ban = v.boolValue(); }},
    {tlv::kTouristTextBan, kStateReply,
     [](RoomStateInfo& s, const core::TLV& v) { s.tourist_text_ban = v.boolValue(); }},
    {tlv::kTouristVoiceBan, kStateReply,
     [](RoomStateInfo& s, const core::TLV& v) { s.tourist_voice_ban = v.boolValue(); }},
    {tlv::kTextBan, kStateReply | kStateChange,
     [](RoomStateInfo& s, const core::TLV& v) { s.text_ban = v.boolValue(); }},
    {tlv::kTextFrequency, kStateReply | kStateChange,
     [](RoomStateInfo& s, const core::TLV& v) { s.text_frequency = v.intValue(); }},
    {tlv::kVoiceBan, kStateReply, [](RoomStateInfo& s, const core::TLV& v) { s.vocie_ban = v.boolValue(); }},
    {tlv::kSpeakDelayTime, kStateReply | kStateChange,
     [](RoomStateInfo& s, const core::TLV& v) { s.speak_delay_time = v.intValue(); }},
    {tlv::kTextLenLimit, kStateReply | kInfoChange,
     [](RoomStateInfo& s, const core::TLV& v) { s.text_len_limit = v.shortValue(); }},
    {tlv::kTouristTicketBan, kStateReply | kInfoChange,
     [](RoomStateInfo& s, const core::TLV& v) { s.tourist_ticket_ban = v.boolValue(); }},
};

// Sets the field of a property that the message carries; anything else is left alone.
void setStateField(RoomStateInfo& state, StateMessage message, const Item& item) {
    for (const StateField& field : kStateFields) {
        // The text length limit has the mask 1 | 4 = 5. In a 390/10 broadcast the message bit is
        // 2, 5 & 2 is 0, and the item changes nothing.
        if (field.type == item.type && (field.messages & message) != 0) {
            field.set(state, item.tlv());
            return;
        }
    }
}

// Either the cause is filled, with a non-zero result, or the room id and the items are, with
// result 0.
struct StateReply {
    std::uint8_t result = 0;
    std::string cause;
    std::uint32_t roomId = 0;
    std::vector<Item> items;
};

std::optional<StateReply> readStateReply(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    StateReply reply;
    reply.result = in.u8();
    if (reply.result != 0) {
        reply.cause = in.cstring();
    } else {
        reply.roomId = in.u32();
        const std::uint8_t count = in.u8();
        // The count is used only if the head was read whole.
        if (in.ok()) {
            reply.items = wire::readItems(in, count);
        }
    }
    // One check serves both branches: a cut-off cause rejects the reply just as a cut-off head
    // does.
    if (!in.ok()) {
        return std::nullopt;
    }
    return reply;
}

// The head of 390/6, 390/7 and 390/10 and their items.
struct InfoBroadcast {
    // Set for 390/7 alone; the other two readers leave it 0.
    std::uint32_t parentRoomId = 0;
    std::uint32_t roomId = 0;
    std::vector<Item> items;
};

std::optional<InfoBroadcast> readStateChange(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    InfoBroadcast change;
    // Skips 13 bytes, so the room id is at offset 13, the count at 17 and the items start at 18.
    in.bytes(4 + 4 + 1 + 4);
    change.roomId = in.u32();
    const std::uint8_t count = in.u8();
    if (!in.ok()) {
        return std::nullopt;
    }
    change.items = wire::readItems(in, count);
    return change;
}

std::optional<InfoBroadcast> readInfoChangeInner(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    InfoBroadcast change;
    // Here the room id comes first and 9 bytes are skipped after it, which puts the count at
    // offset 13.
    change.roomId = in.u32();
    in.bytes(4 + 1 + 4);
    const std::uint8_t count = in.u8();
    if (!in.ok()) {
        return std::nullopt;
    }
    change.items = wire::readItems(in, count);
    return change;
}

std::optional<InfoBroadcast> readInfoChangeOuter(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    InfoBroadcast change;
    // The parent id is at offset 0 and the room id at 13, behind the same 9 skipped bytes. The
    // three heads differ, so their readers cannot stand in for one another.
    change.parentRoomId = in.u32();
    in.bytes(4 + 1 + 4);
    change.roomId = in.u32();
    const std::uint8_t count = in.u8();
    if (!in.ok()) {
        return std::nullopt;
    }
    change.items = wire::readItems(in, count);
    return change;
}

}  // namespace statewire

namespace routes {

std::span<const CommandRoute> stateCommands() {
    static constexpr CommandRoute kRows[] = {
        {386, 1, &Room::onRoomStateResult},
    };
    return kRows;
}

std::span<const BroadcastRoute> stateBroadcasts() {
    static constexpr BroadcastRoute kRows[] = {
        {6, &Room::onBroadcastRoomInfoChange_Inner},
        {7, &Room::onBroadcastRoomInfoChange_Outer},
        {10, &Room::onBroadcastRoomStateChange_Outer},
    };
    return kRows;
}

}  // namespace routes

bool Room::queryRoomState(std::uint32_t roomId, SpeakModeDelegate* modeDelegate) {
    // Kept as a raw pointer and used when the reply comes, so the delegate must live until then or
    // be replaced by another query. Passing null removes the former one.
    m_modeDelegate = modeDelegate;
    // Room id 4, count 1, six types and a closing zero: 12 bytes.
    wire::Writer out(12);
    out.u32(roomId).u8(static_cast<std::uint8_t>(statewire::kWantedStateTypes.size()));
    for (const std::uint8_t type : statewire::kWantedStateTypes) {
        out.u8(type);
    }
    out.u8(0);
    return sendAwaitingReply(out.take(), 386, 1);
}

bool Room::onRoomStateResult(const core::Message& message) {
    const auto reply = statewire::readStateReply(message.payload);
    if (!reply) {
        return true;
    }
    if (reply->result != 0) {
        // A refused query is reported before the room check, because such a reply carries no room
        // id to compare.
        if (m_env.enterRoomResult) {
            m_env.enterRoomResult(reply->result, reply->cause, 0);
        }
        return true;
    }
    if (!isCurrentSubRoom(reply->roomId)) {
        return true;
    }
    for (const wire::Item& item : reply->items) {
        if (item.empty()) {
            continue;
        }
        if (item.type != statewire::tlv::kSpeakMode) {
            statewire::setStateField(m_stateInfo, statewire::kStateReply, item);
            continue;
        }
        // Set first, because both calls below pass on m_micMode and not the byte of the item.
        setMicMode(item.tlv().byteValue());
        if (m_modeDelegate != nullptr) {
            m_modeDelegate->onQuerySpeakMode(m_micMode);
        }
        // Success is reported from within the speak mode branch, so a good reply that lacks this
        // item makes no call.
        if (m_env.enterRoomResult) {
            m_env.enterRoomResult(0, "", m_micMode);
        }
    }
    return true;
}

bool Room::onBroadcastRoomStateChange_Outer(const core::Message& message) {
    const auto change = statewire::readStateChange(message.payload);
    if (!change || !isCurrentSubRoom(change->roomId)) {
        return true;
    }
    for (const wire::Item& item : change->items) {
        if (item.empty()) {
            continue;
        }
        if (item.type != statewire::tlv::kSpeakMode) {
            statewire::setStateField(m_stateInfo, statewire::kStateChange, item);
            continue;
        }
        setMicMode(item.tlv().byteValue());
        // A new speak mode ends any speaking under the old one. Without a voice manager there is
        // nothing to stop, and the speaker lock keeps its value.
        if (core::IVoiceManager* voice = m_env.voice.voiceManager()) {
            voice->stopSpeak();
            voice->enableSpeakMode(false);
            m_stateInfo.voice_speaker_locked = false;
        }
        // Told last, when the mode is set and speaking has been stopped.
        if (m_changeDelegate != nullptr) {
            m_changeDelegate->onSpeakModeChange(m_micMode);
        }
    }
    return true;
}

bool Room::onBroadcastRoomInfoChange_Inner(const core::Message& message) {
    const auto change = statewire::readInfoChangeInner(message.payload);
    if (!change) {
        return true;
    }
    for (const wire::Item& item : change->items) {
        // An empty item ends the list here, while the other handlers of this area step over it and
        // go on.
        if (item.empty()) {
            break;
        }
        const core::TLV value = item.tlv();
        switch (item.type) {
            case statewire::tlv::kFlag:
                // Returns instead of leaving the switch: for another sub-room the items after the
                // flag are skipped too, though those before it have already been applied.
                if (!isCurrentSubRoom(change->roomId)) {
                    return true;
                }
                m_stateInfo.setFlag(value.unsignedIntValue());
                break;
            case statewire::tlv::kName:
                // Stored before the delegate is told, so a delegate that asks the room for its
                // name gets the new one.
                m_subRoomInfo.name = item.text();
                if (m_changeDelegate != nullptr) {
                    m_changeDelegate->onNameChanged(m_subRoomInfo.name);
                }
                break;
            case statewire::tlv::kCodecAbility:
                setCodecAbility(value.intValue());
                if (m_changeDelegate != nullptr) {
                    m_changeDelegate->onCodecAbilityChange(m_codecAbility);
                }
                break;
            case statewire::tlv::kDefaultId:
                m_mainRoomInfo.defaultRoomId = value.unsignedIntValue();
                break;
            default:
                statewire::setStateField(m_stateInfo, statewire::kInfoChange, item);
                break;
        }
    }
    return true;
}

bool Room::onBroadcastRoomInfoChange_Outer(const core::Message& message) {
    const auto change = statewire::readInfoChangeOuter(message.payload);
    if (!change) {
        return true;
    }
    // This broadcast changes no state of the room; it is turned into a record for the listeners.
    // Both ids are present each time, while Name and Flag are there only if the message had a
    // non-empty item for them, so listeners must allow for their absence.
    core::TransferData info;
    info.setUIntValue(change->parentRoomId, "ParentRoomId");
    info.setUIntValue(change->roomId, "RoomId");
    for (const wire::Item& item : change->items) {
        if (item.empty()) {
            continue;
        }
        if (item.type == statewire::tlv::kName) {
            info.setValue(item.tlv(), "Name");
        } else if (item.type == statewire::tlv::kFlag) {
            info.setValue(item.tlv(), "Flag");
        }
    }
    m_proxy.dispatchEvent([&](RoomEventListener& listener) { listener.onRoomInfoChanged(info); });
    return true;
}

}  // namespace room
