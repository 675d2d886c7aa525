// Room state, bans and room settings: the state query (386/1) and the broadcasts 390/10, 390/6 and
// 390/7.
#include <array>

#include "RoomRoutes.h"
#include "RoomWire.h"
#include "room/Room.h"

namespace room {

namespace statewire {

using wire::Item;
using wire::Reader;

constexpr std::array<std::uint8_t, 6> kWantedStateTypes = {30, 36, 37, 38, 43, 143};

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
        if (in.ok()) {
            reply.items = wire::readItems(in, count);
        }
    }
    if (!in.ok()) {
        return std::nullopt;
    }
    return reply;
}

// The head of 390/6, 390/7 and 390/10 and their items.
struct InfoBroadcast {
    std::uint32_t parentRoomId = 0;
    std::uint32_t roomId = 0;
    std::vector<Item> items;
};

std::optional<InfoBroadcast> readStateChange(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    InfoBroadcast change;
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
    m_modeDelegate = modeDelegate;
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
        const core::TLV value = item.tlv();
        switch (item.type) {
            case 30:
                setMicMode(value.byteValue());
                if (m_modeDelegate != nullptr) {
                    m_modeDelegate->onQuerySpeakMode(m_micMode);
                }
                if (m_env.enterRoomResult) {
                    m_env.enterRoomResult(0, "", m_micMode);
                }
                break;
            case 32:
                m_stateInfo.tourist_ban = value.boolValue();
                break;
            case 33:
                m_stateInfo.tourist_text_ban = value.boolValue();
                break;
            case 34:
                m_stateInfo.tourist_voice_ban = value.boolValue();
                break;
            case 36:
                m_stateInfo.text_ban = value.boolValue();
                break;
            case 37:
                m_stateInfo.text_frequency = value.intValue();
                break;
            case 38:
                m_stateInfo.vocie_ban = value.boolValue();
                break;
            case 43:
                m_stateInfo.speak_delay_time = value.intValue();
                break;
            case 108:
                m_stateInfo.text_len_limit = value.shortValue();
                break;
            case 143:
                m_stateInfo.tourist_ticket_ban = value.boolValue();
                break;
            default:
                break;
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
        const core::TLV value = item.tlv();
        switch (item.type) {
            case 30:
                setMicMode(value.byteValue());
                if (core::IVoiceManager* voice = m_env.voice.voiceManager()) {
                    voice->stopSpeak();
                    voice->enableSpeakMode(false);
                    m_stateInfo.voice_speaker_locked = false;
                }
                if (m_changeDelegate != nullptr) {
                    m_changeDelegate->onSpeakModeChange(m_micMode);
                }
                break;
            case 36:
                m_stateInfo.text_ban = value.boolValue();
                break;
            case 37:
                m_stateInfo.text_frequency = value.intValue();
                break;
            case 43:
                m_stateInfo.speak_delay_time = value.intValue();
                break;
            default:
                break;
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
        if (item.empty()) {
            break;
        }
        const core::TLV value = item.tlv();
        switch (item.type) {
            case 10:
                if (!isCurrentSubRoom(change->roomId)) {
                    return true;
                }
                m_stateInfo.setFlag(value.unsignedIntValue());
                break;
            case 13:
                m_subRoomInfo.name = item.text();
                if (m_changeDelegate != nullptr) {
                    m_changeDelegate->onNameChanged(m_subRoomInfo.name);
                }
                break;
            case 108:
                m_stateInfo.text_len_limit = value.shortValue();
                break;
            case 109:
                setCodecAbility(value.intValue());
                if (m_changeDelegate != nullptr) {
                    m_changeDelegate->onCodecAbilityChange(m_codecAbility);
                }
                break;
            case 112:
                m_mainRoomInfo.defaultRoomId = value.unsignedIntValue();
                break;
            case 143:
                m_stateInfo.tourist_ticket_ban = value.boolValue();
                break;
            default:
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
    core::TransferData info;
    info.setUIntValue(change->parentRoomId, "ParentRoomId");
    info.setUIntValue(change->roomId, "RoomId");
    for (const wire::Item& item : change->items) {
        if (item.empty()) {
            continue;
        }
        if (item.type == 13) {
            info.setValue(item.tlv(), "Name");
        } else if (item.type == 10) {
            info.setValue(item.tlv(), "Flag");
        }
    }
    m_proxy.dispatchEvent([&](RoomEventListener& listener) { listener.onRoomInfoChanged(info); });
    return true;
}

}  // namespace room
