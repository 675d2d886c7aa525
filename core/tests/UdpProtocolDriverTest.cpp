#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogWriterCapture.h"
#include "RecordingCodec.h"
#include "core/UdpProtocolDriver.h"
#include "peers/UdpPeer.h"
#include "platform/ManualLoop.h"
#include "platform/ThreadLoop.h"
#include "platform/UdpSocket.h"
#include "testsupport/Hex.h"

using namespace core;
using coretest::RecordingCodec;
using testsupport::fromHex;
using testsupport::toHex;

namespace {

// Start 0x02, version 8006, command 388, sequence 1, uin 10001, empty body.
constexpr const char* kDatagram = "02 1F 46 01 84 00 01 00 00 27 11 03";

Request hello() {
    Request request;
    request.commond = 388;
    request.uin = 10001;
    request.needSequenceNumber = true;
    return request;
}

struct UdpDriverFixture : ::testing::Test {
    platform::ManualLoop loop;
    platform::NetworkService network;
    RecordingCodec codec;
    UdpProtocolDriver driver{loop, network, &codec};
};

TEST_F(UdpDriverFixture, SendsToTheConnectedPeerAndToAnAddress) {
    peers::UdpPeer peer;
    peers::UdpPeer other;
    ASSERT_TRUE(driver.connectToHost("127.0.0.1", peer.port()));
    EXPECT_EQ(codec.connectedTo, "127.0.0.1:" + std::to_string(peer.port()))
        << "told before connect returned";
    EXPECT_TRUE(driver.connectToHost("127.0.0.1", other.port())) << "already connected: yes at once";

    Request request = hello();
    EXPECT_TRUE(driver.sendRequest(request));
    ASSERT_TRUE(peer.waitForDatagrams(1));
    EXPECT_EQ(toHex(peer.datagrams()[0].bytes), kDatagram);

    Request withExtra;
    withExtra.commond = 388;
    withExtra.payload = {0xAB};
    withExtra.extra = {0xCD, 0xEF};
    EXPECT_TRUE(driver.sendRequest(withExtra, InetAddress{"127.0.0.1", other.port()}));
    ASSERT_TRUE(other.waitForDatagrams(1));
    EXPECT_EQ(toHex(other.datagrams()[0].bytes), "02 1F 46 01 84 00 00 00 00 00 00 AB CD EF 03");

    driver.setProtocol_delegate(nullptr);
    EXPECT_FALSE(driver.sendRequest(request));
}

TEST_F(UdpDriverFixture, EachDatagramIsOneFrame) {
    codec.refused = {999};
    ASSERT_TRUE(driver.bindToPort(0));
    const std::uint16_t port = *driver.localPort();
    peers::UdpPeer peer;
    struct Row {
        const char* name;
        std::string bytes;
    };
    const Row dropped[] = {
        {"bad_start_byte", "04 1F 46 01 84 00 01 00 00 27 11 03"},
        {"bad_end_byte", "02 1F 46 01 84 00 01 00 00 27 11 04"},
        {"too_short", "02 1F 46 03"},
        {"refused_body", "02 1F 46 03 E7 00 01 00 00 27 11 03"},
    };
    for (const auto& row : dropped) {
        ASSERT_TRUE(peer.sendTo(port, fromHex(row.bytes)));
    }
    // Two frames in one datagram: the second is the first one's extra.
    ASSERT_TRUE(peer.sendTo(port, fromHex(std::string(kDatagram) + " " + kDatagram)));
    ASSERT_TRUE(peer.sendTo(port, fromHex(kDatagram)));
    ASSERT_TRUE(loop.runUntil([&] { return codec.received.size() == 2; }));
    loop.runUntilIdle();
    ASSERT_EQ(codec.received.size(), 2u);
    EXPECT_EQ(toHex(codec.received[0].extra), "03 02 1F 46 01 84 00 01 00 00 27 11");
    EXPECT_EQ(codec.received[1].command, 388);
    EXPECT_EQ(codec.received[1].seq, 1);
    EXPECT_TRUE(codec.received[1].extra.empty());
    EXPECT_EQ(codec.unpacked, 3) << "start and end byte checks come before the codec";
}

// Bodies that start with 0xA1 are read where they lie (the rest is the payload); the others go
// through unpack(). Every delivery is written down in order, marked by the way it came.
class InPlaceCodec final : public RecordingCodec {
public:
    bool unpackInPlace(std::span<const std::uint8_t> body, MessageView& message) override {
        ++inPlaceAsked;
        if (reading) {
            reading();
        }
        if (body.empty() || body[0] != 0xA1) {
            return false;
        }
        message.subcmd = body[0];
        message.payload = body.subspan(1);
        return true;
    }
    void onReceiveInPlace(const MessageView& message) override {
        order.push_back("in place " + toHex(message.payload));
    }
    void onReceive(Message& message) override {
        order.push_back("record " + std::to_string(message.dwUin));
        RecordingCodec::onReceive(message);
    }
    std::vector<std::string> order;
    int inPlaceAsked = 0;
    // Called as each received frame is first read.
    std::function<void()> reading;
};

TEST(UdpDriverInPlace, PlainBodiesAreReadWhereTheyLieAndDeliveredInArrivalOrder) {
    platform::ManualLoop loop;
    platform::ManualLoop delivery;
    platform::NetworkService network;
    InPlaceCodec codec;
    codec.delivery = &delivery;
    UdpProtocolDriver driver(loop, network, &codec);

    struct Row {
        const char* name;
        std::string datagram;
        int code;
        std::string payload;
    };
    const Row rows[] = {
        {"in_place", "02 1F 46 01 84 00 07 A1 0A 0B 03", 0, "0A 0B"},
        {"in_place_empty_payload", "02 1F 46 01 84 00 07 A1 03", 0, ""},
        {"through_unpack", "02 1F 46 01 84 00 07 00 00 27 11 03", 1, ""},
        {"no_body", "02 1F 46 01 84 00 07 03", 1, ""},
        {"bad_start_byte", "04 1F 46 01 84 00 07 A1 0A 03", -3, ""},
        {"bad_end_byte", "02 1F 46 01 84 00 07 A1 0A 04", -3, ""},
        {"too_short", "02 1F 46 01 84 03", -3, ""},
    };
    for (const Row& row : rows) {
        const Bytes datagram = fromHex(row.datagram);
        MessageView view;
        view.payload = datagram;  // left over from an earlier frame: every field is set again
        ASSERT_EQ(driver.unpackInPlace(datagram, view), row.code) << row.name;
        if (row.code == 0) {
            EXPECT_EQ(view.version, 8006) << row.name;
            EXPECT_EQ(view.command, 388) << row.name;
            EXPECT_EQ(view.seq, 7) << row.name;
            EXPECT_EQ(view.subcmd, 0xA1) << row.name;
            EXPECT_EQ(toHex(view.payload), row.payload) << row.name;
            EXPECT_EQ(view.payload.data(), datagram.data() + 8) << row.name << ": a view of the datagram";
            EXPECT_TRUE(view.extra.empty() && view.reserved.empty()) << row.name;
        }
    }
    EXPECT_EQ(codec.unpacked, 0) << "reading in place never calls unpack()";

    ASSERT_TRUE(driver.bindToPort(0));
    peers::UdpPeer peer;
    for (const char* datagram : {"02 1F 46 01 84 00 01 A1 01 03", "02 1F 46 01 84 00 02 00 00 00 02 03",
                                 "04 1F 46 01 84 00 03 A1 03 03", "02 1F 46 01 84 00 04 A1 04 04 03",
                                 "02 1F 46 01 84 00 05 00 00 00 05 03"}) {
        ASSERT_TRUE(peer.sendTo(*driver.localPort(), fromHex(datagram)));
    }
    ASSERT_TRUE(loop.runUntil([&] {
        delivery.runUntilIdle();
        return codec.order.size() == 4;
    }));
    loop.runUntilIdle();
    delivery.runUntilIdle();
    EXPECT_EQ(codec.order,
              (std::vector<std::string>{"in place 01", "record 2", "in place 04 04", "record 5"}));

    // A datagram still on its way when the codec lets go of the driver is not delivered.
    ASSERT_TRUE(peer.sendTo(*driver.localPort(), fromHex("02 1F 46 01 84 00 06 A1 06 03")));
    const int asked = codec.inPlaceAsked;
    ASSERT_TRUE(loop.runUntil([&] { return codec.inPlaceAsked > asked; }));
    driver.setProtocol_delegate(nullptr);
    delivery.runUntilIdle();
    EXPECT_EQ(codec.order.size(), 4u);
}

// With no delivery loop of its own, or the socket's loop as that, a frame is handed over in the task
// that brought its datagram: before a task posted while it was read.
TEST(UdpDriverInPlace, OnTheSocketsOwnLoopAFrameIsHandedOverWhereItArrives) {
    for (const bool named : {false, true}) {
        platform::ManualLoop loop;
        platform::NetworkService network;
        InPlaceCodec codec;
        codec.delivery = named ? &loop : nullptr;
        UdpProtocolDriver driver(loop, network, &codec);
        codec.reading = [&] { loop.post([&] { codec.order.push_back("posted while reading"); }); };
        ASSERT_TRUE(driver.bindToPort(0));
        peers::UdpPeer peer;
        ASSERT_TRUE(peer.sendTo(*driver.localPort(), fromHex("02 1F 46 01 84 00 01 A1 01 03")));
        ASSERT_TRUE(loop.runUntil([&] { return codec.order.size() == 2; }));
        ASSERT_TRUE(peer.sendTo(*driver.localPort(), fromHex("02 1F 46 01 84 00 02 00 00 00 02 03")));
        ASSERT_TRUE(loop.runUntil([&] { return codec.order.size() == 4; }));
        EXPECT_EQ(codec.order, (std::vector<std::string>{"in place 01", "posted while reading", "record 2",
                                                         "posted while reading"}))
            << (named ? "the socket's loop named" : "none named");
    }
}

TEST_F(UdpDriverFixture, ReceivingGoesOnAfterAPortUnreachableError) {
    const std::uint16_t silentPort = peers::unusedPort(SOCK_DGRAM);
    ASSERT_TRUE(driver.connectToHost("127.0.0.1", silentPort));
    Request request = hello();
    EXPECT_TRUE(driver.sendRequest(request));
    ASSERT_TRUE(loop.runUntil([&] { return !codec.socketErrors.empty(); }));
    EXPECT_EQ(codec.socketErrors[0], static_cast<std::int32_t>(platform::NetError::Refused));

    // The server comes up on that port and answers.
    platform::UdpSocket server(loop, network, {});
    ASSERT_TRUE(server.bind(silentPort, "127.0.0.1").ok());
    server.sendTo(fromHex(kDatagram), {"127.0.0.1", *driver.localPort()});
    ASSERT_TRUE(loop.runUntil([&] { return !codec.received.empty(); }));
    EXPECT_EQ(codec.received[0].command, 388);
}

// What the driver drops or cannot do goes to the application's log writer (off unless switched on):
// a datagram that is no frame or whose body the codec refuses, a send without a codec, and a
// failed receive.
TEST_F(UdpDriverFixture, DropsUncodedSendsAndFailedReceivesAreWrittenThroughTheLogWriter) {
    const coretest::LogWriterCapture log;
    codec.refused = {999};
    ASSERT_TRUE(driver.bindToPort(0));
    peers::UdpPeer peer;
    ASSERT_TRUE(peer.sendTo(*driver.localPort(), fromHex("02 1F 46 01 84 00 01 00 00 27 11 04")));
    ASSERT_TRUE(peer.sendTo(*driver.localPort(), fromHex("02 1F 46 03 E7 00 01 00 00 27 11 03")));
    ASSERT_TRUE(peer.sendTo(*driver.localPort(), fromHex(kDatagram)));
    ASSERT_TRUE(loop.runUntil([&] { return codec.received.size() == 1; }));
    EXPECT_EQ(log.count("W unpack error: -3"), 1) << log.text();
    EXPECT_EQ(log.count("W unpack error: -2"), 1) << log.text();

    RecordingCodec silent;
    UdpProtocolDriver unanswered(loop, network, &silent);
    ASSERT_TRUE(unanswered.connectToHost("127.0.0.1", peers::unusedPort(SOCK_DGRAM)));
    Request request = hello();
    ASSERT_TRUE(unanswered.sendRequest(request));
    ASSERT_TRUE(loop.runUntil([&] { return !silent.socketErrors.empty(); }));
    EXPECT_EQ(log.count("V line: 438"), 1) << log.text();

    unanswered.setProtocol_delegate(nullptr);
    EXPECT_FALSE(unanswered.sendRequest(request));
    EXPECT_EQ(log.count("W none request pack delegate or delegate not comformsToProtocol ProtocolDelegate 0"),
              1)
        << log.text();
}

TEST(UdpDriverThread, MovedToAThreadLoopBeforeUseItReportsThere) {
    platform::ManualLoop main;
    platform::NetworkService network;
    platform::ThreadLoop voice("voice");
    RecordingCodec codec;
    std::atomic<bool> onVoiceThread{false};
    std::atomic<int> received{0};
    codec.inside = [&](const std::string& event) {
        if (event == "onReceive") {
            onVoiceThread = voice.isCurrent();
            ++received;
        }
    };
    auto driver = std::make_unique<UdpProtocolDriver>(main, network, &codec);
    ASSERT_TRUE(driver->moveToRunLoop(voice));
    std::uint16_t port = 0;
    ASSERT_TRUE(voice.postAndWait([&] {
        ASSERT_TRUE(driver->bindToPort(0));
        port = *driver->localPort();
    }));
    peers::UdpPeer peer;
    ASSERT_TRUE(peer.sendTo(port, fromHex(kDatagram)));
    for (int i = 0; i < 1000 && received == 0; ++i) {
        // Waits for the other thread's work, not for a timer.
        (void)voice.postAndWait([] {});
        std::this_thread::yield();
    }
    EXPECT_EQ(received, 1);
    EXPECT_TRUE(onVoiceThread);
    EXPECT_EQ(main.runUntilIdle(), 0u) << "nothing reaches the first loop";
    ASSERT_TRUE(voice.postAndWait([&] { driver.reset(); }));
}

// A delivery loop on another thread reads whether its codec is still the driver's while the
// driver's own loop lets go of the codec: that check must be safe across the two threads, and the
// delivery is then dropped.
TEST(UdpDriverThread, ACodecLetGoOfWhileItsDeliveryWaitsOnAnotherThreadGetsNothing) {
    platform::ManualLoop main;
    platform::NetworkService network;
    platform::ThreadLoop audio("audio");
    RecordingCodec codec;
    codec.delivery = &audio;
    std::atomic<int> received{0};
    codec.inside = [&](const std::string& event) {
        if (event == "onReceive") {
            ++received;
        }
    };
    auto driver = std::make_unique<UdpProtocolDriver>(main, network, &codec);
    ASSERT_TRUE(driver->bindToPort(0));
    // The delivery thread is held, then told to go on, and its end is awaited, all without ordering
    // its work after what the driver's loop does meanwhile (no lock of the delivery loop is taken
    // after the letting go).
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    audio.post([&] {
        while (!go.load(std::memory_order_relaxed)) {
            std::this_thread::yield();
        }
    });
    peers::UdpPeer peer;
    ASSERT_TRUE(peer.sendTo(*driver->localPort(), fromHex(kDatagram)));
    ASSERT_TRUE(main.runUntil([&] { return codec.unpacked == 1; }));
    audio.post([&] { done.store(true, std::memory_order_release); });

    driver->setProtocol_delegate(nullptr);
    go.store(true, std::memory_order_relaxed);
    while (!done.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
    EXPECT_EQ(received, 0);
    driver.reset();
}

}  // namespace
