// Chat of the room session: typed lines held against the room's restrictions and sent as 389/1,
// received lines of 390/32 and 390/70 handed to the screens.
#include <array>

#include "RoomRoutes.h"
#include "Utf16.h"
#include "core/RoomWireIds.h"
#include "room/Room.h"

namespace room {

namespace {

constexpr std::uint16_t kChatCommand = 389;
constexpr std::uint8_t kSaySubcmd = 1;
constexpr std::uint8_t kChatLinesBroadcast = 32;
constexpr std::uint8_t kScreenWordBroadcast = 70;
constexpr std::int32_t kConfirmedStatus = 0;
constexpr std::int32_t kRejectedStatus = 2;

}  // namespace

namespace routes {

std::span<const CommandRoute> chatCommands() {
    // The table is static because the returned span only points at it; a local array would be gone
    // by the time onReceviceData walks the rows.
    static constexpr std::array<CommandRoute, 1> kRoutes = {{{kChatCommand, kSaySubcmd, &Room::onRoomWords}}};
    return kRoutes;
}

std::span<const BroadcastRoute> chatBroadcasts() {
    static constexpr std::array<BroadcastRoute, 2> kRoutes = {{
        {kChatLinesBroadcast, &Room::onChat},
        {kScreenWordBroadcast, &Room::onBroadcastNewScreenWord},
    }};
    return kRoutes;
}

}  // namespace routes

platform::Millis Room::wallNow() const {
    // The cast gives both arms of the conditional one type, so the call to now() goes through the
    // clock interface either way. The fallback clock is built once, on the first call.
    static const platform::SystemWallClock systemClock;
    return (m_wallClock != nullptr ? *m_wallClock : static_cast<const platform::WallClock&>(systemClock))
        .now();
}

ChatMessage Room::msgWithText(std::string_view text, bool video) const {
    ChatMessage line;
    core::UserInfo speaker;
    speaker.uin = m_env.accountUin;
    line.speaker = std::move(speaker);
    line.text = std::string(text);
    line.status = ChatMessage::kStatusOwn;
    // Whole seconds, rounded down: 5999 ms becomes 5.
    const auto seconds = static_cast<std::uint64_t>(wallNow().count() / 1000);
    auto content = TesselMessage::messageWithText(text, video, seconds);
    // The colour has to be set before the content moves into the line below. Text that yields no
    // content leaves the line with its plain text alone.
    if (content && m_chatColor) {
        TesselStyle style = TesselStyle::defaultStyle();
        style.color = *m_chatColor;
        content->setStyle(std::move(style));
    }
    line.setContent(std::move(content));
    return line;
}

ChatMessage Room::sysmsgWithText(std::string_view text) const {
    ChatMessage line;
    line.text = std::string(text);
    line.status = ChatMessage::kStatusOther;
    const auto seconds = static_cast<std::uint64_t>(wallNow().count() / 1000);
    line.setContent(TesselMessage::messageWithText(text, false, seconds));
    return line;
}

// The event carries the address of the caller's line, and some callers pass a temporary, so a
// listener that wants to keep the line must copy it.
void Room::postChatEvent(std::int32_t event, std::int32_t status, const ChatMessage& object) {
    const ChatEvent chatEvent{event, status, &object};
    m_proxy.dispatchEvent([&](RoomEventListener& listener) { listener.onChatEvent(chatEvent); });
}

// Answers true when the line is refused, and by then the listeners already have the reason as a
// system line. While the user's own member record is unset, the check runs with user type 0.
bool Room::checkWordsForbidden(const TesselMessage& line) {
    const chat::SayContext context{m_stateInfo, m_mine ? static_cast<std::uint32_t>(m_mine->usertype) : 0u,
                                   m_sessionInfo.last_say_words_time, wallNow()};
    const auto refusal = chat::checkWordsForbidden(line, context);
    if (!refusal) {
        return false;
    }
    postChatEvent(ChatEvent::kChat, ChatEvent::kRefused, sysmsgWithText(*refusal));
    return true;
}

// Answers 1 when the channel took the line and 0 otherwise. The length counts UTF-16 units, not
// bytes or characters, so one emoji outside the basic plane counts as 2.
int Room::say(std::string_view text) {
    m_env.mainLoop.assertOnLoop();
    if (detail::utf16Length(text) > chat::kMaxLineUnits) {
        postChatEvent(ChatEvent::kChat, ChatEvent::kRefused, sysmsgWithText(chat::overlongLineText()));
        return 0;
    }
    const ChatMessage line = msgWithText(text, core::room_mode::isVideoRoom(m_mode));
    if (checkWordsForbidden(line.content() ? *line.content() : TesselMessage())) {
        return 0;
    }
    // Stamped after the check, so a refused line leaves the previous time in place for the next
    // check. It is also stamped before the send, so a line the channel does not take still counts
    // as said.
    m_sessionInfo.last_say_words_time = wallNow();
    postChatEvent(ChatEvent::kChat, ChatEvent::kSent, line);

    const Bytes payload = chat::sayPayload(channelUin(), getSubRoomId());
    // Without content, or when it cannot be encoded, the payload goes out alone.
    const auto extra = line.content() ? line.content()->encodeWithLength(2) : std::nullopt;
    if (!extra) {
        return send(payload, kChatCommand, kSaySubcmd) ? 1 : 0;
    }
    return m_env.channel.sendDataWithExtra(payload, *extra, kChatCommand, kSaySubcmd) ? 1 : 0;
}

bool Room::onRoomWords(const core::Message& message) {
    if (m_waitForConfirmMsg && !message.payload.empty()) {
        // A first byte of 0 gives status 0, and another value, say 7, gives status 2.
        m_waitForConfirmMsg->status = message.payload[0] != 0 ? kRejectedStatus : kConfirmedStatus;
    }
    return true;
}

bool Room::onChat(const core::Message& message) {
    auto broadcast = chat::parseChatBroadcast(message.payload);
    if (!broadcast) {
        return true;
    }
    std::vector<ChatMessage> shown;
    for (auto& line : broadcast->lines) {
        // The user's own lines from this kind of client were echoed when sent.
        const bool own = line.speaker && line.speaker->uin == channelUin() && line.content() &&
                         line.content()->clientType() == TesselMessage::kClientTypeThisClient;
        // A line stays visible if its speaker or content is absent, or if the same account sent it
        // from another kind of client. When nothing is left after this filter, the listeners are
        // not called.
        if (!own) {
            shown.push_back(std::move(line));
        }
    }
    if (!shown.empty()) {
        const std::uint32_t roomId = broadcast->roomId;
        m_proxy.dispatchEvent([&](RoomEventListener& listener) { listener.onChatInRoom(roomId, shown); });
    }
    return true;
}

bool Room::onBroadcastNewScreenWord(const core::Message& message) {
    auto word = chat::parseScreenWord(message.payload);
    if (!word) {
        return true;
    }
    // Wrapped in a list of one so that it reaches the screens through the same listener call as
    // ordinary chat.
    const std::vector<ChatMessage> lines{std::move(word->line)};
    const std::uint32_t roomId = word->roomId;
    m_proxy.dispatchEvent([&](RoomEventListener& listener) { listener.onChatInRoom(roomId, lines); });
    return true;
}

}  // namespace room
