/*
 * Checks the packets that Pack builds from encoded frames, byte for byte, and then where NetSink
 * sends finished packets. A typical Pack test makes a fresh rig, stores rate, channels and codec
 * in the rig's settings, sends the format record, feeds frames through Process and compares the
 * bytes the rig's sink recorded with packets written as hex text. Frame numbers, the half-filled
 * packet and the head all live in the node, so the order of frames and commands within a test
 * decides the expected bytes. The NetSink tests log each call on the network or loop-back side as
 * a short string and compare the lists.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GraphNodeRig.h"
#include "framework/NetSink.h"
#include "framework/Pack.h"

namespace {

using codecnode::MakeBlockRecord;
using codecnode::MakeFrame;
using codecnode::MakeRecord;
using graphrig::FormatBlock;

// Bytes from hex text; "A1*45" stands for 45 bytes of 0xA1.
std::vector<std::uint8_t> PackHex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        const std::size_t star = token.find('*');
        // Without a star the position is npos, so substr takes the whole token and the count
        // becomes 1. The value is read as hex but the count as decimal, so "BB*300" gives 300
        // bytes of 0xBB.
        const auto value = static_cast<std::uint8_t>(std::stoul(token.substr(0, star), nullptr, 16));
        const std::size_t count = star == std::string::npos ? 1 : std::stoul(token.substr(star + 1));
        bytes.insert(bytes.end(), count, value);
    }
    return bytes;
}

// An encoded frame as the encoder node hands it on: bytes, the stream type of the codec that made
// it (none for codec id 0), flags and capture time.
struct FrameIn {
    std::size_t length;
    std::uint8_t fill;
    std::int32_t codecId;
    // Flags and time default to 0, so a frame written with three values carries no capture time
    // and its packet ends right after the last frame.
    std::uint32_t flags = 0;
    std::uint32_t time = 0;
};

CRefPtr<CDatBuf> Encoded(const FrameIn& in) {
    CRefPtr<CDatBuf> frame = MakeFrame(std::vector<std::uint8_t>(in.length, in.fill), in.flags, in.codecId,
                                       in.codecId == 4106 ? 48000 : 16000, in.codecId == 4106 ? 2 : 1);
    frame->SetTime(in.time);
    return frame;
}

// An end of stream is a buffer without bytes; only the DBF_EOS flag tells the packer what it is.
CRefPtr<CDatBuf> EndOfStream() {
    return MakeFrame({}, DBF_EOS);
}

using PackRig = graphrig::NodeRig<Pack>;

// The engine's format and codec as SetAudioFormat and SetCodec leave them, and the format record
// that SetAudioFormat sends. StartEngine sets the frames-per-packet setting to 1, which the packer
// does not read.
void Configure(PackRig& rig, std::int32_t rate, std::int32_t channels, std::int32_t codecId) {
    // The settings have to be stored before the record is sent, because the packer reads them
    // while it handles the record and prefers them to the record's own values.
    rig.settings.format = AudioFormat{rate, channels};
    rig.settings.codecId = codecId;
    rig.settings.framesPerPacket = 1;
    ASSERT_EQ(rig.node.DoCmd(MakeBlockRecord(ENG_EVT_SET_FORMAT, "Pack", FormatBlock(rate, channels)).Get()),
              0);
}

// Keeps only the bytes of each recorded buffer, in the order sent. Tests that care about flags or
// the buffer's sequence number look at the sink's entries directly.
std::vector<std::vector<std::uint8_t>> Sent(const PackRig& rig) {
    std::vector<std::vector<std::uint8_t>> sent;
    for (const codecnode::Seen& seen : rig.sink.seen) {
        sent.push_back(seen.bytes);
    }
    return sent;
}

std::vector<std::vector<std::uint8_t>> HexAll(const std::vector<std::string>& texts) {
    std::vector<std::vector<std::uint8_t>> all;
    for (const std::string& text : texts) {
        all.push_back(PackHex(text));
    }
    return all;
}

// The two bytes before the first length prefix hold the number of the packet's first frame, high
// byte first. Opus packets of two frames therefore read 0 and then 2, while AAC+ packets of one
// frame read 0 and then 1.
TEST(Pack, PacketsByteForByte) {
    struct Case {
        const char* name;
        std::int32_t rate;
        std::int32_t channels;
        std::int32_t codecId;
        std::vector<FrameIn> frames;
        std::vector<std::string> packets;
        // Most cases leave this out, so they also check that no frame was counted as dropped.
        std::uint32_t dropped = 0;
    };
    // In the expected heads the low digit of the third byte follows the codec: 5 for id 4102, 9
    // for 4106 and B for 4108. A capture time is the last four bytes, high byte first: 100000 is
    // 00 01 86 A0, and 20 ms less, 99980, is 00 01 86 8C. A lost frame still uses up its number:
    // in the case with the 300-byte frame, frame 0 goes out alone, the long frame takes number 1,
    // and the next packet begins at 2.
    const Case cases[] = {
        {"two 45-byte Opus frames at 16 kHz mono make one 97-byte packet",
         16000,
         1,
         4102,
         {{45, 0xA1, 4102}, {45, 0xB2, 4102}},
         {"05 44 25 00 00 2D A1*45 2D B2*45"}},
        {"consecutive packets' sequence fields differ by 2",
         16000,
         1,
         4102,
         {{3, 0xA1, 4102}, {3, 0xA2, 4102}, {3, 0xA3, 4102}, {3, 0xA4, 4102}},
         {"05 44 25 00 00 03 A1*3 03 A2*3", "05 44 25 00 02 03 A3*3 03 A4*3"}},
        {"AAC+ at 48 kHz stereo sends every frame alone with 16-bit prefixes",
         48000,
         2,
         4106,
         {{3, 0xAA, 4106}, {3, 0xBB, 4106}},
         {"07 44 F9 00 00 00 03 AA*3", "07 44 F9 00 01 00 03 BB*3"}},
        {"G.718 at 8 kHz",
         8000,
         1,
         4108,
         {{20, 0x11, 4108}, {20, 0x22, 4108}},
         {"05 44 0B 00 00 14 11*20 14 22*20"}},
        {"a capture time on an AAC+ frame is appended as it is",
         48000,
         2,
         4106,
         {{3, 0xAA, 4106, DBF_RECV, 100000}},
         {"07 44 F9 00 00 00 03 AA*3 00 01 86 A0"}},
        {"a capture time on Opus frames is appended 20 ms earlier, dating the first frame",
         16000,
         1,
         4102,
         {{3, 0xAA, 4102, DBF_RECV, 99980}, {3, 0xBB, 4102, DBF_RECV, 100000}},
         {"05 44 25 00 00 03 AA*3 03 BB*3 00 01 86 8C"}},
        {"a capture time is not carried over to the next packet",
         48000,
         2,
         4106,
         {{3, 0xAA, 4106, DBF_RECV, 100000}, {3, 0xBB, 4106}},
         {"07 44 F9 00 00 00 03 AA*3 00 01 86 A0", "07 44 F9 00 01 00 03 BB*3"}},
        {"frames of the Opus stand-in for AAC+ at 48 kHz are labelled Opus, two to a packet",
         48000,
         2,
         4106,
         {{3, 0xAA, 4102}, {3, 0xBB, 4102}},
         {"07 44 F5 00 00 00 03 AA*3 00 03 BB*3"}},
        {"frames without a stream type take the codec setting",
         16000,
         1,
         4108,
         {{3, 0xAA, 0}, {3, 0xBB, 0}},
         {"05 44 2B 00 00 03 AA*3 03 BB*3"}},
        {"a frame of another codec sends the packet in progress first",
         16000,
         1,
         4102,
         {{3, 0xAA, 4102}, {3, 0xBB, 4108}, {3, 0xCC, 4108}},
         {"05 44 25 00 00 03 AA*3", "05 44 2B 00 01 03 BB*3 03 CC*3"}},
        {"a frame too long for an 8-bit prefix is lost alone",
         16000,
         1,
         4102,
         {{3, 0xAA, 4102}, {300, 0xBB, 4102}, {3, 0xCC, 4102}, {3, 0xDD, 4102}},
         {"05 44 25 00 00 03 AA*3", "05 44 25 00 02 03 CC*3 03 DD*3"},
         1},
        {"a 300-byte frame fits a 16-bit prefix at 48 kHz",
         48000,
         2,
         4106,
         {{300, 0xBB, 4106}},
         {"07 44 F9 00 00 01 2C BB*300"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case makes the frame numbers start at 0 again and leaves no
        // half-filled packet from the case before.
        PackRig rig;
        Configure(rig, c.rate, c.channels, c.codecId);
        for (const FrameIn& frame : c.frames) {
            ASSERT_EQ(rig.node.Process(Encoded(frame).Get()), 0);
        }
        // Frames still waiting for a partner are not in the sink, so a case must end on a full
        // packet for all its frames to be compared.
        EXPECT_EQ(Sent(rig), HexAll(c.packets));
        EXPECT_EQ(rig.context.DroppedPackets(), c.dropped);
    }
}

TEST(Pack, EndOfStreamSendsTheEndOfSpeechPacketAtOnce) {
    PackRig rig;
    Configure(rig, 16000, 1, 4102);
    // With no frame collected yet, the end of stream gives exactly one buffer, the end-of-speech
    // packet itself.
    EXPECT_EQ(rig.node.Process(EndOfStream().Get()), 0);
    ASSERT_EQ(rig.sink.seen.size(), 1U);
    // Before the engine sets a uid the end-of-speech packet names none.
    EXPECT_EQ(rig.sink.seen[0].bytes, PackHex("1C 04 FF FF FF FF 04 00 00 00 01"));
    EXPECT_EQ(rig.sink.seen[0].flags, DBF_EOS);
    // No frame has been packed, so the whole count of 50 comes from the jump that an end of stream
    // adds.
    EXPECT_EQ(rig.node.GetSequence(), 50U);

    rig.sink.seen.clear();
    // The uid record makes the packer rebuild its end-of-speech packet, so bytes 3 to 6 change
    // from FF FF FF FF to 00 00 00 07. It does not touch the frame count, which stays at 50.
    ASSERT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_SET_UID, "Pack", 7).Get()), 0);
    // This frame takes number 50 (0x32) and waits for a second one. The end of stream that follows
    // does not flush it: the end-of-speech packet overtakes it in the sink.
    ASSERT_EQ(rig.node.Process(Encoded({3, 0xAA, 4102}).Get()), 0);
    ASSERT_EQ(rig.node.Process(EndOfStream().Get()), 0);
    ASSERT_EQ(rig.node.Process(Encoded({3, 0xBB, 4102}).Get()), 0);
    ASSERT_EQ(rig.node.Process(Encoded({3, 0xCC, 4102}).Get()), 0);
    ASSERT_EQ(rig.node.Process(Encoded({3, 0xDD, 4102}).Get()), 0);
    // The unfinished packet (begun at frame 50) goes out with the first frame after the pause; the
    // pause skips 50 frame numbers, so the next packet begins at frame 51 + 50 + 1 = 102.
    EXPECT_EQ(Sent(rig), HexAll({"1C 04 00 00 00 07 04 00 00 00 01", "05 44 25 00 32 03 AA*3 03 BB*3",
                                 "05 44 25 00 66 03 CC*3 03 DD*3"}));
    // A sent buffer carries the frame count at the moment of sending, not the number of its first
    // frame. The end-of-speech packet gets 51, before the jump; the next packet gets 102 after its
    // second frame, and the last one 104, although its head says 102 (0x66).
    EXPECT_EQ(rig.sink.seen[0].seq, 51U);
    EXPECT_EQ(rig.sink.seen[1].seq, 102U);
    EXPECT_EQ(rig.sink.seen[2].seq, 104U);
}

TEST(Pack, HeaderVersionGatesTheRebuildOnANewUid) {
    struct Case {
        const char* name;
        // The versions are sent one after the other before the uid, so a case can show that a
        // later record undoes an earlier one, as 3 and then 4 does.
        std::vector<std::int32_t> versions;
        int version;
        // The uid inside this packet tells whether the rebuild happened: 00 00 00 09 after a
        // rebuild, FF FF FF FF when the packer kept the packet it had.
        std::string eosPacket;
    };
    const Case cases[] = {
        {"version 7 is ignored", {7}, 4, "1C 04 00 00 00 09 04 00 00 00 01"},
        {"version 3 stops the rebuild", {3}, 3, "1C 04 FF FF FF FF 04 00 00 00 01"},
        {"version 4 again rebuilds", {3, 4}, 4, "1C 04 00 00 00 09 04 00 00 00 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackRig rig;
        Configure(rig, 16000, 1, 4102);
        for (std::int32_t version : c.versions) {
            ASSERT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_SET_HEADER_VERSION, "Pack", version).Get()), 0);
        }
        ASSERT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_SET_UID, "Pack", 9).Get()), 0);
        EXPECT_EQ(rig.node.GetHeaderVersion(), c.version);
        // The uid is stored under every version in the table; version 3 only keeps it out of the
        // end-of-speech packet.
        EXPECT_EQ(rig.node.GetLocalUid(), 9U);
        ASSERT_EQ(rig.node.Process(Encoded({3, 0xAA, 4102}).Get()), 0);
        ASSERT_EQ(rig.node.Process(Encoded({3, 0xBB, 4102}).Get()), 0);
        ASSERT_EQ(rig.node.Process(EndOfStream().Get()), 0);
        // Whatever the version, packets are written as version 4.
        EXPECT_EQ(Sent(rig), HexAll({"05 44 25 00 00 03 AA*3 03 BB*3", c.eosPacket}));
    }
}

TEST(Pack, ANewUidInMidPacketRestartsTheHead) {
    struct Case {
        const char* name;
        std::int32_t rate;
        std::int32_t channels;
        std::int32_t codecId;
        // The codec of the frames may differ from the codec setting. In the second case the
        // setting is 4106 and the frames are 4102, so the head rebuilt for the uid must still end
        // up as F5 and not F9.
        std::int32_t frameCodecId;
        std::string packet;
    };
    const Case cases[] = {
        // The collected frame is lost; the frame count stays, so the next frame closes the packet.
        {"the next frame closes a packet under the restarted head", 16000, 1, 4102, 4102,
         "05 44 25 00 01 03 BB*3"},
        {"a restarted head names the codec of the frame that fills it", 48000, 2, 4106, 4102,
         "07 44 F5 00 01 00 03 BB*3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackRig rig;
        Configure(rig, c.rate, c.channels, c.codecId);
        // This frame takes number 0 and opens a packet. The uid record then restarts the head at
        // the current count, which is why the expected packet reads 00 01 and holds only the
        // second frame.
        ASSERT_EQ(rig.node.Process(Encoded({3, 0xAA, c.frameCodecId}).Get()), 0);
        ASSERT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_SET_UID, "Pack", 9).Get()), 0);
        ASSERT_EQ(rig.node.Process(Encoded({3, 0xBB, c.frameCodecId}).Get()), 0);
        EXPECT_EQ(Sent(rig), HexAll({c.packet}));
    }
}

TEST(Pack, HeadDescriptionFollowsSettingsThenTheFormatRecord) {
    struct Case {
        const char* name;
        std::int32_t settingsRate;
        std::int32_t settingsChannels;
        std::int32_t codecId;
        std::int32_t recordRate;
        std::int32_t recordChannels;
        // The expected index is 0 for 8000 Hz, 2 for 16000 Hz and 7 for 48000 Hz. For 44100 Hz it
        // stays at 2, the value a fresh packer already has.
        std::uint8_t rateIndex;
        std::uint8_t channels;
        std::uint8_t codecType;
        // The two expected values differ only in bit 0x20, which goes with the 16-bit length
        // prefixes of the AAC+ case.
        std::uint8_t options;
    };
    const Case cases[] = {
        {"the settings win over the record", 16000, 1, 4102, 48000, 2, 2, 1, 5, 0x54},
        {"the record stands in for empty settings", 0, 0, 4102, 8000, 2, 0, 2, 5, 0x54},
        {"AAC+ asks for 16-bit prefixes", 48000, 2, 4106, 48000, 2, 7, 2, 9, 0x74},
        {"an unknown codec id keeps the codec type", 16000, 1, 4100, 16000, 1, 2, 1, 5, 0x54},
        {"a rate the packer does not serve keeps the rate index", 44100, 1, 4102, 44100, 1, 2, 1, 5, 0x54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackRig rig;
        // The settings are filled by hand here instead of through Configure, because Configure
        // would give the settings and the record the same format and hide which of them wins.
        rig.settings.format = AudioFormat{c.settingsRate, c.settingsChannels};
        rig.settings.codecId = c.codecId;
        ASSERT_EQ(rig.node.DoCmd(
                      MakeBlockRecord(ENG_EVT_SET_FORMAT, "Pack", FormatBlock(c.recordRate, c.recordChannels))
                          .Get()),
                  0);
        const FmtInfo& info = rig.node.GetDataInfo();
        EXPECT_EQ(info.cRateIdx, c.rateIndex);
        EXPECT_EQ(info.cChannels, c.channels);
        EXPECT_EQ(info.cCodecType, c.codecType);
        EXPECT_EQ(info.cOptions, c.options);
    }
}

TEST(Pack, CommandsItKnowsAndPassesOn) {
    struct Case {
        const char* name;
        CRefPtr<CDatBuf> record;
        int result;
        // How many commands reached the node behind the packer. A refused record must not travel
        // on, so each result of -1 goes with 0 here.
        int passedOn;
    };
    const Case cases[] = {
        {"a packet span is taken and passed on", MakeRecord(ENG_EVT_SET_PACKET_SPAN, "Pack", 3), 0, 1},
        {"a codec change is taken and passed on", MakeRecord(ENG_EVT_SET_CODEC, "Pack", 4108), 0, 1},
        {"an id the packer does not know stops there", MakeRecord(ENG_EVT_START_TEST_FEED, "Pack", 1), -1, 0},
        {"a record for another node passes", MakeRecord(ENG_EVT_LOOP_RENDER, "NetSink", std::uint8_t{1}), 0,
         1},
        {"a buffer that is not a record is refused", MakeFrame(std::vector<std::uint8_t>(100), 0), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackRig rig;
        EXPECT_EQ(rig.node.DoCmd(c.record.Get()), c.result);
        EXPECT_EQ(rig.sink.commands, c.passedOn);
    }
    PackRig rig;
    Configure(rig, 16000, 1, 4102);
    // A span of 1 makes an Opus frame leave at once, where the default would hold it for a second
    // frame. The head keeps the same bytes as for a packet of two.
    ASSERT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_SET_PACKET_SPAN, "Pack", 1).Get()), 0);
    ASSERT_EQ(rig.node.Process(Encoded({3, 0xAA, 4102}).Get()), 0);
    EXPECT_EQ(Sent(rig), HexAll({"05 44 25 00 00 03 AA*3"}));
}

TEST(Pack, PacketsStayWellFormedWhileTheCallerChangesTheSettings) {
    // The engine's setters store settings on the caller's thread while the capture graph packs on
    // the render thread; every packet must still read back whole.
    PackRig rig;
    Configure(rig, 16000, 1, 4102);
    constexpr int kFrames = 2000;
    std::atomic<bool> done{false};
    std::thread caller([&rig, &done] {
        // The loop has no pause, so the settings keep changing for as long as the main thread
        // packs. The step count doubles as the local uid, which gives that field a new value each
        // time as well.
        for (std::uint32_t i = 0; !done.load(); ++i) {
            const bool wide = (i % 2) != 0;
            rig.settings.format = AudioFormat{wide ? 48000 : 16000, wide ? 2 : 1};
            rig.settings.codecId = wide ? 4106 : 4102;
            rig.settings.localUid = i;
        }
    });
    for (int i = 0; i < kFrames; ++i) {
        // The codec switches every 7 frames. Seven is odd, so a run of 4102 frames taken in pairs
        // leaves one over, and the switch has to send a short packet. At 40 bytes a frame fits an
        // 8-bit as well as a 16-bit prefix, so neither choice of head can drop it.
        ASSERT_EQ(rig.node.Process(Encoded({40, 0x5A, (i / 7) % 2 != 0 ? 4106 : 4102}).Get()), 0);
        if (i % 50 == 0) {
            // The codec record is sent from the packing thread, between two frames, so command
            // handling meets the changing settings too.
            ASSERT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_SET_CODEC, "Pack", 4106).Get()), 0);
        }
    }
    // The flag has to be set before the join, since the caller's loop ends on nothing else.
    done = true;
    caller.join();
    ASSERT_FALSE(rig.sink.seen.empty());
    for (const codecnode::Seen& seen : rig.sink.seen) {
        FmtDecState state;
        ASSERT_EQ(fmt_dec_head(seen.bytes, state), FMT_OK);
        std::span<const std::uint8_t> frame;
        int frames = 0;
        int result = FMT_OK;
        // Reads frames until the decoder reports something other than a frame. Ending on
        // FMT_NO_FRAME means the lengths add up to the packet; a prefix of the wrong width would
        // give a wrong frame size or another result.
        while ((result = fmt_dec_frame(state, frame)) == FMT_OK) {
            EXPECT_EQ(frame.size(), 40U);
            ++frames;
        }
        EXPECT_EQ(result, FMT_NO_FRAME);
        EXPECT_GE(frames, 1);
        // One frame is valid for AAC+ and for a packet cut short by a codec switch; two is the
        // most an Opus packet takes here.
        EXPECT_LE(frames, 2);
    }
}

// ---- NetSink ----

class RecordingNetworkSink final : public INetworkSink {
public:
    // Logs sequence, length and first byte, so "send 2 3 5" is sequence 2, 3 bytes, first byte 5.
    // An empty packet logs -1 instead of reading data[0].
    int SendNetPacket(const std::uint8_t* data, int len, int seq) override {
        calls.push_back("send " + std::to_string(seq) + " " + std::to_string(len) + " " +
                        std::to_string(len > 0 ? data[0] : -1));
        return 0;
    }
    int SendEOS(int seq) override {
        calls.push_back("eos " + std::to_string(seq));
        return 0;
    }

    std::vector<std::string> calls;
};

class RecordingTarget final : public IPacketTarget {
public:
    // The words "resend" and "extra" are added only when those arguments are set. An expected
    // string without them therefore also checks that loop-back passes no resend mark and no extra
    // data.
    int Receive(const std::uint8_t* bytes, std::int32_t length, std::uint32_t uidLow, std::uint32_t uidHigh,
                std::uint16_t sequence, bool resend, const std::uint8_t* extra,
                std::int32_t extraCount) override {
        calls->push_back("recv " + std::to_string(uidLow) + "/" + std::to_string(uidHigh) + " seq " +
                         std::to_string(sequence) + " " + std::to_string(length) + " " +
                         std::to_string(length > 0 ? bytes[0] : -1) + (resend ? " resend" : "") +
                         (extra != nullptr || extraCount != 0 ? " extra" : ""));
        return 0;
    }

    // Points at the test's own list and must be set before the first Receive, which writes through
    // it without a check.
    std::vector<std::string>* calls = nullptr;
};

// The network sees the buffer count doubled: 2, 4, 6. Loop-back passes the count itself, so with
// an end of speech counted in between the target sees 1 and then 3.
TEST(NetSink, HandsPacketsToTheNetworkOrLoopsThemBack) {
    enum class In { kPacket, kEos, kNull };
    struct Step {
        In in;
        int result;
    };
    struct Case {
        const char* name;
        bool loopBack;
        bool target;
        bool sink;
        std::vector<Step> steps;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"packets and ends of speech reach the network sink in steps of 2",
         false,
         true,
         true,
         {{In::kPacket, 0}, {In::kEos, 0}, {In::kPacket, 0}},
         {"send 2 3 5", "eos 4", "send 6 3 5"}},
        {"without a network sink every buffer is refused",
         false,
         false,
         false,
         {{In::kPacket, -1}, {In::kEos, -1}},
         {}},
        {"a missing buffer is refused and not counted",
         false,
         false,
         true,
         {{In::kNull, -1}, {In::kPacket, 0}},
         {"send 2 3 5"}},
        {"loop-back feeds packets to the receive path under the local uid; an end of speech only counts",
         true,
         true,
         true,
         {{In::kPacket, 0}, {In::kEos, 0}, {In::kPacket, 0}, {In::kNull, 0}},
         {"recv 77/0 seq 1 3 5", "recv 77/0 seq 3 3 5"}},
        {"loop-back without a target falls back to the network sink",
         true,
         false,
         true,
         {{In::kPacket, 0}, {In::kEos, 0}},
         {"send 2 3 5", "eos 4"}},
        {"loop-back without a target or a sink drops", true, false, false, {{In::kPacket, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graphrig::NodeRig<NetSink> rig;
        // Loop-back must report this uid as the sender, which the expected strings show as 77/0
        // for the low and high half.
        rig.settings.localUid = 77;
        std::vector<std::string> calls;
        RecordingNetworkSink network;
        RecordingTarget target;
        target.calls = &calls;
        if (c.target) {
            ASSERT_EQ(rig.node.SetLoopTarget(&target), 0);
        }
        if (c.sink) {
            // The record carries a bare void pointer, so the object is first converted to
            // INetworkSink. Only a pointer of that exact type can be turned back into an
            // INetworkSink pointer on the other side.
            ASSERT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_SET_NET_SINK, "NetSink",
                                                static_cast<void*>(static_cast<INetworkSink*>(&network)))
                                         .Get()),
                      0);
        }
        ASSERT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_LOOP_RENDER, "NetSink", std::uint8_t{c.loopBack}).Get()),
                  0);
        for (const Step& step : c.steps) {
            // Stays null for In::kNull, which hands Process a missing buffer.
            CRefPtr<CDatBuf> buffer;
            if (step.in == In::kPacket) {
                buffer = MakeFrame({5, 6, 7}, 0);
            } else if (step.in == In::kEos) {
                // The uid field holds 4D, which is 77, the local uid set for the rig.
                buffer = MakeFrame(PackHex("1C 04 00 00 00 4D 04 00 00 00 01"), DBF_EOS);
            }
            EXPECT_EQ(rig.node.Process(buffer.Get()), step.result);
        }
        // Joins the two logs into one list. The order between them does not matter, since no case
        // expects calls on both sides.
        calls.insert(calls.end(), network.calls.begin(), network.calls.end());
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(NetSink, Commands) {
    graphrig::NodeRig<NetSink> rig;
    EXPECT_EQ(rig.node.SetLoopTarget(nullptr), -1);
    EXPECT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_LOOP_RENDER, "NetSink", std::uint8_t{1}).Get()), 0);
    EXPECT_TRUE(rig.node.IsLoopBack());
    EXPECT_EQ(rig.sink.commands, 1);
    // SET_UID is not a command NetSink takes. Addressed to it, the record is refused and the count
    // stays at 1; the same id addressed to Pack is passed on and raises it to 2.
    EXPECT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_SET_UID, "NetSink", 5).Get()), -1);
    EXPECT_EQ(rig.sink.commands, 1);
    EXPECT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_SET_UID, "Pack", 5).Get()), 0);
    EXPECT_EQ(rig.sink.commands, 2);
}

}  // namespace
