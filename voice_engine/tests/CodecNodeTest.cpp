/*
 * Drives the encoder node and the decoder node one frame or command record at a time and checks
 * what each returns, passes on and asks of its codecs. Except in the closing round trip the codecs
 * are scripted: a CodecScript decides which of them fail and logs their calls, while the rig's
 * sink keeps a copy of what the node passes on. A reset is another Init, so it is read from the
 * log as one more init line. Table tests either walk one node through steps that build on each
 * other or give each row a fresh node, which matters before rows are reordered.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CodecNodeFakes.h"
#include "CodecTestUtil.h"
#include "GraphNodeRig.h"
#include "framework/AutoDec.h"
#include "framework/AutoEnc.h"
#include "framework/EngineContext.h"
#include "libCSys/SysTime.h"

namespace {

using codecnode::CodecScript;
using codecnode::MakeBlockRecord;
using codecnode::MakeFrame;
using codecnode::MakePcm;
using codecnode::MakeRecord;
using codecnode::PatternByte;
using codecnode::SinkNode;
using Lines = std::vector<std::string>;

// Logged when the AAC+ encoder is initialised. In the step table it stands for the reset of that
// encoder as the node leaves it, so it comes before the calls to the encoder taken next.
const std::string kAacEncInit = "init 9@48000 br=32000 ch=2";

// A node wired as the engine wires it: context with settings, index, and a recording next node.
template <class Node>
using CodecRig = graphrig::NodeRig<Node>;

// The 24-byte synchronisation record with its video timestamp and switch word.
std::vector<std::uint8_t> SyncRecordBytes(std::uint32_t videoTs, std::uint32_t switchFlag) {
    // Bytes outside the two fields stay zero. The timestamp fills bytes 8 to 11 and the switch
    // word bytes 16 to 19, both in the host's byte order.
    std::vector<std::uint8_t> record(24, 0);
    std::memcpy(&record[8], &videoTs, 4);
    std::memcpy(&record[16], &switchFlag, 4);
    return record;
}

// ---- AutoEnc ----

class AutoEncTest : public testing::Test {
protected:
    AutoEncTest() : rig(script.Factories(), &clock) {}

    // One frame at rate (PCM of 20 ms in the engine's format for that rate).
    int Frame(int rate, int pcmBytes) {
        // Replaces the whole format, so the channel count goes back to its default on each call.
        // The node finds the new rate when it processes the frame; no command announces it.
        rig.settings.format = AudioFormat{.rate = rate};
        // The temporary reference keeps the buffer alive until Process returns, which is long
        // enough because the sink copies what it sees.
        return rig.node.Process(MakePcm(pcmBytes).Get());
    }
    int Command(const CRefPtr<CDatBuf>& record) { return rig.node.DoCmd(record.Get()); }

    // script and clock come before rig because members are built in this order and destroyed in
    // reverse: the factories hold a pointer to script, and rig is given the clock's address.
    CodecScript script;
    CManualClock clock{5000};
    CodecRig<AutoEnc> rig;
};

// The steps share one node, and each starts with the encoder the step before left in use. Moving a
// step changes which reset its neighbours must expect.
TEST_F(AutoEncTest, ChoosesTheEncoderByEngineRateAndResetsTheOneItLeaves) {
    // FEC is switched on before any frame, so the node has to remember it: the param line turns up
    // later, for the 16 kHz and for the 8 kHz Opus encoder, when each is taken into use.
    ASSERT_EQ(Command(MakeRecord(ENG_EVT_ENABLE_FEC, "AutoEnc", std::uint8_t{1})), 0);
    struct Step {
        const char* name;
        std::int32_t command;  // 0: none
        int rate;
        int pcmBytes;
        Lines codecCalls;
        std::int32_t codecId;
        int typeRate;
    };
    // PCM sizes are 20 ms of 16-bit samples: 16000 / 50 * 2 = 640 bytes in mono, 48000 / 50 * 2 *
    // 2 = 3840 in stereo. The encoder taken shows no init of its own, since it was initialised
    // before the first step; the init line belongs to the one being left.
    const Step steps[] = {
        {"16 kHz leaves AAC+ for Opus with FEC",
         0,
         16000,
         640,
         {kAacEncInit, "param 6@16000 0=1", "encode 6@16000 640"},
         4102,
         16000},
        {"the same rate keeps the encoder", 0, 16000, 640, {"encode 6@16000 640"}, 4102, 16000},
        {"48 kHz takes AAC+",
         0,
         48000,
         3840,
         {"init 6@16000 br=18000 ch=1", "encode 9@48000 3840"},
         4106,
         48000},
        {"8 kHz takes G.718", 0, 8000, 320, {kAacEncInit, "encode 10@8000 320"}, 4108, 8000},
        {"the alternative 8-kHz encoder is Opus",
         ENG_EVT_USE_ALT_8K_ENC,
         8000,
         320,
         {"init 10@8000 br=8000 ch=1", "param 6@8000 0=1", "encode 6@8000 320"},
         4102,
         8000},
        {"another rate keeps the encoder", 0, 44100, 320, {"encode 6@8000 320"}, 4102, 8000},
        {"the main 8-kHz encoder is G.718 again",
         ENG_EVT_USE_MAIN_8K_ENC,
         8000,
         320,
         {"init 6@8000 br=18000 ch=1", "encode 10@8000 320"},
         4108,
         8000},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.command != 0) {
            ASSERT_EQ(Command(MakeRecord(step.command, "AutoEnc", 0)), 0);
        }
        // Cleared after the command, so the expected calls are those the frame causes. The reset
        // after an 8 kHz switch command therefore has to happen at the next frame.
        script.Clear();
        rig.sink.seen.clear();
        EXPECT_EQ(Frame(step.rate, step.pcmBytes), 0);
        EXPECT_EQ(script.log, step.codecCalls);
        ASSERT_EQ(rig.sink.seen.size(), 1U);
        EXPECT_EQ(rig.sink.seen[0].codecId, step.codecId);
        EXPECT_EQ(rig.sink.seen[0].typeRate, step.typeRate);
        // 30 is the script's default packet length, so the node must pass on the encoded length
        // and not its buffer's capacity.
        EXPECT_EQ(rig.sink.seen[0].bytes.size(), 30U);
    }
}

TEST_F(AutoEncTest, NumbersFramesAndResetsAtTheEndOfATalkSpurt) {
    ASSERT_EQ(Frame(16000, 640), 0);
    ASSERT_EQ(Frame(16000, 640), 0);
    script.Clear();
    // Held in a local for the whole test, so its address can't be given to another buffer before
    // the sink's pointers are compared.
    auto eos = MakeFrame({}, DBF_EOS);
    EXPECT_EQ(rig.node.Process(eos.Get()), 0);
    // The end of stream resets the encoder in use and encodes nothing: one init line and no encode
    // line.
    EXPECT_EQ(script.log, (Lines{"init 6@16000 br=18000 ch=1"}));
    ASSERT_EQ(Frame(16000, 640), 0);

    ASSERT_EQ(rig.sink.seen.size(), 4U);
    EXPECT_EQ(rig.sink.seen[0].seq, 0U);
    EXPECT_EQ(rig.sink.seen[1].seq, 1U);
    EXPECT_EQ(rig.sink.seen[2].buffer, eos.Get()) << "the end of stream is passed on as it is";
    // Without the end of stream this frame would be number 2. The talk spurt's end moves the count
    // 50 further, and 2 + 50 = 52.
    EXPECT_EQ(rig.sink.seen[3].seq, 52U);
    EXPECT_EQ(rig.sink.seen[0].buffer, rig.sink.seen[3].buffer) << "one output buffer, reused";
}

TEST_F(AutoEncTest, PassesNothingWhileTheCodecCollects) {
    // The scripted encode still succeeds but reports 0 bytes. The node has to treat that as
    // success with nothing to send, unlike the null buffer below, which is an error.
    script.encodeLength = 0;
    EXPECT_EQ(Frame(48000, 3840), 0);
    EXPECT_TRUE(rig.sink.seen.empty());
    EXPECT_EQ(rig.node.Process(nullptr), -1);
    EXPECT_TRUE(rig.sink.seen.empty());
}

// Four frames go through one node: before video mode, in it at 48 kHz, in it at 16 kHz, and after
// it is switched off. The sink's entries 0 to 3 follow that order.
TEST_F(AutoEncTest, StampsCaptureTimesInVideoModeAt48kHz) {
    ASSERT_EQ(Frame(48000, 3840), 0);
    ASSERT_EQ(Command(MakeBlockRecord(ENG_EVT_SYNC_VIDEO_AUDIO, "AutoEnc", SyncRecordBytes(777, 0))), 0);
    EXPECT_TRUE(rig.node.IsVideoMode());
    // Differs from the clock's starting 5000 and from the record's 777, so the time checked below
    // can only have come from the clock at this frame.
    clock.Set(123456);
    ASSERT_EQ(Frame(48000, 3840), 0);
    ASSERT_EQ(Frame(16000, 640), 0);
    // The switch word is 0 here and was 0 in the record that turned video mode on, so that word
    // alone does not decide the mode.
    ASSERT_EQ(Command(MakeBlockRecord(ENG_EVT_SYNC_VIDEO_AUDIO_EX, "AutoEnc", SyncRecordBytes(0, 0))), 0);
    EXPECT_FALSE(rig.node.IsVideoMode());
    ASSERT_EQ(Frame(48000, 3840), 0);

    ASSERT_EQ(rig.sink.seen.size(), 4U);
    EXPECT_EQ(rig.sink.seen[0].flags & DBF_RECV, 0U);
    EXPECT_EQ(rig.sink.seen[1].flags & DBF_RECV, DBF_RECV);
    EXPECT_EQ(rig.sink.seen[1].time, 123456U);
    EXPECT_EQ(rig.sink.seen[2].flags & DBF_RECV, 0U) << "only at 48 kHz";
    EXPECT_EQ(rig.sink.seen[3].flags & DBF_RECV, 0U) << "the reused buffer forgets the stamp";
    EXPECT_EQ(rig.sink.seen[3].time, 0U);
}

// One node takes all the rows in turn, with Opus at 16 kHz in use throughout. A row checks four
// things: the result, whether the record reached the sink, the codec calls and any state left in
// the node.
TEST_F(AutoEncTest, Commands) {
    ASSERT_EQ(Frame(16000, 640), 0);  // Opus at 16 kHz in use
    struct Row {
        const char* name;
        // Built when the row runs, so a failed expectation inside the record helpers is reported
        // under that row's name.
        std::function<CRefPtr<CDatBuf>()> record;
        int result;
        bool passedOn;
        Lines codecCalls;
        std::function<bool(const AutoEnc&)> effect;
    };
    // For rows whose outcome is fully covered by the result, the sink's count and the log.
    const auto none = [](const AutoEnc&) { return true; };
    // Dropping a value is not an error: a loss rate of 51 still returns 0 and is passed on, and
    // only the codec call is missing. The FEC row spells its target in lower case, so the target
    // match must ignore case.
    const Row rows[] = {
        {"the codec id is only recorded",
         [] { return MakeRecord(ENG_EVT_SET_CODEC, "AutoEnc", 4106); },
         0,
         true,
         {},
         [](const AutoEnc& n) { return n.GetCodecId() == 4106 && n.Active()->CodecId() == 4102; }},
        {"the bit rate changes nothing",
         [] { return MakeRecord(ENG_EVT_SET_BITRATE, "AutoEnc", 64000); },
         0,
         true,
         {},
         none},
        {"FEC reaches the encoder in use",
         [] { return MakeRecord(ENG_EVT_ENABLE_FEC, "autoenc", std::uint8_t{1}); },
         0,
         true,
         {"param 6@16000 0=1"},
         none},
        {"the loss rate reaches the encoder in use",
         [] { return MakeRecord(ENG_EVT_SET_ENC_PARAM, "AutoEnc", 20); },
         0,
         true,
         {"param 6@16000 1=20"},
         none},
        {"a loss rate above 50 is dropped",
         [] { return MakeRecord(ENG_EVT_SET_ENC_PARAM, "AutoEnc", 51); },
         0,
         true,
         {},
         none},
        {"video synchronisation turns video mode on",
         [] { return MakeBlockRecord(ENG_EVT_SYNC_VIDEO_AUDIO, "AutoEnc", SyncRecordBytes(9, 0)); },
         0,
         true,
         {},
         [](const AutoEnc& n) { return n.IsVideoMode(); }},
        {"an unknown id stops at the node",
         [] { return MakeRecord(ENG_EVT_START_TEST_FEED, "AutoEnc", 1); },
         -1,
         false,
         {},
         none},
        {"a record for another node passes",
         [] { return MakeRecord(ENG_EVT_START_TEST_FEED, "Pack", 1); },
         0,
         true,
         {},
         none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        script.Clear();
        const int commandsBefore = rig.sink.commands;
        EXPECT_EQ(Command(row.record()), row.result);
        // Compared as a difference because the sink's counter runs on over the rows.
        EXPECT_EQ(rig.sink.commands - commandsBefore, row.passedOn ? 1 : 0);
        EXPECT_EQ(script.log, row.codecCalls);
        EXPECT_TRUE(row.effect(rig.node));
    }
    EXPECT_EQ(rig.node.DoCmd(MakePcm(100).Get()), -1) << "not a record";
}

TEST_F(AutoEncTest, FeedsTheMicrophoneMeter) {
    rig.settings.format = AudioFormat{.rate = 16000};
    ASSERT_EQ(rig.node.Process(MakePcm(640, -1200).Get()), 0);
    std::uint32_t level = 0;
    ASSERT_EQ(rig.context.MicMeter().GetLevel(&level), 0);
    // A constant sample of -1200 reads as 2400, twice its magnitude. The negative input shows that
    // the sign is dropped.
    EXPECT_EQ(level, 2400U);
}

// Each row breaks one encoder type and sends a single frame at the rate that type serves. With
// Opus itself broken at 16 kHz, Process returns -1 and nothing reaches the sink.
TEST(AutoEncFallback, ABrokenEncoderHandsItsRateToOpus) {
    struct Row {
        const char* name;
        int failingType;
        int rate;
        int pcmBytes;
        int result;
        Lines encodes;
        std::int32_t codecId;
        int typeRate;
    };
    const Row rows[] = {
        {"AAC+ falls back to Opus at 48 kHz", 9, 48000, 3840, 0, {"encode 6@48000 3840"}, 4102, 48000},
        {"G.718 falls back to Opus at 8 kHz", 10, 8000, 320, 0, {"encode 6@8000 320"}, 4102, 8000},
        {"Opus at 16 kHz has nothing to fall back to", 6, 16000, 640, -1, {}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CodecScript script;
        // Set before the rig is built, because the node's encoders already exist when the first
        // frame arrives and a later refusal would not touch them.
        script.failCreate.insert(row.failingType);
        CManualClock clock;
        CodecRig<AutoEnc> rig(script.Factories(), &clock);
        rig.settings.format = AudioFormat{.rate = row.rate};
        script.Clear();
        EXPECT_EQ(rig.node.Process(MakePcm(row.pcmBytes).Get()), row.result);
        // Only the encode lines are compared; inits and resets around a fallback are left out so
        // that the table states just which encoder got the frame.
        Lines encodes;
        for (const std::string& line : script.log) {
            if (line.rfind("encode", 0) == 0) {
                encodes.push_back(line);
            }
        }
        EXPECT_EQ(encodes, row.encodes);
        // One packet per successful encode, so the row without encodes also requires an empty sink
        // and its zero codec id and rate are not looked at.
        ASSERT_EQ(rig.sink.seen.size(), row.encodes.size());
        if (!rig.sink.seen.empty()) {
            EXPECT_EQ(rig.sink.seen[0].codecId, row.codecId);
            EXPECT_EQ(rig.sink.seen[0].typeRate, row.typeRate);
        }
    }
}

// A failed encode costs one frame but is not reported: Process returns 0 for it. The order
// matters, since the init failure must be in place before the failing encode and gone before the
// end of stream.
TEST(AutoEncFallback, AnEncoderThatBreaksMidStreamIsRebuiltAtTheEndOfTheTalkSpurt) {
    CodecScript script;
    CManualClock clock;
    CodecRig<AutoEnc> rig(script.Factories(), &clock);
    rig.settings.format = AudioFormat{.rate = 48000};
    ASSERT_EQ(rig.node.Process(MakePcm(3840).Get()), 0);

    // The encode fails and so does the rebuild: this frame is lost, the next goes to Opus.
    script.encodeFailures = 1;
    script.failInit.insert(9);
    ASSERT_EQ(rig.node.Process(MakePcm(3840).Get()), 0);
    ASSERT_EQ(rig.node.Process(MakePcm(3840).Get()), 0);
    // The end of the talk spurt rebuilds AAC+, which works again.
    script.failInit.clear();
    ASSERT_EQ(rig.node.Process(MakeFrame({}, DBF_EOS).Get()), 0);
    ASSERT_EQ(rig.node.Process(MakePcm(3840).Get()), 0);

    std::vector<std::int32_t> codecIds;
    for (const auto& seen : rig.sink.seen) {
        codecIds.push_back(seen.codecId);
    }
    // Five calls leave four entries: AAC+ (4106), then the lost frame with no entry, Opus (4102),
    // the end of stream, which carries no stream type and so reads 0, and AAC+ again (4106).
    EXPECT_EQ(codecIds, (std::vector<std::int32_t>{4106, 4102, 0, 4106}));
}

// ---- AutoDec ----

class AutoDecTest : public testing::Test {
protected:
    AutoDecTest() : rig(script.Factories()) {}

    CodecScript script;
    CodecRig<AutoDec> rig;
};

// The steps share one node. In contrast to the encoder node, a change of codec resets the decoder
// being taken, so the init line names the same codec as the decode line after it.
TEST_F(AutoDecTest, ChoosesTheDecoderByCodecIdAndResetsTheOneItTakes) {
    struct Step {
        const char* name;
        std::int32_t codecId;
        int typeRate;
        int typeChannels;
        std::uint32_t flags;
        Lines codecCalls;
        int rate;
        int channels;
        std::size_t length;
    };
    // The packet's rate still picks between the two Opus decoders: 8000 takes the 8 kHz one, while
    // 48000 ends up at 16 kHz mono. The last step repeats the codec of the step before it, so its
    // init can only come from the first-frame flag.
    const Step steps[] = {
        {"Opus at 16 kHz",
         4102,
         16000,
         1,
         0,
         {"init 6@16000 br=18000 ch=1", "decode 6@16000 40"},
         16000,
         1,
         640},
        {"the same codec keeps its decoder", 4102, 16000, 1, 0, {"decode 6@16000 40"}, 16000, 1, 640},
        {"AAC+", 4106, 48000, 2, 0, {"init 9@48000 br=32000 ch=2", "decode 9@48000 40"}, 48000, 2, 8192},
        {"Opus at 8 kHz", 4102, 8000, 1, 0, {"init 6@8000 br=18000 ch=1", "decode 6@8000 40"}, 8000, 1, 320},
        {"G.718", 4108, 8000, 1, 0, {"init 10@8000 br=8000 ch=1", "decode 10@8000 40"}, 8000, 1, 320},
        {"any other id is AAC+",
         4097,
         16000,
         1,
         0,
         {"init 9@48000 br=32000 ch=2", "decode 9@48000 40"},
         48000,
         2,
         8192},
        {"the format follows the codec id, not the packet",
         4102,
         48000,
         2,
         0,
         {"init 6@16000 br=18000 ch=1", "decode 6@16000 40"},
         16000,
         1,
         640},
        {"a first frame restarts the decoder",
         4102,
         16000,
         1,
         DBF_FIRST,
         {"init 6@16000 br=18000 ch=1", "decode 6@16000 40"},
         16000,
         1,
         640},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        script.Clear();
        rig.sink.seen.clear();
        auto frame = MakeFrame(std::vector<std::uint8_t>(40, 3), step.flags, step.codecId, step.typeRate,
                               step.typeChannels);
        EXPECT_EQ(rig.node.Process(frame.Get()), 0);
        EXPECT_EQ(script.log, step.codecCalls);
        ASSERT_EQ(rig.sink.seen.size(), 1U);
        const auto& out = rig.sink.seen[0];
        EXPECT_EQ(out.rate, step.rate);
        EXPECT_EQ(out.channels, step.channels);
        ASSERT_EQ(out.bytes.size(), step.length);
        // PatternByte(1) is 2, which neither silence (0) nor an uncopied payload (3) would give.
        EXPECT_EQ(out.bytes[1], PatternByte(1));
        // The input's flags are kept and DBF_TSO is added to mark a normally decoded frame.
        EXPECT_EQ(out.flags, step.flags | DBF_TSO);
    }
}

TEST_F(AutoDecTest, NoticesAndMarkers) {
    struct Row {
        const char* name;
        std::function<CRefPtr<CDatBuf>()> input;
        // What the sink must hold afterwards: no entry, an entry for a null buffer, the input
        // buffer itself, or a new frame of decoded PCM.
        enum { kNothing, kNull, kSameBuffer, kPcm } passed;
        Lines codecCalls;
    };
    const Row rows[] = {
        {"a pull without buffer passes null", [] { return CRefPtr<CDatBuf>(); }, Row::kNull, {}},
        {"nothing to play passes unchanged",
         [] { return MakeFrame({}, DBF_NODATA, 4102, 16000, 1); },
         Row::kSameBuffer,
         {}},
        {"still prefetching passes unchanged",
         [] { return MakeFrame({}, DBF_PREFETCH); },
         Row::kSameBuffer,
         {}},
        {"an empty end of stream passes unchanged",
         [] { return MakeFrame({}, DBF_EOS, 4102, 16000, 1); },
         Row::kSameBuffer,
         {}},
        {"a frame without stream type passes null",
         [] {
             return MakeFrame({1, 2, 3}, 0);
         },
         Row::kNull,
         {}},
        {"an end-of-stream marker resets the decoder and passes nothing",
         [] {
             // An end of stream that carries bytes, unlike the empty one above. The log shows one
             // init for taking the decoder and one for the reset, with no decode between or after
             // them.
             return MakeFrame({1, 2, 3}, DBF_EOS, 4102, 16000, 1);
         },
         Row::kNothing,
         {"init 6@16000 br=18000 ch=1", "init 6@16000 br=18000 ch=1"}},
        {"an empty concealment request is decoded",
         [] { return MakeFrame({}, DBF_LOST, 4102, 16000, 1); },
         Row::kPcm,
         {"init 6@16000 br=18000 ch=1", "lost 6@16000 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // These locals hide the fixture's script and rig. Each row gets a node that has not yet
        // taken a decoder, which is why rows that reach a codec begin with an init.
        CodecScript script;
        CodecRig<AutoDec> rig(script.Factories());
        script.Clear();
        CRefPtr<CDatBuf> input = row.input();
        const std::uint32_t flagsBefore = input ? input->GetFlags() : 0;
        EXPECT_EQ(rig.node.Process(input.Get()), 0);
        EXPECT_EQ(script.log, row.codecCalls);
        if (row.passed == Row::kNothing) {
            // Process still returned 0 for the marker, so the empty sink is what tells that it was
            // swallowed.
            EXPECT_TRUE(rig.sink.seen.empty());
            continue;
        }
        ASSERT_EQ(rig.sink.seen.size(), 1U);
        const auto& out = rig.sink.seen[0];
        switch (row.passed) {
            case Row::kNull:
                EXPECT_EQ(out.buffer, nullptr);
                break;
            case Row::kSameBuffer:
                EXPECT_EQ(out.buffer, input.Get());
                EXPECT_EQ(out.flags, flagsBefore);
                break;
            default:
                EXPECT_EQ(out.bytes.size(), 640U);
                EXPECT_EQ(out.flags, DBF_LOST) << "a concealed frame is not marked normal";
                break;
        }
    }
}

TEST_F(AutoDecTest, CarriesTheSenderWordAndFeedsItsChannelMeter) {
    // The index picks the channel meter that the node feeds, so it is set before the frame.
    ASSERT_EQ(rig.node.SetIndex(2), 0);
    auto frame = MakeFrame(std::vector<std::uint8_t>(40, 3), DBF_TSO, 4102, 16000, 1);
    // Three different values, so a mix-up would show. The low word arrives unchanged, while the
    // high word is expected as 0 below.
    frame->SetSource(0x1234, 0x5678, 9);
    ASSERT_EQ(rig.node.Process(frame.Get()), 0);
    ASSERT_EQ(rig.sink.seen.size(), 1U);
    EXPECT_EQ(rig.sink.seen[0].uidLow, 0x1234U);
    EXPECT_EQ(rig.sink.seen[0].uidHigh, 0U);
    std::uint32_t level = 0;
    ASSERT_EQ(rig.context.ChannelMeter(2)->GetLevel(&level), 0);
    EXPECT_GT(level, 0U);
    ASSERT_EQ(rig.context.ChannelMeter(0)->GetLevel(&level), 0);
    EXPECT_EQ(level, 0U);
}

// Playback must go on when a decoder is broken: Process returns 0, and the node itself supplies a
// frame of the usual length and format, as the codec delivers nothing.
TEST(AutoDecFaults, ABrokenDecoderPlaysWholeSilentFrames) {
    struct Row {
        const char* name;
        // Two hooks, because a refused creation has to be scripted before the node is built, while
        // a fault in mid-stream must wait until one frame has gone through.
        std::function<void(CodecScript&)> before;  // before the node is built
        std::function<void(CodecScript&)> after;   // after it is built
        std::int32_t codecId;
        int rate;
        int channels;
        std::size_t length;
    };
    const Row rows[] = {
        {"AAC+ that cannot be built", [](CodecScript& s) { s.failCreate.insert(9); }, [](CodecScript&) {},
         4106, 48000, 2, 8192},
        {"AAC+ whose rebuilds fail after a bad frame", [](CodecScript&) {},
         [](CodecScript& s) {
             s.decodeFails = true;
             s.failInit.insert(9);
         },
         4106, 48000, 2, 8192},
        {"Opus that cannot be built", [](CodecScript& s) { s.failCreate.insert(6); }, [](CodecScript&) {},
         4102, 16000, 1, 640},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CodecScript script;
        row.before(script);
        CodecRig<AutoDec> rig(script.Factories());
        // The first frame builds the decoder fresh; failures scripted after that hit the decode.
        ASSERT_EQ(rig.node.Process(MakeFrame({1}, 0, row.codecId, row.rate, row.channels).Get()), 0);
        row.after(script);
        // Drops the first frame's output, which holds real PCM in the row that breaks later, so
        // only the second frame is judged.
        rig.sink.seen.clear();
        ASSERT_EQ(rig.node.Process(MakeFrame({1}, 0, row.codecId, row.rate, row.channels).Get()), 0);
        ASSERT_EQ(rig.sink.seen.size(), 1U);
        const auto& out = rig.sink.seen[0];
        // Scripted decoders write no zero bytes, so an all-zero frame of full length can't hold
        // leftovers of decoded PCM.
        EXPECT_EQ(out.bytes, std::vector<std::uint8_t>(row.length, 0));
        EXPECT_EQ(out.rate, row.rate);
        EXPECT_EQ(out.channels, row.channels);
    }
}

// Clearing the fault is followed by a frame flagged as first, and that frame makes the node try
// the build again. Byte 100 goes from 0 to PatternByte(100), which is 101.
TEST(AutoDecFaults, ADecoderThatCouldNotBeBuiltRecoversOnTheNextFirstFrame) {
    CodecScript script;
    script.failCreate.insert(9);
    CodecRig<AutoDec> rig(script.Factories());
    ASSERT_EQ(rig.node.Process(MakeFrame({1}, 0, 4106, 48000, 2).Get()), 0);
    script.failCreate.clear();
    ASSERT_EQ(rig.node.Process(MakeFrame({1}, DBF_FIRST, 4106, 48000, 2).Get()), 0);
    ASSERT_EQ(rig.sink.seen.size(), 2U);
    EXPECT_EQ(rig.sink.seen[0].bytes[100], 0);
    EXPECT_EQ(rig.sink.seen[1].bytes[100], PatternByte(100));
}

// The decoder node lets through a record addressed to itself as well as one for another node.
// Plain PCM is refused with -1 and leaves the sink's count at 2.
TEST(AutoDecCommands, PassesEveryRecordOn) {
    CodecScript script;
    CodecRig<AutoDec> rig(script.Factories());
    EXPECT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_SET_VOLUME, "AutoDec", 3).Get()), 0);
    EXPECT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_SET_VOLUME, "AudRndIOS", 3).Get()), 0);
    EXPECT_EQ(rig.sink.commands, 2);
    EXPECT_EQ(rig.node.DoCmd(MakePcm(100).Get()), -1);
    EXPECT_EQ(rig.sink.commands, 2);
}

// ---- The real codecs behind both nodes ----

TEST(CodecNodesRoundTrip, AToneSurvivesEncoderAndDecoderNodes) {
    // The first four fields set up the encoder side; the rest is what the packets and the decoded
    // frames must show, whatever the microphone's channel count.
    struct Row {
        const char* name;
        int rate;
        int channels;
        bool alt8k;
        std::int32_t codecId;
        int decodedRate;
        int decodedChannels;
        std::size_t decodedBytes;
    };
    const Row rows[] = {
        {"Opus at 16 kHz", 16000, 1, false, 4102, 16000, 1, 640},
        {"Opus at 8 kHz", 8000, 1, true, 4102, 8000, 1, 320},
        {"G.718 at 8 kHz", 8000, 1, false, 4108, 8000, 1, 320},
        {"AAC+ at 48 kHz", 48000, 2, false, 4106, 48000, 2, 8192},
        // The AAC+ encoder takes stereo only: a mono microphone is heard on both channels.
        {"AAC+ at 48 kHz from a mono microphone", 48000, 1, false, 4106, 48000, 2, 8192},
        // The Opus encoder at 16 kHz takes mono only: a stereo microphone is heard as its downmix.
        {"Opus at 16 kHz from a stereo microphone", 16000, 2, false, 4102, 16000, 1, 640},
    };
    constexpr double kToneHz = 440.0;
    constexpr double kToneDb = -12.0;
    constexpr int kFrames = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built without factories or clock, so both nodes run on the real codecs.
        CodecRig<AutoEnc> encoder;
        CodecRig<AutoDec> decoder;
        encoder.settings.format = AudioFormat{.rate = row.rate, .channels = row.channels};
        if (row.alt8k) {
            ASSERT_EQ(encoder.node.DoCmd(MakeRecord(ENG_EVT_USE_ALT_8K_ENC, "AutoEnc", 0).Get()), 0);
        }
        // Counts interleaved samples over all channels: 48000 / 50 * 2 = 1920 for stereo. The
        // tone's own length in the next line is per channel, 960 * 100 = 96000, or two seconds.
        const int frameSamples = row.rate / 50 * row.channels;
        const auto tone = codectest::Tone(row.rate, row.channels, kToneHz, kToneDb, row.rate / 50 * kFrames);
        for (int i = 0; i < kFrames; ++i) {
            const auto pcm = codectest::SampleBytes(std::span(tone).subspan(
                static_cast<std::size_t>(i * frameSamples), static_cast<std::size_t>(frameSamples)));
            ASSERT_EQ(encoder.node.Process(MakeFrame({pcm.begin(), pcm.end()}, 0).Get()), 0);
        }
        ASSERT_FALSE(encoder.sink.seen.empty());

        std::vector<std::int16_t> decoded;
        // Loops over the packets and not over kFrames, since an encoder that is still collecting
        // passes nothing for a frame.
        for (std::size_t i = 0; i < encoder.sink.seen.size(); ++i) {
            const auto& packet = encoder.sink.seen[i];
            EXPECT_EQ(packet.codecId, row.codecId);
            // Only the first packet is flagged as first. A flag on later ones would restart the
            // decoder each time and break up the tone.
            auto frame = MakeFrame(packet.bytes, i == 0 ? DBF_FIRST : 0, packet.codecId, packet.typeRate,
                                   row.channels);
            ASSERT_EQ(decoder.node.Process(frame.Get()), 0);
            const auto& out = decoder.sink.seen.back();
            ASSERT_EQ(out.bytes.size(), row.decodedBytes);
            EXPECT_EQ(out.rate, row.decodedRate);
            EXPECT_EQ(out.channels, row.decodedChannels);
            const auto samples = codectest::Samples(out.bytes);
            decoded.insert(decoded.end(), samples.begin(), samples.end());
        }
        // The second half is past every codec's start-up.
        const auto mono = codectest::Channel(decoded, row.decodedChannels, 0);
        const auto steady = std::span(mono).subspan(mono.size() / 2);
        // Allows 2 percent, so 431.2 to 448.8 Hz passes.
        EXPECT_NEAR(codectest::ToneFrequency(steady, row.decodedRate), kToneHz, kToneHz * 0.02);
        // The RMS of a sine lies about 3 dB below its peak, so a peak of -12 dB gives -15 dB, and
        // anything from -18 to -12 dB passes.
        EXPECT_NEAR(codectest::RmsDb(steady), kToneDb - 3.0, 3.0);
    }
}

}  // namespace
