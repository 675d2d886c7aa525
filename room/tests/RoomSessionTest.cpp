// The room session: construction and registration, delegate slots, the voice join and the rejoin
// and speaking decisions, the requests' bytes and the command routing.
#include <gtest/gtest.h>

#include "roomtest/RoomFixture.h"

namespace room::sessiontest {
namespace {

// --- Construction and registration

TEST(RoomSession, TheHostListServiceIsAheadOfTheRoomAndNeitherOutlivesIt) {
    // The rig has already attached the room, so both entries are there at once. The order counts:
    // the channel offers a message to the first delegate first, and the service has to see
    // host-list broadcasts before the room does.
    RoomRig rig;
    ASSERT_EQ(rig.channel.delegates.size(), 2U);
    EXPECT_EQ(rig.channel.delegates[0], &rig.room->masterService());
    EXPECT_EQ(rig.channel.delegates[1], rig.room.get());

    rig.room->attach();
    EXPECT_EQ(rig.channel.delegates.size(), 2U) << "a second attach is ignored";

    // Takes off the room alone. The service is owned by the room and leaves the channel when the
    // room is destroyed, as the reset below shows.
    rig.room->unattch();
    ASSERT_EQ(rig.channel.delegates.size(), 1U) << "the host list stays until the room goes";
    EXPECT_EQ(rig.channel.delegates[0], &rig.room->masterService());
    rig.room.reset();
    EXPECT_TRUE(rig.channel.delegates.empty());
}

TEST(RoomSession, DestroyingAnAttachedRoomLeavesNothingRegistered) {
    RoomRig rig;
    // There is no unattch() before this: the destructor itself must take both pointers off, or the
    // channel would go on calling a destroyed room.
    rig.room.reset();
    EXPECT_TRUE(rig.channel.delegates.empty());
}

TEST(RoomSession, ANewRoomHoldsItsIdsAndInitialRecords) {
    RoomRig rig;
    const Room& room = *rig.room;
    EXPECT_EQ(room.getMainRoomId(), kMainRoom);
    EXPECT_EQ(room.getSubRoomId(), kSubRoom);
    EXPECT_EQ(room.subRoomInfo().parentRoomId, kMainRoom);
    EXPECT_EQ(room.mainRoomInfo().roomId, kMainRoom);
    EXPECT_TRUE(room.stateInfo().user_receive_voice);
    EXPECT_FALSE(rig.room->sessionInfo().isPending);
    EXPECT_FALSE(rig.room->sessionInfo().last_say_words_time.has_value());
    // The own record stays null until setMine() is called, so code that uses mine() has to allow
    // for that.
    EXPECT_EQ(room.mine(), nullptr);
    EXPECT_FALSE(room.voice_host().has_value());
    // An empty record is accepted even though the room has no own record yet.
    EXPECT_TRUE(rig.room->modifyRoomUserInfo(RoomMemberInfo{}));
}

TEST(RoomSession, RemoveAllDelegateKeepsTheVideoSessionAndModeSlots) {
    RoomRig rig;
    // The query that follows matters for the last check: its second argument is what goes into the
    // mode delegate's slot.
    rig.setAllDelegates();
    (void)rig.room->queryRoomState(kSubRoom, rig.screens.get());
    rig.room->removeAllDelegate();
    EXPECT_EQ(rig.room->delegate(), nullptr);
    EXPECT_EQ(rig.room->giftDelegate(), nullptr);
    EXPECT_EQ(rig.room->freeGiftDelegate(), nullptr);
    EXPECT_EQ(rig.room->micDelegate(), nullptr);
    EXPECT_EQ(rig.room->changeDelegate(), nullptr);
    EXPECT_EQ(rig.room->memberDelgate(), nullptr);
    // These three slots survive removeAllDelegate(), so whoever filled them must clear them
    // separately before the delegate is destroyed.
    EXPECT_NE(rig.room->videoDelegate(), nullptr);
    EXPECT_NE(rig.room->sessionDelegate(), nullptr);
    EXPECT_NE(rig.room->modeDelegate(), nullptr);
}

TEST(RoomSession, ResetEmptiesAddressesAndStateButKeepsTheVoiceServerAndMode) {
    RoomRig rig;
    rig.room->voiceiplist() = {0x0100007F};
    rig.room->voiceportlist() = {8000};
    rig.room->setVoice_host(std::string("127.0.0.1"));
    rig.room->setVoice_port(8000);
    rig.room->setMode(3);
    // Sets three separate bits, 0x1000, 0x10 and 0x08, so a reset that cleared only some of them
    // would be noticed.
    rig.room->stateInfo().setFlag(0x1018);
    rig.room->stateInfo().text_ban = true;

    // Splits the room's data in two: the address lists and the state records are emptied, while
    // the chosen host, port and mode stay as they were.
    rig.room->reset();
    EXPECT_TRUE(rig.room->voiceiplist().empty());
    EXPECT_TRUE(rig.room->voiceportlist().empty());
    EXPECT_EQ(rig.room->stateInfo().flag(), 0U);
    EXPECT_FALSE(rig.room->stateInfo().text_ban);
    EXPECT_FALSE(rig.room->stateInfo().tourist_voice_ban);
    EXPECT_EQ(rig.room->voice_host(), "127.0.0.1");
    EXPECT_EQ(rig.room->voice_port(), 8000);
    EXPECT_EQ(rig.room->mode(), 3);
}

// --- Voice join

TEST(RoomVoice, AChosenServerIsJoinedAtOnceWithTheExistingVoiceSession) {
    // The voice session is made by the test, ahead of the join. It accounts for the "make" line in
    // the log, so a join that made a second session would add another one.
    RoomRig rig;
    (void)rig.voice.makeVoiceManager(kSubRoom, kOwnUin);
    rig.room->setVoice_host(std::string("127.0.0.9"));
    rig.room->setVoice_port(7000);
    // With host and port both set there is nothing to choose between, so no ping is needed and the
    // join connects within the call instead of waiting.
    EXPECT_FALSE(rig.room->needPing());
    rig.room->joinVoiceServer();
    EXPECT_FALSE(rig.room->waitingJoiningVoiceServer());
    EXPECT_EQ(rig.voice.log.lines, (std::vector<std::string>{"make 2000 10001", "connect 127.0.0.9:7000"}));
}

TEST(RoomVoice, RejoinDecision) {
    using platform::NetworkStatus;
    // Expected is 0 for no rejoin, 1 for rejoin and 2 when the mobile data question is still open.
    // In the answer column 0 is not asked, 1 refused and 2 allowed.
    struct Row {
        const char* name;
        const char* host;
        std::int32_t port;
        NetworkStatus status;
        std::int32_t audioMode;
        int answer;
        int expected;
    };
    // The rows show which check wins. A port of 0, a host of four characters or an unreachable
    // host ends in 0 whatever else is set. Wi-Fi gives 1 even after a refusal. On mobile data,
    // audio mode 3 gives 1 despite a refusal, and otherwise the answer decides.
    const Row rows[] = {
        {"port 0", "127.0.0.1", 0, NetworkStatus::WiFi, 0, 0, 0},
        {"4-character host", "1.2.", 9000, NetworkStatus::WiFi, 0, 0, 0},
        {"not reachable", "127.0.0.1", 9000, NetworkStatus::NotReachable, 3, 2, 0},
        {"wifi", "127.0.0.1", 9000, NetworkStatus::WiFi, 0, 1, 1},
        {"mobile, voice may use it", "127.0.0.1", 9000, NetworkStatus::MobileData, 3, 1, 1},
        {"mobile, not asked", "127.0.0.1", 9000, NetworkStatus::MobileData, 0, 0, 2},
        {"mobile, allowed", "127.0.0.1", 9000, NetworkStatus::MobileData, 0, 2, 1},
        {"mobile, refused", "127.0.0.1", 9000, NetworkStatus::MobileData, 0, 1, 0},
    };
    for (const Row& row : rows) {
        // Each row needs its own rig, because an answer once given cannot be put back to not
        // asked.
        RoomRig rig;
        // Reachability is looked up by host, so it has to be set for the same string that is used
        // as the voice host.
        rig.reachability.setForHost(row.host, row.status);
        rig.config.setAudio_network_mode(row.audioMode);
        rig.wwan.set(row.answer);
        rig.room->setVoice_host(std::string(row.host));
        rig.room->setVoice_port(row.port);
        EXPECT_EQ(rig.room->checkVoiceNeedReconnect(), row.expected) << row.name;
    }
}

TEST(RoomVoice, NoRejoinWithoutAVoiceHost) {
    RoomRig rig;
    // The port is valid here, so the missing host alone leads to 0.
    rig.room->setVoice_port(9000);
    EXPECT_EQ(rig.room->checkVoiceNeedReconnect(), 0);
}

TEST(RoomVoice, TheMobileDataAnswerIsNeverUnasked) {
    WwanAnswer answer;
    answer.set(WwanAnswer::kRefused);
    // Once there is an answer, setting it to not asked has no effect. A refusal can still turn
    // into a permission, as the next step shows.
    answer.set(WwanAnswer::kNotAsked);
    EXPECT_EQ(answer.get(), WwanAnswer::kRefused);
    answer.set(WwanAnswer::kAllowed);
    EXPECT_EQ(answer.get(), WwanAnswer::kAllowed);
}

TEST(RoomVoice, SpeakingPermission) {
    // Expected 0 means the user may speak; each other number names one reason for a no.
    struct Row {
        const char* name;
        int mode;
        int micMode;
        std::int32_t usertype;
        bool voiceBan;
        bool host;
        int expected;
    };
    // In mode 0 the mic mode decides: under mic order 2, type 6 passes and type 5 gets 4, and
    // under mic mode 1 type 5 gets 3. A ban gives 7 even to type 6. Mode 3 looks at the host list
    // and not at the type, so type 6 gets 2 there. Mode 2 lets mic mode 2 pass but still respects
    // the ban.
    const Row rows[] = {
        {"mode 4", 4, 2, 0, false, false, 0},
        {"mode 0, mic order, manager", 0, 2, 6, false, false, 0},
        {"mode 0, mic order, member", 0, 2, 5, false, false, 4},
        {"mode 0, managers only", 0, 1, 5, false, false, 3},
        {"mode 0, free", 0, 0, 0, false, false, 0},
        {"mode 0, banned manager", 0, 0, 6, true, false, 7},
        {"mode 3, host", 3, 0, 0, false, true, 0},
        {"mode 3, not a host", 3, 0, 6, false, false, 2},
        {"mode 1", 1, 0, 0, false, false, 1},
        {"mode 8", 8, 0, 0, false, false, 1},
        {"mode 2, banned", 2, 0, 0, true, false, 7},
        {"mode 2", 2, 2, 0, false, false, 0},
    };
    for (const Row& row : rows) {
        RoomRig rig;
        rig.room->setMode(row.mode);
        rig.room->setMicMode(row.micMode);
        RoomMemberInfo own;
        own.uin = kOwnUin;
        own.usertype = row.usertype;
        rig.room->setMine(own);
        rig.room->stateInfo().user_voice_ban = row.voiceBan;
        if (row.host) {
            // The host list has no setter in this test, so the user becomes a host through a real
            // broadcast: a zero, the count 1, the uin and a closing zero.
            ASSERT_TRUE(rig.feed(390, 50, Payload().u32(0).u16(1).u32(kOwnUin).u8(0)));
        }
        EXPECT_EQ(rig.room->checkAudioState(), row.expected) << row.name;
    }
}

// --- Requests

TEST(RoomRequests, BytesOnTheWire) {
    RoomRig rig;
    RoomMemberInfo own;
    own.uin = kOwnUin;
    own.usertype = 6;
    rig.room->setMine(own);
    struct Row {
        const char* name;
        std::function<bool(Room&)> call;
        std::uint16_t command;
        std::uint8_t subcmd;
        const char* hex;
    };
    // Numbers are big-endian, and 07 D0 is sub-room 2000. The state query then holds the count 06
    // and six one-byte ids, 30, 36, 37, 38, 43 and 143. The presence row passes an empty record,
    // so type and privilege are zero, yet the own uin 10001 (27 11) still follows. The hearts row
    // names the giver 10001, the receiver 10002 (27 12) and the amount 1.
    const Row rows[] = {
        {"state query", [](Room& r) { return r.queryRoomState(2000, nullptr); }, 386, 1,
         "00 00 07 D0 06 1E 24 25 26 2B 8F 00"},
        {"member page", [](Room& r) { return r.pullRoomUserList(10001, 0, 0); }, 387, 10,
         "00 00 27 11 01 00 00 05 06 00 00 00 00 00 01 00 00 00 00 07 D0 00 00 00 00 00"},
        {"online counts", [](Room& r) { return r.querySubRoomsOnlineCount(); }, 387, 11,
         "00 00 27 11 00 00 03 E8 00"},
        {"presence", [](Room& r) { return r.setUserState(2000, RoomMemberInfo{}, 0); }, 387, 13,
         "00 00 07 D0 00 00 00 00 00 00 00 27 11 01 36 00 04 00 00 00 00 00"},
        {"mic state",
         [](Room& r) {
             // The ids go out in the order given, one byte each after their count: 02 40 3D.
             return r.pullMicOrderState({64, 61});
         },
         391, 3, "00 00 07 D0 02 40 3D 00"},
        {"mic list", [](Room& r) { return r.pullMicOrderList(0); }, 391, 6, "00 00 00 00 07 D0 00"},
        {"join mic", [](Room& r) { return r.joinMicOrderList(); }, 391, 1, "00 00 07 D0 00"},
        {"leave mic", [](Room& r) { return r.exitMicOrderList(); }, 391, 2, "00 00 07 D0 00"},
        {"hearts", [](Room& r) { return r.offerHeartbeat(10002, 1); }, 394, 1,
         "00 00 07 D0 00 00 27 11 00 00 27 12 00 00 00 01 00"},
    };
    for (const Row& row : rows) {
        // All rows share one rig, so the earlier frame is cleared; the size check then proves that
        // a call sends exactly one.
        rig.channel.sent.clear();
        EXPECT_TRUE(row.call(*rig.room)) << row.name;
        ASSERT_EQ(rig.channel.sent.size(), 1U) << row.name;
        EXPECT_EQ(rig.channel.sent[0].command, row.command) << row.name;
        EXPECT_EQ(rig.channel.sent[0].subcmd, row.subcmd) << row.name;
        // The expected text goes through fromHex and toHex as well, so its spacing does not
        // matter.
        EXPECT_EQ(toHex(rig.channel.sent[0].payload), toHex(fromHex(row.hex))) << row.name;
    }
}

TEST(RoomRequests, AnswerTheChannelsSendResult) {
    // The shared helper checks that a request returns what the channel's send returned, so a
    // caller can tell a refused request from one that is on its way.
    expectRequestsAnswerTheChannel({
        {"state query", [](Room& r) { return r.queryRoomState(2000, nullptr); }, 386, 1},
        {"member page", [](Room& r) { return r.pullRoomUserList(10001, 0, 0); }, 387, 10},
        {"online counts", [](Room& r) { return r.querySubRoomsOnlineCount(); }, 387, 11},
        {"presence", [](Room& r) { return r.setUserState(2000, RoomMemberInfo{}, 0); }, 387, 13},
        {"mic state",
         [](Room& r) {
             return r.pullMicOrderState({64, 61});
         },
         391, 3},
        {"mic list", [](Room& r) { return r.pullMicOrderList(0); }, 391, 6},
        {"join mic", [](Room& r) { return r.joinMicOrderList(); }, 391, 1},
        {"leave mic", [](Room& r) { return r.exitMicOrderList(); }, 391, 2},
        {"video state", [](Room& r) { return r.queryVideoState(5); }, 386, 33},
    });
}

TEST(RoomRequests, HeartsAnswerTheChannelsSendResult) {
    RoomRig rig;
    // Makes the fake channel refuse to send, and the refusal has to come back as the request's own
    // result.
    rig.channel.sendResult = false;
    EXPECT_FALSE(rig.room->offerHeartbeat(10002, 1));
    // No own record has been set in this rig, so isSelf() works from the uin the room was built
    // with.
    EXPECT_TRUE(rig.room->isSelf(kOwnUin));
    EXPECT_FALSE(rig.room->isSelf(10002));
}

// --- Routing

TEST(RoomDispatch, ClaimedCommands) {
    RoomRig rig;
    // A command missing here would not be offered to the room at all, so a new handler also needs
    // its command to be claimed.
    for (std::uint32_t command : {386, 387, 389, 390, 391, 394, 403, 409, 512, 535, 537, 540, 541}) {
        EXPECT_TRUE(rig.room->interested(command)) << command;
    }
    for (std::uint32_t command : {385, 388, 392, 398, 0x3101}) {
        EXPECT_FALSE(rig.room->interested(command)) << command;
    }
    // 390 and 403 are claimed by the room and the service alike, which is why their order on the
    // channel matters.
    EXPECT_TRUE(rig.room->masterService().interested(390));
    EXPECT_TRUE(rig.room->masterService().interested(403));
    EXPECT_FALSE(rig.room->masterService().interested(386));
}

TEST(RoomDispatch, WhatIsConsumed) {
    // Consumed says that the message goes no further, not that something was done with it.
    struct Row {
        const char* name;
        std::uint16_t command;
        std::uint8_t subcmd;
        bool consumed;
    };
    // Subcommands the room does not know are still consumed under 386, 391 and 541, but 390/99 is
    // left for others. All rows feed an empty payload, so the handlers also have to cope with
    // having nothing to read.
    const Row rows[] = {
        {"390/246 ignored", 390, 246, true}, {"390/15 ignored", 390, 15, true},
        {"390/1 ignored", 390, 1, true},     {"390/99 not for the room", 390, 99, false},
        {"386/99 dropped", 386, 99, true},   {"391/99 dropped", 391, 99, true},
        {"541/3 dropped", 541, 3, true},     {"512/1 claimed", 512, 1, true},
        {"403/41", 403, 41, false},          {"385/3 not claimed", 385, 3, false},
    };
    for (const Row& row : rows) {
        RoomRig rig;
        EXPECT_EQ(rig.feed(row.command, row.subcmd, {}), row.consumed) << row.name;
    }
}

TEST(RoomDispatch, HostListBroadcastsStopAtTheHostListService) {
    RoomRig rig;
    const Bytes oneEntry = Payload().u32(0).u16(1).u32(10009).u8(0);
    EXPECT_TRUE(rig.feed(390, 50, oneEntry));
    // The single entry is 10009, not the own uin 10001, and the answer is still true: the flag
    // does not depend on the own uin being in the broadcast.
    EXPECT_TRUE(rig.room->masterService().isInMasterList());
    // Offered to the room alone, it is not the room's.
    core::Message direct;
    // Handed straight to the room, past the channel and the service, to show that the room by
    // itself would refuse it.
    direct.command = 390;
    direct.subcmd = 50;
    direct.payload = oneEntry;
    EXPECT_FALSE(rig.room->onReceviceData(direct));
}

TEST(RoomDispatch, EnvelopesGoToBothReceivers) {
    // The last number in each member payload, 7 on joining and 6 on leaving, is the count that
    // appears in the log line.
    const Bytes hostAdded = Payload().u32(0).u16(1).u32(kOwnUin).u8(0);
    const Bytes joined = Payload().u32(kSubRoom).u32(10002).u8(1).u32(0).text8("bob").u32(0).u8(0).block8(
        Payload().u8(1).u32(7));
    const Bytes left = Payload().u32(kSubRoom).u32(10002).u8(0).u32(0).u8(0).block8(Payload().u32(6));
    {
        RoomRig rig;
        rig.setAllDelegates();
        // Unlike a plain 390/50, an envelope with a host-list item is not stopped at the service:
        // the room sees it too and acts on its own item. The result is false because one item was
        // not the room's, although the other was handled.
        EXPECT_FALSE(rig.feedEnvelope({{50, hostAdded}, {2, joined}}))
            << "the room does not take the 50 item";
        EXPECT_TRUE(rig.room->masterService().isInMasterList());
        EXPECT_EQ(rig.screens->log.lines, (std::vector<std::string>{"joinRoom 7 10002"}));
    }
    {
        RoomRig rig;
        rig.setAllDelegates();
        // Both items belong to the room, so the result is true, and the calls come in the order of
        // the items.
        EXPECT_TRUE(rig.feedEnvelope({{2, joined}, {3, left}}));
        EXPECT_EQ(rig.screens->log.lines, (std::vector<std::string>{"joinRoom 7 10002", "exitRoom 6 10002"}));
    }
    {
        RoomRig rig;
        EXPECT_TRUE(rig.feedEnvelope({})) << "an empty envelope is consumed";
        // The same join item under subcommand 41 is not taken, so the subcommand is what marks an
        // envelope.
        EXPECT_FALSE(rig.feedEnvelope({{2, joined}}, 41));
    }
}

// An envelope is the byte 42, a two-byte count, then for each item a two-byte length, the
// subcommand and its data. The length includes the subcommand byte, so the 11 bytes of hostAdded
// are announced as 12.
TEST(RoomDispatch, ABadEnvelopeItemDropsTheWholeEnvelope) {
    const Bytes hostAdded = Payload().u32(0).u16(1).u32(kOwnUin).u8(0);
    const Bytes left = Payload().u32(kSubRoom).u32(10002).u8(0).u32(0).u8(0).block8(Payload().u32(6));
    struct Row {
        const char* name;
        Bytes envelope;
    };
    Payload zeroLength;
    // A good host-list item comes first and the item of length 0 second. If items were applied
    // while reading, the service would already have taken the first.
    zeroLength.u8(42).u16(2).u16(1 + hostAdded.size()).u8(50).raw(hostAdded).u16(0);
    Payload pastTheEnd;
    // The second item claims 40 bytes where 12 are left. The good first item is a member leaving,
    // so this row shows that the room holds back as well.
    pastTheEnd.u8(42).u16(2).u16(1 + left.size()).u8(3).raw(left).u16(40).u8(50).raw(hostAdded);
    Payload shortCount;
    // The count takes two bytes and one is there, so reading fails before the first item.
    shortCount.u8(42).u8(1);
    const Row rows[] = {{"an item of length 0", zeroLength},
                        {"an item past the payload", pastTheEnd},
                        {"no count", shortCount}};
    for (const Row& row : rows) {
        RoomRig rig;
        rig.setAllDelegates();
        // A broken envelope still counts as consumed; the lack of any effect is checked on the
        // service and on the screens separately.
        EXPECT_TRUE(rig.feed(403, 42, row.envelope)) << row.name;
        EXPECT_FALSE(rig.room->masterService().isInMasterList()) << row.name;
        EXPECT_TRUE(rig.screens->log.lines.empty()) << row.name;
    }
}

TEST(RoomDispatch, BalanceReply) {
    RoomRig rig;
    rig.setAllDelegates();
    EXPECT_TRUE(rig.feed(541, 10, Payload().u32(1).u32(2).u32(1234)));
    // The balance is the third four-byte number, and here two bytes of it are missing. The reply
    // is consumed without a call, so the delegate never hears a made-up amount.
    EXPECT_TRUE(rig.feed(541, 10, Payload().u32(1).u32(2).u16(0)));
    EXPECT_EQ(rig.screens->log.lines, (std::vector<std::string>{"lumo 1234"}));
}

TEST(RoomDispatch, SwapUtf16Bytes) {
    struct Row {
        const char* in;
        const char* out;
    };
    // Bytes are swapped in pairs, and a single byte left at the end stays where it is: of five
    // bytes, two pairs change and the last 00 does not. One byte or none at all comes back
    // unchanged.
    const Row rows[] = {{"00 41 00 42 00", "41 00 42 00 00"}, {"00 41", "41 00"}, {"7F", "7F"}, {"", ""}};
    for (const Row& row : rows) {
        Bytes bytes = fromHex(row.in);
        // Works in place and keeps the length, so the input has to be copied first if it is still
        // needed.
        swapUtf16Bytes(bytes);
        EXPECT_EQ(toHex(bytes), toHex(fromHex(row.out))) << row.in;
    }
}

}  // namespace
}  // namespace room::sessiontest
