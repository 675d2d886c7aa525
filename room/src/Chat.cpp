/*
 * Decides whether a line may be said in a room, builds the payload that goes with saying one, and
 * reads two incoming forms of chat into ChatMessage records. One form is a counted list of binary
 * lines, the other a length-prefixed protobuf message holding a second one. Both readers end in
 * setContent, which derives the line's type and its text from the parsed elements.
 */
#include "room/Chat.h"

#include <climits>

#include "LeadingInteger.h"
#include "Utf16.h"
#include "WireCursor.h"
#include "core/TextUtil.h"
#include "pb/ChatMsg.pb.h"
#include "pb/PbSerialize.h"

namespace room {

namespace {

using detail::Reader;

constexpr std::uint32_t kManagerUserType = 6;
constexpr std::uint32_t kTouristUserType = 0;
constexpr std::uint8_t kSayKind = 4;
// uFlags from this value on mark lines that are not shown.
constexpr std::uint32_t kHiddenTextFlags = 3;

// Replaces only the first %d, by plain text substitution; a format without one comes back
// unchanged.
std::string withNumber(const char* format, std::int32_t value) {
    std::string text(format);
    const auto at = text.find("%d");
    return at == std::string::npos ? text : text.replace(at, 2, std::to_string(value));
}

using detail::leadingInteger;

}  // namespace

// A text set beforehand is kept; only a missing one is taken from the content's description.
// Passing no content leaves type and text as they were.
void ChatMessage::setContent(std::optional<TesselMessage> content) {
    m_content = std::move(content);
    if (m_content) {
        type = getContentType(m_content);
        if (!text) {
            text = m_content->description();
        }
    }
}

// A bit set over all elements: 2 for an image, 1 for anything else, so text with an image gives 3
// and an empty message 0.
std::int32_t ChatMessage::getContentType(const std::optional<TesselMessage>& content) {
    std::int32_t kind = 0;
    if (!content) {
        return kind;
    }
    for (const auto& element : content->elements()) {
        kind |= element.image() != nullptr ? 2 : 1;
    }
    return kind;
}

namespace chat {

const char* overlongLineText() {
    return "发送消息内容超长，每次最多只能发送500个字符，请删除部分内容后在发送";
}

// Returns the first refusal that applies, or nothing when the line may go out. The order matters:
// the personal ban comes before the manager exemption and so binds managers too, while every later
// rule spares user types from 6 up.
std::optional<std::string> checkWordsForbidden(const TesselMessage& line, const SayContext& context) {
    const RoomStateInfo& state = context.state;
    if (state.user_text_ban) {
        return "您已经被管理员禁止在该房间进行文字聊天";
    }
    if (context.usertype >= kManagerUserType) {
        return std::nullopt;
    }
    if (state.text_ban) {
        return "该房间已经禁止所有人文字聊天";
    }
    const bool tourist = context.usertype == kTouristUserType;
    if (tourist && state.speak_delay_time >= 1) {
        const auto nowSeconds = static_cast<std::uint64_t>(context.now.count() / 1000);
        // The wait must be exceeded, not just reached: having joined at second 100 with a delay of
        // 10, a tourist is refused at 110 and admitted at 111.
        if (!(nowSeconds - state.joined_time > static_cast<std::uint64_t>(state.speak_delay_time))) {
            return withNumber("房间管理员限制游客进入后%d秒可以发言！", state.speak_delay_time);
        }
    }
    if (tourist && state.tourist_text_ban) {
        return "该房间已经禁止游客文字聊天";
    }
    // A limit of 0 or less means none. Each face counts as one and images count nothing, so text
    // counting 8 with two faces makes 10, which passes a limit of 10.
    if (state.text_len_limit > 0) {
        std::int64_t count = 0;
        for (const auto& element : line.elements()) {
            if (const auto* text = element.text()) {
                count += static_cast<std::int64_t>(detail::utf16Length(text->text));
            } else if (element.face() != nullptr) {
                count += 1;
            }
        }
        if (count > state.text_len_limit) {
            return withNumber("该房间已经限制文字聊天内容不超过%d", state.text_len_limit);
        }
    }
    if (context.lastSayWordsTime && state.text_frequency > 0) {
        // Division drops the fraction before the comparison: with a frequency of 5, a gap of 5999
        // ms counts as 5 and is refused, while 6000 ms passes.
        const std::int64_t seconds = (context.now - *context.lastSayWordsTime).count() / 1000;
        if (!(seconds > state.text_frequency)) {
            return withNumber("该房间已经限制文字聊天间隔为%d秒", state.text_frequency);
        }
    }
    return std::nullopt;
}

Bytes sayPayload(std::uint32_t uin, std::uint32_t subRoomId) {
    // 13 is the exact size: three u32 fields and one byte.
    detail::Writer out(13);
    out.u32(uin).u32(subRoomId).u8(kSayKind).u32(0);
    return out.take();
}

// None only when the room id or the count is cut short. A line cut short ends the loop and the
// lines before it are kept, so a count of 3 with bytes for two yields two lines.
std::optional<ChatLines> parseChatBroadcast(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    ChatLines out;
    out.roomId = in.u32();
    const std::uint16_t count = in.u16();
    if (!in.ok()) {
        return std::nullopt;
    }
    for (unsigned i = 0; i < count; ++i) {
        ChatMessage line;
        core::UserInfo speaker;
        speaker.uin = in.u32();
        const auto nickname = in.clen();
        if (!nickname.empty()) {
            speaker.nickname = std::string(nickname.begin(), nickname.end());
        }
        line.userType = in.u8();
        line.permit = static_cast<std::int32_t>(in.u32());
        line.timestamp = in.u32();
        const auto message = in.wlen();
        if (!in.ok()) {
            break;
        }
        // Skipped only after all its fields were read, so the next line starts at the right byte.
        if (message.empty()) {
            continue;
        }
        line.speaker = std::move(speaker);
        // The decoding result is discarded, so the line is added whatever it says.
        TesselMessage content;
        (void)content.decodeFrom(message, static_cast<std::int64_t>(message.size()));
        line.setContent(std::move(content));
        out.lines.push_back(std::move(line));
    }
    return out;
}

TesselMessage messageFromScreenWords(std::string_view text) {
    TesselMessage message;
    if (text.empty()) {
        // A line without text still shows as one, empty.
        message.addElement(TesselText{});
        return message;
    }
    appendTextWithFaces(message, text, {"/:", ":"},
                        [](std::string_view candidate) { return leadingInteger(candidate); });
    return message;
}

// Every layer must parse and the inner body must hold text, otherwise there is no word.
std::optional<ScreenWord> parseScreenWord(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    const std::uint16_t length = in.u16();
    if (!in.ok()) {
        return std::nullopt;
    }
    // A block longer than what arrived is read as far as it goes; the parse then decides.
    const auto block = in.rest().first(std::min<std::size_t>(length, in.left()));
    ChatMsg_protos::PublicChatMsgBroadcast broadcast;
    if (!pb::parseFrom(broadcast, block)) {
        return std::nullopt;
    }
    ChatMsg_protos::MsgInfo info;
    const std::string& msg = broadcast.msg();
    // The span borrows the bytes of msg, which broadcast owns, so broadcast must outlive this
    // parse.
    if (!pb::parseFrom(info, std::span(reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()))) {
        return std::nullopt;
    }
    if (!info.newmsgbody().has_text()) {
        return std::nullopt;
    }
    const auto& text = info.newmsgbody().text();
    // Lines without the flags field are shown, as are those with values 0 to 2.
    if (text.has_uflags() && text.uflags() >= kHiddenTextFlags) {
        return std::nullopt;
    }
    ScreenWord word;
    word.roomId = broadcast.roomid();
    core::UserInfo speaker;
    speaker.uin = static_cast<std::uint32_t>(broadcast.uin());
    // Both texts end at their first zero byte; bytes that are not UTF-8 give no name, and an empty
    // line.
    speaker.nickname = core::TextUtil::utf8UpToZero(broadcast.nick_name());
    word.line.speaker = std::move(speaker);
    word.line.userType = static_cast<std::int32_t>(broadcast.usertype());
    word.line.setContent(messageFromScreenWords(core::TextUtil::utf8UpToZero(text.str()).value_or("")));
    return word;
}

}  // namespace chat

}  // namespace room
