// The room's handlers fed through its dispatch: room state and bans, members and moves, mic order,
// hearts and the host list; and every payload cut short.
#include <gtest/gtest.h>

#include "roomtest/RoomFixture.h"

namespace room::sessiontest {
namespace {

using Lines = std::vector<std::string>;

// Each rig is a room whose delegates are set and whose own member is kOwnUin with user type 6.
// Both matter later: broadcasts compare their target with that uin, and a group move may select by
// that type.
struct HandlerRig : RoomRig {
    HandlerRig() {
        setAllDelegates();
        RoomMemberInfo own;
        own.uin = kOwnUin;
        own.usertype = 6;
        room->setMine(own);
    }
    const Lines& calls() const { return screens->log.lines; }
};

// --- Room state and bans

TEST(RoomStateRecord, FlagsDeriveTheirBansAndAnEqualValueChangesNothing) {
    RoomStateInfo state;
    // 0x1018 is 0x1000 + 0x10 + 0x08, and the three bits give the text, voice and ticket bans.
    // 0x0002, the bit behind tourist_ban, is clear. A ban cleared by hand shows whether a flag is
    // worked out again: it stays cleared under the same 0x1018.
    state.setFlag(0x1018);
    EXPECT_TRUE(state.tourist_text_ban);
    EXPECT_TRUE(state.tourist_voice_ban);
    EXPECT_TRUE(state.tourist_ticket_ban);
    EXPECT_FALSE(state.tourist_ban);
    state.tourist_voice_ban = false;
    state.setFlag(0x1018);
    EXPECT_FALSE(state.tourist_voice_ban) << "an equal flag derives nothing again";
    state.setFlag(0x0002);
    EXPECT_TRUE(state.tourist_ban);
    EXPECT_FALSE(state.tourist_text_ban);

    // 0x16 is 0x10 + 0x04 + 0x02. user_receive_voice runs the other way round: 0x16 turns it off
    // and 0 turns it on, while the two bans follow their bits directly.
    state.setUser_flag(0x16);
    EXPECT_TRUE(state.user_text_ban);
    EXPECT_TRUE(state.user_voice_ban);
    EXPECT_FALSE(state.user_receive_voice);
    state.setUser_flag(0);
    EXPECT_FALSE(state.user_text_ban);
    EXPECT_FALSE(state.user_voice_ban);
    EXPECT_TRUE(state.user_receive_voice);
    state.user_text_ban = true;
    state.setUser_flag(0);
    EXPECT_TRUE(state.user_text_ban) << "an equal user flag derives nothing again";
}

TEST(RoomState, StateReplyFillsTheRecordAndTellsTheModeDelegateAndDirectory) {
    HandlerRig rig;
    EXPECT_TRUE(rig.room->queryRoomState(kSubRoom, rig.screens.get()));
    // The flag derives a voice ban before the reply arrives, so item 34 with value 0 has something
    // to undo. The later setFlag with the same 0x1018 must not bring the ban back, since an equal
    // flag is not evaluated again.
    rig.room->stateInfo().setFlag(0x1018);
    // After the result and the sub-room the count 11 includes the empty item 36, which is skipped
    // while the real 36 further down is still applied. Item 108 is two bytes, 0x012C, which is 300
    // for text_len_limit.
    const Payload reply = Payload()
                              .u8(0)
                              .u32(kSubRoom)
                              .u8(11)
                              .item(36, {})  // an empty item is skipped, the next ones still count
                              .itemU8(30, 2)
                              .itemU8(32, 1)
                              .itemU8(33, 1)
                              .itemU8(34, 0)
                              .itemU8(36, 1)
                              .itemU32(37, 5)
                              .itemU8(38, 1)
                              .itemU32(43, 30)
                              .item(108, {0x01, 0x2C})
                              .itemU8(143, 1);
    EXPECT_TRUE(rig.feed(386, 1, reply));
    const RoomStateInfo& state = rig.room->stateInfo();
    EXPECT_EQ(rig.room->micMode(), 2);
    EXPECT_TRUE(state.tourist_ban);
    EXPECT_TRUE(state.tourist_text_ban);
    EXPECT_FALSE(state.tourist_voice_ban);
    EXPECT_TRUE(state.text_ban);
    EXPECT_EQ(state.text_frequency, 5);
    EXPECT_TRUE(state.vocie_ban);
    EXPECT_EQ(state.speak_delay_time, 30);
    EXPECT_EQ(state.text_len_limit, 300);
    EXPECT_TRUE(state.tourist_ticket_ban);
    EXPECT_EQ(rig.calls(), (Lines{"querySpeakMode 2"}));
    ASSERT_EQ(rig.enterResults.size(), 1U);
    EXPECT_EQ(rig.enterResults[0], std::make_tuple(0, std::string(), 2));

    rig.room->stateInfo().setFlag(0x1018);
    EXPECT_FALSE(rig.room->stateInfo().tourist_voice_ban) << "item 34 stands while the flag is equal";
}

TEST(RoomState, StateRepliesThatChangeNothing) {
    struct Row {
        const char* name;
        Bytes payload;
        std::vector<std::tuple<int, std::string, int>> results;
    };
    // Each row stops at another point: the first names a sub-room that is not the current one, so
    // its item 30 is not applied; the second matches but has no items; the third carries a cause
    // text in place of the sub-room. Only the failure produces an enter result, {5, "full", 0}.
    const Row rows[] = {
        {"another sub-room", Payload().u8(0).u32(kOtherRoom).u8(1).itemU8(30, 2), {}},
        {"no items", Payload().u8(0).u32(kSubRoom).u8(0), {}},
        {"result 5 with its cause", Payload().u8(5).text8("full"), {{5, "full", 0}}},
    };
    for (const Row& row : rows) {
        HandlerRig rig;
        (void)rig.room->queryRoomState(kSubRoom, rig.screens.get());
        EXPECT_TRUE(rig.feed(386, 1, row.payload)) << row.name;
        EXPECT_EQ(rig.room->micMode(), 0) << row.name;
        EXPECT_TRUE(rig.calls().empty()) << row.name;
        EXPECT_EQ(rig.enterResults, row.results) << row.name;
    }
}

Payload stateChange(std::uint32_t roomId) {
    return Payload().u32(1).u32(2).u8(3).u32(4).u32(roomId);
}

TEST(RoomState, StateChangeBroadcast) {
    {
        HandlerRig rig;
        rig.room->stateInfo().voice_speaker_locked = true;
        EXPECT_TRUE(rig.feed(
            390, 10, stateChange(kSubRoom).u8(4).itemU8(30, 1).item(36, {}).itemU32(37, 9).itemU32(43, 60)));
        EXPECT_EQ(rig.room->micMode(), 1);
        EXPECT_EQ(rig.room->stateInfo().text_frequency, 9);
        EXPECT_EQ(rig.room->stateInfo().speak_delay_time, 60);
        EXPECT_TRUE(rig.room->stateInfo().voice_speaker_locked) << "no voice session: the lock stays";
        EXPECT_EQ(rig.calls(), (Lines{"speakMode 1"}));
        EXPECT_TRUE(rig.voice.log.lines.empty());
    }
    {
        HandlerRig rig;
        (void)rig.voice.makeVoiceManager(kSubRoom, kOwnUin);
        // With a voice manager made for this sub-room, the mode change also releases the lock: the
        // log shows stopSpeak first and then speak mode off. The "make" line comes from the setup
        // call above.
        rig.room->stateInfo().voice_speaker_locked = true;
        EXPECT_TRUE(rig.feed(390, 10, stateChange(kSubRoom).u8(1).itemU8(30, 2)));
        EXPECT_FALSE(rig.room->stateInfo().voice_speaker_locked);
        EXPECT_EQ(rig.voice.log.lines, (Lines{"make 2000 10001", "stopSpeak", "speakMode off"}));
        EXPECT_EQ(rig.calls(), (Lines{"speakMode 2"}));
    }
    {
        HandlerRig rig;
        EXPECT_TRUE(rig.feed(390, 10, stateChange(kOtherRoom).u8(1).itemU8(30, 2)));
        EXPECT_EQ(rig.room->micMode(), 0);
        EXPECT_TRUE(rig.calls().empty());
    }
}

Payload infoInner(std::uint32_t roomId) {
    return Payload().u32(roomId).u32(0).u8(0).u32(0);
}

TEST(RoomState, InfoChangeInsideTheRoomStopsAtAnEmptyItem) {
    {
        HandlerRig rig;
        // Item 10 is the flag, whose bit 0x08 gives the text ban; 13 is the name, 108 the length
        // limit 0x0050 or 80, 109 the codec and 112 the default room. Only the name and the codec
        // change are passed to a delegate; the rest is found in the room's records.
        EXPECT_TRUE(rig.feed(390, 6,
                             infoInner(kSubRoom)
                                 .u8(7)
                                 .itemU32(10, 0x08)
                                 .itemText(13, "大厅")
                                 .item(108, {0x00, 0x50})
                                 .itemU32(109, 2)
                                 .itemU32(112, 2005)
                                 .item(143, {})
                                 .itemU8(36, 1)));
        EXPECT_EQ(rig.room->stateInfo().flag(), 0x08U);
        EXPECT_TRUE(rig.room->stateInfo().tourist_text_ban);
        EXPECT_EQ(rig.room->subRoomInfo().name, "大厅");
        EXPECT_EQ(rig.room->stateInfo().text_len_limit, 80);
        EXPECT_EQ(rig.room->codecAbility(), 2);
        EXPECT_EQ(rig.room->mainRoomInfo().defaultRoomId, 2005U);
        EXPECT_EQ(rig.calls(), (Lines{"name 大厅", "codec 2"}));
    }
    {
        HandlerRig rig;
        // The room is not compared until the flag item is met. Item 108 stands before it and is
        // applied, item 109 after it is not. The limit arrives here as four bytes, 00 50 00 00,
        // and the result 80 shows that the first two are taken.
        EXPECT_TRUE(rig.feed(
            390, 6, infoInner(kOtherRoom).u8(3).itemU32(108, 0x00500000).itemU32(10, 8).itemU32(109, 2)));
        EXPECT_EQ(rig.room->stateInfo().text_len_limit, 80) << "items before the flag of another room apply";
        EXPECT_EQ(rig.room->stateInfo().flag(), 0U);
        EXPECT_EQ(rig.room->codecAbility(), 0) << "the flag of another room ends the broadcast";
    }
}

// Each field of the room's state is set only by the messages that carry its property.
TEST(RoomState, EachMessageSetsOnlyTheFieldsItCarries) {
    // The value holds the raw bytes of the item, and field returns a wide integer so that bans and
    // numbers can be compared alike. The three flags say which of 386/1, 390/10 and 390/6 set the
    // field.
    struct Row {
        const char* name;
        unsigned type;
        Bytes value;
        std::function<std::int64_t(const RoomStateInfo&)> field;
        bool reply, stateChange, infoChange;
    };
    const Row rows[] = {
        {"tourist ban", 32, {1}, [](const RoomStateInfo& s) { return s.tourist_ban; }, true, false, false},
        {"tourist text ban",
         33,
         {1},
         [](const RoomStateInfo& s) { return s.tourist_text_ban; },
         true,
         false,
         false},
        {"tourist voice ban",
         34,
         {1},
         [](const RoomStateInfo& s) { return s.tourist_voice_ban; },
         true,
         false,
         false},
        {"text ban", 36, {1}, [](const RoomStateInfo& s) { return s.text_ban; }, true, true, false},
        {"text frequency",
         37,
         {0, 0, 0, 5},
         [](const RoomStateInfo& s) { return s.text_frequency; },
         true,
         true,
         false},
        {"voice ban", 38, {1}, [](const RoomStateInfo& s) { return s.vocie_ban; }, true, false, false},
        {"speak delay",
         43,
         {0, 0, 0, 30},
         [](const RoomStateInfo& s) { return s.speak_delay_time; },
         true,
         true,
         false},
        {"text length limit",
         108,
         {0x01, 0x2C},
         [](const RoomStateInfo& s) { return s.text_len_limit; },
         true,
         false,
         true},
        {"tourist ticket ban",
         143,
         {1},
         [](const RoomStateInfo& s) { return s.tourist_ticket_ban; },
         true,
         false,
         true},
    };
    struct Message {
        const char* name;
        bool Row::*carries;
        std::function<void(HandlerRig&, const Row&)> feed;
    };
    const Message messages[] = {
        {"386/1", &Row::reply,
         [](HandlerRig& rig, const Row& row) {
             (void)rig.room->queryRoomState(kSubRoom, rig.screens.get());
             EXPECT_TRUE(rig.feed(386, 1, Payload().u8(0).u32(kSubRoom).u8(1).item(row.type, row.value)));
         }},
        {"390/10", &Row::stateChange,
         [](HandlerRig& rig, const Row& row) {
             EXPECT_TRUE(rig.feed(390, 10, stateChange(kSubRoom).u8(1).item(row.type, row.value)));
         }},
        {"390/6", &Row::infoChange,
         [](HandlerRig& rig, const Row& row) {
             EXPECT_TRUE(rig.feed(390, 6, infoInner(kSubRoom).u8(1).item(row.type, row.value)));
         }},
    };
    for (const Row& row : rows) {
        for (const Message& message : messages) {
            SCOPED_TRACE(std::string(row.name) + " in " + message.name);
            HandlerRig rig;
            // The field is read from a fresh record first and then checked in both directions: it
            // must move when the message carries the property and stay when it does not. A row
            // only works if its value differs from the initial one, as 30 does from the initial
            // speak delay.
            const std::int64_t before = row.field(rig.room->stateInfo());
            message.feed(rig, row);
            EXPECT_EQ(row.field(rig.room->stateInfo()) != before, row.*message.carries);
        }
    }
}

TEST(RoomState, InfoChangeOfAnyRoomGoesToTheFanOut) {
    HandlerRig rig;
    const Payload head = Payload().u32(kMainRoom).u32(0).u8(0).u32(0).u32(kOtherRoom);
    // head is copied before anything is added, so the second message does not continue the first.
    // With count 0 the event has neither Name nor Flag. In the second message the empty item 10 is
    // passed over and the next one gives the flag 1. Unlike in 390/6, kOtherRoom is no obstacle:
    // both events arrive.
    EXPECT_TRUE(rig.feed(390, 7, Payload(head).u8(0)));
    EXPECT_TRUE(rig.feed(390, 7, Payload(head).u8(3).itemText(13, "new").item(10, {}).itemU32(10, 1)));
    ASSERT_EQ(rig.screens->events.size(), 2U);
    const core::TransferData& bare = rig.screens->events[0];
    EXPECT_EQ(bare.uintValueForKey("ParentRoomId"), kMainRoom);
    EXPECT_EQ(bare.uintValueForKey("RoomId"), kOtherRoom);
    EXPECT_FALSE(bare.hasValueForKey("Name"));
    EXPECT_FALSE(bare.hasValueForKey("Flag"));
    const core::TransferData& full = rig.screens->events[1];
    ASSERT_NE(full.valueForKeyAs<core::TLV>("Name"), nullptr);
    EXPECT_EQ(full.valueForKeyAs<core::TLV>("Name")->stringValue(), "new");
    ASSERT_NE(full.valueForKeyAs<core::TLV>("Flag"), nullptr);
    EXPECT_EQ(full.valueForKeyAs<core::TLV>("Flag")->unsignedIntValue(), 1U);
}

// --- Members and moves

Payload listMember(std::uint32_t uin, std::uint8_t type, std::uint32_t privilege, const std::string& nick) {
    // A member is its uin, the count 4 and the items: 0 packs the user type and the privilege word
    // together, 7 has no visible effect and must be skipped by its length, 1 is the nickname and 4
    // the sex.
    return Payload()
        .u32(uin)
        .u8(4)
        .item(0, Payload().u8(type).u32(privilege))
        .item(7, {1, 2, 3})
        .itemText(1, nick)
        .itemU8(4, 1);
}

TEST(RoomMembers, AMemberPageReachesTheScreenForTheCurrentSubRoomOnly) {
    HandlerRig rig;
    // Two sub-room blocks follow the u16 2. The first belongs to kOtherRoom; its member must be
    // walked over to find the second block but is not shown. The second gives the line "members 0
    // 2 77 1 2": the result, the block's second u16, its word 77, its byte 1 and the number of
    // members.
    const Payload page = Payload()
                             .u8(0)
                             .u32(99)
                             .u16(2)
                             .u16(3)
                             .u16(1)
                             .u32(kOtherRoom)
                             .u32(5)
                             .u8(0)
                             .u16(1)
                             .raw(listMember(10005, 1, 0, "x"))
                             .u16(3)
                             .u16(2)
                             .u32(kSubRoom)
                             .u32(77)
                             .u8(1)
                             .u16(2)
                             .raw(listMember(10002, 6, 0x0102, "amy"))
                             .raw(listMember(10003, 0, 0, "钟"));
    EXPECT_TRUE(rig.feed(387, 10, page));
    EXPECT_EQ(rig.calls(), (Lines{"members 0 2 77 1 2"}));
    ASSERT_EQ(rig.screens->members.size(), 2U);
    const RoomMemberInfo& amy = rig.screens->members[0];
    EXPECT_EQ(amy.uin, 10002U);
    EXPECT_EQ(amy.usertype, 6);
    EXPECT_EQ(amy.userprivilege, 0x0102U);
    EXPECT_EQ(amy.nickname, "amy");
    EXPECT_EQ(amy.sex, 1);
    EXPECT_EQ(rig.screens->members[1].nickname, "钟");

    // Result 3 is not passed on as it is: the line reports 1, zeros and no member list.
    EXPECT_TRUE(rig.feed(387, 10, Payload().u8(3)));
    EXPECT_EQ(rig.calls().back(), "members 1 0 0 0 none");
}

TEST(RoomMembers, SubRoomOnlineCounts) {
    HandlerRig rig;
    EXPECT_TRUE(
        rig.feed(387, 11, Payload().u8(0).u16(3).u32(2005).u32(1).u32(kSubRoom).u32(12).u32(2006).u32(3)));
    EXPECT_EQ(rig.calls(), (Lines{"myRoomNum 12", "onlines"}));
    const core::TransferData& counts = rig.screens->events.back();
    EXPECT_EQ(counts.intValueForKey("result"), 0);
    EXPECT_EQ(counts.intValueForKey("count"), 3);
    const auto* members = counts.valueForKeyAs<std::vector<core::TransferData>>("members");
    ASSERT_NE(members, nullptr);
    ASSERT_EQ(members->size(), 3U);
    EXPECT_EQ((*members)[1].uintValueForKey("RoomId"), kSubRoom);
    EXPECT_EQ((*members)[1].uintValueForKey("UserCount"), 12U);

    // The count says 2, but after the first pair only two bytes follow, too few for another. The
    // event keeps the announced count 2 beside a members list of one, so a screen must take the
    // length from the list and not from count.
    EXPECT_TRUE(rig.feed(387, 11, Payload().u8(0).u16(2).u32(2005).u32(1).u16(7)));
    const core::TransferData& cut = rig.screens->events.back();
    EXPECT_EQ(cut.intValueForKey("count"), 2);
    ASSERT_NE(cut.valueForKeyAs<std::vector<core::TransferData>>("members"), nullptr);
    EXPECT_EQ(cut.valueForKeyAs<std::vector<core::TransferData>>("members")->size(), 1U)
        << "reading stops at a pair that did not arrive";

    EXPECT_TRUE(rig.feed(387, 11, Payload().u8(0).u16(0)));
    EXPECT_FALSE(rig.screens->events.back().hasValueForKey("members"));

    EXPECT_TRUE(rig.feed(387, 11, Payload().u8(2).text8("busy")));
    EXPECT_EQ(rig.screens->events.back().intValueForKey("result"), 2);
    ASSERT_NE(rig.screens->events.back().valueForKeyAs<std::string>("cause"), nullptr);
    EXPECT_EQ(*rig.screens->events.back().valueForKeyAs<std::string>("cause"), "busy");
}

Payload joined(std::uint32_t roomId, std::uint32_t uin, std::uint32_t userFlag, std::uint32_t count) {
    // The fields are the sub-room, the uin, user type 5, privilege 0x10, the nickname, the user
    // flag and a zero byte; the closing block has a length of its own and holds the sex and the
    // online count.
    return Payload().u32(roomId).u32(uin).u8(5).u32(0x10).text8("ann").u32(userFlag).u8(0).block8(
        Payload().u8(1).u32(count));
}

TEST(RoomMembers, JoinAndLeaveBroadcasts) {
    HandlerRig rig;
    // A join in another sub-room still changes two things: the online count of the main room
    // becomes 40, and because the uin is the own one, flag 0x04 bans the own voice. The sub-room's
    // count and the screen are left alone.
    EXPECT_TRUE(rig.feed(390, 2, joined(kOtherRoom, kOwnUin, 0x04, 40)));
    EXPECT_EQ(rig.room->mainRoomInfo().roomNum, 40U);
    EXPECT_TRUE(rig.room->stateInfo().user_voice_ban) << "the own user flag applies from any sub-room";
    EXPECT_EQ(rig.room->subRoomInfo().roomNum, 0U);
    EXPECT_TRUE(rig.calls().empty());

    EXPECT_TRUE(rig.feed(390, 2, joined(kSubRoom, 10002, 0x04, 41)));
    EXPECT_EQ(rig.room->subRoomInfo().roomNum, 41U);
    EXPECT_EQ(rig.calls(), (Lines{"joinRoom 41 10002"}));
    ASSERT_EQ(rig.screens->members.size(), 1U);
    EXPECT_EQ(rig.screens->members[0].usertype, 5);
    EXPECT_EQ(rig.screens->members[0].userprivilege, 0x10U);
    EXPECT_EQ(rig.screens->members[0].nickname, "ann");
    EXPECT_EQ(rig.screens->members[0].sex, 1);

    const Payload leftHead = Payload().u8(0).u32(0).u8(0);
    // A leave is stricter than a join: from another sub-room its count 9 does not even reach the
    // main room, which stays at 41. From the current one the count 39 is stored and the screen is
    // told.
    EXPECT_TRUE(
        rig.feed(390, 3, Payload().u32(kOtherRoom).u32(10002).raw(leftHead).block8(Payload().u32(9))));
    EXPECT_EQ(rig.room->mainRoomInfo().roomNum, 41U) << "another sub-room's leave is ignored";
    EXPECT_TRUE(rig.feed(390, 3, Payload().u32(kSubRoom).u32(10002).raw(leftHead).block8(Payload().u32(39))));
    EXPECT_EQ(rig.room->mainRoomInfo().roomNum, 39U);
    EXPECT_EQ(rig.calls().back(), "exitRoom 39 10002");
}

TEST(RoomMembers, OwnMemberInformationStateAndKick) {
    HandlerRig rig;
    // The broadcast names kOtherRoom, so a match can only come from the target uin. For the own
    // one the user type goes from the rig's 6 to 8.
    const auto info = [](std::uint32_t target) {
        return Payload().u32(kOtherRoom).u32(0).u8(0).u32(3).u8(2).u32(target).u8(8).u32(0);
    };
    EXPECT_TRUE(rig.feed(390, 8, info(10002)));
    EXPECT_TRUE(rig.calls().empty());
    EXPECT_TRUE(rig.feed(390, 8, info(kOwnUin)));
    EXPECT_EQ(rig.room->mine()->usertype, 8) << "judged by the uin alone";
    ASSERT_EQ(rig.calls(), (Lines{"memberInfo"}));
    const core::TransferData& event = rig.screens->events.back();
    EXPECT_EQ(event.uintValueForKey("RoomId"), kOtherRoom);
    EXPECT_EQ(event.uintValueForKey("UserTypeFlag"), 3U);
    EXPECT_EQ(event.intValueForKey("OperateType"), 2);
    EXPECT_EQ(event.intValueForKey("UserType"), 8);
    EXPECT_EQ(event.uintValueForKey("DstUin"), kOwnUin);

    const auto state = [](std::uint32_t room, std::uint32_t uin) {
        return Payload().u32(room).u32(0).u8(0).u32(0).u32(uin);
    };
    // Two near misses: someone else in the current sub-room and the own uin in another one. Item
    // 53 with 0 would switch off user_receive_voice, so the flag still being true shows that both
    // were dropped.
    EXPECT_TRUE(rig.feed(390, 13, state(kSubRoom, 10002).u8(1).itemU8(53, 0)));
    EXPECT_TRUE(rig.feed(390, 13, state(kOtherRoom, kOwnUin).u8(1).itemU8(53, 0)));
    EXPECT_TRUE(rig.room->stateInfo().user_receive_voice);
    // Items 53, 51 and 52 give ReceiveVoice, TextBan and VoiceBan. What was read before the empty
    // 52 is kept and reported, what follows is not, so VoiceBan has no key at all. A value of 0
    // and a missing key differ, which is why ReceiveVoice is checked for presence too.
    EXPECT_TRUE(rig.feed(
        390, 13, state(kSubRoom, kOwnUin).u8(4).itemU8(53, 0).itemU8(51, 1).item(52, {}).itemU8(52, 1)));
    EXPECT_FALSE(rig.room->stateInfo().user_receive_voice);
    EXPECT_TRUE(rig.room->stateInfo().user_text_ban);
    EXPECT_FALSE(rig.room->stateInfo().user_voice_ban) << "reading stops at the empty item";
    EXPECT_EQ(rig.calls().back(), "memberState");
    const core::TransferData& flags = rig.screens->events.back();
    EXPECT_TRUE(flags.hasValueForKey("ReceiveVoice"));
    EXPECT_EQ(flags.intValueForKey("ReceiveVoice"), 0);
    EXPECT_EQ(flags.intValueForKey("TextBan"), 1);
    EXPECT_FALSE(flags.hasValueForKey("VoiceBan"));

    const auto kick = [](std::uint32_t uin) {
        return Payload().u32(0).u32(uin).u8(0).u32(0).u8(4).text8("bye");
    };
    EXPECT_TRUE(rig.feed(390, 24, kick(10002)));
    EXPECT_TRUE(rig.feed(390, 24, kick(kOwnUin)));
    EXPECT_EQ(rig.screens->log.count("kick"), 1U);
    EXPECT_EQ(rig.calls().back(), "kick 4 bye");

    // 0xFFFFFFFE reaches the screen as the signed -2. The line has the item type 9, the uin and
    // the value; item 10 behind it writes no later line.
    EXPECT_TRUE(rig.feed(390, 26,
                         Payload()
                             .u32(0)
                             .u8(0)
                             .u32(0)
                             .text8("t")
                             .u32(10002)
                             .u32(0)
                             .u8(2)
                             .itemU32(9, 0xFFFFFFFE)
                             .itemU32(10, 1)));
    EXPECT_EQ(rig.calls().back(), "userInfo 9 10002 -2");
}

TEST(RoomMembers, DeletedAndMovedSubRooms) {
    const Bytes sig = {0xAB, 0xCD};
    const auto move = [&](std::uint32_t room) {
        // A move names the sub-room left, the target 2009 and a signature of two bytes after its
        // length. 390/4 is given one more zero byte at the end, 390/12 is not. Both compare the
        // sub-room with the current one and so write nothing for kOtherRoom.
        return Payload().u32(room).u32(0).u8(0).u32(0).u32(2009).u32(0).u8(2).raw(sig);
    };
    HandlerRig rig;
    EXPECT_TRUE(rig.feed(390, 4, move(kOtherRoom).u8(0)));
    EXPECT_TRUE(rig.feed(390, 12, move(kOtherRoom)));
    EXPECT_TRUE(rig.feed(390, 5, Payload().u32(0).u32(0).u8(0).u8(0).u32(0).u8(0)));
    EXPECT_TRUE(rig.calls().empty());
    EXPECT_TRUE(rig.feed(390, 4, move(kSubRoom).u8(0)));
    EXPECT_TRUE(rig.feed(390, 12, move(kSubRoom)));
    EXPECT_EQ(rig.calls(), (Lines{"byDelete 2009", "byMove 2009"}));
    EXPECT_EQ(rig.screens->signature, sig);
}

Payload groupMove(std::uint32_t source, std::uint32_t target, const Payload& selectors,
                  unsigned selectorCount) {
    // Carries both online counts after the selectors: 17 for the source and 23 for the target.
    // Selectors have no fixed length, so their blocks must be walked with selectorCount to reach
    // the two numbers.
    return Payload()
        .u32(source)
        .u32(0)
        .u8(0)
        .u32(0)
        .u32(target)
        .u32(0)
        .u8(1)
        .u8(0x5A)
        .u16(0)
        .u16(0)
        .u8(selectorCount)
        .raw(selectors)
        .u32(17)
        .u32(23)
        .u32(1)
        .u32(0)
        .u8(0)
        .u32(0)
        .u32(0);
}

TEST(RoomMembers, GroupMoves) {
    struct Row {
        const char* name;
        std::uint32_t source;
        std::uint32_t target;
        Payload selectors;
        unsigned selectorCount;
        Lines calls;
        std::uint32_t roomNum;
    };
    // Selector 1 lists user types, five bytes each, and the rig's 6 matches the second. Selector 2
    // lists uins, and the two spare bytes behind them are no whole uin. Selector 9 is skipped by
    // its block length. From here the count is 17, into here 23, and then no move is reported
    // although the own uin is selected, as the current sub-room is already the target.
    const Row rows[] = {
        {"by user type, from here", kSubRoom, 2009,
         Payload().u8(1).block16(Payload().u8(2).u8(5).u32(0).u8(6).u32(0)), 1,
         Lines{"joinRoom 17 none", "byMove 2009"}, 17},
        {"by uin, from here", kSubRoom, 2009,
         Payload().u8(9).block16(Payload().u8(1)).u8(2).block16(Payload().u32(10002).u32(kOwnUin).u16(0)), 2,
         Lines{"joinRoom 17 none", "byMove 2009"}, 17},
        {"own uin first of several", kSubRoom, 2009,
         Payload().u8(2).block16(Payload().u32(kOwnUin).u32(10002)), 1,
         Lines{"joinRoom 17 none", "byMove 2009"}, 17},
        {"not selected", kSubRoom, 2009, Payload().u8(2).block16(Payload().u32(10002)), 1,
         Lines{"joinRoom 17 none"}, 17},
        {"into here", kOtherRoom, kSubRoom, Payload().u8(2).block16(Payload().u32(kOwnUin)), 1,
         Lines{"joinRoom 23 none"}, 23},
        {"elsewhere", kOtherRoom, 2009, Payload().u8(2).block16(Payload().u32(kOwnUin)), 1, Lines{}, 0},
    };
    for (const Row& row : rows) {
        HandlerRig rig;
        EXPECT_TRUE(rig.feed(390, 43, groupMove(row.source, row.target, row.selectors, row.selectorCount)))
            << row.name;
        EXPECT_EQ(rig.calls(), row.calls) << row.name;
        EXPECT_EQ(rig.room->subRoomInfo().roomNum, row.roomNum) << row.name;
    }
}

TEST(RoomRecords, TreeNodesAndSubRoomEntries) {
    RoomTopoInfo node;
    EXPECT_TRUE(node.isLeaf());
    EXPECT_EQ(node.userType, -1);
    EXPECT_FALSE(node.rooms().has_value());
    node.password = "1234";
    node.setFlag(3);
    EXPECT_TRUE(node.locked());
    node.setLocked(false);
    EXPECT_FALSE(node.password.has_value());
    node.addChild(std::make_shared<RoomTopoInfo>());
    EXPECT_FALSE(node.isLeaf());
    ASSERT_TRUE(node.rooms().has_value());
    EXPECT_EQ(node.rooms()->size(), 1U);

    core::RoomInfo info;
    info.roomId = 2005;
    info.name = "二号";
    info.roomNum = 9;
    const SubRoomInfo sub = SubRoomInfo::initWithInfo(info);
    EXPECT_EQ(sub.roomId, 2005U);
    EXPECT_EQ(sub.name, "二号");
    // The count 9 of the source record is not taken over; a sub-room record made this way starts
    // at 0.
    EXPECT_EQ(sub.roomNum, 0U);
    EXPECT_FALSE(sub.locked);
    EXPECT_FALSE(sub.password.has_value());
}

// --- Mic order, hearts and the host list

TEST(RoomMic, JoinLeaveAndStateReplies) {
    HandlerRig rig;
    EXPECT_TRUE(rig.feed(391, 1, Payload().u8(1).u32(kSubRoom).u8(3)));
    EXPECT_TRUE(rig.feed(391, 1, Payload().u8(0).u32(kOtherRoom).u8(3)));
    EXPECT_TRUE(rig.feed(391, 1, Payload().u8(0).u32(kSubRoom).u8(3)));
    EXPECT_TRUE(rig.feed(391, 2, Payload().u8(1).u32(kSubRoom)));
    EXPECT_TRUE(rig.feed(391, 2, Payload().u8(0).u32(kSubRoom)));
    // Item 64 sets the control state, 61 the ban, and 70 writes no line in this reply although a
    // managed order reads it as moveDown. The reply for kOtherRoom would switch control off with
    // its 64, but isUnderControl() stays true.
    EXPECT_TRUE(
        rig.feed(391, 3, Payload().u8(0).u32(kSubRoom).u8(3).itemU8(64, 1).itemU32(70, 5).itemU8(61, 1)));
    EXPECT_TRUE(rig.feed(391, 3, Payload().u8(0).u32(kOtherRoom).u8(1).itemU8(64, 0)));
    EXPECT_EQ(rig.calls(), (Lines{"joinMic 0 3", "exitMic 0", "micControl 1", "micBan 1"}));
    EXPECT_TRUE(rig.room->micService().isUnderControl());
    EXPECT_TRUE(rig.room->micService().isBanMic());
}

// The 3 counts the items and the 1 after it is the type of the first. Each chained value is
// followed by the type given with it: the name by 30, the two unknown bytes by 4, the sex by the
// closing 0.
Payload micEntry(std::uint32_t uin, const std::string& name) {
    // username, an unknown item and sex, each followed by the next type; the list ends with one byte.
    return Payload()
        .u32(uin)
        .u8(3)
        .u8(1)
        .chained(Bytes(name.begin(), name.end()), 30)
        .chained({9, 9}, 4)
        .chained({2}, 0);
}

TEST(RoomMic, MicOrderListTakesTheHolderBlock) {
    // Ahead of the entries stand the result, 4, 1, a zero word, the 90 and the count 2. The block
    // behind them describes the holder and starts with its uin, but has no item count: its items
    // run to the end of the block.
    const auto list = [](std::uint32_t holder) {
        return Payload()
            .u8(0)
            .u16(4)
            .u16(1)
            .u32(0)
            .u32(90)
            .u16(2)
            .raw(micEntry(10002, "ann"))
            .raw(micEntry(10003, "bo"))
            .block8(Payload().u32(holder).itemU32(9, 77).itemU32(85, 12).itemText(200, "h.png"));
    };
    {
        HandlerRig rig;
        EXPECT_TRUE(rig.feed(391, 6, list(10003)));
        // The line ends with the holder's 12 hearts. Items 9, 85 and 200 go to timestamp, nowheart
        // and headlogo of the entry whose uin is 10003; the other entry keeps 0 hearts.
        EXPECT_EQ(rig.calls(), (Lines{"micList 0 90 4 1 2 12"}));
        ASSERT_EQ(rig.screens->mics.size(), 2U);
        EXPECT_EQ(rig.screens->mics[0].username, "ann");
        EXPECT_EQ(rig.screens->mics[0].sex, 2);
        EXPECT_EQ(rig.screens->mics[0].nowheart, 0U);
        EXPECT_EQ(rig.screens->mics[1].uin, 10003);
        EXPECT_EQ(rig.screens->mics[1].nowheart, 12U);
        EXPECT_EQ(rig.screens->mics[1].timestamp, 77U);
        EXPECT_EQ(rig.screens->mics[1].headlogo, "h.png");
    }
    {
        HandlerRig rig;
        // The holder 10009 is in neither entry, so its 12 hearts are attached to nobody and the
        // line ends with 0.
        EXPECT_TRUE(rig.feed(391, 6, list(10009)));
        EXPECT_EQ(rig.calls(), (Lines{"micList 0 90 4 1 2 0"}));
        EXPECT_TRUE(rig.feed(391, 6, Payload().u8(2)));
        EXPECT_EQ(rig.calls().back(), "micList 2 0 0 0 none 0");
    }
}

TEST(RoomMic, HeartsReply) {
    HandlerRig rig;
    EXPECT_TRUE(rig.feed(394, 1, Payload().u8(0)));
    EXPECT_TRUE(rig.feed(394, 1, Payload().u8(1).text8("不够")));
    ASSERT_EQ(rig.calls(), (Lines{"heartbeat", "heartbeat"}));
    EXPECT_EQ(rig.screens->events[0].intValueForKey("rescode"), 0);
    EXPECT_FALSE(rig.screens->events[0].hasValueForKey("cause"));
    EXPECT_EQ(rig.screens->events[1].intValueForKey("rescode"), 1);
    ASSERT_NE(rig.screens->events[1].valueForKeyAs<std::string>("cause"), nullptr);
    EXPECT_EQ(*rig.screens->events[1].valueForKeyAs<std::string>("cause"), "不够");
}

TEST(RoomMic, AddedLeftAndSpeakModeBroadcasts) {
    HandlerRig rig;
    const Payload added = Payload().u32(kSubRoom).u32(1).u8(4).u8(0).block8(
        Payload().u32(10004).u8(4).itemText(1, "cy").itemU8(4, 1).itemU32(9, 55).itemText(200, "c.png"));
    EXPECT_TRUE(rig.feed(390, 16, added));
    ASSERT_EQ(rig.calls(), (Lines{"brJoinMic 10004"}));
    const MicUserInfo& entry = rig.screens->mics[0];
    EXPECT_EQ(entry.order, 4);
    EXPECT_EQ(entry.username, "cy");
    EXPECT_EQ(entry.sex, 1);
    EXPECT_EQ(entry.timestamp, 55U);
    EXPECT_EQ(entry.headlogo, "c.png");

    EXPECT_TRUE(rig.feed(390, 17, Payload().u32(kOtherRoom).u32(10004)));
    EXPECT_EQ(rig.calls().back(), "brExitMic 2001 10004") << "nothing is compared";

    EXPECT_TRUE(rig.feed(390, 18, Payload().u32(kSubRoom).u32(0).u8(2).itemU32(60, 120).itemU8(61, 1)));
    EXPECT_EQ(rig.room->micTime(), 120);
    EXPECT_TRUE(rig.room->micService().isBanMic());
    EXPECT_EQ(rig.calls().back(), "micBan 1");
    EXPECT_TRUE(rig.feed(390, 18, Payload().u32(kOtherRoom).u32(0).u8(1).itemU32(60, 30)));
    EXPECT_EQ(rig.room->micTime(), 120);
}

Payload manage(const std::vector<std::pair<unsigned, Bytes>>& items) {
    Payload out = Payload().u32(kSubRoom).u32(0).u32(10009).u8(static_cast<unsigned>(items.size()));
    // The type of an item stands before its value but is written by the item ahead of it, so the
    // first type is put here by hand. For 67 and 66 the bytes run 67, value, 66, value, 0; an
    // empty list gets a lone 0.
    out.u8(items.empty() ? 0 : items.front().first);
    for (std::size_t i = 0; i < items.size(); ++i) {
        out.chained(items[i].second, i + 1 < items.size() ? items[i + 1].first : 0);
    }
    return out;
}

TEST(RoomMic, ManagedMicOrder) {
    const Payload addedBlock = Payload().block8(Payload().u32(10007).u8(1).itemText(1, "dee"));
    struct Row {
        const char* name;
        Bytes payload;
        Lines calls;
    };
    // The operations run in the order sent, and 71 takes its uin from the 10009 of the head since
    // the item holds the 30 alone. Type 99 is unknown and is stepped over by its three bytes, so
    // 64 behind it still works.
    const Row rows[] = {
        {"every operation",
         manage({{67, u32Bytes(1)},
                 {68, u32Bytes(0)},
                 {69, u32Bytes(3)},
                 {70, u32Bytes(4)},
                 {71, u32Bytes(30)},
                 {72, u32Bytes(6)},
                 {99, {1, 2, 3}},
                 {64, {1}}}),
         {"remove 1", "clear", "moveUp 3", "moveDown 4", "incTime 10009 30", "toSecond 6", "micControl 1"}},
        {"66 last adds the block's member",
         Payload(manage({{67, u32Bytes(1)}, {66, u32Bytes(0)}})).raw(addedBlock),
         {"remove 1", "addToMic 10007"}},
        {"66 not last adds nobody", manage({{66, u32Bytes(0)}, {67, u32Bytes(1)}}), {"remove 1"}},
    };
    for (const Row& row : rows) {
        HandlerRig rig;
        EXPECT_TRUE(rig.feed(390, 19, row.payload)) << row.name;
        EXPECT_EQ(rig.calls(), row.calls) << row.name;
    }
}

TEST(RoomMic, TurnTimeoutHeartsAndTheFrontOfTheOrder) {
    HandlerRig rig;
    const Payload head = Payload().u32(kSubRoom).u32(10002).u32(10003).u8(0);
    EXPECT_TRUE(rig.feed(390, 20, Payload(head).u8(0)));
    EXPECT_EQ(rig.calls().back(), "timeoutMic 10003 10002 none");
    // With an empty block the 10003 of the head was reported; when the block is present, its uin
    // 10005 takes that place and an entry is passed along. The entry's own uin stays 0, so a
    // screen must use the uin argument. Item 2 is the timestamp here, where the mic order list
    // uses 9.
    EXPECT_TRUE(rig.feed(
        390, 20, Payload(head).block8(Payload().u32(10005).u8(2).itemU32(2, 66).itemText(200, "e.png"))));
    EXPECT_EQ(rig.calls().back(), "timeoutMic 10005 10002 entry");
    EXPECT_EQ(rig.screens->mics[0].uin, 0);
    EXPECT_EQ(rig.screens->mics[0].timestamp, 66U);
    EXPECT_EQ(rig.screens->mics[0].headlogo, "e.png");

    // Two entries come first, each with its own item count, 1 and 0. The pair after them, 10004
    // with 3, supplies the heart number, so the entries must be stepped over exactly; reading an
    // entry instead would give 1 or 2.
    EXPECT_TRUE(rig.feed(390, 34,
                         Payload()
                             .u32(kSubRoom)
                             .u16(2)
                             .u32(10002)
                             .u32(1)
                             .u8(1)
                             .item(5, {1})
                             .u32(10003)
                             .u32(2)
                             .u8(0)
                             .u32(10004)
                             .u32(3)));
    EXPECT_EQ(rig.room->micService().currentMicHeartNum(), 3);
    EXPECT_EQ(rig.calls().back(), "heartNum 3");

    // The 8, the 99 and the logo end up in the first entry, and "front 45 2 8" shows the 45, the
    // entry count and the hearts. The second entry has a single item 9, which sets its timestamp
    // to 31.
    const Payload front = Payload()
                              .u32(kSubRoom)
                              .u32(10002)
                              .u32(0)
                              .u32(45)
                              .u32(8)
                              .u32(99)
                              .text8("f.png")
                              .u16(2)
                              .raw(micEntry(10006, "fay"))
                              .u32(10003)
                              .u8(1)
                              .u8(9)
                              .chained(u32Bytes(31), 0);
    EXPECT_TRUE(rig.feed(390, 49, front));
    EXPECT_EQ(rig.calls().back(), "front 45 2 8");
    ASSERT_EQ(rig.screens->mics.size(), 2U);
    EXPECT_EQ(rig.screens->mics[0].uin, 10006) << "the first entry takes the holder fields";
    EXPECT_EQ(rig.screens->mics[0].nowheart, 8U);
    EXPECT_EQ(rig.screens->mics[0].timestamp, 99U);
    EXPECT_EQ(rig.screens->mics[0].headlogo, "f.png");
    EXPECT_EQ(rig.screens->mics[0].username, "fay");
    EXPECT_EQ(rig.screens->mics[1].timestamp, 31U);
    EXPECT_EQ(rig.screens->mics[1].nowheart, 0U);
}

TEST(RoomHostList, AddedAndRemovedHosts) {
    const auto hosts = [](std::initializer_list<std::uint32_t> uins) {
        Payload out = Payload().u32(0).u16(static_cast<unsigned>(uins.size()));
        for (std::uint32_t uin : uins) {
            out.u32(uin).u8(1).item(3, {1, 2});
        }
        return out;
    };
    struct Row {
        const char* name;
        std::uint8_t subcmd;
        Bytes payload;
        bool before;
        bool after;
    };
    // A list with one entry changes the own membership whatever uin it names, so 10002 alone adds
    // or removes it. With two entries the own uin must be among them.
    const Row rows[] = {
        {"one entry for another uin", 50, hosts({10002}), false, true},
        {"two entries, neither own", 50, hosts({10002, 10003}), false, false},
        {"own among others", 50, hosts({10002, kOwnUin}), false, true},
        {"own removed", 51, hosts({10002, kOwnUin}), true, false},
        {"one entry removed", 51, hosts({10002}), true, false},
        {"others removed", 51, hosts({10002, 10003}), true, true},
    };
    for (const Row& row : rows) {
        HandlerRig rig;
        if (row.before) {
            ASSERT_TRUE(rig.feed(390, 50, hosts({kOwnUin})));
        }
        EXPECT_TRUE(rig.feed(390, row.subcmd, row.payload)) << row.name;
        EXPECT_EQ(rig.room->masterService().isInMasterList(), row.after) << row.name;
        // The broadcasts change the own membership answer alone; the lookup by uin stays false,
        // even for the own uin that isInMasterList() reports as a host.
        EXPECT_FALSE(rig.room->masterService().isUserInMasterList(kOwnUin)) << row.name;
    }
}

// --- Payloads cut short

struct Whole {
    // The name also decides the rule in the cut test: appliesItemsBeforeACut compares it as a
    // whole, so "386/1" is listed while "386/1 failed" is held to the strict checks.
    const char* name;
    std::uint16_t command;
    std::uint8_t subcmd;
    Bytes payload;
};

std::vector<Whole> wholePayloads() {
    // Each payload must cause a visible effect when whole. That is why those whose handler
    // compares the sub-room or the uin are addressed to the current sub-room or the own uin, and
    // why 390/50 has one entry only: that makes it change the membership.
    return {
        {"386/1", 386, 1, Payload().u8(0).u32(kSubRoom).u8(2).itemU8(30, 2).itemU32(37, 5)},
        {"386/1 failed", 386, 1, Payload().u8(5).text8("full")},
        {"387/10", 387, 10,
         Payload().u8(0).u32(1).u16(1).u16(1).u16(0).u32(kSubRoom).u32(1).u8(1).u16(1).raw(
             listMember(10002, 6, 1, "amy"))},
        {"387/11", 387, 11, Payload().u8(0).u16(1).u32(kSubRoom).u32(3)},
        {"390/2", 390, 2, joined(kSubRoom, kOwnUin, 0x04, 5)},
        {"390/3", 390, 3, Payload().u32(kSubRoom).u32(10002).u8(0).u32(0).u8(0).block8(Payload().u32(6))},
        {"390/4", 390, 4, Payload().u32(kSubRoom).u32(0).u8(0).u32(0).u32(9).u32(0).u8(1).u8(7).u8(0)},
        {"390/6", 390, 6, infoInner(kSubRoom).u8(2).itemU32(10, 8).itemU32(109, 2)},
        {"390/7", 390, 7, Payload().u32(kMainRoom).u32(0).u8(0).u32(0).u32(kSubRoom).u8(1).itemText(13, "n")},
        {"390/8", 390, 8, Payload().u32(0).u32(0).u8(0).u32(3).u8(2).u32(kOwnUin).u8(8).u32(0)},
        {"390/10", 390, 10, stateChange(kSubRoom).u8(1).itemU8(30, 1)},
        {"390/12", 390, 12, Payload().u32(kSubRoom).u32(0).u8(0).u32(0).u32(9).u32(0).u8(1).u8(7)},
        {"390/13", 390, 13, Payload().u32(kSubRoom).u32(0).u8(0).u32(0).u32(kOwnUin).u8(1).itemU8(53, 0)},
        {"390/16", 390, 16,
         Payload().u32(kSubRoom).u32(1).u8(4).u8(0).block8(Payload().u32(7).u8(1).itemU8(4, 1))},
        {"390/17", 390, 17, Payload().u32(kSubRoom).u32(7)},
        {"390/18", 390, 18, Payload().u32(kSubRoom).u32(0).u8(2).itemU32(60, 120).itemU8(61, 1)},
        {"390/19", 390, 19,
         Payload(manage({{67, u32Bytes(1)}, {66, u32Bytes(0)}}))
             .block8(Payload().u32(10007).u8(1).itemU8(4, 1))},
        {"390/20", 390, 20,
         Payload().u32(kSubRoom).u32(1).u32(2).u8(0).block8(Payload().u32(10005).u8(1).itemU32(2, 66))},
        {"390/24", 390, 24, Payload().u32(0).u32(kOwnUin).u8(0).u32(0).u8(4).text8("bye")},
        {"390/26", 390, 26, Payload().u32(0).u8(0).u32(0).text8("t").u32(10002).u32(0).u8(1).itemU32(9, 5)},
        {"390/34", 390, 34,
         Payload().u32(kSubRoom).u16(1).u32(1).u32(1).u8(1).item(5, {1}).u32(10003).u32(2)},
        {"390/43", 390, 43, groupMove(kSubRoom, 2009, Payload().u8(2).block16(Payload().u32(kOwnUin)), 1)},
        {"390/49", 390, 49,
         Payload().u32(kSubRoom).u32(1).u32(0).u32(45).u32(8).u32(99).text8("f").u16(1).raw(
             micEntry(10006, "f"))},
        {"390/50", 390, 50, Payload().u32(0).u16(1).u32(10002).u8(1).item(3, {1})},
        {"391/1", 391, 1, Payload().u8(0).u32(kSubRoom).u8(3)},
        {"391/3", 391, 3, Payload().u8(0).u32(kSubRoom).u8(1).itemU8(61, 1)},
        {"391/6", 391, 6,
         Payload()
             .u8(0)
             .u16(1)
             .u16(1)
             .u32(0)
             .u32(9)
             .u16(1)
             .raw(micEntry(10002, "a"))
             .block8(Payload().u32(10002).itemU32(85, 3))},
        {"394/1", 394, 1, Payload().u8(1).text8("no")},
        {"541/10", 541, 10, Payload().u32(0).u32(0).u32(1234)},
    };
}

// Handlers whose payload is a list of items may apply the items that arrived before the cut.
bool appliesItemsBeforeACut(const std::string& name) {
    // These handlers act on items as they read them, so a payload cut inside a later item may
    // already have written a line or changed the room. A handler that starts or stops doing so has
    // to be added here or removed.
    for (const char* listed :
         {"386/1", "387/11", "390/6", "390/7", "390/10", "390/13", "390/18", "390/26", "391/3"}) {
        if (name == listed) {
            return true;
        }
    }
    return false;
}

TEST(RoomHandlers, APayloadCutAtAnyByteIsConsumedAndReadsNothingPastItsEnd) {
    for (const Whole& whole : wholePayloads()) {
        {
            HandlerRig rig;
            EXPECT_TRUE(rig.feed(whole.command, whole.subcmd, whole.payload)) << whole.name;
            EXPECT_FALSE(rig.calls().empty() && rig.enterResults.empty() &&
                         !rig.room->masterService().isInMasterList())
                << whole.name << ": the whole payload has an effect";
        }
        for (std::size_t cut = 0; cut < whole.payload.size(); ++cut) {
            HandlerRig rig;
            // Heap copies of exactly the cut length, so that the sanitizer sees any read past it.
            const Bytes part(whole.payload.begin(), whole.payload.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_TRUE(rig.feed(whole.command, whole.subcmd, part)) << whole.name << " cut at " << cut;
            if (!appliesItemsBeforeACut(whole.name)) {
                // calls().front() is reached only after the check has failed, since gtest
                // evaluates the streamed message in the failing branch alone; on an empty vector
                // it would be invalid.
                EXPECT_TRUE(rig.calls().empty())
                    << whole.name << " cut at " << cut << ": " << rig.calls().front();
                EXPECT_FALSE(rig.room->masterService().isInMasterList()) << whole.name << " cut at " << cut;
                // 390/2, 390/3 and 390/43 carry their counts at or near the end, after fields that
                // are already readable. The 0 shows that no count is stored from a payload that
                // breaks off.
                EXPECT_EQ(rig.room->mainRoomInfo().roomNum, 0U) << whole.name << " cut at " << cut;
            }
        }
    }
}

}  // namespace
}  // namespace room::sessiontest
