/*
 * Drives received voice packets through the chain that turns them into frames, and checks what
 * comes out at its ends. The receive processor copies a packet into a pooled buffer and stamps its
 * flags, the demultiplexer gives each sender one of four streams, and an unpacker per stream
 * splits the packet into frames that share its block. One fixture runs the whole chain; the other
 * two feed a single node directly. In all three, nodes share one context that supplies settings, a
 * controllable clock and an event recorder. The context and links must be in place before packets
 * flow, and the receive processor must also be wired and started.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "framework/Dmx.h"
#include "framework/RecvFlags.h"
#include "framework/RecvProc.h"
#include "framework/Unpack.h"
#include "recvtest/RecvScenario.h"

namespace {

using recv_test::BuildPacketV4;
using recv_test::Event;
using recv_test::EventRecorder;
using recv_test::FrameCollector;
using recv_test::MakeCommand;
using recv_test::ScopedClock;
using recv_test::Talker;
using Bytes = std::vector<std::uint8_t>;

// A packet buffer as the receive processor hands it on.
CRefPtr<CDatBuf> PacketBuffer(const Bytes& bytes, std::uint32_t flags = kRecvFlagsNet,
                              std::uint32_t uidLow = 0, std::uint32_t time = 0) {
    CRefPtr<CDatBuf> buffer;
    CRefPtr<CDatBlk> block;
    CDatBuf::Create(buffer);
    // The packet lies 8 bytes into a larger block, so code that read from the start of the block
    // instead of the start of the view would see the wrong bytes.
    CDatBlk::Create(block, static_cast<std::int32_t>(bytes.size()) + 8);
    std::copy(bytes.begin(), bytes.end(), block->Data() + 8);
    buffer->SetBlk(block.Get(), 8, static_cast<std::int32_t>(bytes.size()));
    buffer->SetFlags(flags);
    buffer->SetSource(uidLow, 0);
    buffer->SetTime(time);
    return buffer;
}

std::int32_t Len(const Bytes& bytes) {
    return static_cast<std::int32_t>(bytes.size());
}

// ---- Receive processor ----

// A receive processor whose four streams end in frame collectors.
class RecvProcRig : public ::testing::Test {
protected:
    // The order counts: Wire fails without a context and four outputs, so both are set before it.
    // The processor is left stopped, and each test calls Start when it wants packets taken.
    RecvProcRig() {
        m_clock.Bind(m_context);
        m_settings.takeOverMs = 1000;
        m_settings.idleTimeoutMs = 5000;
        m_settings.activityFrames = 8;
        m_context.SetSettings(&m_settings);
        m_context.SetEventLink(&m_events);
        m_recv.SetContext(&m_context);
        m_recv.SetOutputs({&m_out[0], &m_out[1], &m_out[2], &m_out[3]});
        EXPECT_EQ(m_recv.Wire(), 0);
    }
    int Receive(const Bytes& packet, std::uint32_t uidLow = 0, int resend = 0) {
        return m_recv.Receive(packet.data(), static_cast<std::int32_t>(packet.size()), uidLow, 0, 9, resend,
                              nullptr, 0);
    }

    // Members are destroyed in reverse order, so the processor, declared last, goes first, while
    // the context, settings and collectors it was given pointers to still exist.
    ScopedClock m_clock;
    EngineSettings m_settings;
    EventRecorder m_events;
    EngineContext m_context;
    std::array<FrameCollector, 4> m_out;
    RecvProc m_recv;
};

TEST_F(RecvProcRig, StampsEachEntryFlags) {
    const Bytes packet = BuildPacketV4(Talker{}, 5);
    // A stopped processor reports success although it drops the packet, so the return value alone
    // does not show that a packet was taken.
    EXPECT_EQ(Receive(packet), 0);
    EXPECT_TRUE(m_out[0].frames.empty()) << "stopped: nothing is taken";

    m_recv.Start();
    struct Row {
        const char* name;
        int (*send)(RecvProc&, const Bytes&);
        std::uint32_t flags;
    };
    // The flags are read behind the unpacker, so they include the bits it adds. A resend adds
    // 0x400 (0x38C to 0x78C, 0x8C to 0x48C), and sender data adds 0x300 (0x8C to 0x38C).
    const Row rows[] = {
        {"net packet",
         [](RecvProc& r, const Bytes& p) { return r.Receive(p.data(), Len(p), 1, 0, 1, 0, nullptr, 0); },
         0x38C},
        {"resent net packet",
         [](RecvProc& r, const Bytes& p) { return r.Receive(p.data(), Len(p), 1, 0, 1, 1, nullptr, 0); },
         0x78C},
        {"packet without sender",
         [](RecvProc& r, const Bytes& p) { return r.ReceiveRaw(p.data(), Len(p), 0); }, 0x8C},
        {"resent packet without sender",
         [](RecvProc& r, const Bytes& p) { return r.ReceiveRaw(p.data(), Len(p), 1); }, 0x48C},
    };
    for (const Row& row : rows) {
        // Emptied for each row so that exactly one frame is expected. The same packet is sent four
        // times and arrives each time: repeated sequence numbers are not filtered out in this
        // chain.
        m_out[0].frames.clear();
        EXPECT_EQ(row.send(m_recv, packet), 0) << row.name;
        ASSERT_EQ(m_out[0].frames.size(), 1u) << row.name;
        EXPECT_EQ(m_out[0].frames[0].flags, row.flags) << row.name;
        EXPECT_EQ(m_out[0].frames[0].time, m_clock.Now()) << row.name;
    }
    EXPECT_EQ(m_recv.Receive(nullptr, 10, 1, 0, 1, 0, nullptr, 0), -1);
    EXPECT_EQ(m_recv.ReceiveRaw(nullptr, 10, 0), -1);
}

TEST_F(RecvProcRig, APacketLongerThanABufferIsCut) {
    m_recv.Start();
    // Version 4 without length prefixes: the rest of the packet is the one frame.
    Bytes packet = {0x09, 0x44, 0x25, 0, 0, 0, 42, 0, 5};
    packet.resize(5000, 0x55);
    EXPECT_EQ(Receive(packet), 0);
    ASSERT_EQ(m_out[0].frames.size(), 1u);
    // The packet is cut to one block and the nine head bytes are then taken off. The call still
    // returns 0, so the caller is not told about the cut.
    EXPECT_EQ(m_out[0].frames[0].bytes.size(), BufAlloc::kDefaultBlockSize - 9u);
}

TEST_F(RecvProcRig, EndOfSpeechIsBuiltForTheSender) {
    m_recv.Start();
    Talker talker;
    talker.uid = 7;
    // Gives uid 7 a stream first. Without one, the end-of-speech packet would match no stream and
    // change nothing.
    ASSERT_EQ(Receive(BuildPacketV4(talker, 5)), 0);
    EXPECT_EQ(m_recv.ReceiveEos(7, 3), 0);
    ASSERT_EQ(m_out[0].frames.size(), 2u);
    const FrameCollector::Frame& eos = m_out[0].frames[1];
    EXPECT_EQ(eos.flags, DBF_EOS);
    // The packet arrives whole, head included, because the unpacker passes end of speech on
    // without splitting it.
    EXPECT_EQ(eos.bytes,
              (Bytes{0x10, 0x03, 0x41, 0x00, 0x00, 0x00, 0x07, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(m_recv.GetDmx().GetStreamState(0), Dmx::kIdle);
}

TEST_F(RecvProcRig, CommandsQueuedBeforeTheStartAreDroppedLaterOnesApplyAtTheNextPacket) {
    const Bytes packet = BuildPacketV4(Talker{}, 5);
    EXPECT_EQ(m_recv.PostCommand(nullptr), -1);
    EXPECT_EQ(m_recv.PostCommand(MakeCommand(ENG_EVT_ENABLE_SPEAKER, "Dmx", std::uint8_t{0}).Get()), 0);
    m_recv.Start();
    EXPECT_EQ(Receive(packet), 0);
    EXPECT_EQ(m_out[0].frames.size(), 1u) << "the mute queued before the start was dropped";

    EXPECT_EQ(m_recv.PostCommand(MakeCommand(ENG_EVT_ENABLE_SPEAKER, "Dmx", std::uint8_t{0}).Get()), 0);
    EXPECT_FALSE(m_recv.GetDmx().IsStreamMuted(0)) << "queued, not yet applied";
    // The queued command is applied before this packet is handled, so the mute already hits the
    // packet that triggers it: no new frame appears and the muted counter goes to 1.
    EXPECT_EQ(Receive(BuildPacketV4(Talker{}, 6)), 0);
    EXPECT_TRUE(m_recv.GetDmx().IsStreamMuted(0));
    EXPECT_EQ(m_out[0].frames.size(), 1u) << "the unpacker drops a muted stream's packet";
    EXPECT_EQ(m_recv.GetUnpack(0).GetCounters().muted, 1);
}

TEST_F(RecvProcRig, WireNeedsAContextAndFourOutputs) {
    EngineContext context;
    RecvProc bare;
    EXPECT_EQ(bare.Wire(), -1);
    bare.SetContext(&context);
    EXPECT_EQ(bare.Wire(), -1);
    FrameCollector one;
    // A single null output is enough to make Wire fail. The same node may stand in several places,
    // as the next attempt shows.
    bare.SetOutputs({&one, &one, nullptr, &one});
    EXPECT_EQ(bare.Wire(), -1);
    bare.SetOutputs({&one, &one, &one, &one});
    EXPECT_EQ(bare.Wire(), 0);
    EXPECT_EQ(one.GetContext(), &context) << "a downstream node without context gets the chain's";
    EXPECT_EQ(bare.GetUnpack(3).GetIndex(), 3);
}

TEST_F(RecvProcRig, AnExhaustedPoolRefusesAndCountsInsteadOfGrowing) {
    m_recv.Start();
    // The collector holds every frame, so every packet's block stays in use.
    Talker talker;
    // One frame per packet is held by the collector, and a frame shares its packet's block, so
    // none of the blocks can return to the pool.
    for (std::uint32_t seq = 1; seq <= static_cast<std::uint32_t>(kPoolLimit); ++seq) {
        ASSERT_EQ(Receive(BuildPacketV4(talker, seq)), 0);
    }
    EXPECT_EQ(Receive(BuildPacketV4(talker, 5000)), -1);
    EXPECT_EQ(m_recv.PoolRefusals(), 1);
    EXPECT_EQ(m_out[0].frames.size(), static_cast<std::size_t>(kPoolLimit));
    // Dropping the held buffers is what frees the blocks; the recorded frames are plain records
    // and may stay.
    m_out[0].held.clear();
    EXPECT_EQ(Receive(BuildPacketV4(talker, 5001)), 0) << "buffers come back to the pool";
}

TEST_F(RecvProcRig, AnExhaustedUnpackerPoolSkipsFramesAndCountsThem) {
    m_recv.Start();
    Talker talker;
    // 1000 packets of two frames need 2000 frame buffers, one more than the pool gives, so the
    // very last frame is skipped. The packets themselves use only 1000 buffers, so receiving still
    // succeeds.
    talker.framesPerPacket = 2;
    for (std::uint32_t seq = 1; seq <= 1000; ++seq) {
        // Steps of two leave room for both frames: packet n carries frames 2n and 2n + 1.
        ASSERT_EQ(Receive(BuildPacketV4(talker, seq * 2)), 0);
    }
    EXPECT_EQ(m_out[0].frames.size(), static_cast<std::size_t>(kPoolLimit));
    EXPECT_EQ(m_recv.GetUnpack(0).GetCounters().noBuffer, 1);
}

// ---- Demultiplexer ----

class DmxRig : public ::testing::Test {
protected:
    // Links the collectors straight to the demultiplexer, so tests see whole packets with its
    // marks on them, before any unpacker drops or splits them.
    DmxRig() {
        m_clock.Bind(m_context);
        m_settings.takeOverMs = 1000;
        m_settings.idleTimeoutMs = 5000;
        m_context.SetSettings(&m_settings);
        m_context.SetEventLink(&m_events);
        m_dmx.SetContext(&m_context);
        for (int i = 0; i < 4; ++i) {
            m_dmx.Link(i, &m_out[static_cast<std::size_t>(i)]);
        }
    }
    void Send(const Bytes& packet, std::uint32_t flags = kRecvFlagsNet, std::uint32_t uidLow = 0) {
        // The arrival time is taken from the test clock, so advancing the clock between two sends
        // is what creates gaps and time-outs.
        EXPECT_EQ(m_dmx.Process(PacketBuffer(packet, flags, uidLow, m_clock.Now()).Get()), 0);
    }
    static Bytes Packet(std::uint32_t uid) {
        Talker talker;
        talker.uid = uid;
        return BuildPacketV4(talker, 100);
    }
    static Bytes Eos(std::uint32_t uid) {
        FmtInfo info;
        info.cOptions = FMT_OPT_UID | FMT_OPT_LEN;
        info.nUid = uid;
        // The scratch size of 16 is larger than needed; the encoder reports the real length and
        // the packet is trimmed to it.
        Bytes packet(16);
        std::size_t length = 0;
        EXPECT_EQ(fmt_enc_eos_v4(info, packet, length), 0);
        packet.resize(length);
        return packet;
    }

    ScopedClock m_clock;
    EngineSettings m_settings;
    EventRecorder m_events;
    EngineContext m_context;
    std::array<FrameCollector, 4> m_out;
    Dmx m_dmx;
};

TEST_F(DmxRig, EndOfSpeechReleasesTheSendersStreamOnly) {
    Send(Packet(11));
    // Take also empties the recorder, so the event of the sender's first packet does not show up
    // in later checks.
    m_events.Take();
    Send(Eos(12));
    EXPECT_TRUE(m_events.Take().empty()) << "no stream for uid 12: nothing changes";
    EXPECT_EQ(m_dmx.GetStreamState(0), Dmx::kActive);

    Send(Eos(11));
    EXPECT_EQ(m_events.Take(), (std::vector<Event>{{1, 11, 0}}));
    EXPECT_EQ(m_dmx.GetStreamState(0), Dmx::kIdle);
    ASSERT_EQ(m_out[0].frames.size(), 2u);
    EXPECT_EQ(m_out[0].frames[1].flags, DBF_EOS) << "flags exactly end of stream";

    Send(Packet(11));
    EXPECT_TRUE(m_events.Take().empty()) << "the same sender takes its idle stream back silently";
    EXPECT_EQ(m_dmx.GetStreamState(0), Dmx::kActive);
}

TEST_F(DmxRig, StreamsTimeOutOnlyWhenAPacketIsDemultiplexed) {
    Send(Packet(11));
    m_events.Take();
    // Twice the idle time-out of 5000 ms passes, yet no timer runs: the stream stays active until
    // some packet reaches Process.
    m_clock.Advance(10000);
    EXPECT_EQ(m_dmx.GetStreamState(0), Dmx::kActive) << "no traffic, no time-out";
    Send(Packet(12));
    // The order shows that the new packet is placed first and silent streams are looked for
    // afterwards. Changing that order would swap the two events.
    EXPECT_EQ(m_events.Take(), (std::vector<Event>{{1, 12, 1}, {1, 11, 0}}));
    EXPECT_EQ(m_dmx.GetStreamState(0), Dmx::kIdle) << "idle, never free again";
    ASSERT_EQ(m_out[0].frames.size(), 2u);
    EXPECT_EQ(m_out[0].frames[1].flags, DBF_EOS);
    // The demultiplexer makes this end of stream itself, so it has no bytes, unlike an
    // end-of-speech packet from a sender, which is passed on.
    EXPECT_TRUE(m_out[0].frames[1].bytes.empty());
}

TEST_F(DmxRig, FreeStreamsArePreferredThenIdleOnes) {
    // Uid 11 takes stream 0 and leaves it idle. Uids 12, 13 and 14 then fill the free streams 1, 2
    // and 3, and uid 15 has only stream 0 to take over.
    Send(Packet(11));
    Send(Eos(11));
    Send(Packet(12));
    EXPECT_EQ(m_dmx.GetStreamUid(1), 12u) << "a free stream before the idle one";
    Send(Packet(13));
    Send(Packet(14));
    Send(Packet(15));
    EXPECT_EQ(m_dmx.GetStreamUid(0), 15u) << "no free stream left: the idle one";
    EXPECT_EQ(m_dmx.GetCounters().refusedBusy, 0);
}

TEST_F(DmxRig, MuteFollowsTheSpeakerUnlessTheVideoIsSynchronised) {
    Send(Packet(11));
    EXPECT_EQ(m_dmx.DoCmd(MakeCommand(ENG_EVT_ENABLE_SPEAKER, "Dmx", std::uint8_t{0}).Get()), 0);
    Send(Packet(11));
    // The demultiplexer only marks a muted packet and still forwards it; dropping it is left to
    // the unpacker.
    EXPECT_EQ(m_out[0].frames.back().flags, kRecvFlagsNet | DBF_MUTED);
    for (const FrameCollector& out : m_out) {
        EXPECT_EQ(out.commands, (std::vector<std::int32_t>{ENG_EVT_ENABLE_SPEAKER})) << "passed to all four";
    }

    EXPECT_EQ(m_dmx.DoCmd(MakeCommand(ENG_EVT_ENABLE_SPEAKER, "Dmx", std::uint8_t{1}).Get()), 0);
    // Written directly into the settings that the context points to, so it takes effect with the
    // next command. The disable command after it leaves the stream unmuted but is still passed on,
    // which is why three commands are counted at the end.
    m_settings.videoSyncOn = 1;
    EXPECT_EQ(m_dmx.DoCmd(MakeCommand(ENG_EVT_ENABLE_SPEAKER, "Dmx", std::uint8_t{0}).Get()), 0);
    Send(Packet(11));
    EXPECT_EQ(m_out[0].frames.back().flags, kRecvFlagsNet) << "disable ignored during video sync";

    EXPECT_EQ(m_dmx.DoCmd(MakeCommand(ENG_EVT_SET_VOLUME, "Dmx", 3).Get()), -1);
    EXPECT_EQ(m_out[0].commands.size(), 3u) << "an unknown id stops at the demultiplexer";
}

TEST_F(DmxRig, SenderComesFromThePacketOrFromTheRoomSession) {
    struct Row {
        const char* name;
        std::uint32_t headUid;
        std::uint32_t flags;
        std::uint32_t uidLow;
        std::uint32_t streamUid;
    };
    const Row rows[] = {
        {"uid in the head", 21, kRecvFlagsNet, 99, 21},
        {"uid 0 with sender data", 0, kRecvFlagsNet, 22, 22},
        {"uid 0 without sender data", 0, kRecvFlagsRaw, 23, 0},
    };
    for (const Row& row : rows) {
        // A fresh context and demultiplexer give each row stream 0 again. Neither settings nor an
        // event link are set, so the node has to work without them.
        EngineContext context;
        Dmx dmx;
        FrameCollector out;
        dmx.SetContext(&context);
        dmx.Link(0, &out);
        ASSERT_EQ(dmx.Process(PacketBuffer(Packet(row.headUid), row.flags, row.uidLow).Get()), 0);
        // The uid in the head wins over the sender data. The sender data counts only if the flags
        // say it is there, so in the last row 23 is ignored and the stream belongs to uid 0.
        EXPECT_EQ(dmx.GetStreamUid(0), row.streamUid) << row.name;
        ASSERT_EQ(out.frames.size(), 1u) << row.name;
        EXPECT_EQ(out.frames[0].uid, row.streamUid) << row.name;
    }
}

TEST_F(DmxRig, UndecodablePacketsAreCountedAndDropped) {
    Send(Bytes{0x00, 0x05, 0x00, 0x00});  // version 5
    Send(Bytes{0x0D, 0x44});              // too short
    // A packet that cannot be decoded is not an error for the caller: Send has already checked
    // that Process returned 0. A null buffer, by contrast, gives -1.
    EXPECT_EQ(m_dmx.GetCounters().undecodable, 2);
    EXPECT_TRUE(m_out[0].frames.empty());
    EXPECT_EQ(m_dmx.Process(nullptr), -1);
}

TEST_F(DmxRig, GapStatisticsCountOnlyPacketsWithExtraBytes) {
    const std::uint8_t extra[4] = {1, 2, 3, 4};
    // Calls Process directly because Send has no way to attach extra bytes.
    auto sendExtra = [&](std::uint32_t uid) {
        CRefPtr<CDatBuf> buffer = PacketBuffer(Packet(uid), kRecvFlagsNet, 0, m_clock.Now());
        buffer->SetExtra(extra, 4);
        m_dmx.Process(buffer.Get());
    };
    sendExtra(11);  // no stream yet: no gap
    m_clock.Advance(35);
    sendExtra(11);
    m_clock.Advance(700);
    // This packet neither counts nor moves the reference time, so the next gap is 700 + 50 = 750
    // ms and not 50.
    Send(Packet(11));  // no extra bytes: not counted
    m_clock.Advance(50);
    sendExtra(11);
    const auto& histogram = m_dmx.GetHistogram();
    EXPECT_EQ(histogram[3], 1u) << "35 ms";
    EXPECT_EQ(histogram[Dmx::HistogramBin(750)], 1u) << "750 ms since the last packet with extra bytes";
    std::uint32_t total = 0;
    for (std::uint32_t n : histogram) {
        total += n;
    }
    EXPECT_EQ(total, 2u);
}

TEST(DmxStatistics, HistogramBinsAndTexts) {
    struct Row {
        std::uint32_t gap;
        int bin;
    };
    // The rows sit on both sides of the bin edges. Up to 599 ms there are 60 bins, 10 ms each on
    // average; from 600 to 2999 ms there are 24, or 100 ms on average; the last bin takes
    // everything from 3000 ms.
    for (const Row& row :
         {Row{0, 0}, Row{9, 0}, Row{599, 59}, Row{600, 60}, Row{2999, 83}, Row{3000, 84}, Row{100000, 84}}) {
        EXPECT_EQ(Dmx::HistogramBin(row.gap), row.bin) << row.gap;
    }
    std::array<std::uint32_t, Dmx::kHistogramBins> histogram{};
    histogram[0] = 3;
    histogram[84] = 12;
    const std::string text = Dmx::HistogramText(histogram);
    EXPECT_EQ(text.substr(0, 6), "3&0&0&");
    EXPECT_EQ(text.substr(text.size() - 5), "&0&12");
    // 85 bins need 84 separators, so empty bins are written as 0 and never left out.
    EXPECT_EQ(std::count(text.begin(), text.end(), '&'), 84);

    Dmx::GapRing ring;
    // The ring holds 1024 gaps, so pushing 1030 overwrites 1 to 6 and leaves 7 as the oldest.
    for (std::uint32_t g = 1; g <= 1030; ++g) {
        ring.Push(g);
    }
    EXPECT_EQ(ring.count, Dmx::kGapRingSize);
    const std::string first = ring.TakeText(2);
    // The text starts with the number of gaps taken and the argument as two hex digits. One call
    // takes no more than 200, and the rest stays in the ring.
    EXPECT_EQ(first.substr(0, 15), "200&02&7&8&9&10") << "the oldest six were overwritten";
    EXPECT_EQ(ring.count, Dmx::kGapRingSize - 200);
    ring.count = 2;
    // Placed by hand on the last slot, which holds 1024. The wrapped pushes put 1025 into slot 0,
    // so reading two entries has to cross the end.
    ring.read = Dmx::kGapRingSize - 1;
    EXPECT_EQ(ring.TakeText(0x1F), "2&1F&1024&1025&") << "the read index wraps";
}

// ---- Unpacker ----

class UnpackRig : public ::testing::Test {
protected:
    // Sets context, index and output by hand, since no receive processor is there to wire the
    // node.
    UnpackRig() {
        m_clock.Bind(m_context);
        m_settings.activityFrames = 8;
        m_context.SetSettings(&m_settings);
        m_context.SetEventLink(&m_events);
        m_unpack.SetContext(&m_context);
        m_unpack.SetIndex(2);
        m_unpack.Link(0, &m_out);
    }
    void Send(const Bytes& packet, std::uint32_t flags = kRecvFlagsNet) {
        CRefPtr<CDatBuf> buffer = PacketBuffer(packet, flags, 0, 777);
        // Uid 31 and time 777 appear nowhere in the packet bytes, so finding them on a frame shows
        // that they were carried over from the packet buffer.
        buffer->SetUid(31);
        EXPECT_EQ(m_unpack.Process(buffer.Get()), 0);
    }

    ScopedClock m_clock;
    EngineSettings m_settings;
    EventRecorder m_events;
    EngineContext m_context;
    FrameCollector m_out;
    Unpack m_unpack;
};

TEST_F(UnpackRig, SplitsPacketsIntoFramesWithTheirTimeStamps) {
    struct Row {
        const char* name;
        Bytes packet;
        std::vector<std::uint32_t> seqs;
        std::int32_t codecId;
        std::int32_t sampleRate;
        std::int32_t channels;
        std::int32_t bitRate;
        std::uint8_t version;
    };
    // Without length prefixes (version 1) the tail scan reads a frame's first byte as a length: 3
    // leaves too little for a time stamp.
    const Bytes frame7 = {0x03, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB};
    Bytes v4two = {0x05, 0x44, 0x25, 0x03, 0xE8, 0x07};  // seq 1000, two 7-byte frames
    v4two.insert(v4two.end(), frame7.begin(), frame7.end());
    v4two.push_back(0x07);
    v4two.insert(v4two.end(), frame7.begin(), frame7.end());
    // At 8000 Hz a 20 ms frame has 160 samples, so time stamp 32000 becomes frame number 32000 /
    // 160 = 200.
    Bytes v1 = {0x00, 0x01, 0, 0, 0, 9, 0x00, 0x00, 0x7D, 0x00};  // uid 9, time stamp 32000
    v1.insert(v1.end(), frame7.begin(), frame7.end());
    Bytes type15 = {0x05, 0x44, 0x0F, 0x00, 0x01, 0x07};
    type15.insert(type15.end(), frame7.begin(), frame7.end());
    Bytes aacStereo = {0x05, 0x44, 0xF9, 0x00, 0x02, 0x07};
    aacStereo.insert(aacStereo.end(), frame7.begin(), frame7.end());
    const Row rows[] = {
        {"two version-4 frames", v4two, {1000, 1001}, 4102, 16000, 1, 18000, 4},
        {"version 1 at 8000 Hz: time stamp 32000 is frame 200", v1, {200}, 4098, 8000, 1, 15000, 1},
        {"codec type 15 is taken as 11", type15, {1}, 4108, 8000, 1, 12000, 4},
        {"stereo 48000 Hz codec type 9", aacStereo, {2}, 4106, 48000, 2, 32000, 4},
    };
    for (const Row& row : rows) {
        m_out.frames.clear();
        Send(row.packet);
        ASSERT_EQ(m_out.frames.size(), row.seqs.size()) << row.name;
        for (std::size_t i = 0; i < row.seqs.size(); ++i) {
            const FrameCollector::Frame& f = m_out.frames[i];
            // Frames of one packet are numbered on from the packet's own number, so the two frames
            // of packet 1000 get 1000 and 1001.
            EXPECT_EQ(f.seq, row.seqs[i]) << row.name;
            EXPECT_EQ(f.bytes, frame7) << row.name;
            EXPECT_TRUE(f.sharesPacketBlock) << row.name << ": not copied";
            EXPECT_EQ(f.codecId, row.codecId) << row.name;
            EXPECT_EQ(f.sampleRate, row.sampleRate) << row.name;
            EXPECT_EQ(f.channels, row.channels) << row.name;
            EXPECT_EQ(f.bitRate, row.bitRate) << row.name;
            EXPECT_EQ(f.type, row.version) << row.name;
            EXPECT_EQ(f.flags, kRecvFlagsNet | kUnpackFrameFlags) << row.name;
            EXPECT_EQ(f.time, 777u) << row.name;
            EXPECT_EQ(f.uid, 31u) << row.name;
        }
    }
}

TEST_F(UnpackRig, ShortFramesAreSkippedAndCounted) {
    Send(Bytes{0x05, 0x44, 0x25, 0x00, 0x07, 0x03, 0xAA, 0xBB, 0xCC});
    EXPECT_TRUE(m_out.frames.empty());
    EXPECT_EQ(m_unpack.GetCounters().shortFrames, 1);

    // The 3-byte frame is number 7 and the 8-byte one after its prefix is number 8. If skipping
    // did not advance the number, all later frames of the packet would be placed too early.
    Bytes mixed = {0x05, 0x44, 0x25, 0x00, 0x07, 0x03, 0xAA, 0xBB, 0xCC, 0x08};
    mixed.resize(mixed.size() + 8, 0x11);
    Send(mixed);
    ASSERT_EQ(m_out.frames.size(), 1u);
    EXPECT_EQ(m_out.frames[0].seq, 8u) << "the skipped frame still counts in the time stamps";
}

TEST_F(UnpackRig, OutputTypeIsRebuiltWhenTheFormatChanges) {
    Talker opus;
    Talker aac;
    aac.codecType = 9;
    aac.rateIdx = 7;
    std::vector<const CParStrmType*> types;
    for (int i = 0; i < 4; ++i) {
        Send(BuildPacketV4(i % 2 == 0 ? opus : aac, static_cast<std::uint32_t>(10 + i)));
        types.push_back(m_unpack.OutputType());
    }
    EXPECT_EQ(m_out.frames[0].codecId, 4102);
    EXPECT_EQ(m_out.frames[1].codecId, 4106);
    EXPECT_EQ(m_out.frames[2].codecId, 4102);
    Send(BuildPacketV4(aac, 20));
    // Compares object identity, not contents: a repeated format must not create a new type. Only
    // the last stored pointer is compared, the one that was current before this packet.
    EXPECT_EQ(m_unpack.OutputType(), types[3]) << "unchanged format keeps its type";
}

TEST_F(UnpackRig, NominalBitRates) {
    struct Row {
        std::uint8_t type;
        int channels;
        std::int32_t rate;
        std::int32_t bitRate;
    };
    // For type 9 both channels and rate matter: stereo gives 32000 at 48000 Hz but 24000 at 32000
    // Hz. Types 3 and 10 both give 32000.
    const Row rows[] = {{0, 2, 8000, 63200},   {0, 1, 8000, 15000},  {1, 1, 8000, 40000},
                        {2, 1, 8000, 15000},   {5, 1, 16000, 18000}, {5, 2, 16000, 40000},
                        {9, 2, 48000, 32000},  {9, 1, 48000, 24000}, {9, 2, 32000, 24000},
                        {11, 1, 16000, 12000}, {3, 1, 8000, 32000},  {10, 1, 8000, 32000}};
    for (const Row& row : rows) {
        EXPECT_EQ(Unpack::NominalBitRate(row.type, row.channels, row.rate), row.bitRate)
            << int{row.type} << "/" << row.channels << "/" << row.rate;
    }
}

TEST_F(UnpackRig, VideoTimeStampAfterTheLastFrame) {
    Talker talker;
    talker.framesPerPacket = 3;
    Send(BuildPacketV4(talker, 50, 0x01020304));
    ASSERT_EQ(m_out.frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The time stamp replaces the arrival time from the packet buffer and moves on by 20 per
        // frame, so three frames get offsets 0, 20 and 40.
        EXPECT_EQ(m_out.frames[i].time, 0x01020304u + 20 * i);
        EXPECT_EQ(m_out.frames[i].flags, kRecvFlagsNet | kUnpackFrameFlags | DBF_VIDEO_TS);
    }

    struct Row {
        const char* name;
        Bytes tail;  // after a 4-byte head 0x05 0x44 0x25 / seq
        std::uint32_t expected;
    };
    // The scan hops from length prefix to length prefix and reads four bytes where it stops. In
    // the third row, prefix 9 asks for more than the 7 bytes left, so the scan stops on the prefix
    // itself and reads 09 01 02 03. A result of 0 stands for no time stamp.
    const Row rows[] = {
        {"no tail", {0x07, 1, 2, 3, 4, 5, 6, 7}, 0},
        {"three bytes after the frames are no tail", {0x07, 1, 2, 3, 4, 5, 6, 7, 9, 9, 9}, 0},
        {"a prefix longer than the rest stops the scan", {0x09, 1, 2, 3, 4, 5, 6, 7}, 0x09010203},
        {"a zero prefix stops the scan", {0x00, 1, 2, 3, 4, 5, 6, 7}, 0x00010203},
    };
    for (const Row& row : rows) {
        Bytes packet = {0x05, 0x44, 0x25, 0x00, 0x01};
        packet.insert(packet.end(), row.tail.begin(), row.tail.end());
        EXPECT_EQ(Unpack::FindVideoTs(packet, 5, false), row.expected) << row.name;
    }
}

TEST_F(UnpackRig, ActivityEventsComeWithTheFourthPacketThenEveryEighth) {
    for (std::uint32_t seq = 1; seq <= 20; ++seq) {
        // With 8 activity frames the first event comes at half that number, 4, and then at 4 + 8 =
        // 12 and 12 + 8 = 20. The muted packet 12 yields no frame but still advances the count,
        // hence 19 frames from 20 packets.
        Send(BuildPacketV4(Talker{}, seq), seq == 12 ? kRecvFlagsNet | DBF_MUTED : kRecvFlagsNet);
    }
    EXPECT_EQ(m_events.Take(), (std::vector<Event>{{1, 31, 2}, {1, 31, 2}, {1, 31, 2}}))
        << "packets 4, 12 (muted, still counted) and 20";
    EXPECT_EQ(m_out.frames.size(), 19u);
}

TEST_F(UnpackRig, NonMediaPacketsAndEndOfStream) {
    Send(Bytes{0x1C, 0x04, 0, 0, 0, 5, 0x04, 0, 0, 0, 9});  // a command packet with word 9
    EXPECT_EQ(m_unpack.GetCounters().notMedia, 1);
    EXPECT_TRUE(m_out.frames.empty());

    // The single byte is no valid packet, so its arrival shows that the end-of-stream flag is
    // tested before any decoding.
    Send(Bytes{0x42}, DBF_EOS);
    ASSERT_EQ(m_out.frames.size(), 1u);
    EXPECT_EQ(m_out.frames[0].flags, DBF_EOS) << "passed on unchanged";
    EXPECT_EQ(m_out.frames[0].bytes, Bytes{0x42});
    EXPECT_EQ(m_unpack.DoCmd(MakeCommand(ENG_EVT_SET_JITTER_DELAY, "JitterEx", 1).Get()), 0);
    EXPECT_TRUE(m_out.commands.empty()) << "commands stop at the unpacker";
}

}  // namespace
