/*
 * Turns a property reply into changes on the room, its state record and the stored visit, and
 * closes the screen after a move. The reply is treated as a patch: a property that is absent or
 * empty keeps its present value. Mode, time and codec go through the room's setters, the state
 * fields are written in place, and the sub-room record is edited as a copy and then put back.
 */
#include "roomui/subrooms/SubRoomServices.h"

#include <chrono>
#include <utility>
#include <vector>

#include "core/RVXBuffer.h"

namespace roomui {

namespace {
constexpr std::int32_t kDefaultMicTime = 300;
}  // namespace

// Presence is judged by length, not by value, so a record that carries zero still counts and can
// clear a flag or a limit.
const core::TLV* roomProperty(const core::TransferData& info, std::string_view key) {
    const auto* tlv = info.valueForKeyAs<core::TLV>(key);
    // An empty record leaves its key alone.
    return tlv != nullptr && tlv->length() > 0 ? tlv : nullptr;
}

void applySubRoomProperties(RoomPort& room, const core::TransferData& info, std::uint32_t nowSeconds,
                            DatabasePort* database) {
    if (const auto* speakMode = roomProperty(info, "SpeakMode")) {
        room.setMicMode(speakMode->byteValue());
    }
    if (const auto* interval = roomProperty(info, "Interval")) {
        const auto seconds = static_cast<std::int32_t>(interval->unsignedIntValue());
        // An interval of 0 becomes 300, while 90 stays 90; a missing interval never gets here and
        // keeps the old time.
        room.setMicTime(seconds == 0 ? kDefaultMicTime : seconds);
    }
    if (const auto* codec = roomProperty(info, "CodecAbility")) {
        room.setCodecAbility(static_cast<std::int32_t>(codec->unsignedIntValue()));
    }
    // This is a copy, so the new name and visit time reach the room only through the setter near
    // the end.
    core::RoomInfo sub = room.subRoomInfo();
    if (const auto* name = roomProperty(info, "Name")) {
        sub.name = name->stringValue();
    }
    room::RoomStateInfo& state = room.stateInfo();
    if (const auto* flag = roomProperty(info, "Flag")) {
        state.setFlag(flag->unsignedIntValue());
    }
    if (const auto* limit = roomProperty(info, "TextLenLimit")) {
        state.text_len_limit = limit->shortValue();
    }
    if (const auto* frequency = roomProperty(info, "TextFrequency")) {
        state.text_frequency = static_cast<std::int32_t>(frequency->unsignedIntValue());
    }
    if (const auto* delay = roomProperty(info, "SpeakDelayTime")) {
        state.speak_delay_time = static_cast<std::int32_t>(delay->unsignedIntValue());
    }
    // Pairs each key with the state field it sets. The key must match the reply's spelling
    // exactly, or the ban is silently left as it was.
    const std::pair<std::string_view, bool room::RoomStateInfo::*> bans[] = {
        {"TextBan", &room::RoomStateInfo::text_ban},
        {"VoiceBan", &room::RoomStateInfo::vocie_ban},
        {"Tourist_cBan", &room::RoomStateInfo::tourist_ban},
        {"Tourist_cTextBan", &room::RoomStateInfo::tourist_text_ban},
        {"Tourist_cVoiceBan", &room::RoomStateInfo::tourist_voice_ban},
        {"Tourist_cTicketBan", &room::RoomStateInfo::tourist_ticket_ban},
    };
    for (const auto& [key, field] : bans) {
        if (const auto* ban = roomProperty(info, key)) {
            state.*field = ban->boolValue();
        }
    }
    // The visit is stamped even when the reply carried no usable property.
    sub.lastAccessTime = nowSeconds;
    room.setSubRoomInfo(sub);
    // The database is optional: without one the room is still updated and only the stored visit is
    // skipped.
    if (database != nullptr) {
        database->insertVisitRoom(sub);
    }
}

void completeSubRoomMove(const std::weak_ptr<RoomScreen>& roomScreen, kit::Navigator& navigator) {
    if (auto screen = roomScreen.lock()) {
        // Marked before the pop, so the flag is already set when the room screen shows again. If
        // that screen is gone, the pop still happens.
        screen->setNeedChangeMode(true);
    }
    navigator.pop(true);
}

}  // namespace roomui
