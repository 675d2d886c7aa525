/*
 * Checks ProtocolDriver from both ends: over real loopback connections to a TcpPeer, and by bytes
 * fed straight to receive(). The driver cuts and unpacks frames while receive() runs, but hands
 * the Messages to its codec in a task posted to the ManualLoop, so a test must run the loop before
 * it looks at codec.received. RecordingCodec stands on the receiving side and keeps what it heard;
 * its inside hook lets a test act in the middle of a callback. The receive buffer lives on between
 * calls until close() empties it, which is how one stream is kept apart from the next. The last
 * test covers the request-building base class without any driver.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "LogWriterCapture.h"
#include "RecordingCodec.h"
#include "core/NetworkInterface.h"
#include "core/ProtocolDriver.h"
#include "peers/TcpPeer.h"
#include "peers/UdpPeer.h"
#include "platform/ManualLoop.h"
#include "testsupport/Hex.h"

using namespace core;
using coretest::RecordingCodec;
using testsupport::fromHex;
using testsupport::toHex;

namespace {

// Start 0x02, version 8006, command 378, sequence 1, uin 10001, empty body.
constexpr const char* kFrame = "00 0E 02 1F 46 01 7A 00 01 00 00 27 11 03";
// Command 379, sequence 0, uin 10001, one body byte AA (left to the driver as extra).
constexpr const char* kFrameAA = "00 0F 02 1F 46 01 7B 00 00 00 00 27 11 AA 03";

// Joins the command numbers with single spaces, so that one string comparison checks both count
// and order, as in "378 379". An empty list gives "", which the tests use for "nothing was
// delivered".
std::string commands(const std::vector<Message>& messages) {
    std::string text;
    for (const auto& m : messages) {
        text += (text.empty() ? "" : " ") + std::to_string(m.command);
    }
    return text;
}

// The driver is declared last and so is destroyed first, while the loop, network and codec it was
// built on still exist. Keep that order when adding members.
struct DriverFixture : ::testing::Test {
    platform::ManualLoop loop;
    platform::NetworkService network;
    RecordingCodec codec;
    std::unique_ptr<ProtocolDriver> driver = std::make_unique<ProtocolDriver>(loop, network, &codec);

    // A failed ASSERT in here leaves only this helper; the calling test goes on. The wait for one
    // connection counts from the peer's start, so it is already met when a test connects to the
    // same peer again.
    void connectTo(peers::TcpPeer& peer) {
        ASSERT_TRUE(driver->connectToHost("127.0.0.1", peer.port()));
        ASSERT_TRUE(loop.runUntil([&] { return driver->isConnected(); }));
        ASSERT_TRUE(peer.waitForConnections(1));
    }
};

TEST_F(DriverFixture, FrameGoesOutAsTheBytesSayAndComesBackAsOneMessage) {
    peers::TcpPeer peer;
    connectTo(peer);
    EXPECT_EQ(codec.connectedTo, "127.0.0.1:" + std::to_string(peer.port()));
    Request request;
    request.commond = 378;
    request.uin = 10001;
    // A fresh driver draws 1 as its first number, which is the 00 01 in kFrame.
    request.needSequenceNumber = true;
    EXPECT_TRUE(driver->sendRequest(request));
    ASSERT_TRUE(peer.waitForReceived(14));
    EXPECT_EQ(toHex(peer.received()), kFrame);

    ASSERT_TRUE(peer.send(fromHex(kFrame)));
    ASSERT_TRUE(loop.runUntil([&] { return !codec.received.empty(); }));
    const Message& m = codec.received[0];
    EXPECT_EQ(m.command, 378);
    EXPECT_EQ(m.seq, 1);
    EXPECT_EQ(m.version, 8006);
    EXPECT_EQ(m.dwUin, 10001u);
    EXPECT_TRUE(m.extra.empty());
}

// What arrives on the stream, and the commands of the Messages that must come out of it.
struct StreamRow {
    const char* name;
    std::string bytes;
    // Written as commands() prints it; empty when no Message may come out.
    std::string commands;
};

TEST_F(DriverFixture, ExactlyTheValidFramesOfAStreamArriveInOrder) {
    const std::string f = kFrame;
    const std::string aa = kFrameAA;
    // The length counts the whole frame, its own two bytes included: 00 0E is 14. A valid frame
    // also needs 02 as third byte, 03 as last byte, a full head and a body the codec accepts. In
    // the 18-byte row the inner 02 is at offset 5, so reading resumes at offset 3, on the 00 0E of
    // the real frame. The 8-byte row holds no second 02, so all 8 bytes go and the next frame
    // starts cleanly.
    const StreamRow rows[] = {
        {"one_frame", f, "378"},
        {"two_glued", f + aa, "378 379"},
        {"garbage_in_front", "FF FF FF " + f, "378"},
        // Declares 18 bytes; end byte FF; the start byte at its 6th byte begins a real frame.
        {"bad_end_resumes_two_before_inner_start", "00 12 02 " + f + " FF", "378"},
        {"bad_end_without_inner_start_drops_declared_frame", "00 08 02 11 11 11 11 FF " + aa, "379"},
        {"length_0", "00 00 02 " + f, "378"},
        {"length_1", "00 01 02 " + f, "378"},
        {"length_2", "00 02 02 " + f, "378"},
        {"length_4_too_short_for_a_head", "00 04 02 03 " + f, "378"},
        {"refused_body_then_next_frame", "00 0E 02 1F 46 03 E7 00 00 00 00 27 11 03 " + aa, "379"},
        {"uin_missing_refused", "00 0C 02 1F 46 01 7C 00 00 00 00 03 " + f, "378"},
        // A garbage length followed by the start byte waits for that many bytes.
        {"garbage_length_before_start_byte_waits", "00 FF 02 " + f, ""},
        {"four_bytes_buffered", "00 0E 02 1F", ""},
    };
    // 999 is the 03 E7 in the refused row.
    codec.refused = {999};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes bytes = fromHex(row.bytes);
        // How the bytes are split into reads must not change the result, so each row has one
        // expectation for both ways. Fed singly, every frame passes through all its incomplete
        // states.
        for (bool byteByByte : {false, true}) {
            SCOPED_TRACE(byteByByte ? "byte by byte" : "in one read");
            codec.received.clear();
            driver->close();  // empties the receive buffer
            if (byteByByte) {
                for (std::uint8_t b : bytes) {
                    driver->receive(std::span<const std::uint8_t>(&b, 1));
                }
            } else {
                driver->receive(bytes);
            }
            EXPECT_TRUE(codec.received.empty()) << "each Message comes by a posted task";
            loop.runUntilIdle();
            EXPECT_EQ(commands(codec.received), row.commands);
        }
    }
    // The Message carries what the codec left as extra.
    codec.received.clear();
    // The last row left four bytes waiting for the rest of their frame; without this they would be
    // taken as the front of the next one.
    driver->close();
    driver->receive(fromHex(kFrameAA));
    loop.runUntilIdle();
    ASSERT_EQ(codec.received.size(), 1u);
    EXPECT_EQ(toHex(codec.received[0].extra), "AA");
}

TEST_F(DriverFixture, TheFramesOfOneReadComeByOneDeliveryEachWithItsOwnFields) {
    // The frame without extra sits between two that have the byte AA, so a value carried over from
    // one frame to the next would show in the middle Message.
    const Bytes read = fromHex(std::string(kFrameAA) + " " + kFrame + " " + kFrameAA);
    driver->receive(read);
    EXPECT_EQ(loop.runUntilIdle(), 1u) << "one posted task for the read";
    ASSERT_EQ(codec.received.size(), 3u);
    EXPECT_EQ(commands(codec.received), "379 378 379");
    EXPECT_EQ(toHex(codec.received[0].extra), "AA");
    EXPECT_EQ(toHex(codec.received[1].extra), "") << "nothing left over from the frame before";
    EXPECT_EQ(codec.received[1].seq, 1);
    EXPECT_EQ(codec.received[2].seq, 0);
    for (const auto& message : codec.received) {
        EXPECT_EQ(message.dwUin, 10001u);
        EXPECT_EQ(message.version, 8006);
    }

    // A codec that lets go of the driver inside onReceive hears nothing more of that read.
    codec.received.clear();
    // The hook runs during the first of three deliveries. The other two are already unpacked at
    // that point, yet are dropped because the driver no longer has that codec.
    codec.inside = [&](const std::string& event) {
        if (event == "onReceive") {
            driver->setProtocol_delegate(nullptr);
        }
    };
    driver->receive(read);
    loop.runUntilIdle();
    EXPECT_EQ(codec.received.size(), 1u);

    // A codec that hands the driver to another inside unpack: each frame goes to the codec the
    // driver has once that frame is unpacked, and only while the driver still has it (the first
    // frame's codec let go before its delivery).
    RecordingCodec other;
    codec.received.clear();
    // The reads above were counted too, and the hook below needs to recognise the second frame of
    // this read by its number.
    codec.unpacked = 0;
    codec.inside = [&](const std::string& event) {
        if (event == "unpack" && codec.unpacked == 2) {
            driver->setProtocol_delegate(&other);
        }
    };
    // The part above left the driver without a codec.
    driver->setProtocol_delegate(&codec);
    driver->receive(read);
    loop.runUntilIdle();
    // Traced: codec unpacks 379 and 378 and hands over during the second, so 378 already belongs
    // to other, which then unpacks the last 379 itself. By delivery time the first 379 belongs to
    // a codec the driver no longer has, and is dropped.
    EXPECT_EQ(commands(codec.received), "");
    EXPECT_EQ(commands(other.received), "378 379");
    EXPECT_EQ(other.unpacked, 1);
}

TEST_F(DriverFixture, ExtractAndUnpackCodes) {
    std::span<const std::uint8_t> frame;
    driver->receive(fromHex(std::string("00 08 02 11 11 11 11 FF ") + kFrame));
    driver->close();
    // This -2 comes from extract() and means there was no frame to take; the -2 from unpack()
    // below is a refusal by the codec.
    EXPECT_EQ(driver->extract(frame), -2) << "closing emptied the buffer";

    ProtocolDriver& bare = *driver;

    struct UnpackRow {
        const char* name;
        const char* frame;
        int code;
    };
    // unpack() takes a frame from its start byte on, without the two length bytes: the accepted
    // one is 12 bytes here and 14 on the wire. Broken framing gives -3 and comes before any
    // question to the codec's verdict, -2. The short row has valid start and end bytes but ends
    // before the sequence and uin.
    const UnpackRow rows[] = {
        {"bad_end_byte", "02 1F 46 01 7A 00 01 00 00 27 11 FF", -3},
        {"bad_start_byte", "03 1F 46 01 7A 00 01 00 00 27 11 03", -3},
        {"too_short_for_the_head", "02 1F 46 01 7A 03", -3},
        {"codec_refuses", "02 1F 46 03 E7 00 01 00 00 27 11 03", -2},
        {"accepted", "02 1F 46 01 7A 00 01 00 00 27 11 03", 0},
    };
    codec.refused = {999};
    // A record kept from frame to frame starts each frame with what an earlier one left in it.
    Message kept;
    // Fills every field compared below with values the accepted frame doesn't carry, such as
    // command 3 against 378 and uin 4 against 10001, so that a field unpack() fails to reset is
    // noticed.
    auto dirty = [&kept] {
        kept.flag = 1;
        kept.subcmd = 2;
        kept.version = kept.command = kept.seq = 3;
        kept.dwUin = kept.dwClientType = 4;
        kept.reserved = kept.payload = kept.extra = {5, 6};
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts at a value no row expects, so unpack() has to write the code on success as well.
        int code = 1;
        const auto message = bare.unpack(fromHex(row.frame), &code);
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(message.has_value(), row.code == 0);

        dirty();
        // The second form fills the caller's record and returns the code itself; it must agree
        // with the form that returns a new Message.
        EXPECT_EQ(bare.unpack(fromHex(row.frame), kept), row.code);
        if (message) {
            // Compares field by field through tuples of references. A field added to Message is
            // checked only once it is in both lists and in dirty().
            EXPECT_EQ(std::tie(kept.flag, kept.subcmd, kept.version, kept.command, kept.seq, kept.dwUin,
                               kept.dwClientType, kept.reserved, kept.payload, kept.extra),
                      std::tie(message->flag, message->subcmd, message->version, message->command,
                               message->seq, message->dwUin, message->dwClientType, message->reserved,
                               message->payload, message->extra))
                << "nothing of the earlier frame stays in the kept record";
        }
    }
}

// Every frame the driver drops goes to the application's log writer (off unless switched on).
TEST_F(DriverFixture, DroppedFramesAreWrittenThroughTheLogWriter) {
    const coretest::LogWriterCapture log;
    codec.refused = {999};
    // The refused body accounts for the -2 line, and the accepted frame behind it must add none.
    // The -3 line comes from the direct unpack() call that follows, whose frame ends in FF.
    driver->receive(fromHex(std::string("00 0E 02 1F 46 03 E7 00 01 00 00 27 11 03 ") + kFrame));
    (void)driver->unpack(fromHex("02 1F 46 01 7A 00 01 00 00 27 11 FF"));
    EXPECT_EQ(log.count("W unpack error: -2"), 1) << log.text();
    EXPECT_EQ(log.count("W unpack error: -3"), 1) << log.text();
    EXPECT_EQ(log.count("W unpack error: 0"), 0) << "the accepted frame";
}

TEST_F(DriverFixture, TrafficCountsFramesWrittenAndFramesAccepted) {
    std::vector<std::size_t> counted;
    driver->setTrafficHook([&](std::size_t n) { counted.push_back(n); });
    codec.refused = {999};
    driver->receive(fromHex(std::string("00 0E 02 1F 46 03 E7 00 00 00 00 27 11 03 ") + kFrameAA));
    // kFrameAA has 15 bytes, less 2 for the length field. The loop has not run yet, so counting
    // happens inside receive() and not at delivery.
    EXPECT_EQ(counted, (std::vector<std::size_t>{13}))
        << "refused body not counted; length field not counted";
    peers::TcpPeer peer;
    connectTo(peer);
    Request request;
    request.payload = {1, 2, 3};
    ASSERT_TRUE(driver->sendRequest(request));
    // An outgoing frame is counted with its length field: 14 bytes around the payload plus 3.
    EXPECT_EQ(counted.back(), 17u);
}

TEST_F(DriverFixture, SequenceStampsWrapPast65534) {
    // ASSERT stops at the first wrong number; EXPECT could report tens of thousands of failures.
    // The numbers run modulo 65535, so 65534 is followed by 0.
    for (int i = 1; i <= 65534; ++i) {
        ASSERT_EQ(driver->nextSequenceNumber(), i);
    }
    EXPECT_EQ(driver->nextSequenceNumber(), 0) << "the 65535th";
    EXPECT_EQ(driver->nextSequenceNumber(), 1);
    // Only requests that ask for one draw a number.
    Request request;
    const auto frame = driver->pack(request);
    ASSERT_TRUE(frame.has_value());
    // The sequence is at offset 7, behind length (2), start byte (1), version (2) and command (2).
    EXPECT_EQ(toHex(std::span<const std::uint8_t>(*frame).subspan(7, 2)), "00 00");
    request.needSequenceNumber = true;
    // The last number drawn was 1, so 2 here also proves that the pack() above drew none.
    EXPECT_EQ(toHex(std::span<const std::uint8_t>(*driver->pack(request)).subspan(7, 2)), "00 02");
}

TEST_F(DriverFixture, SendsThatCannotGoOut) {
    Request request;
    request.commond = 378;
    // Disconnected: the codec hears error 1 and nothing is written.
    EXPECT_FALSE(driver->sendRequest(request));
    EXPECT_EQ(codec.socketErrors, (std::vector<std::int32_t>{1}));

    peers::TcpPeer peer;
    connectTo(peer);
    // An empty frame is 14 bytes, so this payload of 65522 makes 65536. Taking one byte off gives
    // 65535, the FF FF checked below.
    request.payload.assign(65535 - 14 + 1, 7);  // one byte over the 16-bit length
    EXPECT_FALSE(driver->sendRequest(request));
    request.payload.pop_back();
    EXPECT_TRUE(driver->sendRequest(request));
    ASSERT_TRUE(peer.waitForReceived(65535));
    EXPECT_EQ(toHex(std::span<const std::uint8_t>(peer.received()).first(2)), "FF FF");
    // The exact size shows that the refused send left no bytes on the stream.
    EXPECT_EQ(peer.received().size(), 65535u);

    // No codec: nothing happens.
    driver->setProtocol_delegate(nullptr);
    EXPECT_FALSE(driver->sendRequest(request));
    // Still the one error from the disconnected send: neither the oversized request nor the send
    // without a codec reported one.
    EXPECT_EQ(codec.socketErrors.size(), 1u);
}

TEST_F(DriverFixture, CloseReportsBeforeItReturnsAndARemoteCloseClosesTheDriver) {
    peers::TcpPeer peer;
    connectTo(peer);
    driver->close();
    EXPECT_EQ(codec.disconnects, 1) << "heard before close() returned";
    EXPECT_FALSE(driver->isStarted());

    connectTo(peer);
    // connectTo() was satisfied by the first connection, so the second has to be awaited here
    // before the peer is told to close it.
    ASSERT_TRUE(peer.waitForConnections(2));
    // Leaves bytes in the buffer, without which the check for an empty buffer in the hook would
    // prove nothing.
    driver->receive(fromHex("00 0E 02"));  // a partial frame of this connection
    bool closedWhenHeard = false;
    // The state is read inside the callback because the codec may reconnect from there: the driver
    // must already be stopped and its buffer empty when the codec hears of it.
    codec.inside = [&](const std::string& event) {
        if (event == "onSocketDidDisconnect") {
            closedWhenHeard = !driver->isStarted() && driver->receiveBuffer().available() == 0;
        }
    };
    peer.closeConnection();
    // The explicit close() above was the first of the two.
    ASSERT_TRUE(loop.runUntil([&] { return codec.disconnects == 2; }));
    EXPECT_TRUE(closedWhenHeard);

    // A refused connection comes as a disconnect with its error; the driver can connect again.
    const auto before = codec.disconnects;
    // The call itself succeeds, since the refusal is only known once the loop runs. Port 0 below
    // is turned down by the call's own return value instead.
    ASSERT_TRUE(driver->connectToHost("127.0.0.1", peers::unusedPort(SOCK_STREAM)));
    ASSERT_TRUE(loop.runUntil([&] { return codec.disconnects == before + 1; }));
    EXPECT_EQ(codec.disconnectErrors.back(), platform::NetError::Refused);
    EXPECT_FALSE(driver->connectToHost("127.0.0.1", 0)) << "refused at once";
}

// A head with the start byte that announces more than the longest frame is a broken stream: the
// frames before it are delivered, the connection ends at once as a failure (TooLarge), and nothing
// behind it is read. A head at the bound may be a frame and is waited for.
TEST_F(DriverFixture, AHeadPastTheLongestFrameBreaksTheStream) {
    struct Row {
        const char* name;
        std::size_t length;
        bool breaks;
    };
    const Row rows[] = {
        {"the largest length a head holds", 0xFFFF, true},
        {"one past the longest frame", ProtocolDriver::kMaxFrameLength + 1, true},
        {"the longest frame", ProtocolDriver::kMaxFrameLength, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        peers::TcpPeer peer;
        RecordingCodec local;
        // Each row gets a new driver and codec, because a broken stream ends the connection and
        // the counts must start at zero.
        driver = std::make_unique<ProtocolDriver>(loop, network, &local);
        connectTo(peer);
        Bytes bytes = fromHex(kFrame);
        // High byte first, as in every head. The 02 that opens the rest then completes a head
        // announcing row.length bytes.
        bytes.push_back(static_cast<std::uint8_t>(row.length >> 8));
        bytes.push_back(static_cast<std::uint8_t>(row.length));
        // A whole 379 frame follows the oversized head. It must not come out in any row: the
        // broken stream is not read further, and at the bound it counts as part of the long frame
        // still awaited.
        const Bytes rest = fromHex(std::string("02 1F 46 01 7A 00 00 ") + kFrameAA);
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        ASSERT_TRUE(peer.send(bytes));
        ASSERT_TRUE(loop.runUntil([&] { return !local.received.empty(); }));
        if (row.breaks) {
            ASSERT_TRUE(loop.runUntil([&] { return local.disconnects == 1; }));
            EXPECT_EQ(local.disconnectErrors, std::vector<platform::NetError>{platform::NetError::TooLarge});
            EXPECT_FALSE(driver->isStarted());
            EXPECT_EQ(driver->receiveBuffer().available(), 0);
            EXPECT_TRUE(peer.waitForPeerClose());
        } else {
            // Too few bytes have come for the announced length, so the driver stays connected and
            // waits.
            loop.runUntilIdle();
            EXPECT_EQ(local.disconnects, 0);
            EXPECT_TRUE(driver->isConnected());
        }
        loop.runUntilIdle();
        EXPECT_EQ(commands(local.received), "378");
    }
}

TEST_F(DriverFixture, ACodecMayDestroyItsDriverInsideAnyCallback) {
    // Four names are the codec's own event names. The other two, unpackLeavingExtra and
    // closeInsideUnpack, are variants that act on the unpack event.
    for (const std::string when : {"didConnectToHost", "unpack", "unpackLeavingExtra", "onReceive",
                                   "onSocketDidDisconnect", "closeInsideUnpack"}) {
        SCOPED_TRACE(when);
        peers::TcpPeer peer;
        RecordingCodec local;
        driver = std::make_unique<ProtocolDriver>(loop, network, &local);
        local.inside = [&](const std::string& event) {
            if (when == "closeInsideUnpack" && event == "unpack") {
                driver->close();
            } else if (event == when || (when == "unpackLeavingExtra" && event == "unpack")) {
                // unique_ptr turns null before it deletes, so the !driver tests below hold as soon
                // as this has run, even though the driver's own code is still on the call stack.
                driver.reset();
            }
        };
        // connectTo() can't be used here: its predicate dereferences driver, which is already gone
        // when the codec destroys it in didConnectToHost. Each later step tests driver first for
        // the same reason.
        ASSERT_TRUE(driver->connectToHost("127.0.0.1", peer.port()));
        ASSERT_TRUE(peer.waitForConnections(1));
        loop.runUntil([&] { return !driver || driver->isConnected(); });
        if (driver) {
            // Two frames in one read: the second must not reach a driver that is gone. A body byte
            // left unread must not be taken from the buffer that went with the driver.
            const char* frame = when == "unpackLeavingExtra" ? kFrameAA : kFrame;
            ASSERT_TRUE(peer.send(fromHex(std::string(frame) + " " + frame)));
            loop.runUntil([&] { return !driver || !local.received.empty(); });
        }
        if (driver) {
            // Only a driver that survived connecting and receiving gets here, which is how the
            // disconnect callback gets its turn.
            peer.closeConnection();
            loop.runUntil([&] { return !driver || local.disconnects > 0; });
        }
        // Runs tasks still posted for a driver that may be gone; they must do nothing with it.
        loop.runUntilIdle();
        if (when == "closeInsideUnpack") {
            EXPECT_NE(driver, nullptr);
            EXPECT_EQ(local.unpacked, 1) << "the second frame of the read went with the buffer";
        } else {
            EXPECT_EQ(driver, nullptr) << "the codec's callback ran";
        }
        // After closeInsideUnpack the driver still exists and points at local, which ends with
        // this pass.
        driver.reset();
    }
}

// A channel over the base class: the base sends nothing.
TEST(NetworkInterface, SequenceRuleAndBaseAnswer) {
    // Supplies the two answers the base class leaves to a channel, the uin and the sending, and
    // keeps a copy of each request so that the filled-in fields can be examined afterwards.
    struct Capture : NetworkInterface {
        std::uint32_t getUin() const override { return 10001; }
        bool sendAsynTcpData(Request& request) override {
            sent.push_back(request);
            return true;
        }
        std::vector<Request> sent;
    } channel;
    const Bytes payload = {1};
    EXPECT_TRUE(channel.sendPayload(payload, kHelloCommand, kHelloSubcommand));
    // Same command and sub-command as the call before, but with the two extra blocks given as
    // empty. Only the shorter form asks for a sequence number, so the overload matters as well as
    // the numbers.
    EXPECT_TRUE(channel.sendPayload(payload, {}, {}, kHelloCommand, kHelloSubcommand));
    EXPECT_TRUE(channel.sendPayload(payload, 12545, 5));
    EXPECT_TRUE(channel.sendPayloadExtra(payload, Bytes{9}, 380, 7));
    EXPECT_TRUE(channel.sendPayloadWithReserve(payload, Bytes{8}, 380, 7));
    ASSERT_EQ(channel.sent.size(), 5u);
    EXPECT_TRUE(channel.sent[0].needSequenceNumber) << "three-argument form of 12545/4";
    EXPECT_FALSE(channel.sent[1].needSequenceNumber) << "general form";
    EXPECT_FALSE(channel.sent[2].needSequenceNumber) << "another sub-command";
    EXPECT_EQ(channel.sent[3].extra, Bytes{9});
    EXPECT_EQ(channel.sent[4].reserver, Bytes{8});
    // Whichever form built it, a request takes its uin from getUin() and has flag 1.
    for (const auto& r : channel.sent) {
        EXPECT_EQ(r.uin, 10001u);
        EXPECT_EQ(r.flag, 1);
    }

    // With nothing overridden, the base reports failure for a send and stamps uin 0.
    NetworkInterface base;
    EXPECT_FALSE(base.sendPayload(payload, kHelloCommand, kHelloSubcommand));
    EXPECT_EQ(base.createRequest(378, 1).uin, 0u);
    // A requested size of 0 still gives a stream with room for 32 bytes.
    EXPECT_EQ(NetworkInterface::createPayloadStream(0)->capacity(), 32u);
}

}  // namespace
