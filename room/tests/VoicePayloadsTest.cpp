/*
 * Pins the byte layout of the voice payloads in both directions without a socket. Builders are
 * compared with hex written out by hand, and readers get hand-written bytes and must return the
 * same fields, so a mistake made alike in a builder and its reader still shows. Length limits are
 * tried at the last value that fits and the first that does not, and truncated or inconsistent
 * payloads must give an empty result. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "room/VoicePayloads.h"
#include "testsupport/Hex.h"

using namespace room;
using testsupport::fromHex;
using testsupport::toHex;

namespace {

// uin 10001, sub-room 2000.
TEST(VoicePayloads, BuildersWriteTheKnownBytes) {
    JoinFields join;
    join.subRoomId = 2000;
    join.sttype = 1;
    join.strsig = {0xAA, 0xBB};
    join.bufKey = {0xCC, 0xDD, 0xEE};
    const std::vector<std::uint8_t> st{0x11, 0x22, 0x33, 0x44};
    struct Row {
        const char* name;
        Bytes bytes;
        const char* expected;
    };
    // Numbers go out high byte first: 10001 is 0x2711 and becomes 00 00 27 11. In the join row, 08
    // counts the inner block: one length byte, three key bytes and four more. In join_extra the
    // outer 00 05 counts the inner length byte as well as its four bytes, while probe_extra has no
    // outer length.
    const Row rows[] = {
        {"hello", buildHello(10001, 2000), "00 00 27 11 00 00 07 D0 00 00 00 00 08 00 00 00 00 00 00 00 00"},
        {"join", *buildJoin(join), "00 00 07 D0 01 02 AA BB 00 00 00 00 00 00 08 03 CC DD EE 00 00 00 00"},
        {"join_extra", *buildJoinExtra(st), "00 05 04 11 22 33 44"},
        {"exit", buildExit(2000, 3, 0x01020304), "00 00 07 D0 00 00 03 01 02 03 04 00 00 00 00 00"},
        {"voice", buildVoice(2000), "00 00 07 D0 00"},
        {"voice_extra", *buildVoiceExtra(fromHex("01 02 03")), "00 03 01 02 03"},
        {"voice_extra_empty", *buildVoiceExtra({}), "00 00"},
        {"end_of_speech", buildEndOfSpeech(10001, 2000), "00 00 27 11 00 00 07 D0 00"},
        {"retransmit_12", buildRetransmitRequest(10001, 2000, 12), "00 00 27 11 00 00 07 D0 00 00 00 0C 00"},
        // 127.0.0.1 as its octets reversed, then the time and the marker.
        {"probe", buildProbe(1, 0x0100007F, 0xA1B2C3D4, "ab"),
         "00 00 00 01 01 00 00 7F A1 B2 C3 D4 02 61 62 00"},
        {"probe_extra", *buildProbeExtra(st, -1), "04 11 22 33 44 FF FF FF FF"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(toHex(row.bytes), row.expected) << row.name;
    }
}

// A value of 256 bytes is the first that a one-byte length cannot express, and 255 the last that
// it can. The builder has to return nothing here, since a wrapped length would make the receiver
// misread every later field.
TEST(VoicePayloads, FieldsPastAU8LengthAreNotBuilt) {
    const Bytes tooLong(256, 0x5A);
    const Bytes longest(255, 0x5A);
    JoinFields join;
    join.strsig = tooLong;
    EXPECT_FALSE(buildJoin(join)) << "strsig";
    // This strsig stays in place for the calls below, so the successful build also shows that 255
    // bytes are accepted.
    join.strsig = longest;
    join.bufKey = tooLong;
    EXPECT_FALSE(buildJoin(join)) << "bufKey";
    // The inner block holds bufKey behind its length and four bytes: 250 bytes of key fill it to 255.
    join.bufKey = Bytes(250, 1);
    EXPECT_TRUE(buildJoin(join));
    // 1 + 251 + 4 is 256: the key still fits its own length byte, but the block around it no
    // longer fits.
    join.bufKey = Bytes(251, 1);
    EXPECT_FALSE(buildJoin(join)) << "inner block";
    EXPECT_FALSE(buildJoinExtra(tooLong));
    EXPECT_TRUE(buildJoinExtra(longest));
    EXPECT_FALSE(buildProbeExtra(tooLong, 0));
    // The voice extra has a two-byte length, so its limit is 65535 and this is one past it.
    EXPECT_FALSE(buildVoiceExtra(Bytes(65536, 0)));
}

TEST(VoicePayloads, VoiceExtraWrittenIntoAKeptBlock) {
    // The block still holds a longer, earlier packet.
    Bytes extra = fromHex("00 06 AA BB CC DD EE FF");
    ASSERT_TRUE(writeVoiceExtra(extra, fromHex("01 02 03")));
    EXPECT_EQ(toHex(extra), "00 03 01 02 03");
    // An empty packet still writes its two length bytes, so the block shrinks to 00 00 instead of
    // becoming empty.
    ASSERT_TRUE(writeVoiceExtra(extra, {}));
    EXPECT_EQ(toHex(extra), "00 00");
    EXPECT_FALSE(writeVoiceExtra(extra, Bytes(65536, 0)));
    EXPECT_TRUE(extra.empty()) << "nothing of the refused packet or the earlier one";
}

TEST(VoicePayloads, ReadersTakeWellFormedPayloads) {
    // Result 0 is followed by a block of two bytes and then the numbers, of four, four, two and
    // two bytes. value4 is the last of them and comes out right only if the ones before it were
    // read at their full width.
    const auto join = readJoinReply(fromHex("00 02 AB CD 00 00 00 01 00 00 00 02 00 03 00 04"));
    ASSERT_TRUE(join);
    EXPECT_EQ(join->result, 0);
    EXPECT_EQ(toHex(join->block), "AB CD");
    EXPECT_EQ(join->value1, 1u);
    EXPECT_EQ(join->value4, 4u);

    // A result other than 0 changes the layout: a length byte, here 6, and that many bytes of text
    // take the place of the block and the numbers.
    const auto refused = readJoinReply(fromHex("05 06 E6 BB A1 E6 9C 89"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, 5);
    EXPECT_EQ(refused->reason, "\xE6\xBB\xA1\xE6\x9C\x89");

    EXPECT_EQ(readHelloReply(fromHex("07"))->result, 7);

    // Kept in a named variable because the packet that readVoice returns points into these bytes.
    const Bytes voicePayload = fromHex("00 00 07 D0 00 00 4E 21 00 00 00 09 02 FF FF 00 02 0A 0B");
    const auto voice = readVoice(voicePayload);
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->subRoomId, 2000u);
    EXPECT_EQ(voice->speaker, 20001u);
    EXPECT_EQ(voice->seq, 9u);
    EXPECT_EQ(toHex(voice->packet), "0A 0B") << "the skipped block is not the packet";
    // Three four-byte numbers, the block's length byte, its two bytes and the two-byte packet
    // length: 12 + 1 + 2 + 2 = 17.
    EXPECT_EQ(voice->packet.data(), voicePayload.data() + 17) << "read where it lies";

    // The speaker comes before the sub-room here, the reverse of a voice payload, and the trailing
    // 99 is ignored.
    const auto end = readEndOfSpeech(fromHex("00 00 4E 21 00 00 07 D0 99"));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->speaker, 20001u);
    EXPECT_EQ(end->subRoomId, 2000u);

    const auto packet = readRetransmitReply(fromHex("00 00 00 07 D0 00 00 4E 21 00 00 00 0C 00 00 01 EE"));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->kind, RetransmitReply::kPacket);
    EXPECT_EQ(packet->uin, 20001u);
    EXPECT_EQ(packet->seq, 12u);
    EXPECT_EQ(toHex(packet->packet), "EE");
    // Both of these kinds end after the sequence number, so the reader must accept 13 bytes and
    // leave the packet empty.
    for (const std::uint8_t kind : {1, 2}) {
        auto bytes = fromHex("00 00 00 07 D0 00 00 27 11 00 00 00 0C");
        bytes[0] = kind;
        const auto reply = readRetransmitReply(bytes);
        ASSERT_TRUE(reply) << int(kind);
        EXPECT_EQ(reply->kind, kind);
        EXPECT_EQ(reply->uin, 10001u);
        EXPECT_EQ(reply->seq, 12u);
        EXPECT_TRUE(reply->packet.empty());
    }

    // Two packets announced; attributes: type 18 twice (the last wins) and another type.
    const auto old =
        readOldVoice(fromHex("02 00 00 07 D0 FF FF FF FF 13 03"
                             " 12 00 04 00 00 00 01  05 00 01 AA  12 00 04 00 00 4E 21"
                             " 00 01 10 00 02 20 21"));
    // The attribute length 13 is 19 in decimal: the count byte 03 and entries of 7, 4 and 7 bytes.
    // The first type 18 entry says 1 and the last 4E 21, hence speaker 20001.
    ASSERT_TRUE(old);
    EXPECT_EQ(old->subRoomId, 2000u);
    EXPECT_EQ(old->speaker, 20001u);
    ASSERT_EQ(old->packets.size(), 2u);
    EXPECT_EQ(toHex(old->packets[1]), "20 21");
    // An attribute length of 0 means that not even the count byte follows, so no speaker is known.
    // Three packets are announced and one is present.
    const auto fewer = readOldVoice(fromHex("03 00 00 07 D0 00 00 00 00 00 00 01 10"));
    ASSERT_TRUE(fewer) << "packets up to the count or the end of the payload";
    EXPECT_FALSE(fewer->speaker);
    EXPECT_EQ(fewer->packets.size(), 1u);

    // The address is read high byte first, so 02 00 00 7F gives 0x0200007F, the same order that
    // buildProbe writes.
    const auto probe = readProbeReply(fromHex("00 00 00 06 02 00 00 7F 00 00 01 00 02 61 62"));
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->index, 6u);
    EXPECT_EQ(probe->address, 0x0200007Fu);
    EXPECT_EQ(probe->sendTime, 256u);
    EXPECT_EQ(probe->marker, "ab");
}

TEST(VoicePayloads, ReadersRefuseWhatRunsPastThePayload) {
    struct Row {
        const char* name;
        // The readers return different optional types. Reducing each to has_value() gives all rows
        // one signature, and lambdas without captures convert to this plain pointer.
        bool (*read)(ByteView);
        const char* bytes;
    };
    // Most rows announce more than is left: voice_wlen_past_end says 16 with three bytes
    // remaining. In old_tlv_past_block the value leaves its four-byte attribute block, although
    // the payload goes on. old_packet_past_end breaks off inside a packet, unlike a payload that
    // ends cleanly between two. retransmit_unknown_kind is complete and fails on its kind alone.
    const Row rows[] = {
        {"hello_empty", [](ByteView b) { return readHelloReply(b).has_value(); }, ""},
        {"join_block_past_end", [](ByteView b) { return readJoinReply(b).has_value(); }, "00 05 AB"},
        {"join_short_numbers", [](ByteView b) { return readJoinReply(b).has_value(); }, "00 00 00 00 00 01"},
        {"join_reason_past_end", [](ByteView b) { return readJoinReply(b).has_value(); }, "01 09 41"},
        {"voice_wlen_past_end", [](ByteView b) { return readVoice(b).has_value(); },
         "00 00 07 D0 00 00 4E 21 00 00 00 09 00 00 10 01 02 03"},
        {"voice_skip_past_end", [](ByteView b) { return readVoice(b).has_value(); },
         "00 00 07 D0 00 00 4E 21 00 00 00 09 20 00"},
        {"end_of_speech_short", [](ByteView b) { return readEndOfSpeech(b).has_value(); },
         "00 00 4E 21 00 00"},
        {"retransmit_unknown_kind", [](ByteView b) { return readRetransmitReply(b).has_value(); },
         "03 00 00 07 D0 00 00 27 11 00 00 00 0C"},
        {"retransmit_short", [](ByteView b) { return readRetransmitReply(b).has_value(); },
         "02 00 00 07 D0 00 00 27 11 00 00"},
        {"retransmit_packet_wlen_past_end", [](ByteView b) { return readRetransmitReply(b).has_value(); },
         "00 00 00 07 D0 00 00 4E 21 00 00 00 0C 00 FF FF EE"},
        {"old_attributes_past_end", [](ByteView b) { return readOldVoice(b).has_value(); },
         "01 00 00 07 D0 00 00 00 00 09 01"},
        {"old_tlv_past_block", [](ByteView b) { return readOldVoice(b).has_value(); },
         "01 00 00 07 D0 00 00 00 00 04 01 12 00 04 00 01"},
        {"old_speaker_short", [](ByteView b) { return readOldVoice(b).has_value(); },
         "01 00 00 07 D0 00 00 00 00 06 01 12 00 02 4E 21"},
        {"old_packet_past_end", [](ByteView b) { return readOldVoice(b).has_value(); },
         "02 00 00 07 D0 00 00 00 00 00 00 01 10 00 05 01"},
        {"probe_marker_past_end", [](ByteView b) { return readProbeReply(b).has_value(); },
         "00 00 00 06 02 00 00 7F 00 00 01 00 0E 61 62"},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(row.read(fromHex(row.bytes))) << row.name;
    }
}

}  // namespace
