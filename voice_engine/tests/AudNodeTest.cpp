/*
 * Tests the render and capture nodes against a virtual audio device. Many cases build an AudRig,
 * hand its nodes frames or command buffers, then check the node, the device and the settings that
 * both nodes reach through one context. Rendered sound goes from Process or WriteData into the
 * device's render buffer. Captured sound goes from the backend's source through the device to the
 * capture node, which passes it to an AudSink within the same call. To get a frame from the
 * platform capture node, tests turn on speak mode, set a format, enable output and step the
 * backend before calling Process.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "framework/AudCap.h"
#include "framework/AudCapIOS.h"
#include "framework/AudRnd.h"
#include "framework/AudRndIOS.h"
#include "framework/EngineContext.h"

namespace {

// Bytes in 20 ms of 16-bit sound at 48000 Hz stereo: 960 sample pairs of 4 bytes each, or 192
// bytes per millisecond. The thresholds below are multiples of it, such as 11520 for 60 ms.
constexpr int kFrame48kStereo = 3840;

// What a node behind a device node received.
struct Received {
    std::uint32_t flags;
    std::int32_t length;
    std::int32_t rate;
    std::int32_t channels;
    // The two words read by GetSource. The platform capture tests expect 10 in the first, and in
    // the second 80 with echo cancellation off or 0 with it on.
    std::uint32_t source1;
    std::uint32_t source2;
    std::vector<std::int16_t> samples;
};

// Ends the node chain and keeps a copy of each buffer's metadata and samples, so a test can
// examine them after the call that delivered the buffer has returned. It is called directly by the
// capture node, so no waiting is needed before reading the list.
class AudSink final : public TNode {
public:
    AudSink() : TNode("Sink") {}
    int Process(CDatBuf* buffer) override {
        Received r{};
        r.flags = buffer->GetFlags();
        r.length = buffer->GetLen();
        buffer->GetFormat(&r.rate, &r.channels);
        buffer->GetSource(&r.source1, &r.source2);
        r.samples = AsSamples(buffer->View().data(), buffer->View().size());
        received.push_back(std::move(r));
        return 0;
    }
    std::vector<Received> received;
};

// One engine's device and context with both platform nodes set up as the threads do it.
struct AudRig {
    VirtualDevice v = VirtualDevice::Make();
    EngineSettings settings;
    EngineContext context;
    CAudRndIOS rnd{v.device.get()};
    CAudCapIOS cap{v.device.get()};
    AudSink sink;

    AudRig() {
        context.SetSettings(&settings);
        rnd.SetContext(&context);
        rnd.SetIndex(0);
        // EXPECT is used here and in the buffer builders because GoogleTest's ASSERT macros return
        // without a value, which a constructor or a function returning a buffer cannot compile. A
        // failed setup is therefore reported, but the test carries on.
        EXPECT_EQ(rnd.Init(), 0);
        cap.SetContext(&context);
        cap.SetIndex(0);
        // The sink is linked before Init and before output can be enabled, so that even the first
        // buffer the node sends, which may be a bare end of stream, is recorded.
        cap.Link(0, &sink);
        EXPECT_EQ(cap.Init(), 0);
        // Full device volume lets the fade test compare played samples with the written level:
        // 10000 in, 10000 out. It is also the 100 that the command test expects when a volume
        // command is not acted on.
        v.device->SetOutputVolume(100);
    }

    // Builds a buffer of constant samples. The length is in bytes and must be even, since it is
    // halved to get the sample count: 3840 bytes hold 1920 samples, or 960 stereo pairs. A length
    // of 0 gives an empty buffer that still carries its flags and format, which the routing test
    // relies on.
    CRefPtr<CDatBuf> Frame(std::int16_t value, int bytes = kFrame48kStereo, std::uint32_t flags = DBF_TSO,
                           int rate = 48000, int channels = 2) {
        CRefPtr<CDatBuf> buf;
        EXPECT_EQ(alloc.GetBuf(buf), 0);
        const auto data = AsBytes(Constant(value, static_cast<std::size_t>(bytes / 2)));
        std::copy(data.begin(), data.end(), buf->View().begin());
        buf->SetLen(bytes);
        buf->SetFlags(flags);
        buf->SetFormat(rate, channels);
        return buf;
    }

    // Builds a command with a 32-bit parameter. The parameter's type picks the MakeCmd overload,
    // so commands that take a byte or a block have their own builders below.
    CRefPtr<CDatBuf> Command(std::int32_t id, const char* target, std::int32_t param,
                             std::int32_t index = 0) {
        CRefPtr<CDatBuf> buf;
        EXPECT_EQ(alloc.GetBuf(buf), 0);
        EXPECT_EQ(MakeCmd(buf.Get(), id, "engine", 0, target, index, param), 0);
        return buf;
    }

    CRefPtr<CDatBuf> ByteCommand(std::int32_t id, const char* target, std::uint8_t param) {
        CRefPtr<CDatBuf> buf;
        EXPECT_EQ(alloc.GetBuf(buf), 0);
        EXPECT_EQ(MakeCmd(buf.Get(), id, "engine", 0, target, 0, param), 0);
        return buf;
    }

    // Builds a command that carries raw bytes, such as two 32-bit integers (rate, then channels; 8
    // bytes) for a format or one 4-byte float for the microphone gain. The length must match the
    // data passed.
    CRefPtr<CDatBuf> BlockCommand(std::int32_t id, const char* target, const void* data, int length) {
        CRefPtr<CDatBuf> buf;
        EXPECT_EQ(alloc.GetBuf(buf), 0);
        EXPECT_EQ(MakeCmd(buf.Get(), id, "engine", 0, target, 0, data, length), 0);
        return buf;
    }

    BufAlloc alloc;
};

// ---- Render node ----

TEST(AudRndIOS, StartsOnTheThirdFrameAndStopsAfterFiftySilenceWrites) {
    AudRig rig;
    for (int frame = 1; frame <= 3; ++frame) {
        int buffered = 0;
        // The temporary buffer lives until the end of the full expression, so its data pointer
        // stays valid for the whole WriteData call but not beyond it.
        EXPECT_EQ(rig.rnd.WriteData(rig.Frame(100)->View().data(), kFrame48kStereo, &buffered, false), 0);
        EXPECT_EQ(buffered, frame * kFrame48kStereo);
        // Three frames of 3840 bytes make 11520, or 60 ms. The node and the device must change
        // state together, on the write that reaches this amount and not one frame earlier.
        EXPECT_EQ(rig.rnd.IsStarted(), frame == 3) << "after frame " << frame;
        EXPECT_EQ(rig.v.device->IsRenderActive(0), frame == 3) << "after frame " << frame;
    }
    // Starting keeps the 60 ms that made it start.
    EXPECT_EQ(rig.v.device->GetRenderBuffered(0), 11520);
    // Fifty silence writes of 20 ms are one second without data. The first 49 leave the renderer
    // running; the fiftieth stops it and sets the silence count back to 0, so a later run starts
    // counting afresh.
    for (int silence = 1; silence <= 50; ++silence) {
        EXPECT_EQ(rig.rnd.OnNoData(DBF_EOS), 0);
        EXPECT_EQ(rig.rnd.IsStarted(), silence < 50) << "after silence " << silence;
    }
    EXPECT_FALSE(rig.v.device->IsRenderActive(0));
    EXPECT_EQ(rig.rnd.GetSilenceCount(), 0);
    // It restarts only once 60 ms are buffered again.
    EXPECT_EQ(rig.rnd.WriteData(rig.Frame(1)->View().data(), kFrame48kStereo, nullptr, false), 0);
    // One frame is only 20 ms. Staying stopped here also shows that the silence written before the
    // stop does not count towards the new 60 ms.
    EXPECT_FALSE(rig.rnd.IsStarted());
}

TEST(AudRndIOS, NoDataWritesSilenceOnlyOnceStarted) {
    // Without input and before the start, nothing is written and the result is 2. An end of stream
    // writes a frame of silence even then, and once started an empty buffer with no flags does so
    // too.
    struct Row {
        const char* name;
        bool started;
        std::uint32_t flags;
        int result;
        int written;
    };
    const Row rows[] = {
        {"no input before the start", false, DBF_NODATA, 2, 0},
        {"no input after the start", true, DBF_NODATA, 0, kFrame48kStereo},
        {"end of stream before the start", false, DBF_EOS, 0, kFrame48kStereo},
        {"empty buffer after the start", true, 0, 0, kFrame48kStereo},
    };
    for (const Row& row : rows) {
        AudRig rig;
        if (row.started) {
            rig.rnd.Start();
        }
        // The check is on the difference, so anything Start itself may leave in the device's
        // buffer does not count as silence written by OnNoData.
        const int before = rig.v.device->GetRenderBuffered(0);
        EXPECT_EQ(rig.rnd.OnNoData(row.flags), row.result) << row.name;
        EXPECT_EQ(rig.v.device->GetRenderBuffered(0) - before, row.written) << row.name;
    }
}

TEST(AudRndIOS, SetFormatRefusesOutOfRangeFormats) {
    // A refused format returns 0 and leaves both node and device at 48000 Hz stereo. An accepted
    // one returns 1, also when it changes nothing. The accepted limits are 8000 to 48000 Hz and 1
    // to 8 channels, both ends included.
    struct Row {
        const char* name;
        int rate;
        int channels;
        int result;
        int rateAfter;
        int channelsAfter;
    };
    const Row rows[] = {
        {"rate below 8000", 7999, 2, 0, 48000, 2}, {"rate above 48000", 48001, 2, 0, 48000, 2},
        {"no channels", 16000, 0, 0, 48000, 2},    {"nine channels", 16000, 9, 0, 48000, 2},
        {"unchanged", 48000, 2, 1, 48000, 2},      {"lowest", 8000, 1, 1, 8000, 1},
        {"eight channels", 48000, 8, 1, 48000, 8},
    };
    for (const Row& row : rows) {
        AudRig rig;
        EXPECT_EQ(rig.rnd.SetFormat(row.rate, row.channels), row.result) << row.name;
        EXPECT_EQ(rig.rnd.GetPlayRate(), row.rateAfter) << row.name;
        EXPECT_EQ(rig.rnd.GetPlayChannels(), row.channelsAfter) << row.name;
        EXPECT_EQ(rig.v.device->GetRndFormat(0), (CAudDevIOS::Format{row.rateAfter, row.channelsAfter}))
            << row.name;
    }
}

TEST(AudRndIOS, BufferThresholdsAndPlayDelay) {
    // At 192 bytes per millisecond, 11520 bytes are exactly 60 ms and still low, while one more
    // stereo pair (11524) is not. Data is wanted below 200 ms, so 38396 still asks for more and
    // 38400 does not. The delay is cut to whole milliseconds: 38396 / 192 is 199.98 and gives 199.
    struct Row {
        const char* name;
        int buffered;
        bool outputOn;
        bool needData;
        bool low;
        int delayMs;
    };
    const Row rows[] = {
        {"empty", 0, true, true, true, 0},
        {"exactly 60 ms", 11520, true, true, true, 60},
        {"just above 60 ms", 11524, true, true, false, 60},
        {"100 ms", 19200, true, true, false, 100},
        {"just below 200 ms", 38396, true, true, false, 199},
        {"200 ms", 38400, true, false, false, 200},
        {"output off", 0, false, false, true, 0},
    };
    for (const Row& row : rows) {
        AudRig rig;
        if (row.buffered > 0) {
            const auto bytes = AsBytes(Constant(0, static_cast<std::size_t>(row.buffered / 2)));
            // Writes straight to the device, bypassing the node's own start logic, so that the
            // buffer holds exactly the row's amount when the thresholds are read.
            ASSERT_EQ(rig.v.device->WriteRender(0, bytes.data(), row.buffered, nullptr), row.buffered);
        }
        // Turning output off must make IsNeedData false even with an empty buffer, whereas
        // IsBufferLow looks at the fill level alone and stays true.
        rig.rnd.EnableOutput(row.outputOn);
        EXPECT_EQ(rig.rnd.IsNeedData(), row.needData) << row.name;
        EXPECT_EQ(rig.rnd.IsBufferLow(), row.low) << row.name;
        EXPECT_EQ(rig.rnd.GetPlayDelay(), row.delayMs) << row.name;
    }
}

TEST(AudRnd, ProcessRoutesFramesByFlags) {
    // Process returns 0 in each row, including where the frame is dropped, so only the device's
    // fill level tells the cases apart. An empty buffer is normally replaced by a frame of
    // silence, but not when it carries DBF_NOTNEED.
    struct Row {
        const char* name;
        bool started;
        bool outputOn;
        int length;
        std::uint32_t flags;
        int written;
    };
    const Row rows[] = {
        {"frame while output is on", false, true, kFrame48kStereo, DBF_TSO, kFrame48kStereo},
        {"frame while output is off", false, false, kFrame48kStereo, DBF_TSO, 0},
        {"empty buffer the decoder only drained", true, true, 0, DBF_NOTNEED, 0},
        {"empty buffer while prefetching", true, true, 0, DBF_PREFETCH, kFrame48kStereo},
        {"empty buffer ending a stream", true, true, 0, DBF_EOS, kFrame48kStereo},
    };
    for (const Row& row : rows) {
        AudRig rig;
        if (row.started) {
            rig.rnd.Start();
        }
        rig.rnd.EnableOutput(row.outputOn);
        EXPECT_EQ(rig.rnd.Process(rig.Frame(300, row.length, row.flags).Get()), 0) << row.name;
        EXPECT_EQ(rig.v.device->GetRenderBuffered(0), row.written) << row.name;
    }
    AudRig rig;
    // A null buffer is an error, not a request for silence: it returns -1 and the device receives
    // nothing.
    EXPECT_EQ(rig.rnd.Process(nullptr), -1);
    EXPECT_EQ(rig.v.device->GetRenderBuffered(0), 0);
}

TEST(AudRnd, FramesFollowTheirFormatAndRecordTheRenderer) {
    AudRig rig;
    // Starts at a value other than the node's index 0, so that finding 0 afterwards proves Process
    // stored it.
    rig.settings.renderIndex = 3;
    // 640 bytes are 20 ms at 16000 Hz mono: 320 samples of 2 bytes. The node was at 48000 Hz
    // stereo, so processing this frame has to switch both the node and the device to the new
    // format.
    auto frame = rig.Frame(500, 640, DBF_TSO, 16000, 1);
    frame->SetUid(4242);
    EXPECT_EQ(rig.rnd.Process(frame.Get()), 0);
    EXPECT_EQ(rig.rnd.GetPlayRate(), 16000);
    EXPECT_EQ(rig.rnd.GetPlayChannels(), 1);
    EXPECT_EQ(rig.v.device->GetRndFormat(0), (CAudDevIOS::Format{16000, 1}));
    EXPECT_EQ(rig.rnd.GetLastUid(), 4242u);
    EXPECT_EQ(rig.settings.renderIndex.load(), 0);
    EXPECT_EQ(frame->GetIndex(), 0);
}

TEST(AudRnd, FadesInFiftyFramesAfterARestartOrSpeakModeSwitch) {
    struct Row {
        const char* name;
        bool speakModeCommand;  // else the first frame carries DBF_FIRST
    };
    const Row rows[] = {{"first frame after a jitter reset", false}, {"speak-mode switch", true}};
    for (const Row& row : rows) {
        AudRig rig;
        // Starts the device's render stream directly, so the first frame can be mixed at once
        // instead of waiting for three frames to be queued.
        ASSERT_EQ(rig.v.device->StartRender(0), 0);
        if (row.speakModeCommand) {
            ASSERT_EQ(rig.rnd.DoCmd(rig.Command(ENG_EVT_SPEAK_MODE, "AudRndIOS", 0).Get()), 0);
        }
        // Each frame is mixed and played as soon as it is written, so the stream's output shows it
        // alone.
        std::vector<std::vector<std::int16_t>> frames;
        for (int i = 0; i < 52; ++i) {
            // Only the first row flags its first frame, and only that frame. In the other row the
            // speak-mode command alone must set off the fade.
            const std::uint32_t flags = (i == 0 && !row.speakModeCommand) ? (DBF_TSO | DBF_FIRST) : DBF_TSO;
            ASSERT_EQ(rig.rnd.Process(rig.Frame(10000, kFrame48kStereo, flags).Get()), 0);
            // The order matters: the written frame is mixed first, the backend then plays those
            // 960 sample pairs, and taking the recording empties it, so each entry holds one frame
            // of 1920 samples.
            static_cast<void>(rig.v.device->MixRenderAhead(960));
            ASSERT_EQ(rig.v.backend->Step(960), 960);
            frames.push_back(rig.v.backend->TakeRecording());
        }
        EXPECT_EQ(frames[0][0], 0) << row.name;
        EXPECT_LT(frames[0].back(), 100) << row.name;
        // Half-way along the 2-s curve after 50 frames of 20 ms.
        EXPECT_NEAR(frames[49].back(), 5000, 100) << row.name;
        // The fade ends by frame count, not by reaching full level: frame 50 ends near 5000, and
        // the next plays at 10000 from its first sample.
        EXPECT_EQ(frames[50], Constant(10000, 1920)) << row.name;
        EXPECT_EQ(frames[51], Constant(10000, 1920)) << row.name;
        EXPECT_FALSE(rig.rnd.IsFadePending()) << row.name;
    }
}

TEST(AudRnd, CommandsReachTheRendererByItsFirstNineCharacters) {
    // The target is compared on its first nine characters and with letter case. A command for
    // another target returns 0 and changes nothing, so it is not an error; -1 is kept for a
    // matching target with an unknown id.
    struct Row {
        const char* name;
        const char* target;
        std::int32_t id;
        int result;
        bool acted;  // the volume changed to 77
    };
    const Row rows[] = {
        {"own name", "AudRndIOS", ENG_EVT_SET_VOLUME, 0, true},
        {"longer name with the same nine characters", "AudRndIOSX", ENG_EVT_SET_VOLUME, 0, true},
        {"other letter case", "audrndios", ENG_EVT_SET_VOLUME, 0, false},
        {"another renderer", "AudRndJava", ENG_EVT_SET_VOLUME, 0, false},
        {"an id the renderer does not know", "AudRndIOS", ENG_EVT_SET_CODEC, -1, false},
    };
    for (const Row& row : rows) {
        AudRig rig;
        EXPECT_EQ(rig.rnd.DoCmd(rig.Command(row.id, row.target, 77).Get()), row.result) << row.name;
        // An ignored command must leave two different starting values alone: the node's 50 and the
        // device's 100.
        EXPECT_EQ(rig.rnd.GetVolume(), row.acted ? 77.0f : 50.0f) << row.name;
        EXPECT_EQ(rig.v.device->GetVolume(), row.acted ? 77 : 100) << row.name;
    }
}

TEST(AudRnd, CommandEffects) {
    AudRig rig;
    rig.rnd.Start();
    // Switching the speaker off also stops a running renderer, and the node no longer asks for
    // data.
    ASSERT_EQ(rig.rnd.DoCmd(rig.ByteCommand(ENG_EVT_ENABLE_SPEAKER, "AudRndIOS", 0).Get()), 0);
    EXPECT_FALSE(rig.rnd.IsOutputOn());
    EXPECT_FALSE(rig.rnd.IsStarted());
    EXPECT_FALSE(rig.rnd.IsNeedData());

    const std::int32_t format[2] = {24000, 1};
    ASSERT_EQ(rig.rnd.DoCmd(rig.BlockCommand(ENG_EVT_SET_FORMAT, "AudRndIOS", format, 8).Get()), 0);
    EXPECT_EQ(rig.v.device->GetRndFormat(0), (CAudDevIOS::Format{24000, 1}));

    int marker = 0;
    CRefPtr<CDatBuf> deviceCmd;
    ASSERT_EQ(rig.alloc.GetBuf(deviceCmd), 0);
    // This command is filtered by index as well as by name. With index 1 the node at index 0
    // ignores it; with index 0 it keeps the pointer itself, as the comparison with the marker's
    // address shows.
    ASSERT_EQ(MakeCmd(deviceCmd.Get(), ENG_EVT_SET_ANDROID_DEVICE, "engine", 0, "AudRndIOS", 1, &marker), 0);
    rig.rnd.DoCmd(deviceCmd.Get());
    EXPECT_EQ(rig.rnd.GetDeviceRef(), nullptr);  // another index
    ASSERT_EQ(MakeCmd(deviceCmd.Get(), ENG_EVT_SET_ANDROID_DEVICE, "engine", 0, "AudRndIOS", 0, &marker), 0);
    rig.rnd.DoCmd(deviceCmd.Get());
    EXPECT_EQ(rig.rnd.GetDeviceRef(), &marker);

    // A restart runs Stop, UnInit and Init: back at 48000 Hz stereo.
    rig.rnd.EnableOutput(true);
    rig.rnd.Start();
    // The format command above left the renderer at 24000 Hz mono, so 48000 Hz stereo afterwards
    // can only come from the new Init.
    ASSERT_EQ(rig.rnd.DoCmd(rig.Command(ENG_EVT_RESTART_RENDER, "AudRndIOS", 0).Get()), 0);
    EXPECT_FALSE(rig.rnd.IsStarted());
    EXPECT_EQ(rig.rnd.GetPlayRate(), 48000);
    EXPECT_EQ(rig.v.device->GetRndFormat(0), (CAudDevIOS::Format{48000, 2}));
}

TEST(AudRnd, DiagnosticsWriteOneLinePerFrameWhileSwitchedOn) {
    AudRig rig;
    // The process id in the name keeps test processes running at the same time from reading or
    // deleting each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("audrnd-diag-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    rig.rnd.SetDiagnosticsDir(dir.string());
    ASSERT_EQ(rig.rnd.DoCmd(rig.ByteCommand(ENG_EVT_RENDER_LOG, "AudRndIOS", 1).Get()), 0);
    rig.rnd.Process(rig.Frame(1).Get());
    // Three calls give two lines: the frame logs its length, the null buffer still logs a line
    // containing "none", and the last frame comes after logging was switched off.
    rig.rnd.Process(nullptr);
    ASSERT_EQ(rig.rnd.DoCmd(rig.ByteCommand(ENG_EVT_RENDER_LOG, "AudRndIOS", 0).Get()), 0);
    rig.rnd.Process(rig.Frame(1).Get());
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream file(entry.path());
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
    }
    // Removed before the size check, because a failing ASSERT leaves the test at once and would
    // leave the directory behind.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("len=3840"), std::string::npos);
    EXPECT_NE(lines[1].find("none"), std::string::npos);
}

// ---- Capture node ----

// A capture device that is not the platform's: scripted frames, device gain applies.
class ScriptedCap final : public CAudCap {
public:
    // 640 bytes are 20 ms at 16000 Hz mono. The fields are set here because Init and SetFormat
    // only return fixed results and never set them.
    ScriptedCap() : CAudCap("AudCapDs") {
        m_sampleRate = 16000;
        m_channels = 1;
        m_frameSize = 640;
    }
    int Start() override { return startResult; }
    int Stop() override { return 1; }
    int Init() override { return initResult; }
    int UnInit() override { return 0; }
    int EnableAEC(bool) override { return 1; }
    int EnableAGC(bool) override { return 1; }
    int EnableNS(bool) override { return 1; }
    int OnOutputOn() override { return 0; }
    int OnOutputOff() override { return 0; }
    // Delivers 320 samples of the scripted value on each call and reports nothing further waiting.
    // The length argument is not consulted, so callers must pass a block of at least 640 bytes and
    // a valid pointer for the count.
    int ReadData(std::uint8_t* buffer, int, int* buffered) override {
        const auto bytes = AsBytes(Constant(value, 320));
        std::memcpy(buffer, bytes.data(), bytes.size());
        *buffered = 0;
        return 640;
    }
    int GetCaptureDelay() override { return 0; }
    int SetFormat(int, int, int) override { return 1; }

    std::int16_t value = 1000;
    int initResult = 0;
    // Start reports success as 1, unlike Init, whose success is 0. The restart test depends on
    // this difference.
    int startResult = 1;
};

TEST(AudCap, SwitchingOutputOffSendsOneEndOfStream) {
    AudRig rig;
    rig.cap.EnableOutput(true);
    EXPECT_TRUE(rig.v.device->IsCapturing());
    rig.cap.EnableOutput(false);
    // The second call finds output already off and must send nothing, so the sink still holds a
    // single empty end-of-stream buffer.
    rig.cap.EnableOutput(false);
    ASSERT_EQ(rig.sink.received.size(), 1u);
    EXPECT_EQ(rig.sink.received[0].flags, DBF_EOS);
    EXPECT_EQ(rig.sink.received[0].length, 0);
    EXPECT_FALSE(rig.v.device->IsCapturing());
    EXPECT_EQ(rig.cap.Process(nullptr), -1);
}

TEST(AudCap, CapturedFramesCarryDelaysFormatAndGain) {
    // Gained samples are clamped rather than wrapped: 20000 * 2 is 40000 and becomes 32767, and
    // -40000 becomes -32768. With gain 0.5, 1001 gives 500.5, which is delivered as 500.
    struct Row {
        const char* name;
        bool aecOn;
        float platformGain;
        std::int16_t in;
        std::uint32_t echoWord;
        std::int16_t out;
    };
    const Row rows[] = {
        {"plain frame", false, 1.0f, 20000, 80, 20000},
        {"echo cancellation on", true, 1.0f, 20000, 0, 20000},
        {"gain 2 clamps high", false, 2.0f, 20000, 80, 32767},
        {"gain 2 clamps low", false, 2.0f, -20000, 80, -32768},
        {"gain 0.5", false, 0.5f, 1001, 80, 500},
    };
    for (const Row& row : rows) {
        AudRig rig;
        rig.v.device->SetSpeakMode(true);
        rig.cap.SetFormat(48000, 2, 16);
        rig.settings.aecOn = row.aecOn ? 1 : 0;
        ASSERT_EQ(
            rig.cap.DoCmd(rig.BlockCommand(ENG_EVT_SET_MIC_GAIN, "AudCapIOS", &row.platformGain, 4).Get()),
            0);
        rig.cap.EnableOutput(true);
        // The source is mono while the node's format is stereo, so the 960 samples arrive as 1920,
        // with the same value in both channels.
        rig.v.backend->SetSource(CWavSource::FromAudio({48000, 1, Constant(row.in, 960)}, true));
        rig.v.backend->Step(960);
        ASSERT_EQ(rig.cap.Process(nullptr), 0) << row.name;
        ASSERT_EQ(rig.sink.received.size(), 1u) << row.name;
        const Received& r = rig.sink.received[0];
        EXPECT_EQ(r.length, kFrame48kStereo) << row.name;
        EXPECT_EQ(r.rate, 48000) << row.name;
        EXPECT_EQ(r.channels, 2) << row.name;
        EXPECT_EQ(r.source1, 10u) << row.name;
        EXPECT_EQ(r.source2, row.echoWord) << row.name;
        EXPECT_EQ(r.samples, Constant(row.out, 1920)) << row.name;
    }
}

TEST(AudCap, DeviceGainAppliesOnlyToOtherDevices) {
    // The gain is the command value divided by 65535, so 32768 gives about 0.5 and turns 1000 into
    // 500. For 65000 the stored gain is about 0.992, but being within 0.01 of 1 it is skipped: the
    // sample stays 1000 instead of dropping to 991.
    struct Row {
        const char* name;
        std::int32_t command;  // ENG_EVT_SET_CAPTURE_GAIN value
        float gain;
        std::int16_t out;  // from 1000
    };
    const Row rows[] = {
        {"half", 32768, 32768.0f / 65535.0f, 500},
        {"65536 and above is unity", 70000, 1.0f, 1000},
        {"within 0.01 of unity is not applied", 65000, 65000.0f / 65535.0f, 1000},
    };
    for (const Row& row : rows) {
        BufAlloc alloc;
        ScriptedCap cap;
        AudSink sink;
        cap.Link(0, &sink);
        CRefPtr<CDatBuf> cmd;
        ASSERT_EQ(alloc.GetBuf(cmd), 0);
        ASSERT_EQ(MakeCmd(cmd.Get(), ENG_EVT_SET_CAPTURE_GAIN, "engine", 0, "AudCapDs", 0, row.command), 0);
        ASSERT_EQ(cap.DoCmd(cmd.Get()), 0);
        EXPECT_FLOAT_EQ(cap.GetDeviceGain(), row.gain) << row.name;
        cap.EnableOutput(true);
        ASSERT_EQ(cap.Process(nullptr), 0);
        ASSERT_EQ(sink.received.size(), 1u);
        EXPECT_EQ(sink.received[0].samples, Constant(row.out, 320)) << row.name;
    }
    // The platform device ignores its device gain.
    AudRig rig;
    rig.v.device->SetSpeakMode(true);
    rig.cap.SetFormat(48000, 2, 16);
    ASSERT_EQ(rig.cap.DoCmd(rig.Command(ENG_EVT_SET_CAPTURE_GAIN, "AudCapIOS", 32768).Get()), 0);
    rig.cap.EnableOutput(true);
    rig.v.backend->SetSource(CWavSource::FromAudio({48000, 1, Constant(1000, 960)}, true));
    rig.v.backend->Step(960);
    ASSERT_EQ(rig.cap.Process(nullptr), 0);
    EXPECT_EQ(rig.sink.received.at(0).samples, Constant(1000, 1920));
}

TEST(AudCapIOS, ReadsOneFrameAndFlagsMoreWhenTwoWait) {
    // Each call reads one frame. With one frame left it still returns 0 and raises no flag; only
    // with two or more left does it return 2 and report more waiting.
    struct Row {
        const char* name;
        int framesWaiting;
        int result;
        bool moreAfter;
    };
    const Row rows[] = {
        {"nothing waiting", 0, 0, false},
        {"one frame", 1, 0, false},
        {"two frames: one left after the read", 2, 0, false},
        {"three frames: two left", 3, 2, true},
    };
    for (const Row& row : rows) {
        AudRig rig;
        rig.v.device->SetSpeakMode(true);
        rig.cap.SetFormat(16000, 1, 16);
        rig.cap.EnableOutput(true);
        rig.v.backend->SetSource(std::make_unique<CToneSource>(500.0, 3000));
        // The backend steps in 48000 Hz units, so 960 is 20 ms, which becomes one 640-byte frame
        // at the node's 16000 Hz mono.
        rig.v.backend->Step(960 * row.framesWaiting);
        EXPECT_EQ(rig.cap.Process(nullptr), row.result) << row.name;
        EXPECT_EQ(rig.sink.received.size(), row.framesWaiting > 0 ? 1u : 0u) << row.name;
        if (!rig.sink.received.empty()) {
            EXPECT_EQ(rig.sink.received[0].length, 640) << row.name;
            EXPECT_EQ(rig.sink.received[0].rate, 16000) << row.name;
            EXPECT_EQ(rig.sink.received[0].channels, 1) << row.name;
        }
        EXPECT_EQ(rig.cap.IsMoreDataWaiting(), row.moreAfter) << row.name;
        // The shared setting holds the bytes left after the read: three waiting frames leave 2 *
        // 640 = 1280. The max keeps the row with nothing waiting at 0 instead of -640.
        EXPECT_EQ(rig.settings.captureBuffered.load(), std::max(0, row.framesWaiting - 1) * 640) << row.name;
    }
}

TEST(AudCapIOS, ListenModeCapturesNothing) {
    AudRig rig;
    rig.cap.EnableOutput(true);
    rig.v.backend->SetSource(std::make_unique<CToneSource>(500.0, 3000));
    // Speak mode is never turned on here, so 100 ms of tone yields no frame, and Process reports
    // that as 0 rather than an error.
    rig.v.backend->Step(4800);
    EXPECT_EQ(rig.cap.Process(nullptr), 0);
    EXPECT_TRUE(rig.sink.received.empty());
}

TEST(AudCapIOS, FramesLargerThanTheDefaultBlockGrowIt) {
    AudRig rig;
    rig.v.device->SetSpeakMode(true);
    rig.cap.SetFormat(96000, 2, 16);
    // 20 ms at 96000 Hz stereo is 1920 pairs of 4 bytes, or 7680. The block must grow to hold this
    // before the device is read into it.
    EXPECT_EQ(rig.cap.GetFrameSize(), 7680);
    rig.cap.EnableOutput(true);
    rig.v.backend->SetSource(std::make_unique<CToneSource>(500.0, 3000));
    rig.v.backend->Step(960);
    ASSERT_EQ(rig.cap.Process(nullptr), 0);
    ASSERT_EQ(rig.sink.received.size(), 1u);
    EXPECT_EQ(rig.sink.received[0].length, 7680);
    EXPECT_EQ(rig.cap.BlockSize(), 7680);
}

TEST(AudCapIOS, ReadDataNeverWritesPastTheBuffer) {
    // A buffer one byte short of a frame gets nothing at all, not a partial frame, and the result
    // is 0. Only a missing buffer gives -1.
    struct Row {
        const char* name;
        bool buffer;
        int length;
        int result;
    };
    const Row rows[] = {
        {"no buffer", false, 3840, -1},
        {"buffer shorter than a frame", true, 3839, 0},
        {"buffer of one frame", true, 3840, 3840},
    };
    for (const Row& row : rows) {
        AudRig rig;
        rig.v.device->SetSpeakMode(true);
        rig.cap.SetFormat(48000, 2, 16);
        rig.cap.EnableOutput(true);
        rig.v.backend->Step(960);
        // The fill pattern and the 16 spare bytes make a stray write visible: every byte from the
        // reported length to the end must still hold the pattern.
        std::vector<std::uint8_t> buffer(3840 + 16, 0xAB);
        int buffered = -1;
        EXPECT_EQ(rig.cap.ReadData(row.buffer ? buffer.data() : nullptr, row.length, &buffered), row.result)
            << row.name;
        const auto untouched = std::count(buffer.begin() + std::max(row.result, 0), buffer.end(), 0xAB);
        EXPECT_EQ(static_cast<std::size_t>(untouched),
                  buffer.size() - static_cast<std::size_t>(std::max(row.result, 0)))
            << row.name;
    }
}

TEST(AudCapIOS, UncheckedFormatsGiveNoFrames) {
    // Unlike the renderer, the capture node accepts these formats and returns 1, but then sets its
    // frame size to 0, which makes Process deliver nothing. The last row's byte count does not fit
    // in 32 bits, so it must not wrap into a plausible size.
    struct Row {
        const char* name;
        int rate;
        int channels;
    };
    const Row rows[] = {
        {"zero rate", 0, 2},
        {"negative channels", 48000, -2},
        {"overflowing product", 0x7FFFFFFF, 8},
    };
    for (const Row& row : rows) {
        AudRig rig;
        rig.v.device->SetSpeakMode(true);
        EXPECT_EQ(rig.cap.SetFormat(row.rate, row.channels, 16), 1) << row.name;
        EXPECT_EQ(rig.cap.GetFrameSize(), 0) << row.name;
        rig.cap.EnableOutput(true);
        rig.v.backend->Step(960);
        EXPECT_EQ(rig.cap.Process(nullptr), 0) << row.name;
        EXPECT_TRUE(rig.sink.received.empty()) << row.name;
    }
}

TEST(AudCap, CommandsReachTheCaptureDeviceByItsFirstSixCharacters) {
    // The first six characters are compared without regard to letter case, so any name starting
    // with AudCap reaches the node. The mic-only switch also needs the whole name: sent to
    // AudCapDs it returns 0 and output stays off.
    struct Row {
        const char* name;
        const char* target;
        std::int32_t id;
        int result;
        bool outputOn;
    };
    const Row rows[] = {
        {"own name", "AudCapIOS", ENG_EVT_ENABLE_MIC, 0, true},
        {"another capture name, letter case ignored", "audcapDs", ENG_EVT_ENABLE_MIC, 0, true},
        {"mic-only switch for its whole name", "AudCapIOS", ENG_EVT_ENABLE_MIC_ONLY, 0, true},
        {"mic-only switch for another name", "AudCapDs", ENG_EVT_ENABLE_MIC_ONLY, 0, false},
        {"an id the device does not know", "AudCapIOS", ENG_EVT_SET_UID, -1, false},
        {"not a capture device", "AudCaXIOS", ENG_EVT_ENABLE_MIC, 0, false},
    };
    for (const Row& row : rows) {
        AudRig rig;
        EXPECT_EQ(rig.cap.DoCmd(rig.ByteCommand(row.id, row.target, 1).Get()), row.result) << row.name;
        EXPECT_EQ(rig.cap.IsOutputOn(), row.outputOn) << row.name;
    }
    AudRig rig;
    const std::int32_t format[2] = {16000, 1};
    ASSERT_EQ(rig.cap.DoCmd(rig.BlockCommand(ENG_EVT_SET_FORMAT, "AudCapIOS", format, 8).Get()), 0);
    EXPECT_EQ(rig.v.device->GetCapFormat(), (CAudDevIOS::Format{16000, 1}));
    EXPECT_EQ(rig.cap.GetFrameSize(), 640);
    for (std::int32_t id : {ENG_EVT_ENABLE_AEC, ENG_EVT_ENABLE_AGC, ENG_EVT_ENABLE_NS}) {
        ASSERT_EQ(rig.cap.DoCmd(rig.ByteCommand(id, "AudCapIOS", 1).Get()), 0);
    }
    EXPECT_TRUE(rig.cap.IsAecOn());
    EXPECT_TRUE(rig.cap.IsAgcOn());
    EXPECT_TRUE(rig.cap.IsNsOn());
}

TEST(AudCap, RestartCaptureReportsAFailingStep) {
    // The steps use different success values, 0 from Init and 1 from Start, and RestartCapture
    // reduces them to 0 for success or -1 for a failure in either.
    struct Row {
        const char* name;
        int initResult;
        int startResult;
        int result;
    };
    const Row rows[] = {
        {"all steps succeed", 0, 1, 0},
        {"Init fails", -1, 1, -1},
        {"Start fails", 0, -1, -1},
    };
    for (const Row& row : rows) {
        ScriptedCap cap;
        cap.initResult = row.initResult;
        cap.startResult = row.startResult;
        EXPECT_EQ(cap.RestartCapture(), row.result) << row.name;
    }
    AudRig rig;
    ASSERT_EQ(rig.cap.DoCmd(rig.Command(ENG_EVT_RESTART_CAPTURE, "AudCapIOS", 0).Get()), 0);
    // Capture is running although output was never enabled in this rig, so the restart itself
    // starts the device.
    EXPECT_TRUE(rig.v.device->IsCapturing());
    CAudCapIOS orphan;  // no device
    EXPECT_EQ(orphan.RestartCapture(), -1);
}

// ---- Factory lists ----

std::unique_ptr<CAudCap> MakeNothing() {
    return nullptr;
}

std::unique_ptr<CAudCap> MakeScripted() {
    return std::make_unique<ScriptedCap>();
}

std::unique_ptr<CAudRnd> MakeNoRenderer() {
    return nullptr;
}

TEST(DeviceFactoryLists, TheFirstFactoryThatMakesANodeWins) {
    // The platform's factory takes its place in the list at the first Create, not at Register.
    // Factories added before that call are tried ahead of it, later ones after it, and one that
    // returns null passes the turn to the next.
    struct Row {
        const char* name;
        std::vector<CaptureFactoryList::Factory> before;  // added before the first Create
        std::vector<CaptureFactoryList::Factory> after;   // added after it
        std::string second;                               // the name the second Create gives
    };
    const Row rows[] = {
        {"platform alone", {}, {}, "AudCapIOS"},
        {"a factory that makes nothing is skipped", {&MakeNothing}, {}, "AudCapIOS"},
        {"a factory added first wins", {&MakeScripted}, {}, "AudCapDs"},
        {"a factory added after the first use comes after the platform", {}, {&MakeScripted}, "AudCapIOS"},
    };
    VirtualDevice v = VirtualDevice::Make();
    for (const Row& row : rows) {
        CaptureFactoryList list;
        CAudCapIOS::Register(list, *v.device);
        for (auto f : row.before) {
            EXPECT_EQ(list.AddFactory(f), 0) << row.name;
        }
        // This call is needed even though its node is discarded: it fixes the platform's place, so
        // the factories added below come after it.
        EXPECT_NE(list.Create(), nullptr) << row.name;
        for (auto f : row.after) {
            EXPECT_EQ(list.AddFactory(f), 0) << row.name;
        }
        const std::unique_ptr<CAudCap> node = list.Create();
        ASSERT_NE(node, nullptr) << row.name;
        EXPECT_EQ(std::string(node->GetName()), row.second) << row.name;
    }
    CaptureFactoryList captures;
    EXPECT_EQ(captures.AddFactory(nullptr), -1);
    RenderFactoryList renders;
    CAudRndIOS::Register(renders, *v.device);
    EXPECT_EQ(renders.AddFactory(nullptr), -1);
    // This factory is added before the first Create and so is tried first; it makes nothing, and
    // the platform renderer is returned instead.
    EXPECT_EQ(renders.AddFactory(&MakeNoRenderer), 0);
    const std::unique_ptr<CAudRnd> renderer = renders.Create();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(std::string(renderer->GetName()), "AudRndIOS");
}

}  // namespace
