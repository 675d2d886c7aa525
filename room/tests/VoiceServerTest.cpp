/*
 * Drives VoiceServer over real loopback UDP against a fake peer that records what it gets and can
 * answer, relay or stay silent as told. Outgoing tests compare the recorded frames byte by byte;
 * incoming tests have the peer send prepared frames and look at what reaches the registered
 * consumers. Replies arrive only while the loop is being run, so a test sends first and then runs
 * the loop until a condition holds. One test hands replies to a second thread, and the last one
 * puts two clients in the same sub-room.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <string>

#include "VoiceFixture.h"
#include "peers/UdpPeer.h"
#include "platform/ThreadLoop.h"
#include "room/VoicePayloads.h"
#include "testsupport/Hex.h"
#include "testsupport/LogCapture.h"

using namespace room;
using namespace roomtest;
using testsupport::fromHex;
using testsupport::toHex;

namespace {

// The loop and the network are declared ahead of the server because its constructor takes them,
// and members are built in the order of declaration. The null last argument gives no separate
// delivery loop; the VoiceServerDelivery test passes one.
struct VoiceServerFixture : ::testing::Test {
    platform::ManualLoop loop;
    platform::NetworkService network;
    peers::VoicePeer peer{kKey};
    VoiceServer server{loop, loop, network, stSig(), kUin, nullptr};
    Consumer consumer;

    void SetUp() override { server.registDelegate(&consumer); }

    // Takes a builder's optional result as it is; an empty optional means a frame without an
    // extra, which differs from an extra that holds an empty packet. The view refers to the
    // by-value parameter, which lives until sendData has returned.
    bool send(const Bytes& payload, std::uint8_t subcmd, std::optional<Bytes> extra = std::nullopt) {
        return server.sendData(payload, extra ? std::optional<ByteView>(*extra) : std::nullopt, kVoiceCommand,
                               subcmd);
    }

    // Connects and tells the peer the client's port by an unanswered hello.
    std::uint16_t connectAndIntroduce() {
        // Has to come before the hello goes out, or the peer's reply would land in the consumer
        // and upset the counts of the calling test.
        peer.dropNextHellos(1);
        EXPECT_TRUE(server.connectTo("127.0.0.1", peer.port()));
        EXPECT_TRUE(send(buildHello(kUin, kSubRoom), voice_subcmd::kHello));
        EXPECT_TRUE(peer.waitForFrames(1));
        // ASSERT macros cannot be used in a function that returns a value, so at() stops the test
        // by throwing if no frame came.
        return peer.frames().at(0).fromPort;
    }

    std::string head(const peers::VoicePeer::Frame& frame, std::size_t n) {
        // Limiting n keeps first() within the frame; a frame that is too short then shows up as a
        // failed comparison.
        return toHex(ByteView(frame.raw).first(std::min(n, frame.raw.size())));
    }
};

JoinFields joinFields() {
    JoinFields join;
    join.subRoomId = kSubRoom;
    join.sttype = 1;
    join.strsig = {0xAA, 0xBB};
    join.bufKey = {0xCC, 0xDD, 0xEE};
    return join;
}

// Header of an outgoing frame: start byte 02, two fixed bytes, command 01 84 (388), two bytes of
// sequence, four of uin, one of sub-command. Ciphered bodies follow behind a two-byte length,
// plain ones directly, then the extra if there is one and the end byte 03.
TEST_F(VoiceServerFixture, OutgoingFramesCarryTheKnownBytes) {
    // Calls refused before the connection must use up no sequence number: the hello below still
    // carries 0.
    EXPECT_FALSE(send(buildVoice(kSubRoom), voice_subcmd::kVoice)) << "not connected";
    EXPECT_FALSE(server.sendVoice(buildVoice(kSubRoom), fromHex("01 02 03"))) << "not connected";
    ASSERT_TRUE(server.connectTo("127.0.0.1", peer.port()));
    const Bytes st{0x11, 0x22, 0x33, 0x44};
    ASSERT_TRUE(send(buildHello(kUin, kSubRoom), voice_subcmd::kHello));
    ASSERT_TRUE(send(*buildJoin(joinFields()), voice_subcmd::kJoin, buildJoinExtra(st)));
    ASSERT_TRUE(send(buildVoice(kSubRoom), voice_subcmd::kVoice, buildVoiceExtra(fromHex("01 02 03"))));
    ASSERT_TRUE(send(buildVoice(kSubRoom), voice_subcmd::kVoice, buildVoiceExtra({})));
    ASSERT_TRUE(send(buildEndOfSpeech(kUin, kSubRoom), voice_subcmd::kEndOfSpeech));
    ASSERT_TRUE(send(buildRetransmitRequest(kUin, kSubRoom, 12), voice_subcmd::kRetransmitRequest));
    ASSERT_TRUE(server.sendVoice(buildVoice(kSubRoom), fromHex("01 02 03")));
    // Refused between two packets that go out. Their frames are numbered 6 and 7, so the refusal
    // leaves no gap, and the peer sees eight frames in all.
    EXPECT_FALSE(server.sendVoice(buildVoice(kSubRoom), Bytes(0x10000, 0))) << "past the u16 length";
    ASSERT_TRUE(server.sendVoice(buildVoice(kSubRoom), {}));
    ASSERT_TRUE(peer.waitForFrames(8));
    const auto frames = peer.frames();
    for (const auto& frame : frames) {
        EXPECT_EQ(frame.problem, "") << int(frame.subcmd);
    }

    EXPECT_EQ(head(frames[0], 14), "02 1F 46 01 84 00 00 00 00 27 11 02 00 20") << "hello: sequence 0";
    // 14 bytes up to and including the cipher length, 32 of cipher text and the end byte. The 21
    // plain bytes become 32 because the lengths in these tests follow plain size plus 10, rounded
    // up to a multiple of 8.
    EXPECT_EQ(frames[0].raw.size(), 14u + 32 + 1);
    EXPECT_EQ(frames[0].raw.back(), 0x03);
    EXPECT_EQ(toHex(frames[0].payload), "00 00 27 11 00 00 07 D0 00 00 00 00 08 00 00 00 00 00 00 00 00");
    EXPECT_TRUE(frames[0].extra.empty());

    // Sub-command E2 is 226, and 23 plain bytes give 00 28, that is 40 bytes of cipher text.
    EXPECT_EQ(head(frames[1], 14), "02 1F 46 01 84 00 01 00 00 27 11 E2 00 28");
    EXPECT_EQ(toHex(frames[1].payload),
              "00 00 07 D0 01 02 AA BB 00 00 00 00 00 00 08 03 CC DD EE 00 00 00 00");
    EXPECT_EQ(toHex(frames[1].extra), "00 05 04 11 22 33 44") << "the extra is never ciphered";

    // Sub-command 31 is 49. The five payload bytes are followed at once by the extra: length 00 03
    // and the packet 01 02 03. The last 03 is the end byte and not part of the packet.
    EXPECT_EQ(toHex(frames[2].raw), "02 1F 46 01 84 00 02 00 00 27 11 31 00 00 07 D0 00 00 03 01 02 03 03");
    EXPECT_EQ(toHex(frames[3].raw), "02 1F 46 01 84 00 03 00 00 27 11 31 00 00 07 D0 00 00 00 03");
    EXPECT_EQ(toHex(frames[4].raw), "02 1F 46 01 84 00 04 00 00 27 11 14 00 00 27 11 00 00 07 D0 00 03");
    EXPECT_EQ(toHex(frames[5].raw),
              "02 1F 46 01 84 00 05 00 00 27 11 13 00 00 27 11 00 00 07 D0 00 00 00 0C 00 03");
    EXPECT_EQ(toHex(frames[6].raw), "02 1F 46 01 84 00 06 00 00 27 11 31 00 00 07 D0 00 00 03 01 02 03 03")
        << "sendVoice: the bytes of sendData with the voice extra";
    EXPECT_EQ(toHex(frames[7].raw), "02 1F 46 01 84 00 07 00 00 27 11 31 00 00 07 D0 00 00 00 03");

    server.close();
    EXPECT_FALSE(send(buildVoice(kSubRoom), voice_subcmd::kVoice, buildVoiceExtra({}))) << "closed";
    // The same server object can connect again after close(). In the first connection the hello
    // carried 0 and the join after it 1; here a voice packet goes first and carries 1.
    ASSERT_TRUE(server.connectTo("127.0.0.1", peer.port()));
    ASSERT_TRUE(send(buildVoice(kSubRoom), voice_subcmd::kVoice, buildVoiceExtra({})));
    ASSERT_TRUE(peer.waitForFrames(9));
    EXPECT_EQ(head(peer.frames()[8], 7), "02 1F 46 01 84 00 01") << "a new driver counts from 1";
}

// 1014 + 10 is exactly 1024, so that payload is the longest that can be ciphered; 1015 rounds up
// to 1032 and is refused.
TEST_F(VoiceServerFixture, ControlPayloadsThatCannotBeCipheredStayHome) {
    ASSERT_TRUE(server.connectTo("127.0.0.1", peer.port()));
    EXPECT_FALSE(send(Bytes(1015, 0), voice_subcmd::kExit)) << "cipher text past 1024 bytes";
    EXPECT_TRUE(send(Bytes(1014, 0), voice_subcmd::kExit));
    EXPECT_TRUE(send(Bytes(2000, 0), voice_subcmd::kVoice)) << "plain payloads have no such limit";
    // Taking the key away while connected shows that the hello fails for want of the key and not
    // of a connection.
    server.setSigKey(std::nullopt);
    EXPECT_FALSE(send(buildHello(kUin, kSubRoom), voice_subcmd::kHello)) << "no key";
    ASSERT_TRUE(peer.waitForFrames(2));
    // The 1014-byte payload is the first frame the peer got, so the refused 1015 bytes were never
    // sent, not even cut short.
    EXPECT_EQ(peer.frames()[0].payload.size(), 1014u);
}

// Voice packets come in quick succession, so logging every refused one would flood the log. A run
// of refusals gives one line at its start, and a packet that goes out ends the run. Refused
// control payloads get a line each time.
TEST_F(VoiceServerFixture, EachRefusalIsLoggedOnceAndARunOfRefusedVoiceAtItsStart) {
    const auto sendLine = [](std::uint8_t subcmd, const std::string& reason) {
        return "send 388/" + std::to_string(subcmd) + " failed: " + reason;
    };
    // Set up before the first refusal, since the comparison at the end covers every line from
    // there on.
    testsupport::LogCapture capture;
    EXPECT_FALSE(send(buildHello(kUin, kSubRoom), voice_subcmd::kHello));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(server.sendVoice(buildVoice(kSubRoom), fromHex("01 02 03")));
    }
    ASSERT_TRUE(server.connectTo("127.0.0.1", peer.port()));
    // A success between refusals ends the run, so the next refused packet is logged again. The two
    // after it share one line, and the one following the next success gets its own.
    EXPECT_TRUE(server.sendVoice(buildVoice(kSubRoom), fromHex("01 02 03")));
    EXPECT_FALSE(server.sendVoice(buildVoice(kSubRoom), Bytes(0x10000, 0)));
    EXPECT_FALSE(server.sendVoice(buildVoice(kSubRoom), Bytes(0x10000, 0)));
    EXPECT_TRUE(server.sendVoice(buildVoice(kSubRoom), fromHex("01 02 03")));
    EXPECT_FALSE(server.sendVoice(buildVoice(kSubRoom), Bytes(0x10000, 0)));
    EXPECT_FALSE(send(Bytes(1015, 0), voice_subcmd::kExit));
    server.setSigKey(std::nullopt);
    EXPECT_FALSE(send(buildHello(kUin, kSubRoom), voice_subcmd::kHello));

    std::vector<std::string> messages;
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.component, "voice");
        messages.push_back(line.message);
    }
    // Nine refusals leave six lines: the three before connecting shrink to one, and the later pair
    // to one. Comparing the whole list also catches an extra line or a changed order.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            sendLine(voice_subcmd::kHello, "not connected"),
                            sendLine(voice_subcmd::kVoice, "not connected, until a packet goes out"),
                            sendLine(voice_subcmd::kVoice, "packet refused, until a packet goes out"),
                            sendLine(voice_subcmd::kVoice, "packet refused, until a packet goes out"),
                            sendLine(voice_subcmd::kExit, "payload too long to encipher"),
                            sendLine(voice_subcmd::kHello, "no session key"),
                        }));
}

// A dropped frame gives nothing to wait for, so each row's frame is followed by a known one, the
// sentinel. Once the sentinel has arrived, the row's frame has been dealt with: two messages mean
// it was delivered, one means it was dropped.
TEST_F(VoiceServerFixture, IncomingFramesAreReadOrDropped) {
    const std::uint16_t client = connectAndIntroduce();
    peers::VoiceKey otherKey = kKey;
    // One flipped bit is enough to make a different key.
    otherKey[0] ^= 1;
    const Bytes sentinel = peer.serverFrame(20, fromHex("5E 5E"), false);
    struct Row {
        const char* name;
        Bytes frame;
        bool delivered;
        std::uint8_t subcmd;
        std::string payload;
        std::string extra;
    };
    const Bytes big(1024, 0x42);
    // Frames towards the client carry no uin, so the sub-command stands at offset 7. Sub-commands
    // 12 and 99 are deciphered like the replies and dropped under a wrong key, not passed on raw.
    // The plain hello reply is dropped because its 00 00 stands where a cipher length belongs. The
    // voice_plain body is too short for readVoice but is still delivered, as the server does not
    // look inside it.
    const Row rows[] = {
        {"hello_reply_deciphered", peer.serverFrame(2, fromHex("00"), true), true, 2, "00", ""},
        {"join_reply_deciphered", peer.serverFrame(226, fromHex("01 02 41 42"), true), true, 226,
         "01 02 41 42", ""},
        {"ciphered_with_extra", peer.serverFrame(226, fromHex("00"), true, fromHex("EE")), true, 226, "00",
         "EE"},
        {"voice_plain", peer.serverFrame(49, fromHex("00 00 07 D0 00 00 4E 21"), false), true, 49,
         "00 00 07 D0 00 00 4E 21", ""},
        {"end_of_speech_plain", peer.serverFrame(20, fromHex("01"), false), true, 20, "01", ""},
        {"old_voice_plain", peer.serverFrame(17, fromHex("02 03"), false), true, 17, "02 03", ""},
        {"retransmit_reply_plain", peer.serverFrame(51, fromHex("02"), false), true, 51, "02", ""},
        {"fec_deciphered", peer.serverFrame(12, fromHex("0C 0C"), true), true, 12, "0C 0C", ""},
        {"unknown_deciphered", peer.serverFrame(99, fromHex("63"), true), true, 99, "63", ""},
        {"fec_wrong_key", peers::VoicePeer::serverFrameWithKey(otherKey, 12, fromHex("0C"), true), false, 0,
         "", ""},
        {"unknown_wrong_key", peers::VoicePeer::serverFrameWithKey(otherKey, 99, fromHex("63"), true), false,
         0, "", ""},
        {"hello_reply_wrong_key", peers::VoicePeer::serverFrameWithKey(otherKey, 2, fromHex("00"), true),
         false, 0, "", ""},
        {"hello_reply_plain", peer.serverFrame(2, fromHex("00 00"), false), false, 0, "", ""},
        {"bad_start_byte", fromHex("04 1F 46 01 84 00 00 14 01 03"), false, 0, "", ""},
        {"bad_end_byte", fromHex("02 1F 46 01 84 00 00 14 01 04"), false, 0, "", ""},
        {"no_sub_command", fromHex("02 1F 46 01 84 00 00 03"), false, 0, "", ""},
        {"cipher_length_past_datagram", fromHex("02 1F 46 01 84 00 00 63 00 10 AA BB 03"), false, 0, "", ""},
        // 1024 plain bytes make 1040 cipher bytes: within what deciphers, past what is read.
        {"cipher_over_1032", peer.serverFrame(99, big, true), false, 0, "", ""},
        {"cipher_of_1032", peer.serverFrame(99, Bytes(1022, 0x42), true), true, 99, toHex(Bytes(1022, 0x42)),
         ""},
    };
    for (const Row& row : rows) {
        // Both lists start empty for each row, so the counts and front() below concern this row
        // alone.
        consumer.got.clear();
        consumer.inPlace.clear();
        ASSERT_TRUE(peer.sendToClient(client, row.frame)) << row.name;
        ASSERT_TRUE(peer.sendToClient(client, sentinel)) << row.name;
        ASSERT_TRUE(loop.runUntil([&] {
            return !consumer.got.empty() && consumer.got.back().payload == fromHex("5E 5E");
        })) << row.name;
        ASSERT_EQ(consumer.got.size(), row.delivered ? 2u : 1u) << row.name;
        if (row.delivered) {
            const core::Message& message = consumer.got.front();
            EXPECT_EQ(message.command, 388) << row.name;
            EXPECT_EQ(message.subcmd, row.subcmd) << row.name;
            EXPECT_EQ(toHex(message.payload), row.payload) << row.name;
            EXPECT_EQ(toHex(message.extra), row.extra) << row.name;
            // front() is the row's own message and the sentinel is behind it, so the flag belongs
            // to the frame under test.
            EXPECT_EQ(consumer.inPlace.front(), isPlainIncoming(row.subcmd))
                << row.name << ": plain bodies are read where they lie";
        }
    }
}

// The driver's in-place read with the voice codec: plain bodies as views of the datagram, the same
// sub-command and payload as the record that unpack() fills; ciphered bodies left to unpack();
// what is not a frame dropped. The voice reader then checks its lengths against the view.
TEST_F(VoiceServerFixture, PlainDatagramsAreReadWhereTheyLie) {
    // Datagrams are passed straight to a driver that is never connected, so the return codes can
    // be seen; through the socket a refused frame would only be missing.
    core::UdpProtocolDriver driver(loop, network, &server);
    struct Row {
        const char* name;
        Bytes datagram;
        int code;  // 0 read in place, 1 left to unpack(), -3 not a frame
        // Result of unpack() for the same bytes: 0 when the message was filled, -2 for a frame
        // whose body cannot be read, -3 for what is not a frame.
        int unpacked;
        std::string voice;  // readVoice of the view: packet, or "none"; "" for other sub-commands
    };
    const Bytes voice = fromHex("00 00 07 D0 00 00 4E 21 00 00 00 09 00 00 03 A1 A2 A3");
    auto voiceFrame = [&](const Bytes& payload) { return peer.serverFrame(49, payload, false); };
    // Lengths inside a voice body do not affect the in-place code: such rows give 0, and readVoice
    // is what refuses them. In voice_packet_past_datagram four bytes are announced and three are
    // left; the frame's end byte comes next, but the view stops before it, so it cannot pass for
    // the fourth. voice_bad_end_byte shows that plain frames have their end byte checked too.
    const Row rows[] = {
        {"voice", voiceFrame(voice), 0, 0, "A1 A2 A3"},
        {"voice_with_block", voiceFrame(fromHex("00 00 07 D0 00 00 4E 21 00 00 00 09 02 EE EE 00 01 A1")), 0,
         0, "A1"},
        {"voice_empty_packet", voiceFrame(fromHex("00 00 07 D0 00 00 4E 21 00 00 00 09 00 00 00")), 0, 0, ""},
        {"voice_packet_past_datagram",
         voiceFrame(fromHex("00 00 07 D0 00 00 4E 21 00 00 00 09 00 00 04 A1 A2 A3")), 0, 0, "none"},
        {"voice_block_past_datagram", voiceFrame(fromHex("00 00 07 D0 00 00 4E 21 00 00 00 09 05 EE")), 0, 0,
         "none"},
        {"voice_short_head", voiceFrame(fromHex("00 00 07 D0 00 00")), 0, 0, "none"},
        {"voice_no_payload", voiceFrame({}), 0, 0, "none"},
        {"end_of_speech", peer.serverFrame(20, fromHex("00 00 4E 21 00 00 07 D0"), false), 0, 0, ""},
        {"old_voice", peer.serverFrame(17, fromHex("02 03"), false), 0, 0, ""},
        {"retransmit_reply", peer.serverFrame(51, fromHex("02"), false), 0, 0, ""},
        {"hello_reply_ciphered", peer.serverFrame(2, fromHex("00"), true), 1, 0, ""},
        {"join_reply_ciphered", peer.serverFrame(226, fromHex("01 02 41 42"), true), 1, 0, ""},
        {"hello_reply_plain", peer.serverFrame(2, fromHex("00 00"), false), 1, -2, ""},
        {"bad_start_byte", fromHex("04 1F 46 01 84 00 00 14 01 03"), -3, -3, ""},
        {"bad_end_byte", fromHex("02 1F 46 01 84 00 00 14 01 04"), -3, -3, ""},
        {"voice_bad_end_byte", fromHex("02 1F 46 01 84 00 00 31 00 00 07 D0 04"), -3, -3, ""},
        {"too_short", fromHex("02 1F 46 01 84 03"), -3, -3, ""},
        {"no_sub_command", fromHex("02 1F 46 01 84 00 00 03"), 1, -2, ""},
        {"cipher_length_past_datagram", fromHex("02 1F 46 01 84 00 00 63 00 10 AA BB 03"), 1, -2, ""},
    };
    for (const Row& row : rows) {
        core::MessageView view;
        ASSERT_EQ(driver.unpackInPlace(row.datagram, view), row.code) << row.name;
        core::Message message;
        // Run for every row, so that the codes of the two ways of reading are compared even where
        // the in-place one declines.
        ASSERT_EQ(driver.unpack(row.datagram, message), row.unpacked) << row.name;
        if (row.code != 0) {
            continue;
        }
        EXPECT_EQ(view.command, 388) << row.name;
        EXPECT_EQ(view.subcmd, message.subcmd) << row.name;
        EXPECT_EQ(toHex(view.payload), toHex(message.payload)) << row.name;
        EXPECT_TRUE(view.extra.empty() && message.extra.empty()) << row.name;
        // The body starts after the start byte, two fixed bytes, two of command, two of sequence
        // and one of sub-command: 8. Equal pointers prove that nothing was copied.
        EXPECT_EQ(view.payload.data(), row.datagram.data() + 8) << row.name;
        if (view.subcmd == voice_subcmd::kVoice) {
            const auto read = readVoice(view.payload);
            EXPECT_EQ(read ? toHex(read->packet) : "none", row.voice) << row.name;
        }
    }
}

// Consumers are asked in the order they were registered, and a message goes to the first that
// wants its command. The fixture's consumer comes first because SetUp registered it.
TEST_F(VoiceServerFixture, OnlyTheFirstInterestedConsumerReceives) {
    const std::uint16_t client = connectAndIntroduce();
    Consumer second;
    server.registDelegate(&second);
    server.registDelegate(&consumer);  // listed once
    // Waits until either consumer has one message more, so a message handed to the wrong one fails
    // the counts below instead of hanging here.
    auto deliver = [&] {
        const std::size_t before = consumer.got.size() + second.got.size();
        EXPECT_TRUE(peer.sendToClient(client, peer.serverFrame(20, fromHex("01"), false)));
        EXPECT_TRUE(loop.runUntil([&] { return consumer.got.size() + second.got.size() > before; }));
    };
    deliver();
    EXPECT_EQ(consumer.got.size(), 1u);
    EXPECT_EQ(second.got.size(), 0u);

    consumer.wants = false;
    deliver();
    EXPECT_EQ(second.got.size(), 1u) << "the first is not interested";

    consumer.wants = true;
    server.unregistDelegate(&consumer);
    deliver();
    EXPECT_EQ(consumer.got.size(), 1u) << "registered twice, gone after one removal";
    EXPECT_EQ(second.got.size(), 2u);
}

// Replies are handed over on the delivery loop while the socket's loop adds and removes consumers
// (a voice exit unregisters while datagrams are still coming in).
TEST(VoiceServerDelivery, ConsumersChangeOnTheSocketLoopWhileTheDeliveryLoopReads) {
    // Counts on the delivery thread while the test thread reads the totals, hence the atomics.
    // Both ways of delivery are counted, since either may be used for a frame.
    struct Counting : core::ServerDelegate {
        std::atomic<int> got{0};
        bool interested(std::uint32_t command) override { return command == 388; }
        bool onReceviceData(core::Message&) override { return ++got, true; }
        bool onReceiveDataInPlace(const core::MessageView&) override { return ++got, true; }
    };
    platform::ManualLoop loop;
    platform::NetworkService network;
    peers::VoicePeer peer{kKey};
    // Declared outside the inner block, like both counters, so that they outlive the server, which
    // hands work to this thread.
    platform::ThreadLoop delivery("voice delivery");
    Counting first;
    Counting second;
    {
        VoiceServer server{loop, loop, network, stSig(), kUin, &delivery};
        // Stays registered all the way through, so every frame finds at least one interested
        // consumer however the changes to the other one fall. That is why the total can be exact.
        server.registDelegate(&second);
        peer.dropNextHellos(1);
        ASSERT_TRUE(server.connectTo("127.0.0.1", peer.port()));
        ASSERT_TRUE(
            server.sendData(buildHello(kUin, kSubRoom), std::nullopt, kVoiceCommand, voice_subcmd::kHello));
        ASSERT_TRUE(peer.waitForFrames(1));
        const std::uint16_t client = peer.frames().at(0).fromPort;
        constexpr int kFrames = 200;
        for (int i = 0; i < kFrames; ++i) {
            ASSERT_TRUE(peer.sendToClient(client, peer.serverFrame(20, fromHex("01"), false)));
            // Reads the datagrams that have arrived and passes them to the delivery loop, which
            // may still be working through them during the changes that follow.
            loop.runUntilIdle();
            for (int k = 0; k < 50; ++k) {
                server.registDelegate(&first);
                server.unregistDelegate(&first);
            }
        }
        // first is already off the list after the loop above, so this also covers the removal of a
        // consumer that is not listed.
        server.unregistDelegate(&first);
        // The consumers count on the delivery loop, which wakes nothing here: look again and again.
        for (int i = 0; i < 2000 && first.got + second.got < kFrames; ++i) {
            (void)loop.runUntil([&] { return first.got + second.got == kFrames; }, platform::Millis{5});
        }
        // The split between the two depends on timing and only the sum is fixed: a lost frame
        // makes it too small, a frame given to both makes it too large.
        EXPECT_EQ(first.got + second.got, kFrames);
        (void)delivery.postAndWait([] {});
        // An empty job is posted and awaited on both sides of close(), so that deliveries queued
        // earlier are finished before the block ends and the server is destroyed.
        server.close();
        (void)delivery.postAndWait([] {});
    }
    EXPECT_GT(second.got, 0);
}

TEST_F(VoiceServerFixture, ConnectionEventsReachTheConnectionDelegate) {
    struct Events : core::ConnectionDelegate {
        std::vector<std::string> seen;
        void didConnectToHost(const std::string& host, std::uint16_t) override {
            seen.push_back("connected " + host);
        }
        void onSocketError(std::int32_t) override { seen.push_back("error"); }
    } events;
    // Must be set before connecting, because the connected event is raised inside connectTo.
    server.setConnection_delegate(&events);
    // Connecting a UDP socket sends nothing, so it succeeds with no one on the port; the failure
    // shows only after the first packet.
    ASSERT_TRUE(server.connectTo("127.0.0.1", peers::unusedPort(SOCK_DGRAM)));
    ASSERT_EQ(events.seen, std::vector<std::string>{"connected 127.0.0.1"}) << "before connectTo returned";
    // Nothing listens: the system answers port unreachable, reported as a socket error.
    ASSERT_TRUE(send(buildVoice(kSubRoom), voice_subcmd::kVoice, buildVoiceExtra({})));
    ASSERT_TRUE(loop.runUntil([&] { return events.seen.size() > 1; }));
    EXPECT_EQ(events.seen.back(), "error");
}

// Two clients of one sub-room against the fake: relayed voice numbered per receiver, a skipped
// number recovered by a retransmit request, and a refused join.
TEST(VoicePeerScripts, RelayRetransmitAndRefusal) {
    platform::ManualLoop loop;
    platform::NetworkService network;
    peers::VoicePeer peer{kKey};
    VoiceServer alice{loop, loop, network, stSig(), 10001, nullptr};
    VoiceServer bob{loop, loop, network, stSig(), 10002, nullptr};
    Consumer aliceGot;
    Consumer bobGot;
    alice.registDelegate(&aliceGot);
    bob.registDelegate(&bobGot);
    const Bytes st{0x11, 0x22, 0x33, 0x44};
    // Joining also lets the peer learn each client's address, which it needs in order to relay
    // voice to them.
    for (VoiceServer* client : {&alice, &bob}) {
        ASSERT_TRUE(client->connectTo("127.0.0.1", peer.port()));
        ASSERT_TRUE(client->sendData(*buildJoin(joinFields()), *buildJoinExtra(st), kVoiceCommand,
                                     voice_subcmd::kJoin));
    }
    ASSERT_TRUE(loop.runUntil([&] { return aliceGot.got.size() == 1 && bobGot.got.size() == 1; }));
    EXPECT_EQ(readJoinReply(bobGot.got[0].payload)->result, 0);

    // The peer still counts number 2 but does not send it, which imitates a packet lost on the way
    // to bob.
    peer.skipRelayNumbers({2});
    for (const char* packet : {"A1", "A2", "A3"}) {
        ASSERT_TRUE(alice.sendData(buildVoice(kSubRoom), *buildVoiceExtra(fromHex(packet)), kVoiceCommand,
                                   voice_subcmd::kVoice));
    }
    // Bob's join reply and the two relayed packets; the skipped one is missing.
    ASSERT_TRUE(loop.runUntil([&] { return bobGot.got.size() == 3; }));
    EXPECT_EQ(aliceGot.got.size(), 1u) << "a speaker does not hear itself";
    const auto first = readVoice(bobGot.got[1].payload);
    const auto third = readVoice(bobGot.got[2].payload);
    ASSERT_TRUE(first && third);
    EXPECT_EQ(first->speaker, 10001u);
    EXPECT_EQ(first->seq, 1u);
    EXPECT_EQ(toHex(first->packet), "A1");
    // The second packet to arrive carries 3 after 1, and that gap is how a receiver knows which
    // number to ask for.
    EXPECT_EQ(third->seq, 3u);

    // The request carries bob's own uin, while the uin in the answer is that of the speaker,
    // 10001.
    ASSERT_TRUE(bob.sendData(buildRetransmitRequest(10002, kSubRoom, 2), std::nullopt, kVoiceCommand,
                             voice_subcmd::kRetransmitRequest));
    ASSERT_TRUE(loop.runUntil([&] { return bobGot.got.size() == 4; }));
    // Changed only after the first answer has arrived; any earlier and that request could be
    // answered as not available too.
    peer.setRetransmitMode(peers::VoicePeer::RetransmitMode::NotAvailable);
    ASSERT_TRUE(bob.sendData(buildRetransmitRequest(10002, kSubRoom, 2), std::nullopt, kVoiceCommand,
                             voice_subcmd::kRetransmitRequest));
    ASSERT_TRUE(loop.runUntil([&] { return bobGot.got.size() == 5; }));
    const auto resent = readRetransmitReply(bobGot.got[3].payload);
    ASSERT_TRUE(resent);
    EXPECT_EQ(resent->kind, RetransmitReply::kPacket);
    EXPECT_EQ(resent->uin, 10001u);
    EXPECT_EQ(toHex(resent->packet), "A2");
    EXPECT_EQ(readRetransmitReply(bobGot.got[4].payload)->kind, RetransmitReply::kNotAvailable);

    // Set before alice joins again, so that her second join is the one refused; bob's connection
    // is left alone.
    peer.setJoinMode(peers::VoicePeer::JoinMode::Refuse, "\xE6\xBB\xA1");
    alice.close();
    ASSERT_TRUE(alice.connectTo("127.0.0.1", peer.port()));
    ASSERT_TRUE(
        alice.sendData(*buildJoin(joinFields()), *buildJoinExtra(st), kVoiceCommand, voice_subcmd::kJoin));
    // The consumer registered at the start still receives after close() and a new connection, so
    // its second message is the refusal.
    ASSERT_TRUE(loop.runUntil([&] { return aliceGot.got.size() == 2; }));
    const auto refused = readJoinReply(aliceGot.got[1].payload);
    ASSERT_TRUE(refused);
    // Any result other than 0 selects the layout with a reason, so the exact code is left open.
    EXPECT_NE(refused->result, 0);
    EXPECT_EQ(refused->reason, "\xE6\xBB\xA1");
}

}  // namespace
