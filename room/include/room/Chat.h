#pragma once
// Room chat: the chat line record and event, the checks a typed line is held against, the 389/1
// payload, and the readers of the chat broadcasts 390/32 and 390/70. Pure; the room runs them on
// the main loop.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/UserInfo.h"
#include "platform/Clock.h"
#include "room/RoomRecords.h"
#include "room/Tessel.h"

namespace room {

// One chat line.
class ChatMessage {
public:
    static constexpr std::int32_t kStatusOwn = 1;
    static constexpr std::int32_t kStatusOther = 0;

    std::int32_t type = 0;  // content kind: 1 text or faces, 2 pictures, or both
    std::int32_t direction = 0;
    std::int32_t status = 0;
    std::int32_t userType = 0;
    std::int32_t permit = 0;
    std::uint32_t timestamp = 0;
    std::optional<core::UserInfo> speaker;  // none for a system line
    std::optional<std::string> text;

    [[nodiscard]] const std::optional<TesselMessage>& content() const { return m_content; }
    // Keeps the message; a present one sets the kind and, while the line has no text, its text.
    void setContent(std::optional<TesselMessage> content);
    [[nodiscard]] static std::int32_t getContentType(const std::optional<TesselMessage>& content);

private:
    std::optional<TesselMessage> m_content;
};

// What the chat tells the screens about the user's own lines.
struct ChatEvent {
    static constexpr std::int32_t kChat = 4097;
    static constexpr std::int32_t kSent = 0;
    static constexpr std::int32_t kRefused = 1;

    std::int32_t event = 0;
    std::int32_t status = 0;
    const ChatMessage* param = nullptr;  // not owned; valid during the call
};

namespace chat {

inline constexpr std::size_t kMaxLineUnits = 500;

[[nodiscard]] const char* overlongLineText();

// What the checks read of the room.
struct SayContext {
    const RoomStateInfo& state;
    std::uint32_t usertype = 0;  // of the user in the room; 0 a tourist, 6 and above managers
    std::optional<platform::Millis> lastSayWordsTime;
    platform::Millis now{0};  // wall time
};

// The refusal text of the first check the line fails, or none when it may be sent.
[[nodiscard]] std::optional<std::string> checkWordsForbidden(const TesselMessage& line,
                                                             const SayContext& context);

// 389/1: uin, sub-room, kind 4, reserved 0.
[[nodiscard]] Bytes sayPayload(std::uint32_t uin, std::uint32_t subRoomId);

// 390/32: every line that carried a rich message, in arrival order. Each line's message is decoded
// from its own bytes, and the next line starts right after them.
struct ChatLines {
    std::uint32_t roomId = 0;
    std::vector<ChatMessage> lines;
};
[[nodiscard]] std::optional<ChatLines> parseChatBroadcast(std::span<const std::uint8_t> payload);

// 390/70: the one line to show, with its room id; none when the block does not parse or the line
// is not to be shown.
struct ScreenWord {
    std::uint32_t roomId = 0;
    ChatMessage line;
};
[[nodiscard]] std::optional<ScreenWord> parseScreenWord(std::span<const std::uint8_t> payload);

// Faces in screen words are written "/:<number>:".
[[nodiscard]] TesselMessage messageFromScreenWords(std::string_view text);

}  // namespace chat

}  // namespace room
