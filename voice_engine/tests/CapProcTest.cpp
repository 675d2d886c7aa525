/*
 * Drives three nodes of the capture path, a format converter, a microphone processor and a mixer,
 * without a running engine. A NodeRig holds the node under test with its settings, context and
 * sink; frames enter through Process and commands through DoCmd, and the test then reads what
 * reached the sink and the node's counters. Both calls answer 0 for input the node took and -1 for
 * input it stopped, and a stopped command does not reach the sink. The mixer gathers frames in
 * Process and sends the mix at EndCycle, so its tests close a cycle by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DspTestSupport.h"
#include "GraphNodeRig.h"
#include "IEngineEventSink.h"
#include "framework/CapMix.h"
#include "framework/MicDataProcess.h"
#include "framework/ResamplePrep.h"

namespace {

using codecnode::MakeBlockRecord;
using codecnode::MakeRecord;
using graphrig::ConstantFrame;
using graphrig::FormatBlock;
using graphrig::NodeRig;
using graphrig::Notice;
using graphrig::PcmFrame;
using graphrig::SamplesOf;

std::vector<std::uint8_t> GainBlock(float gain) {
    std::vector<std::uint8_t> block(sizeof gain);
    std::memcpy(block.data(), &gain, sizeof gain);
    return block;
}

// ---- CResamplePrep ----

TEST(ResamplePrep, BringsFramesToTheEngineFormat) {
    // A row gives the engine format, then the frame's own format, its size in bytes and the
    // capacity of its block, then what must leave the node. Capacity matters because the converted
    // audio has to fit the block the frame came in.
    struct Case {
        const char* name;
        std::int32_t engineRate;
        std::int32_t engineChannels;
        std::int32_t inRate;
        std::int32_t inChannels;
        int inBytes;
        std::int32_t capacity;
        std::uint32_t flags;
        std::int32_t outRate;
        std::int32_t outChannels;
        std::size_t outBytes;
        std::uint32_t converted;
        std::uint32_t unusable;
        std::uint32_t setupFailures;
    };
    // Apart from the empty end of stream, sizes are 20 ms of 16-bit audio: 16000 / 50 = 320 mono
    // samples make 640 bytes, and 48000 / 50 = 960 stereo pairs make 3840. A frame that cannot be
    // converted leaves in its own format, so the expected output repeats the input there. The
    // converted count follows rate changes; losing a channel does not raise it.
    const Case cases[] = {
        {"a 16k mono frame leaves as 48k stereo", 48000, 2, 16000, 1, 640, 10240, 0, 48000, 2, 3840, 1, 0, 0},
        {"a 44.1k stereo frame is accepted", 16000, 1, 44100, 2, 3528, 10240, 0, 16000, 1, 640, 1, 0, 0},
        {"a 12k frame is refused and goes on unchanged", 16000, 1, 12000, 1, 480, 10240, 0, 12000, 1, 480, 0,
         1, 0},
        {"a frame in the engine's format passes untouched", 16000, 1, 16000, 1, 640, 10240, 0, 16000, 1, 640,
         0, 0, 0},
        {"a stereo frame at the engine's rate only loses a channel", 16000, 1, 16000, 2, 1280, 10240, 0,
         16000, 1, 640, 0, 0, 0},
        {"three channels have no conversion and go on unchanged", 16000, 1, 16000, 3, 1920, 10240, 0, 16000,
         3, 1920, 0, 1, 0},
        {"a frame whose block cannot hold the result goes on as it came", 48000, 2, 16000, 1, 640, 640, 0,
         16000, 1, 640, 0, 0, 1},
        {"settings that no resampler serves keep the target", 12345, 1, 48000, 1, 1920, 10240, 0, 16000, 1,
         640, 1, 0, 0},
        {"an end of stream passes unconverted", 48000, 2, 16000, 1, 0, 10240, DBF_EOS, 16000, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeRig<CResamplePrep> rig;
        // The engine format has to be in the settings before the frame is processed. With 12345 Hz
        // there, the frame still comes out as 16000 Hz mono, so unsupported settings do not
        // displace the target.
        rig.settings.format = AudioFormat{c.engineRate, c.engineChannels};
        std::vector<std::int16_t> samples(static_cast<std::size_t>(c.inBytes / 2));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<std::int16_t>(4000.0 * std::sin(0.05 * static_cast<double>(i)));
        }
        CRefPtr<CDatBuf> frame = PcmFrame(c.inRate, c.inChannels, samples, c.capacity);
        frame->SetFlags(c.flags);
        ASSERT_EQ(rig.node.Process(frame.Get()), 0);
        ASSERT_EQ(rig.sink.seen.size(), 1U);
        const codecnode::Seen& out = rig.sink.seen[0];
        EXPECT_EQ(out.rate, c.outRate);
        EXPECT_EQ(out.channels, c.outChannels);
        EXPECT_EQ(out.bytes.size(), c.outBytes);
        // Mono turned into stereo must carry the same sample left and right. The bound i + 1 <
        // size keeps the pair access inside the vector, even when it is empty.
        if (c.inChannels == 1 && c.outChannels == 2) {
            const std::vector<std::int16_t> pcm = SamplesOf(out.bytes);
            for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
                ASSERT_EQ(pcm[i], pcm[i + 1]) << "frame " << i / 2;
            }
        }
        EXPECT_EQ(rig.node.GetConverted(), c.converted);
        EXPECT_EQ(rig.node.GetUnusable(), c.unusable);
        EXPECT_EQ(rig.node.GetSetupFailures(), c.setupFailures);
    }
}

TEST(ResamplePrep, TargetAndCommands) {
    NodeRig<CResamplePrep> rig;
    EXPECT_EQ(rig.node.SetFormat(12000, 1), -1);
    EXPECT_EQ(rig.node.SetFormat(44100, 9), -1);
    EXPECT_EQ(rig.node.GetTargetRate(), 16000);
    ASSERT_EQ(rig.node.DoCmd(MakeBlockRecord(ENG_EVT_SET_FORMAT, "ResamplePrep", FormatBlock(8000, 2)).Get()),
              0);
    EXPECT_EQ(rig.node.GetTargetRate(), 8000);
    EXPECT_EQ(rig.node.GetTargetChannels(), 2);
    EXPECT_EQ(rig.sink.commands, 1);
    // An unknown command ends at this node with -1, which is why the sink's count stays at 1.
    EXPECT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_START_TEST_FEED, "ResamplePrep", 1).Get()), -1);
    EXPECT_EQ(rig.sink.commands, 1);

    EXPECT_EQ(rig.node.Process(nullptr), -1);
    // Built without a rig, this node has nothing linked behind it; a well-formed frame must then
    // give an error instead of vanishing unnoticed.
    CResamplePrep detached;
    EXPECT_EQ(detached.Process(ConstantFrame(16000, 1, 640, 1).Get()), -1);
}

// ---- CMicDataProcess ----

TEST(MicDataProcess, RepairsAndScalesFramesInPlace) {
    struct Case {
        const char* name;
        std::vector<CRefPtr<CDatBuf>> commands;
        std::int32_t rate;
        std::int32_t channels;
        std::vector<std::int16_t> in;
        std::uint32_t flags;
        int result;
        bool passedOn;
        std::vector<std::int16_t> out;
        std::uint32_t repaired;
        std::uint32_t unusable;
    };
    // Repair puts the mean of a stereo pair into both channels: 1000 and -3 sum to 997, whose
    // half, 498.5, comes out as 499. The count goes up per frame, not per pair. Gain multiplies
    // and then clamps, so 20000 at 2.0 would be 40000 and ends at 32767; at 0.5 the -3 becomes
    // -1.5 and truncates to -1. A gain that is not a number has no usable integer result, so it
    // needs its own outcome, 0.
    const Case cases[] = {
        {"repair turns the stereo pair (1000, -3) into (499, 499)",
         {MakeRecord(ENG_EVT_SET_MIC_REPAIR, "MicDataProcess", std::uint8_t{1})},
         16000,
         2,
         {1000, -3, 20, 40},
         0,
         0,
         true,
         {499, 499, 30, 30},
         1,
         0},
        {"repair leaves a mono frame alone",
         {MakeRecord(ENG_EVT_SET_MIC_REPAIR, "MicDataProcess", std::uint8_t{1})},
         16000,
         1,
         {1000, -3},
         0,
         0,
         true,
         {1000, -3},
         0,
         0},
        {"repair leaves a stray sample after the last whole pair",
         {MakeRecord(ENG_EVT_SET_MIC_REPAIR, "MicDataProcess", std::uint8_t{1})},
         16000,
         2,
         {10, 20, 7},
         0,
         0,
         true,
         {15, 15, 7},
         1,
         0},
        {"a gain of 2.0 saturates at the 16-bit limits",
         {MakeBlockRecord(ENG_EVT_SET_MIC_GAIN, "MicDataProcess", GainBlock(2.0F))},
         16000,
         1,
         {20000, -20000, 100},
         0,
         0,
         true,
         {32767, -32768, 200},
         0,
         0},
        {"a gain of 0.5 truncates toward zero",
         {MakeBlockRecord(ENG_EVT_SET_MIC_GAIN, "MicDataProcess", GainBlock(0.5F))},
         16000,
         1,
         {1000, -3, 7},
         0,
         0,
         true,
         {500, -1, 3},
         0,
         0},
        {"a gain that is not a number gives silence",
         {MakeBlockRecord(ENG_EVT_SET_MIC_GAIN, "MicDataProcess", GainBlock(std::nanf("")))},
         16000,
         1,
         {1000, -3},
         0,
         0,
         true,
         {0, 0},
         0,
         0},
        {"noise and voice switches leave the frame alone",
         {MakeRecord(ENG_EVT_ENABLE_NS, "MicDataProcess", std::uint8_t{1}),
          MakeRecord(ENG_EVT_ENABLE_VAD, "MicDataProcess", std::uint8_t{1})},
         16000,
         1,
         {1000, -3},
         0,
         0,
         true,
         {1000, -3},
         0,
         0},
        {"a frame of an unusable format stops here", {}, 12000, 1, {1, 2}, 0, -1, false, {}, 0, 1},
        {"an empty frame stops here", {}, 16000, 1, {}, 0, -1, false, {}, 0, 0},
        {"an end of stream passes", {}, 0, 0, {}, DBF_EOS, 0, true, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeRig<CMicDataProcess> rig;
        for (const CRefPtr<CDatBuf>& command : c.commands) {
            ASSERT_EQ(rig.node.DoCmd(command.Get()), 0);
        }
        CRefPtr<CDatBuf> frame = PcmFrame(c.rate, c.channels, c.in);
        frame->SetFlags(c.flags);
        EXPECT_EQ(rig.node.Process(frame.Get()), c.result);
        // The size is asserted before the element is read, so a frame that wrongly stopped ends
        // the test instead of indexing an empty vector.
        ASSERT_EQ(rig.sink.seen.size(), c.passedOn ? 1U : 0U);
        if (c.passedOn) {
            EXPECT_EQ(SamplesOf(rig.sink.seen[0].bytes), c.out);
        }
        // The empty frame is refused without raising the unusable count, which rises for a format
        // the node cannot work with.
        EXPECT_EQ(rig.node.GetRepaired(), c.repaired);
        EXPECT_EQ(rig.node.GetUnusable(), c.unusable);
    }
}

TEST(MicDataProcess, GainControlRaisesAQuietTalkerAndRestartsOnAFormatChange) {
    NodeRig<CMicDataProcess> rig;
    ASSERT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_ENABLE_AGC, "MicDataProcess", std::uint8_t{1}).Get()), 0);
    // The digital gain climbs over seconds: ten seconds of quiet speech-like audio in 20-ms frames.
    constexpr int kRate = 16000;
    constexpr int kFrameSamples = 320;
    const std::vector<std::int16_t> in = dsptest::Speechlike(kRate, 10 * kRate, 600.0);
    std::vector<std::int16_t> out;
    for (std::size_t at = 0; at + kFrameSamples <= in.size(); at += kFrameSamples) {
        const std::vector<std::int16_t> frame(in.begin() + static_cast<std::ptrdiff_t>(at),
                                              in.begin() + static_cast<std::ptrdiff_t>(at + kFrameSamples));
        ASSERT_EQ(rig.node.Process(PcmFrame(kRate, 1, frame).Get()), 0);
        const std::vector<std::int16_t> processed = SamplesOf(rig.sink.seen.back().bytes);
        out.insert(out.end(), processed.begin(), processed.end());
    }
    EXPECT_EQ(rig.node.GetGainControlled(), static_cast<std::uint32_t>(in.size() / kFrameSamples));
    // The last second starts at 160000 - 16000 = 144000, when the gain has had time to climb. A
    // factor of 3 in RMS is about 9.5 dB.
    const std::size_t lastSecond = in.size() - kRate;
    EXPECT_GT(dsptest::Rms(out.data() + lastSecond, kRate),
              3.0 * dsptest::Rms(in.data() + lastSecond, kRate));
    EXPECT_TRUE(rig.node.HasAgcStages());

    // After the switch-off and a frame in a new format, the gain stages must be gone. The 3840
    // bytes are 1920 samples of 100 and must come out unchanged, which shows that no gain is
    // applied any more.
    ASSERT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_ENABLE_AGC, "MicDataProcess", std::uint8_t{0}).Get()), 0);
    ASSERT_EQ(rig.node.Process(ConstantFrame(48000, 2, 3840, 100).Get()), 0);
    EXPECT_FALSE(rig.node.HasAgcStages());
    EXPECT_EQ(SamplesOf(rig.sink.seen.back().bytes), std::vector<std::int16_t>(1920, 100));
}

TEST(MicDataProcess, CommandsItDoesNotKnowStopThere) {
    NodeRig<CMicDataProcess> rig;
    EXPECT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_REC, "MicDataProcess", std::uint8_t{1}).Get()), -1);
    EXPECT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_START_TEST_FEED, "MicDataProcess", std::uint8_t{1}).Get()),
              -1);
    EXPECT_EQ(rig.sink.commands, 0);
    // A gain takes the four bytes of a float and this block has two, so the record is built by
    // hand. Unlike an unknown event, a known one with a short payload is accepted and forwarded,
    // but the gain stays at 1.0.
    const std::uint8_t shortBlock[2] = {1, 2};
    CRefPtr<CDatBuf> record = codecnode::MakeFrame(std::vector<std::uint8_t>(kCommandRecordSize), 0);
    ASSERT_EQ(MakeCmd(record.Get(), ENG_EVT_SET_MIC_GAIN, "engine", 0, "MicDataProcess", 0, shortBlock, 2),
              0);
    EXPECT_EQ(rig.node.DoCmd(record.Get()), 0);
    EXPECT_EQ(rig.node.GetGain(), 1.0F);
    EXPECT_EQ(rig.sink.commands, 1);
}

// ---- CapMix ----

class RecordingEventSink final : public IEngineEventSink {
public:
    int HandleEngineEvent(int event, int param1, int param2) override {
        events.push_back(std::to_string(event) + " " + std::to_string(param1) + " " + std::to_string(param2));
        return 0;
    }

    std::vector<std::string> events;
};

// What a link of the capture mixer got: its length, the value of its samples, flags and format.
struct CapOutput {
    std::size_t bytes;
    std::int16_t sample;
    std::uint32_t flags;
    bool operator==(const CapOutput&) const = default;
};

// Reduces a frame to one sample value, which is valid as long as its samples are equal; the inner
// loop checks that. It uses EXPECT because ASSERT needs a function returning void. For an empty
// frame the loop does not run and the sample is 0, so front() is not called on an empty vector.
std::vector<CapOutput> Outputs(const codecnode::SinkNode& sink) {
    std::vector<CapOutput> outputs;
    for (const codecnode::Seen& seen : sink.seen) {
        const std::vector<std::int16_t> pcm = SamplesOf(seen.bytes);
        for (std::int16_t s : pcm) {
            EXPECT_EQ(s, pcm.front()) << "samples differ within one output";
        }
        outputs.push_back({seen.bytes.size(), pcm.empty() ? std::int16_t{0} : pcm.front(), seen.flags});
    }
    return outputs;
}

// A cycle is a run of Process calls closed by EndCycle. The order of a row's inputs matters
// because the first one decides: it sets the length the others must match, and an end of stream in
// that place ends the output of the cycle.
TEST(CapMix, MixesOneCaptureCycle) {
    struct Input {
        bool eos;
        int bytes;
        std::int16_t sample;
    };
    struct Case {
        const char* name;
        bool secondLink;
        std::vector<Input> inputs;
        std::vector<CapOutput> main;
        std::vector<CapOutput> second;
    };
    // With equal lengths 1000 + -300 = 700 goes to both links; the 320-byte source is dropped
    // rather than padded, so 1000 stays. The silence of 3840 bytes is 20 ms of 48000 Hz stereo. A
    // leading end of stream reaches the main link but not the second, and the frame after it is
    // swallowed.
    const Case cases[] = {
        {"two sources of equal length mix into one frame",
         true,
         {{false, 640, 1000}, {false, 640, -300}},
         {{640, 700, DBF_TSO}},
         {{640, 700, DBF_TSO}}},
        {"a source of another length is left out of the mix",
         false,
         {{false, 640, 1000}, {false, 320, -300}},
         {{640, 1000, DBF_TSO}},
         {}},
        {"a cycle without input sends silence to the second link only",
         true,
         {},
         {},
         {{3840, 0, DBF_SILENCE}}},
        {"without a second link a cycle without input sends nothing", false, {}, {}, {}},
        {"an end of stream first goes on at once and the cycle sends nothing more",
         true,
         {{true, 0, 0}, {false, 640, 5}},
         {{0, 0, DBF_EOS}},
         {}},
        {"an end of stream after a frame is left out of the mix",
         true,
         {{false, 640, 5}, {true, 0, 0}},
         {{640, 5, DBF_TSO}},
         {{640, 5, DBF_TSO}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeRig<CapMix> rig;
        codecnode::SinkNode second;
        if (c.secondLink) {
            ASSERT_EQ(rig.node.Link(1, &second), 0);
        }
        for (const Input& in : c.inputs) {
            // The temporary references end with this statement, so the mixer has to hold its own
            // reference to the first frame until EndCycle.
            ASSERT_EQ(rig.node.Process(in.eos ? Notice(DBF_EOS).Get()
                                              : ConstantFrame(16000, 1, in.bytes, in.sample).Get()),
                      0);
        }
        rig.node.EndCycle();
        EXPECT_EQ(Outputs(rig.sink), c.main);
        EXPECT_EQ(Outputs(second), c.second);
        if (!second.seen.empty() && second.seen[0].flags == DBF_SILENCE) {
            EXPECT_EQ(second.seen[0].rate, 48000);
            EXPECT_EQ(second.seen[0].channels, 2);
        }
    }
}

TEST(CapMix, TakesTheFirstFrameOfACycleWithoutCopying) {
    NodeRig<CapMix> rig;
    // Keeping a reference to the first frame makes the in-place mix visible: after EndCycle its
    // own buffer reads 700. A caller must therefore not count on the contents of a frame it has
    // handed in first.
    const CRefPtr<CDatBuf> first = ConstantFrame(16000, 1, 640, 1000);
    ASSERT_EQ(rig.node.Process(first.Get()), 0);
    ASSERT_EQ(rig.node.Process(ConstantFrame(16000, 1, 640, -300).Get()), 0);
    rig.node.EndCycle();
    EXPECT_EQ(SamplesOf({first->View().begin(), first->View().end()}), std::vector<std::int16_t>(320, 700));
    // The next cycle starts from an empty mix.
    ASSERT_EQ(rig.node.Process(ConstantFrame(16000, 1, 640, 3).Get()), 0);
    // The second cycle yields 3 and not 703, so no sum is carried from one cycle to the next.
    rig.node.EndCycle();
    EXPECT_EQ(Outputs(rig.sink), (std::vector<CapOutput>{{640, 700, DBF_TSO}, {640, 3, DBF_TSO}}));
}

TEST(CapMix, ReportsTheMicrophoneOutputEvery20Frames) {
    struct Case {
        const char* name;
        std::uint8_t micOn;
        int frames;
        std::vector<std::string> events;
    };
    // The strings read event, first parameter, second parameter. With 44 frames the reports fall
    // on the 4th, 24th and 44th, which gives three "2 2 0" after the "2 1 0" of the switch; three
    // frames stop just short of the first.
    const Case cases[] = {
        {"switching on reports at once, then at the 4th frame and every 20th after it",
         1,
         44,
         {"2 1 0", "2 2 0", "2 2 0", "2 2 0"}},
        {"three frames pass before the first report", 1, 3, {"2 1 0"}},
        {"with the microphone off only the switch is reported", 0, 44, {"2 0 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeRig<CapMix> rig;
        RecordingEventSink events;
        // The event link belongs to the context, not to the node, and has to be set before the
        // command or the report of the switch would be missed.
        rig.context.SetEventLink(&events);
        EXPECT_EQ(rig.node.GetFrameCounter(), CapMix::kFirstFrameCount);
        ASSERT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_ENABLE_MIC, "CapMix", c.micOn).Get()), 0);
        for (int i = 0; i < c.frames; ++i) {
            ASSERT_EQ(rig.node.Process(ConstantFrame(16000, 1, 640, 1).Get()), 0);
            rig.node.EndCycle();
        }
        EXPECT_EQ(events.events, c.events);
        EXPECT_EQ(rig.sink.commands, 1);
    }
}

TEST(CapMix, CommandsAndMissingInput) {
    NodeRig<CapMix> rig;
    EXPECT_EQ(rig.node.Process(nullptr), -1);
    // Without an event link a switch is still taken.
    ASSERT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_ENABLE_MIC, "CapMix", std::uint8_t{1}).Get()), 0);
    EXPECT_TRUE(rig.node.IsMicOn());
    ASSERT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_SET_UID, "CapMix", 4242).Get()), 0);
    EXPECT_EQ(rig.node.GetUid(), 4242U);
    // The refused codec command does not travel on, so the sink counts the two accepted ones.
    EXPECT_EQ(rig.node.DoCmd(MakeRecord(ENG_EVT_SET_CODEC, "CapMix", 4102).Get()), -1);
    EXPECT_EQ(rig.sink.commands, 2);
}

}  // namespace
