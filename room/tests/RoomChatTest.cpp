// Chat of the room session: the checks a typed line is held against, the local echo and the 389/1
// frame, and the chat broadcasts 390/32 and 390/70.
#include <gtest/gtest.h>

#include "pb/ChatMsg.pb.h"
#include "room/Chat.h"
#include "roomtest/RoomFixture.h"

namespace room::chattest {
namespace {

using namespace room::sessiontest;

// 2023-11-14 22:13:20 UTC.
constexpr platform::Millis kNow{1'700'000'000'000};

// Keeps what the room reports, in order. Entry i of rooms is the room that entry i of received
// came from.
struct ChatListener final : RoomEventListener {
    struct Event {
        std::int32_t event;
        std::int32_t status;
        std::string text;
        std::size_t sentBefore;  // frames the channel had sent when the event came
    };
    explicit ChatListener(FakeChannel& channel) : channel(channel) {}
    void onChatEvent(const ChatEvent& event) override {
        // The count of sent frames is taken inside the callback, which is what lets a test tell an
        // echo made before sending from one made after. A param without text is stored as an empty
        // string, but param itself must be set.
        events.push_back({event.event, event.status, event.param->text.value_or(""), channel.sent.size()});
    }
    void onChatInRoom(std::uint32_t roomId, const std::vector<ChatMessage>& lines) override {
        rooms.push_back(roomId);
        received.push_back(lines);
    }
    // A reference to the rig's channel, so the listener must not be called after the rig is gone.
    FakeChannel& channel;
    std::vector<Event> events;
    std::vector<std::uint32_t> rooms;
    std::vector<std::vector<ChatMessage>> received;
};

// A room with a settable clock and a recording listener. The speaker starts as user type 1, an
// ordinary member, so limits for tourists, type 0, do not apply unless a test changes the type.
struct ChatRig : RoomRig {
    ChatRig() {
        clock.set(kNow);
        room->setWallClock(clock);
        room->getDelegateProxy().addDelegate(listener);
        setUserType(1);
    }
    // Replaces the room's record of its own member with one that has just the uin and the type
    // filled in.
    void setUserType(std::int32_t usertype) {
        RoomMemberInfo own;
        own.uin = kOwnUin;
        own.usertype = usertype;
        room->setMine(own);
    }
    platform::ManualWallClock clock;
    // Built before the constructor body runs, so it exists when that body adds it as a delegate.
    // It can take the channel because the base class part is already complete.
    std::shared_ptr<ChatListener> listener = std::make_shared<ChatListener>(channel);
};

TEST(RoomSay, EchoComesBeforeTheFrameOfTheLine) {
    ChatRig rig;
    // say() returns 1 for an accepted line and 0 for a refused one. The event's status runs the
    // other way: 0 accepted, 1 refused.
    EXPECT_EQ(rig.room->say("hello"), 1);
    ASSERT_EQ(rig.listener->events.size(), 1u);
    EXPECT_EQ(rig.listener->events[0].event, 4097);
    EXPECT_EQ(rig.listener->events[0].status, 0);
    EXPECT_EQ(rig.listener->events[0].text, "hello");
    // Zero frames at the time of the event proves that the local echo comes ahead of the send.
    EXPECT_EQ(rig.listener->events[0].sentBefore, 0u);

    ASSERT_EQ(rig.channel.sent.size(), 1u);
    const auto& frame = rig.channel.sent[0];
    EXPECT_EQ(frame.command, 389);
    EXPECT_EQ(frame.subcmd, 1);
    EXPECT_EQ(toHex(frame.payload), "00 00 27 11 00 00 07 D0 04 00 00 00 00");
    // A two-byte big-endian length, 0x0058 or 88, and then the 88 bytes of the message.
    ASSERT_EQ(frame.extra.size(), 90u);
    // The time stamp of the line is the wall clock's second.
    EXPECT_EQ(toHex(Bytes(frame.extra.begin(), frame.extra.begin() + 14)),
              "00 58 4D 53 47 00 00 00 00 00 00 F1 53 65");
    TesselMessage sent;
    // Decoding starts behind the two length bytes and returns 0 on success.
    ASSERT_EQ(sent.decodeFrom(Bytes(frame.extra.begin() + 2, frame.extra.end()), 88), 0);
    EXPECT_EQ(sent.description(), "hello");
    // The client type matters on the way back: broadcast lines with the user's own uin and type 1
    // are left out, as the broadcast tests below show.
    EXPECT_EQ(sent.clientType(), 1);
}

TEST(RoomSay, TheChatColourSetByTheBarsGoesOnTheLinesSaidAfter) {
    ChatRig rig;
    // The colour's place in the extra, after the length, "MSG", a zero byte, a zero word, the
    // time and the id; little-endian.
    constexpr std::size_t kColour = 2 + 3 + 1 + 4 + 4 + 4;
    // The offset adds up to 18, so this reads bytes 18 to 21 of the chosen frame. The at() call
    // throws if that frame was not sent, so a missing line cannot pass unnoticed.
    const auto colourOf = [&](std::size_t frame) {
        const auto& extra = rig.channel.sent.at(frame).extra;
        return toHex(Bytes(extra.begin() + kColour, extra.begin() + kColour + 4));
    };
    ASSERT_EQ(rig.room->say("a"), 1);
    EXPECT_EQ(colourOf(0), "00 00 00 FF") << "the default style's black";
    rig.room->setChatColor(0x00E69623);
    ASSERT_EQ(rig.room->say("b"), 1);
    // 0x00E69623 with its lowest byte first.
    EXPECT_EQ(colourOf(1), "23 96 E6 00");
    TesselMessage sent;
    const auto& extra = rig.channel.sent[1].extra;
    ASSERT_EQ(sent.decodeFrom(Bytes(extra.begin() + 2, extra.end()), extra.size() - 2), 0);
    // The style is optional, so it must be asserted before it is dereferenced.
    ASSERT_TRUE(sent.style());
    EXPECT_EQ(sent.style()->color, 0x00E69623u);
    EXPECT_EQ(sent.description(), "b");
    // Sets the default black explicitly, which must give the same bytes as never setting a colour.
    rig.room->setChatColor(0xFF000000);
    ASSERT_EQ(rig.room->say("c"), 1);
    EXPECT_EQ(colourOf(2), "00 00 00 FF");
}

TEST(RoomSay, LineOf500UnitsPassesAnd501IsRefusedUnsent) {
    ChatRig rig;
    // The limit is inclusive: exactly 500 is sent.
    EXPECT_EQ(rig.room->say(std::string(500, 'x')), 1);
    EXPECT_EQ(rig.channel.sent.size(), 1u);
    // 500 units in UTF-16: the Chinese characters count one each, whatever their UTF-8 length.
    rig.clock.advance(platform::Millis(10'000));
    std::string chinese;
    for (int i = 0; i < 500; ++i) {
        // The character takes three bytes in UTF-8, so the line is 1500 bytes long but still 500
        // units. A limit on bytes would refuse it.
        chinese += "字";
    }
    EXPECT_EQ(rig.room->say(chinese), 1);
    EXPECT_EQ(rig.channel.sent.size(), 2u);

    // One unit too many: the result is 0 and the frame count stays at 2.
    EXPECT_EQ(rig.room->say(std::string(501, 'x')), 0);
    EXPECT_EQ(rig.channel.sent.size(), 2u);
    // Two echoes and then the refusal, which arrives through the same event with status 1.
    ASSERT_EQ(rig.listener->events.size(), 3u);
    EXPECT_EQ(rig.listener->events[2].status, 1);
    // The text tells the user that a message may have at most 500 characters and asks for part of
    // it to be deleted.
    EXPECT_EQ(rig.listener->events[2].text,
              "发送消息内容超长，每次最多只能发送500个字符，请删除部分内容后在发送");
}

// Each row sets up one speaker and one room state and gives the refusal text expected, or none if
// the line goes out. The pairs around a limit pin down its exact edge.
TEST(RoomSay, RestrictionsInTheirOrder) {
    struct Row {
        const char* name;
        std::int32_t usertype;
        // Runs on the room's own state before the line is said.
        std::function<void(RoomStateInfo&)> setup;
        std::optional<platform::Millis> lastSay;  // before now
        const char* text;
        const char* refusal;  // empty: sent
    };
    using platform::Millis;
    const std::uint64_t nowSeconds = static_cast<std::uint64_t>(kNow.count() / 1000);
    // The first two rows show that a manager, type 6, passes the ban on the whole room but not a
    // ban on the user personally. The third shows that the room ban does stop a member.
    const Row rows[] = {
        {"manager_despite_room_ban", 6, [](RoomStateInfo& s) { s.text_ban = true; }, {}, "hi", ""},
        {"manager_with_own_ban",
         6,
         [](RoomStateInfo& s) { s.user_text_ban = true; },
         {},
         "hi",
         "您已经被管理员禁止在该房间进行文字聊天"},
        {"member_with_room_ban",
         1,
         [](RoomStateInfo& s) { s.text_ban = true; },
         {},
         "hi",
         "该房间已经禁止所有人文字聊天"},
        {"tourist_30_s_after_entering",
         0,
         [=](RoomStateInfo& s) {
             // Exactly 30 seconds after entering is still too early, because the time passed must
             // exceed the delay.
             s.speak_delay_time = 30;
             s.joined_time = nowSeconds - 30;
         },
         {},
         "hi",
         "房间管理员限制游客进入后30秒可以发言！"},
        {"tourist_31_s_after_entering",
         0,
         [=](RoomStateInfo& s) {
             // With 31 seconds gone the same tourist may speak, so the edge lies between this row
             // and the one before.
             s.speak_delay_time = 30;
             s.joined_time = nowSeconds - 31;
         },
         {},
         "hi",
         ""},
        {"member_is_no_tourist",
         1,
         [=](RoomStateInfo& s) {
             // Both tourist limits are set and the member has only just entered, yet the line
             // passes because the user type is 1.
             s.speak_delay_time = 30;
             s.joined_time = nowSeconds;
             s.tourist_text_ban = true;
         },
         {},
         "hi",
         ""},
        {"tourist_text_ban",
         0,
         [](RoomStateInfo& s) { s.tourist_text_ban = true; },
         {},
         "hi",
         "该房间已经禁止游客文字聊天"},
        {"nine_letters_and_a_face_count_10",
         1,
         [](RoomStateInfo& s) { s.text_len_limit = 10; },
         {},
         "abcdefghi[微笑]",
         ""},
        {"nine_letters_and_two_faces_count_11",
         1,
         [](RoomStateInfo& s) { s.text_len_limit = 10; },
         {},
         "abcdefghi[微笑][微笑]",
         "该房间已经限制文字聊天内容不超过10"},
        {"interval_3_9_s", 1, [](RoomStateInfo& s) { s.text_frequency = 3; }, Millis(3900), "hi",
         "该房间已经限制文字聊天间隔为3秒"},
        {"interval_4_s", 1, [](RoomStateInfo& s) { s.text_frequency = 3; }, Millis(4000), "hi", ""},
    };
    // The length rows have a limit of 10. A bracketed face counts as one: nine letters and one
    // face make 10 and pass, nine letters and two faces make 11 and are refused.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig per row, so that no state or time stamp carries over from an earlier one.
        ChatRig rig;
        rig.setUserType(row.usertype);
        row.setup(rig.room->stateInfo());
        if (row.lastSay) {
            rig.room->sessionInfo().last_say_words_time = kNow - *row.lastSay;
        }
        const int result = rig.room->say(row.text);
        // Sent or refused, a line gives exactly one event; the status tells which it was.
        ASSERT_EQ(rig.listener->events.size(), 1u);
        if (std::string(row.refusal).empty()) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(rig.listener->events[0].status, 0);
            EXPECT_EQ(rig.channel.sent.size(), 1u);
            // An accepted line stamps the current time, from which the next interval is measured.
            EXPECT_EQ(rig.room->sessionInfo().last_say_words_time, kNow);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(rig.listener->events[0].status, 1);
            EXPECT_EQ(rig.listener->events[0].text, row.refusal);
            // A refused line must not reach the channel at all.
            EXPECT_TRUE(rig.channel.sent.empty());
        }
    }
}

TEST(RoomSay, RefusalKeepsTheTimeOfTheLastAcceptedLine) {
    ChatRig rig;
    rig.room->stateInfo().text_frequency = 3;
    EXPECT_EQ(rig.room->say("one"), 1);
    rig.clock.advance(platform::Millis(2000));
    // Only 2 of the required seconds have passed, so the line is refused.
    EXPECT_EQ(rig.room->say("two"), 0);
    rig.clock.advance(platform::Millis(2000));
    // If the refusal had updated the stored time, this line would be 2 seconds after it and would
    // be refused too.
    EXPECT_EQ(rig.room->say("three"), 1) << "4 s after the accepted line, though 2 s after the refused one";
    EXPECT_EQ(rig.channel.sent.size(), 2u);
}

// A rich message holding one text run, with a client-type record of the given type.
Bytes richLine(unsigned clientType, const std::string& letter) {
    // Begins with "MSG" and a zero byte, a zero word, the time 1, the id 2 and the colour
    // 0xFF000000, little-endian. The client type and the letter are put in as two bytes each with
    // the high one zero, so the first character of letter is used and must be plain ASCII.
    const Bytes body = fromHex(
        "4D 53 47 00 00 00 00 00 01 00 00 00 02 00 00 00 00 00 00 FF 09 00 01 00 00 00 "
        "12 00 00 0F 00 54 44 01 01 01 00 04 00 00 02 00 00 00 " +
        toHex(Bytes{static_cast<std::uint8_t>(clientType), 0}) + " 01 05 00 01 02 00 " +
        toHex(Bytes{static_cast<std::uint8_t>(letter[0]), 0}));
    return body;
}

// Writes one entry of the 390/32 broadcast: uin, nickname, user type 3, permit 7, time stamp 99,
// and the message behind its 16-bit size. The fixed values are the ones the first broadcast test
// checks.
Payload chatLine(std::uint32_t uin, const std::string& nick, const Bytes& message) {
    Payload line;
    line.u32(uin).text8(nick).u8(3).u32(7).u32(99).u16(static_cast<unsigned>(message.size())).raw(message);
    return line;
}

TEST(RoomChatBroadcast, OwnLinesOfThisClientAreNotShownTwice) {
    ChatRig rig;
    Payload broadcast;
    // The count covers the four entries that follow, including those that will not be shown.
    broadcast.u32(kSubRoom).u16(4);
    // Own uin and client type 1: the local echo in say() has already shown this line, so it is
    // skipped.
    broadcast.raw(chatLine(kOwnUin, "me", richLine(1, "a")).bytes());
    // Own uin but another client type, so no echo was made here and the line has to be shown.
    broadcast.raw(chatLine(kOwnUin, "me", richLine(2, "b")).bytes());
    broadcast.raw(chatLine(20002, "", {}).bytes());  // no message: dropped
    broadcast.raw(chatLine(20002, "other", richLine(1, "c")).bytes());
    EXPECT_TRUE(rig.feed(390, 32, broadcast));
    ASSERT_EQ(rig.listener->received.size(), 1u);
    EXPECT_EQ(rig.listener->rooms[0], kSubRoom);
    const auto& lines = rig.listener->received[0];
    // Four entries came in and two are left, in the order they were sent.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "b");
    EXPECT_EQ(lines[0].speaker->uin, kOwnUin);
    EXPECT_EQ(lines[1].text, "c");
    EXPECT_EQ(lines[1].speaker->nickname, "other");
    EXPECT_EQ(lines[1].userType, 3);
    EXPECT_EQ(lines[1].permit, 7);
    EXPECT_EQ(lines[1].timestamp, 99u);
    EXPECT_EQ(lines[1].type, 1);

    // Nothing to show: no event.
    EXPECT_TRUE(rig.feed(390, 32, Payload().u32(kSubRoom).u16(0)));
    EXPECT_TRUE(
        rig.feed(390, 32, Payload().u32(kSubRoom).u16(1).raw(chatLine(kOwnUin, "me", richLine(1, "a")))));
    // The count is still 1: neither the empty broadcast nor the one holding just the user's own
    // line reached the listener, although feed returned true for both.
    EXPECT_EQ(rig.listener->received.size(), 1u);
}

TEST(RoomChatBroadcast, LineAfterAMessageThatDoesNotDecodeStartsAfterItsBytes) {
    ChatRig rig;
    Payload broadcast;
    broadcast.u32(kSubRoom).u16(2);
    // The third letter is wrong, so decoding fails early. The size field still says 6 bytes, and
    // the reader must step over them all.
    broadcast.raw(chatLine(20002, "x", fromHex("4D 53 58 01 02 03")).bytes());  // not "MSG"
    broadcast.raw(chatLine(20003, "y", richLine(1, "d")).bytes());
    EXPECT_TRUE(rig.feed(390, 32, broadcast));
    ASSERT_EQ(rig.listener->received.size(), 1u);
    ASSERT_EQ(rig.listener->received[0].size(), 2u);
    // A message that fails to decode still gives a line, with empty text, unlike an entry without
    // message bytes, which is dropped.
    EXPECT_EQ(rig.listener->received[0][0].text, "");
    // A reader that continued from where decoding stopped would take leftover message bytes for
    // this uin.
    EXPECT_EQ(rig.listener->received[0][1].speaker->uin, 20003u);
    EXPECT_EQ(rig.listener->received[0][1].text, "d");
}

// Builds a 390/70 payload in three layers: the text goes into a MsgInfo, its serialized bytes
// become the msg field of the broadcast, and the serialized broadcast follows a 16-bit length.
Bytes screenWord(const std::string& text, std::optional<std::uint32_t> flags,
                 const std::string& nickname = "昵称") {
    ChatMsg_protos::MsgInfo info;
    info.mutable_head()->set_dwversion(1);
    auto* body = info.mutable_newmsgbody()->mutable_text();
    body->set_str(text);
    // Without flags the field is left unset, so the tests cover a missing value as well as an
    // explicit 0.
    if (flags) {
        body->set_uflags(*flags);
    }
    ChatMsg_protos::PublicChatMsgBroadcast broadcast;
    // Sets bit 32 above 30003, so that the room has to cut the uin to its low 32 bits to get the
    // expected speaker.
    broadcast.set_uin(0x100000000ull + 30003);
    broadcast.set_nick_name(nickname);
    broadcast.set_usertype(2);
    broadcast.set_roomid(kSubRoom);
    broadcast.set_msg(info.SerializeAsString());
    const std::string block = broadcast.SerializeAsString();
    return Payload().u16(static_cast<unsigned>(block.size())).raw(Bytes(block.begin(), block.end()));
}

// Writes the elements as one string so that a row can compare kinds, order and content together. A
// face without a name shows "-", and elements that are neither text nor face are left out.
std::string elements(const TesselMessage& message) {
    std::string out;
    for (const auto& element : message.elements()) {
        if (const auto* text = element.text()) {
            out += "text(" + text->text + ")";
        } else if (const auto* face = element.face()) {
            out += "face(" + std::to_string(face->index) + " " + face->name.value_or("-") + ")";
        }
    }
    return out;
}

TEST(RoomScreenWord, FacesFlagsAndSpeaker) {
    struct Row {
        const char* name;
        std::string text;
        std::optional<std::uint32_t> flags;
        bool shown;
        const char* elements;
        const char* plain;
    };
    // A number between "/:" and ":" becomes a face, shown in the plain text as "[14]". With
    // nothing between the markers, or no closing colon, the characters stay text. Among flag
    // values 0 to 3, just 3 hides the line.
    const Row rows[] = {
        {"face_between_letters", "a/:14:b", {}, true, "text(a)face(14 14)text(b)", "a[14]b"},
        {"empty_candidate_stays_text", "/::", {}, true, "text(/::)", "/::"},
        {"no_closer", "a/:14", {}, true, "text(a/:14)", "a/:14"},
        {"flags_0", "x", 0u, true, "text(x)", "x"},
        {"flags_1", "x", 1u, true, "text(x)", "x"},
        {"flags_2", "x", 2u, true, "text(x)", "x"},
        {"flags_3_hidden", "x", 3u, false, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChatRig rig;
        // The frame is accepted even when the line is hidden; the difference shows in the
        // listener.
        EXPECT_TRUE(rig.feed(390, 70, screenWord(row.text, row.flags)));
        if (!row.shown) {
            EXPECT_TRUE(rig.listener->received.empty());
            // A hidden line has no content to compare, so the row's last two fields are not used.
            continue;
        }
        ASSERT_EQ(rig.listener->received.size(), 1u);
        ASSERT_EQ(rig.listener->received[0].size(), 1u);
        const ChatMessage& line = rig.listener->received[0][0];
        EXPECT_EQ(rig.listener->rooms[0], kSubRoom);
        EXPECT_EQ(line.speaker->uin, 30003u) << "the low 32 bits of the uin";
        EXPECT_EQ(line.speaker->nickname, "昵称");
        EXPECT_EQ(line.userType, 2);
        EXPECT_EQ(elements(*line.content()), row.elements);
        EXPECT_EQ(line.text, row.plain);
    }
    // Blocks that do not parse are dropped.
    ChatRig rig;
    // The length matches, but three 0xFF bytes are an unfinished varint, which protobuf cannot
    // parse as a field tag.
    EXPECT_TRUE(rig.feed(390, 70, Payload().u16(3).u8(0xFF).u8(0xFF).u8(0xFF)));
    EXPECT_TRUE(rig.feed(390, 70, Payload().u16(0)));
    EXPECT_TRUE(rig.listener->received.empty());
}

// The speaker's name and the line's text end at their first zero byte; bytes that are not UTF-8
// give no name, and a line with one empty text.
TEST(RoomScreenWord, NameAndTextAreUtf8UpToTheirFirstZeroByte) {
    using namespace std::string_literals;
    // The value in sent serves as both the text and the nickname, so each row checks the two
    // fields against the same bytes.
    struct Row {
        const char* name;
        std::string sent;
        std::optional<std::string> nickname;
        const char* elements;
    };
    // The s suffix keeps the zero bytes inside the strings; a plain literal would end at the
    // first. In the third row 0xC3 opens a two-byte sequence that never finishes. The last row
    // shows that the cut comes before the UTF-8 check, since 0xFF lies behind the zero byte.
    const Row rows[] = {
        {"zero byte inside", "ab\0cd"s, "ab", "text(ab)"},
        {"zero padding", "昵称\0\0\0"s, "昵称", "text(昵称)"},
        {"not UTF-8", "a\xC3"s, std::nullopt, "text()"},
        {"not UTF-8 after the zero byte", "a/:14:\0\xFF"s, "a/:14:", "text(a)face(14 14)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChatRig rig;
        EXPECT_TRUE(rig.feed(390, 70, screenWord(row.sent, std::nullopt, row.sent)));
        ASSERT_EQ(rig.listener->received.size(), 1u);
        ASSERT_EQ(rig.listener->received[0].size(), 1u);
        const ChatMessage& line = rig.listener->received[0][0];
        // Compares with an optional: for bytes that are not UTF-8 the nickname must be absent, not
        // empty.
        EXPECT_EQ(line.speaker->nickname, row.nickname);
        EXPECT_EQ(elements(*line.content()), row.elements);
    }
}

TEST(ChatMessageRecord, ContentKindFollowsTheElements) {
    TesselMessage textAndImage;
    textAndImage.addElement(TesselText{"a", {}, {}, {}, {}});
    textAndImage.addElement(TesselImage{});
    TesselMessage facesOnly;
    TesselSysFace face;
    face.index = 14;
    facesOnly.addElement(face);
    // Text together with an image gives 3, faces alone give 1, and an empty or absent message
    // gives 0.
    EXPECT_EQ(ChatMessage::getContentType(textAndImage), 3);
    EXPECT_EQ(ChatMessage::getContentType(facesOnly), 1);
    EXPECT_EQ(ChatMessage::getContentType(TesselMessage()), 0);
    EXPECT_EQ(ChatMessage::getContentType(std::nullopt), 0);

    ChatMessage line;
    line.text = "typed";
    // Setting the content also sets the type, here 1 for a message of faces alone.
    line.setContent(facesOnly);
    EXPECT_EQ(line.type, 1);
    EXPECT_EQ(line.text, "typed") << "a text already set stays";
}

}  // namespace
}  // namespace room::chattest
