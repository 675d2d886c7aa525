/*
 * Drives CAudDevIOS through a virtual backend, so playback and capture are checked sample by
 * sample without sound hardware. Played samples go from WriteRender into a channel's ring, through
 * the mix and out at a backend step into the recording; microphone samples go from the backend's
 * source through the capture ring to ReadCapture. Most tests step the stream by hand, which makes
 * the frame counts exact, while the later ones use a real clock or a tick with given times. Each
 * test builds its own devices, and the order is usually volume and formats first, then ring
 * contents, then start, then playing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceTestSupport.h"
#include "libinterface/AudDevIOS.h"
#include "libinterface/VirtualAudioBackend.h"
#include "libinterface/WavFile.h"

namespace {

using Format = CAudDevIOS::Format;
using Session = CAudDevIOS::SessionCategory;

// 20 ms at 48000 Hz is 960 frames, and 960 frames of 2 channels at 2 bytes each make 3840.
constexpr int kStreamFrame20Ms = 3840;  // bytes of 20 ms at 48000 Hz stereo

// Expects the ring to take the whole vector, so a test that overfills it fails here and not later
// at the playback check. The ASSERT leaves this helper only; the calling test goes on.
void WriteRender(CAudDevIOS& device, int index, const std::vector<std::int16_t>& samples) {
    const auto bytes = AsBytes(samples);
    ASSERT_EQ(device.WriteRender(index, bytes.data(), static_cast<int>(bytes.size()), nullptr),
              static_cast<int>(bytes.size()));
}

// Steps until at least frames have been played, in callbacks of callbackFrames; before each
// callback the device mixes what it will play, as the render thread's tick does.
std::vector<std::int16_t> Play(VirtualDevice& v, int frames, int callbackFrames) {
    // The total is rounded up to whole callbacks: 4800 frames in callbacks of 441 take 11 steps
    // and record 4851 frames, so callers may get more than they asked for.
    for (int done = 0; done < frames; done += callbackFrames) {
        // Mixing has to come before the step, since the callback plays what has been mixed by
        // then.
        static_cast<void>(v.device->MixRenderAhead(callbackFrames));
        EXPECT_EQ(v.backend->Step(callbackFrames), callbackFrames);
    }
    return v.backend->TakeRecording();
}

// The mean of the left channel over frames [first, last); the 16 kHz path's up-sampler leaves a
// ripple within each group of three frames and a DC gain of about 0.891.
double MeanLeft(const std::vector<std::int16_t>& stereo, std::size_t first, std::size_t last) {
    // The left sample of frame f is at 2 * f, as the channels are interleaved. The range must not
    // be empty, or the division is by zero. Frames 480 to 4800 are 4320, a multiple of three, so
    // each ripple group is averaged whole.
    double sum = 0;
    for (std::size_t f = first; f < last; ++f) {
        sum += stereo[2 * f];
    }
    return sum / static_cast<double>(last - first);
}

// Formats are set before each channel starts, and the mix format is read after the last start. It
// depends on the channels that are active, not on the order in which they came up.
TEST(AudDev, OutputFormatFollowsTheActiveChannels) {
    struct Activation {
        int index;
        Format format;
    };
    struct Row {
        const char* name;
        std::vector<Activation> channels;
        Format expected;
        int outputRate;  // the current output rate afterwards
    };
    // The rows give the rule: an active 48 kHz channel brings the mix to 48 kHz stereo, even if
    // that channel is mono, and the other rates listed here mix at 16 kHz mono. With no channel
    // active the format is 48 kHz stereo but the current output rate is 0.
    const Row rows[] = {
        {"no channel active", {}, {48000, 2}, 0},
        {"only channel 0 at 16 kHz mono", {{0, {16000, 1}}}, {16000, 1}, 16000},
        {"only channel 0 at 16 kHz stereo", {{0, {16000, 2}}}, {16000, 1}, 16000},
        {"channel 0 at 44.1 kHz", {{0, {44100, 2}}}, {16000, 1}, 16000},
        {"channel 0 at 48 kHz", {{0, {48000, 2}}}, {48000, 2}, 48000},
        {"channel 3 at 48 kHz mono", {{3, {48000, 1}}}, {48000, 2}, 48000},
        {"16 kHz, then a channel at 48 kHz switches back",
         {{0, {16000, 1}}, {2, {48000, 2}}},
         {48000, 2},
         48000},
    };
    for (const Row& row : rows) {
        VirtualDevice v = VirtualDevice::Make();
        for (const Activation& a : row.channels) {
            EXPECT_EQ(v.device->SetRndFormat(a.index, a.format.rate, a.format.channels), 0) << row.name;
            EXPECT_EQ(v.device->StartRender(a.index), 0) << row.name;
        }
        EXPECT_EQ(v.device->GetOutPutFormat(), row.expected) << row.name;
        EXPECT_EQ(v.device->GetCurrentOutputRate(), row.outputRate) << row.name;
    }
}

// Framing: the stream's callbacks come in sizes that are no multiple of the engine's frames.
TEST(AudDev, AnyCallbackSizeCarriesEverySampleInOrder) {
    constexpr int kFrames = 4800;  // 100 ms, whole 20-ms frames
    // Slices above 2048 frames would have overrun a fixed 8192-byte capture scratch.
    for (int callback : {441, 512, 480, 1, 2000, 4096, 8192}) {
        // A new device for each size starts both ramps afresh and leaves no remainder from the
        // previous size.
        VirtualDevice v = VirtualDevice::Make();
        v.device->SetSpeakMode(true);
        v.device->SetOutputVolume(100);
        v.backend->SetSource(std::make_unique<CRampSource>());
        // The played ramp starts at 7 and the microphone's at 0, so samples that strayed from one
        // path into the other would not match.
        const std::vector<std::int16_t> played = RampFrames(7, kFrames);
        WriteRender(*v.device, 0, played);
        ASSERT_EQ(v.device->StartCapture(), 0);
        ASSERT_EQ(v.device->StartRender(0), 0);

        const std::vector<std::int16_t> recording = Play(v, kFrames, callback);
        ASSERT_GE(recording.size(), played.size()) << callback;
        EXPECT_TRUE(std::equal(played.begin(), played.end(), recording.begin())) << callback;
        // What follows the written frames must be silence. With callbacks of 4096 two steps play
        // 8192 frames, so the last 3392 have to be zero.
        EXPECT_TRUE(std::all_of(recording.begin() + kFrames * 2, recording.end(), [](std::int16_t s) {
            return s == 0;
        })) << callback;

        std::vector<std::uint8_t> frame(kStreamFrame20Ms);
        std::vector<std::int16_t> captured;
        // Reading stops at the first call that cannot deliver a full 20-ms frame, so `captured`
        // grows in steps of 960 stereo frames.
        while (v.device->ReadCapture(frame.data(), kStreamFrame20Ms, nullptr) == kStreamFrame20Ms) {
            const auto samples = AsSamples(frame.data(), frame.size());
            captured.insert(captured.end(), samples.begin(), samples.end());
        }
        EXPECT_EQ(captured, RampFrames(0, static_cast<int>(captured.size() / 2))) << callback;
        // The bound allows for 480 frames still being collected. As whole frames of 960 are read,
        // 3840 would fall short of 4320, so five frames are needed to pass.
        EXPECT_GE(captured.size(), static_cast<std::size_t>(kFrames - 480) * 2) << callback;
    }
}

TEST(AudDev, ShortRingPlaysZerosAndKeepsItsBytes) {
    VirtualDevice v = VirtualDevice::Make();
    v.device->SetOutputVolume(100);
    // 500 samples are 250 stereo frames or 1000 bytes, fewer than the 441 frames the callback asks
    // for.
    WriteRender(*v.device, 0, Constant(1234, 500));
    ASSERT_EQ(v.device->StartRender(0), 0);
    const auto recording = Play(v, 441, 441);
    EXPECT_TRUE(std::all_of(recording.begin(), recording.end(), [](std::int16_t s) { return s == 0; }));
    // All 1000 bytes remain: a ring that cannot fill the request is left alone and not drained in
    // part, so the bytes can still be played once more arrive.
    EXPECT_EQ(v.device->GetRenderBuffered(0), 1000);
}

TEST(AudDev, SixteenKilohertzMonoIsPlayedOnBothChannelsAtStreamRate) {
    VirtualDevice v = VirtualDevice::Make();
    v.device->SetOutputVolume(100);
    ASSERT_EQ(v.device->SetRndFormat(0, 16000, 1), 0);
    // 1600 mono samples at 16 kHz become 4800 frames at 48 kHz, exactly the amount played below,
    // which is why the ring must end up empty.
    WriteRender(*v.device, 0, Constant(1000, 1600));  // 100 ms
    ASSERT_EQ(v.device->StartRender(0), 0);
    ASSERT_EQ(v.device->GetOutPutFormat(), (Format{16000, 1}));
    const auto recording = Play(v, 4800, 480);
    ASSERT_EQ(recording.size(), 9600u);
    for (std::size_t i = 0; i < recording.size(); i += 2) {
        ASSERT_EQ(recording[i], recording[i + 1]) << "frame " << i / 2;
    }
    // Past the filters' settling time the level holds for the whole 100 ms: three stream frames
    // were made of each ring sample.
    EXPECT_NEAR(MeanLeft(recording, 480, 4800), 891.0, 20.0);
    EXPECT_EQ(v.device->GetRenderBuffered(0), 0);
}

// A microphone of one channel: frame n carries n.
class MonoRampSource final : public IVirtualSource {
public:
    // Writes one sample per frame, which fits a mono stream only.
    void Fill(std::int16_t* out, int frames) override {
        for (int i = 0; i < frames; ++i) {
            out[i] = static_cast<std::int16_t>(m_next++);
        }
    }

private:
    // Kept between calls so the ramp runs on across callbacks. Being unsigned, it goes from 65535
    // back to 0 without signed overflow.
    std::uint16_t m_next = 0;
};

// A virtual device at the engine's own 16 kHz mono: what the engine writes is played sample for
// sample and the microphone reaches the capture ring sample for sample, with no converter between.
TEST(AudDev, AStreamAtTheEngineFormatCarriesSamplesUnchanged) {
    CVirtualAudioBackend::Options options;
    options.format = {16000, 1};
    VirtualDevice v = VirtualDevice::Make(options);
    v.device->SetSpeakMode(true);
    v.device->SetOutputVolume(100);
    v.backend->SetSource(std::make_unique<MonoRampSource>());
    ASSERT_EQ(v.device->SetRndFormat(0, 16000, 1), 0);
    ASSERT_EQ(v.device->SetCapFormat(16000, 1), 0);
    std::vector<std::int16_t> played(1600);  // 100 ms
    for (std::size_t i = 0; i < played.size(); ++i) {
        // The index is unsigned, so the subtraction wraps for small i and the cast brings the
        // negative value back: i = 0 gives -2000 and i = 1599 gives 2797.
        played[i] = static_cast<std::int16_t>(3 * i - 2000);
    }
    WriteRender(*v.device, 0, played);
    ASSERT_EQ(v.device->StartRender(0), 0);
    ASSERT_EQ(v.device->StartCapture(), 0);
    EXPECT_EQ(v.device->GetOutPutFormat(), (Format{16000, 1}));

    const auto recording = Play(v, 1600, 320);
    // Five callbacks of 320 frames play exactly 1600 samples, so the vectors can be compared
    // whole, with no silent tail.
    EXPECT_EQ(recording, played);
    constexpr int kFrame = 640;  // 20 ms of 16 kHz mono
    std::vector<std::uint8_t> frame(kFrame);
    std::vector<std::int16_t> captured;
    while (v.device->ReadCapture(frame.data(), kFrame, nullptr) == kFrame) {
        const auto samples = AsSamples(frame.data(), frame.size());
        captured.insert(captured.end(), samples.begin(), samples.end());
    }
    // 1600 samples are five frames of 320, so nothing may be left behind in the capture path.
    ASSERT_EQ(captured.size(), 1600u);
    for (std::size_t i = 0; i < captured.size(); ++i) {
        ASSERT_EQ(captured[i], static_cast<std::int16_t>(i)) << "sample " << i;
    }
}

// On a stream of its own format the device mixes at that format whatever the channels run at, and
// a channel at another rate is converted once, straight to it; formats the converters cannot serve
// are refused when the device is made.
TEST(AudDev, AStreamOfItsOwnFormatMixesAtIt) {
    CVirtualAudioBackend::Options options;
    options.format = {16000, 1};
    VirtualDevice v = VirtualDevice::Make(options);
    v.device->SetOutputVolume(100);
    ASSERT_EQ(v.device->SetRndFormat(0, 48000, 2), 0);
    // 9600 samples are 4800 stereo frames at 48 kHz, which convert to the 1600 mono frames played
    // below.
    WriteRender(*v.device, 0, Constant(1000, 9600));  // 100 ms of 48 kHz stereo
    ASSERT_EQ(v.device->StartRender(0), 0);
    EXPECT_EQ(v.device->GetOutPutFormat(), (Format{16000, 1}));
    const auto recording = Play(v, 1600, 320);
    ASSERT_EQ(recording.size(), 1600u);
    double sum = 0;
    for (std::size_t i = 320; i < recording.size(); ++i) {
        sum += recording[i];
    }
    // The converter's DC gain of about 0.891, past the filters' settling time.
    EXPECT_NEAR(sum / 1280.0, 891.0, 20.0);

    struct Row {
        const char* name;
        StreamFormat format;
        bool made;
    };
    // Two limits apply besides the channel count: a rate from 8 to 48 kHz and a whole number of
    // frames in 10 ms. 7900 Hz has 79 frames but is too low, while 22050 Hz is in range but would
    // need 220.5 frames.
    const Row rows[] = {
        {"the card's", {48000, 2}, true},      {"the engine's", {16000, 1}, true},
        {"8 kHz stereo", {8000, 2}, true},     {"below 8 kHz", {7900, 1}, false},
        {"above 48 kHz", {96000, 2}, false},   {"no whole 10-ms block", {22050, 1}, false},
        {"three channels", {16000, 3}, false}, {"no channel", {16000, 0}, false},
    };
    for (const Row& row : rows) {
        CVirtualAudioBackend::Options asked;
        asked.format = row.format;
        // A refused format shows as a null backend.
        EXPECT_EQ(CVirtualAudioBackend::Create(asked) != nullptr, row.made) << row.name;
    }
}

TEST(AudDev, VolumeScalesTheMixWithAClamp) {
    struct Row {
        const char* name;
        bool set;  // false: the device's initial volume
        int volume;
        std::int16_t in;
        std::int16_t out;
    };
    // The volume is a percentage and may go above 100: 200 turns 20000 into 40000, which is held
    // at 32767. The lower limit is -32768, so unity has to pass that value unchanged.
    const Row rows[] = {
        {"initial volume 50 halves", false, 0, 1000, 500},
        {"100 is unity", true, 100, -32768, -32768},
        {"100 is unity for odd values", true, 100, 12345, 12345},
        {"200 clamps high", true, 200, 20000, 32767},
        {"200 clamps low", true, 200, -20000, -32768},
        {"0 silences", true, 0, 20000, 0},
        {"negative counts as 0", true, -5, 20000, 0},
    };
    for (const Row& row : rows) {
        VirtualDevice v = VirtualDevice::Make();
        // Without this guard the first row would set its placeholder volume of 0 and would not see
        // the initial 50.
        if (row.set) {
            v.device->SetOutputVolume(row.volume);
        }
        WriteRender(*v.device, 0, Constant(row.in, 960));
        ASSERT_EQ(v.device->StartRender(0), 0);
        const auto recording = Play(v, 480, 480);
        EXPECT_EQ(recording, Constant(row.out, 960)) << row.name;
    }
}

// The clamp must come after the last channel is added. 20000 + 20000 - 100 is 39900 and clamps to
// 32767, whereas clamping after the second channel would give 32767 - 100 = 32667.
TEST(AudDev, ChannelsAreSummedBeforeTheClamp) {
    VirtualDevice v = VirtualDevice::Make();
    v.device->SetOutputVolume(100);
    WriteRender(*v.device, 0, Constant(20000, 960));
    WriteRender(*v.device, 1, Constant(20000, 960));
    WriteRender(*v.device, 2, Constant(-100, 960));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(v.device->StartRender(i), 0);
    }
    EXPECT_EQ(Play(v, 480, 480), Constant(32767, 960));
}

TEST(AudDev, VolumeSurvivesHardwareChangesAndLateStreams) {
    // The device keeps its own volume. Neither creating the stream later nor a change on the
    // hardware side may replace the 100 set here, so 777 comes out unscaled at the end.
    VirtualDevice v = VirtualDevice::Make({}, false);
    v.device->SetOutputVolume(100);  // before the stream exists
    ASSERT_EQ(v.device->CreateGraph(), 0);
    v.backend->ChangeHardwareVolume();
    EXPECT_EQ(v.device->GetVolume(), 100);
    WriteRender(*v.device, 0, Constant(777, 960));
    ASSERT_EQ(v.device->StartRender(0), 0);
    EXPECT_EQ(Play(v, 480, 480), Constant(777, 960));
}

// A mode switch rebuilds the session and the input side but must carry the running state over.
// Audio queued under the old mode is dropped in both directions, and this holds for a stopped
// device too.
TEST(AudDev, SpeakModeSwitchKeepsRunningStateAndEmptiesEveryRing) {
    struct Row {
        const char* name;
        bool running;
        bool from;
        bool to;
    };
    const Row rows[] = {
        {"running, listen to speak", true, false, true},
        {"running, speak to listen", true, true, false},
        {"stopped, listen to speak", false, false, true},
        {"stopped, speak to listen", false, true, false},
    };
    for (const Row& row : rows) {
        VirtualDevice v = VirtualDevice::Make();
        v.device->SetSpeakMode(row.from);
        v.backend->SetSource(std::make_unique<CToneSource>(440.0, 8000));
        if (row.running) {
            ASSERT_EQ(v.device->StartCapture(), 0);
            // Fills the capture ring when the row starts in speak mode, so the check for an empty
            // ring after the switch has something to find.
            v.backend->Step(1920);
        }
        // Filled after the step, so the stream cannot have used these samples up. Each ring holds
        // 3840 bytes when the mode changes.
        for (int i = 0; i < CAudDevIOS::kRenderChannels; ++i) {
            WriteRender(*v.device, i, Constant(5, 1920));
        }
        v.device->SetSpeakMode(row.to);

        EXPECT_EQ(v.device->IsRunning(), row.running) << row.name;
        EXPECT_EQ(v.device->GetCaptureBuffered(), 0) << row.name;
        for (int i = 0; i < CAudDevIOS::kRenderChannels; ++i) {
            EXPECT_EQ(v.device->GetRenderBuffered(i), 0) << row.name << " channel " << i;
        }
        // The input stream follows the new mode whether or not the device is running.
        EXPECT_EQ(v.device->HasInputStream(), row.to) << row.name;
        const CAudDevIOS::SessionState session = v.device->GetSessionState();
        EXPECT_EQ(session.category, row.to ? Session::kPlayAndRecord : Session::kMediaPlayback) << row.name;
        EXPECT_EQ(session.mode,
                  row.to ? CAudDevIOS::SessionMode::kVoiceChat : CAudDevIOS::SessionMode::kDefault)
            << row.name;
        EXPECT_EQ(session.preferredSampleRate, row.to ? 24000.0 : 48000.0) << row.name;
        EXPECT_TRUE(session.defaultToSpeaker) << row.name;
        EXPECT_TRUE(session.mixWithOthers) << row.name;
        EXPECT_EQ(v.device->GetIoSubtype(),
                  row.to ? CAudDevIOS::IoSubtype::kVoiceProcessingIO : CAudDevIOS::IoSubtype::kPlainIO)
            << row.name;
    }
}

// Starting capture in listen mode succeeds and runs the stream, but nothing is collected. The
// request is remembered: after the switch to speak mode samples arrive without a second
// StartCapture.
TEST(AudDev, OnlySpeakModeCaptures) {
    VirtualDevice v = VirtualDevice::Make();
    v.backend->SetSource(std::make_unique<CToneSource>(440.0, 8000));
    ASSERT_EQ(v.device->StartCapture(), 0);
    EXPECT_EQ(v.backend->Step(4800), 4800);
    EXPECT_EQ(v.device->GetCaptureBuffered(), 0);
    EXPECT_FALSE(v.device->HasInputStream());

    v.device->SetSpeakMode(true);
    EXPECT_EQ(v.backend->Step(4800), 4800);
    // 4800 frames at 48 kHz stereo are 100 ms, or five 20-ms frames of 3840 bytes. The 4800 frames
    // stepped before the switch add nothing.
    EXPECT_EQ(v.device->GetCaptureBuffered(), 5 * kStreamFrame20Ms);
}

TEST(AudDev, CaptureIsConvertedToTheCaptureFormat) {
    VirtualDevice v = VirtualDevice::Make();
    v.device->SetSpeakMode(true);
    ASSERT_EQ(v.device->SetCapFormat(16000, 1), 0);
    v.backend->SetSource(std::make_unique<CToneSource>(440.0, 8000));
    ASSERT_EQ(v.device->StartCapture(), 0);
    v.backend->Step(4800);
    // 4800 frames at 48 kHz become 1600 mono samples of 2 bytes, which makes 3200.
    EXPECT_EQ(v.device->GetCaptureBuffered(), 3200);  // 100 ms of 16 kHz mono
}

// Switching the microphone off and on again: the first frame holds only samples from after the
// restart, whether or not playback kept the stream running in between.
TEST(AudDev, RestartedCaptureCarriesNoSamplesFromBeforeTheStop) {
    struct Row {
        const char* name;
        bool playing;  // a render channel keeps the stream running across the stop
    };
    const Row rows[] = {
        {"stream stopped in between", false},
        {"stream kept running by playback", true},
    };
    for (const Row& row : rows) {
        VirtualDevice v = VirtualDevice::Make();
        v.device->SetSpeakMode(true);
        v.backend->SetSource(std::make_unique<CRampSource>());
        if (row.playing) {
            ASSERT_EQ(v.device->StartRender(0), 0) << row.name;
        }
        ASSERT_EQ(v.device->StartCapture(), 0) << row.name;
        EXPECT_EQ(v.backend->Step(100), 100) << row.name;  // less than one block collected
        v.device->StopCapture();
        ASSERT_EQ(v.device->IsRunning(), row.playing) << row.name;
        // 100 frames pass before the stop, and 1000 more go by during the pause if playback keeps
        // the stream alive, so the ramp stands at 100 or 1100 when capture resumes.
        const int restartAt = row.playing ? 1100 : 100;  // the ramp moves only while the stream runs
        if (row.playing) {
            EXPECT_EQ(v.backend->Step(1000), 1000) << row.name;
        }
        ASSERT_EQ(v.device->StartCapture(), 0) << row.name;
        EXPECT_EQ(v.backend->Step(960), 960) << row.name;

        std::vector<std::uint8_t> frame(kStreamFrame20Ms);
        ASSERT_EQ(v.device->ReadCapture(frame.data(), kStreamFrame20Ms, nullptr), kStreamFrame20Ms)
            << row.name;
        // The comparison is exact from the first sample. If the 100 frames collected before the
        // stop were still around, the frame would begin at 0.
        EXPECT_EQ(AsSamples(frame.data(), frame.size()), RampFrames(restartAt, 960)) << row.name;
    }
}

TEST(AudDev, UnplayableFormatsAreRefused) {
    struct Row {
        const char* name;
        int rate;
        int channels;
    };
    // 8001 Hz would need 80.01 frames for 10 ms and 160.02 for 20 ms, so it fails on block length
    // and not on range.
    const Row rows[] = {
        {"no rate", 0, 2},
        {"no whole block at any length", 8001, 1},
        {"three channels", 48000, 3},
        {"no channels", 48000, 0},
    };
    for (const Row& row : rows) {
        VirtualDevice v = VirtualDevice::Make();
        v.device->SetOutputVolume(100);
        // The refused format still marks the channel as unplayable: the start below succeeds, but
        // the channel adds only silence to the mix.
        EXPECT_EQ(v.device->SetRndFormat(0, row.rate, row.channels), -1) << row.name;
        WriteRender(*v.device, 0, Constant(1000, 960));
        ASSERT_EQ(v.device->StartRender(0), 0);
        // The channel plays silence and leaves its ring alone; the stream keeps going.
        EXPECT_EQ(Play(v, 480, 480), Constant(0, 960)) << row.name;
        // 960 samples of 2 bytes are 1920, so none of the ring was used up.
        EXPECT_EQ(v.device->GetRenderBuffered(0), 1920) << row.name;
        EXPECT_EQ(v.device->SetCapFormat(row.rate, row.channels), -1) << row.name;
    }
    VirtualDevice v = VirtualDevice::Make();
    // Render channels run from 0 to 3. An index on either side of that range gives -1 from setting
    // a format, starting or writing.
    EXPECT_EQ(v.device->SetRndFormat(4, 48000, 2), -1);
    EXPECT_EQ(v.device->StartRender(-1), -1);
    EXPECT_EQ(v.device->WriteRender(4, "x", 1, nullptr), -1);
}

// Capture and the render channels share one stream, which runs as long as one of them is active.
// Capture counts as a user even in the listen mode these devices start in.
TEST(AudDev, GraphStopsOnlyWhenNothingUsesIt) {
    struct Row {
        const char* name;
        bool capture;
        bool render;
        bool stopCapture;  // else stop the render channel
        bool runningAfter;
    };
    const Row rows[] = {
        {"capture stop while a channel plays", true, true, true, true},
        {"capture stop alone", true, false, true, false},
        {"channel stop while capturing", true, true, false, true},
        {"channel stop alone", false, true, false, false},
    };
    for (const Row& row : rows) {
        VirtualDevice v = VirtualDevice::Make();
        if (row.capture) {
            ASSERT_EQ(v.device->StartCapture(), 0);
        }
        if (row.render) {
            ASSERT_EQ(v.device->StartRender(0), 0);
        }
        if (row.stopCapture) {
            v.device->StopCapture();
        } else {
            v.device->StopRender(0);
        }
        EXPECT_EQ(v.device->IsRunning(), row.runningAfter) << row.name;
        // The device's own state and the backend's must agree, otherwise a stream could run on
        // unnoticed after the last stop.
        EXPECT_EQ(v.backend->IsStarted(), row.runningAfter) << row.name;
    }
}

// An interruption stops the stream, empties the render rings and makes steps run 0 frames. Its end
// restarts the stream only if marked should-resume, and an end without a begin leaves a running
// stream as it was.
TEST(AudDev, InterruptionsStopAndResume) {
    struct Row {
        const char* name;
        bool begin;
        bool end;
        bool shouldResume;
        bool runningAfter;
    };
    const Row rows[] = {
        {"begin stops the stream", true, false, false, false},
        {"end marked should-resume restarts it", true, true, true, true},
        {"end not marked should-resume leaves it stopped", true, true, false, false},
        {"end without a begin changes nothing", false, true, true, true},
    };
    for (const Row& row : rows) {
        VirtualDevice v = VirtualDevice::Make();
        ASSERT_EQ(v.device->StartCapture(), 0);
        // Queued beforehand so that the emptied ring after the begin proves something.
        WriteRender(*v.device, 0, Constant(3, 960));
        if (row.begin) {
            v.backend->BeginInterruption();
            EXPECT_FALSE(v.device->IsRunning()) << row.name;
            EXPECT_EQ(v.device->GetRenderBuffered(0), 0) << row.name;
            EXPECT_EQ(v.backend->Step(480), 0) << row.name;
        }
        if (row.end) {
            v.backend->EndInterruption(row.shouldResume);
        }
        EXPECT_EQ(v.device->IsRunning(), row.runningAfter) << row.name;
        EXPECT_EQ(v.backend->Step(480), row.runningAfter ? 480 : 0) << row.name;
        // Whatever the end said, the next start runs the stream again.
        ASSERT_EQ(v.device->StartCapture(), 0) << row.name;
        EXPECT_TRUE(v.device->IsRunning()) << row.name;
    }
}

TEST(AudDev, WithoutHardwareNothingBreaksAndTheNextStartRetries) {
    VirtualDevice v = VirtualDevice::Make({}, false);
    // The first flag stands for output and the second for the microphone. With both off the graph
    // cannot be created and each start returns -1.
    v.backend->SetHardwareAvailable(false, false);
    // Formats are accepted without hardware and kept, which the checks after the card appears
    // depend on.
    ASSERT_EQ(v.device->SetRndFormat(0, 16000, 1), 0);
    ASSERT_EQ(v.device->SetCapFormat(16000, 1), 0);
    EXPECT_EQ(v.device->CreateGraph(), -1);
    EXPECT_FALSE(v.device->IsGraphInitialised());
    EXPECT_EQ(v.device->StartCapture(), -1);
    EXPECT_EQ(v.device->StartRender(0), -1);
    EXPECT_FALSE(v.device->IsRunning());
    // Stopping after a failed start has to be harmless, and the open count of 0 shows that the
    // failed attempts left no stream behind.
    v.device->StopRender(0);
    v.device->StopCapture();
    EXPECT_EQ(v.backend->OpenCount(), 0);

    // The card appears: the formats asked for meanwhile hold.
    v.backend->SetHardwareAvailable(true, true);
    v.device->SetOutputVolume(100);
    WriteRender(*v.device, 0, Constant(1000, 1600));
    // No second CreateGraph call is needed: StartRender builds the missing graph itself and
    // applies the stored formats and volume.
    ASSERT_EQ(v.device->StartRender(0), 0);
    EXPECT_TRUE(v.device->IsGraphInitialised());
    EXPECT_EQ(v.device->GetOutPutFormat(), (Format{16000, 1}));
    EXPECT_EQ(v.device->GetCapFormat(), (Format{16000, 1}));
    EXPECT_NEAR(MeanLeft(Play(v, 4800, 480), 480, 4800), 891.0, 20.0);
}

// Losing the microphone must not cost playback. The session category follows the mode that was
// asked for, while the I/O subtype follows what could be opened, so here play-and-record goes
// together with plain I/O.
TEST(AudDev, SpeakModeWithoutMicrophoneStillPlays) {
    VirtualDevice v = VirtualDevice::Make();
    v.backend->SetHardwareAvailable(true, false);
    ASSERT_EQ(v.device->StartRender(0), 0);
    v.device->SetSpeakMode(true);
    EXPECT_TRUE(v.device->IsRunning());
    EXPECT_FALSE(v.device->HasInputStream());
    EXPECT_EQ(v.device->GetIoSubtype(), CAudDevIOS::IoSubtype::kPlainIO);
    EXPECT_EQ(v.device->GetSessionState().category, Session::kPlayAndRecord);
}

// Guards against state shared between devices: an interruption of one must not stop the other, and
// their samples must not mix.
TEST(AudDev, TwoEnginesEachDriveTheirOwnDevice) {
    VirtualDevice a = VirtualDevice::Make();
    VirtualDevice b = VirtualDevice::Make();
    a.device->SetOutputVolume(100);
    b.device->SetOutputVolume(100);
    WriteRender(*a.device, 0, Constant(111, 1920));
    WriteRender(*b.device, 0, Constant(222, 1920));
    ASSERT_EQ(a.device->StartRender(0), 0);
    ASSERT_EQ(b.device->StartRender(0), 0);

    a.backend->BeginInterruption();
    EXPECT_FALSE(a.device->IsRunning());
    EXPECT_TRUE(b.device->IsRunning());
    EXPECT_EQ(Play(b, 480, 480), Constant(222, 960));
    a.backend->EndInterruption(true);
    EXPECT_TRUE(a.device->IsRunning());
    // Destroying one device must leave the other's stream running.
    b.device.reset();
    EXPECT_EQ(a.backend->Step(480), 480);
}

// The stream runs on a real clock while an engine-like thread feeds it and another switches modes;
// for ThreadSanitizer and for the WAV file of what was played.
// The sink of a clocked stream gets every period as played, stamped with the period's end on the
// device's clock, so a recording laid on a time line keeps each period in its place however late the
// clock's thread wakes.
TEST(AudDev, ClockedSinkGetsEachPeriodWithItsEnd) {
    // Played is called from the clock's thread while the test waits on its own, so the mutex
    // guards the three vectors.
    struct Sink final : IVirtualSink {
        std::mutex mutex;
        std::vector<std::int16_t> played;                         // guarded by mutex
        std::vector<std::chrono::steady_clock::time_point> ends;  // guarded by mutex
        std::vector<int> frames;                                  // guarded by mutex
        void Played(const std::int16_t* stereo, int count,
                    std::chrono::steady_clock::time_point end) override {
            std::lock_guard lock(mutex);
            // `count` is in frames, so twice as many samples are copied.
            played.insert(played.end(), stereo, stereo + 2 * count);
            ends.push_back(end);
            frames.push_back(count);
        }
    };
    auto sink = std::make_shared<Sink>();
    CVirtualAudioBackend::Options options;
    options.mode = CVirtualAudioBackend::Mode::kClocked;
    options.sink = sink;
    {
        // The device lives in this inner block, so its stream has ended before the results are
        // read. The shared pointer held outside keeps the sink alive.
        VirtualDevice v = VirtualDevice::Make(options);
        v.device->SetOutputVolume(100);
        // 2 channels times 48 frames per ms times 300 ms is 28800 samples, far more than the three
        // 10-ms periods waited for.
        WriteRender(*v.device, 0, Constant(1234, 2 * 48 * 300));
        ASSERT_EQ(v.device->StartRender(0), 0);
        v.device->MixRender();
        ASSERT_TRUE(v.backend->WaitForPeriods(3, std::chrono::seconds(5)));
    }
    std::lock_guard lock(sink->mutex);
    ASSERT_GE(sink->ends.size(), 3U);
    for (std::size_t i = 0; i < sink->ends.size(); ++i) {
        EXPECT_EQ(sink->frames[i], 480) << i;
        if (i > 0) {
            // 480 frames at 48000 Hz last exactly 10 ms. The ends are compared without tolerance
            // because they come from the stream's timeline and not from the moment the thread
            // woke.
            EXPECT_EQ(sink->ends[i] - sink->ends[i - 1], std::chrono::milliseconds(10)) << i;
        }
    }
    // The stream started before the tick mixed: its first periods may be silent.
    EXPECT_TRUE(std::all_of(sink->played.begin(), sink->played.end(),
                            [](std::int16_t s) { return s == 0 || s == 1234; }));
    // Silence is allowed at the beginning but not at the end, so this fails if the mix never
    // reached the sink.
    EXPECT_EQ(sink->played.back(), 1234);
}

// Ticked mode runs the periods due when the render tick calls, each reported with its own end, so
// a tick that wakes early, late or not at all for a while keeps the stream on the clock.
TEST(AudDev, TickedStreamRunsThePeriodsDueAtEachCall) {
    // It has no mutex, unlike the clocked sink, because it is filled during calls that the test
    // makes from its own thread.
    struct Sink final : IVirtualSink {
        std::vector<std::chrono::steady_clock::time_point> ends;
        std::vector<int> frames;
        void Played(const std::int16_t*, int count, std::chrono::steady_clock::time_point end) override {
            ends.push_back(end);
            frames.push_back(count);
        }
    };
    struct Row {
        const char* name;
        CVirtualAudioBackend::Mode mode;
        int periodFrames;
        bool started;
        std::vector<int> callsMs;
        std::vector<int> endsMs;
    };
    using Mode = CVirtualAudioBackend::Mode;
    // The first call sets the timeline with a period ending at 0. A call at 65 then runs the ones
    // ending at 20, 40 and 60. A call at 17 already runs the one for 20, but a call at 5 is too
    // early. After a stall until 1000 the missed periods are skipped and the timeline starts again
    // there.
    const Row rows[] = {
        {"one period per 20-ms tick", Mode::kTicked, 960, true, {0, 20, 40, 60}, {0, 20, 40, 60}},
        {"ticks a few ms early or late keep the period",
         Mode::kTicked,
         960,
         true,
         {0, 17, 43, 58},
         {0, 20, 40, 60}},
        {"a late tick catches up", Mode::kTicked, 960, true, {0, 65}, {0, 20, 40, 60}},
        {"a tick too early runs nothing yet", Mode::kTicked, 960, true, {0, 5, 20}, {0, 20}},
        {"a stall beyond the catch-up limit skips what it missed",
         Mode::kTicked,
         960,
         true,
         {0, 1000, 1020},
         {0, 1000, 1020}},
        {"10-ms periods run two per tick", Mode::kTicked, 480, true, {0, 20, 40}, {0, 10, 20, 30, 40}},
        {"a stopped stream runs nothing", Mode::kTicked, 960, false, {0, 20}, {}},
        {"a stepped stream ignores the tick", Mode::kStepped, 960, true, {0, 20}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto sink = std::make_shared<Sink>();
        CVirtualAudioBackend::Options options;
        options.mode = row.mode;
        options.periodFrames = row.periodFrames;
        options.sink = sink;
        VirtualDevice v = VirtualDevice::Make(options);
        if (row.started) {
            ASSERT_EQ(v.device->StartRender(0), 0);
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (const int at : row.callsMs) {
            // The times are handed in and nothing sleeps, so the outcome does not depend on how
            // the test's thread is scheduled.
            v.backend->RunDuePeriods(t0 + std::chrono::milliseconds(at));
        }
        std::vector<int> endsMs;
        for (const auto end : sink->ends) {
            endsMs.push_back(
                static_cast<int>(std::chrono::round<std::chrono::milliseconds>(end - t0).count()));
        }
        EXPECT_EQ(endsMs, row.endsMs);
        EXPECT_TRUE(std::all_of(sink->frames.begin(), sink->frames.end(),
                                [&](int n) { return n == row.periodFrames; }));
    }
}

TEST(AudDev, ClockedStreamRunsBesideEngineThreads) {
    // The process id in the name keeps test processes that run at the same time from writing to
    // the same file.
    const std::string wav = (std::filesystem::temp_directory_path() /
                             ("voice-device-soak-" + std::to_string(::getpid()) + ".wav"))
                                .string();
    // The waits below add up to this number: four rounds of 40 / 8 = 5 periods, then 40 / 2 = 20
    // more.
    constexpr std::uint64_t kPeriods = 40;
    {
        CVirtualAudioBackend::Options options;
        options.mode = CVirtualAudioBackend::Mode::kClocked;
        // 441 frames is no divisor or multiple of a 480-frame block, so the callbacks keep cutting
        // across blocks.
        options.periodFrames = 441;
        options.wavPath = wav;
        VirtualDevice v = VirtualDevice::Make(options);
        v.backend->SetSource(std::make_unique<CToneSource>(300.0, 6000));
        v.device->SetOutputVolume(100);
        v.device->SetSpeakMode(true);
        ASSERT_EQ(v.device->StartCapture(), 0);

        std::atomic<bool> stop{false};
        std::thread render([&] {
            const std::vector<std::uint8_t> frame = AsBytes(Constant(4000, kStreamFrame20Ms / 2));
            std::vector<std::uint8_t> captured(kStreamFrame20Ms);
            v.device->StartRender(0);
            while (!stop.load()) {
                // Keeps at least 38400 bytes queued, which is ten 20-ms frames or 200 ms. Mode
                // switches and the interruption empty the ring, and this loop fills it up again.
                while (v.device->GetRenderBuffered(0) < 38400) {
                    v.device->WriteRender(0, frame.data(), kStreamFrame20Ms, nullptr);
                }
                v.device->MixRender();
                while (v.device->ReadCapture(captured.data(), kStreamFrame20Ms, nullptr) > 0) {
                }
                // Waiting for a period paces the loop by the stream's clock. The timeout ends the
                // thread if the stream stands still, so the join cannot hang here.
                if (!v.backend->WaitForPeriods(1, std::chrono::seconds(5))) {
                    break;
                }
            }
        });
        // Volume, mode and start are changed while the other thread writes, mixes and reads. The
        // mode goes listen, speak, listen, speak, so the rounds end in speak mode, and StartRender
        // is repeated on a channel that is already in use.
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(v.backend->WaitForPeriods(kPeriods / 8, std::chrono::seconds(5)));
            v.device->SetOutputVolume(90 + i);
            v.device->SetSpeakMode(i % 2 == 1);
            v.device->StartRender(0);
        }
        v.backend->BeginInterruption();
        v.backend->EndInterruption(true);
        ASSERT_TRUE(v.backend->WaitForPeriods(kPeriods / 2, std::chrono::seconds(5)));
        // The thread uses the device by reference, so it is joined before the block ends and
        // destroys the device.
        stop = true;
        render.join();
    }
    const std::optional<WavAudio> played = ReadWavFile(wav);
    // Removed before the checks, so a failing assertion does not leave the file behind.
    std::filesystem::remove(wav);
    ASSERT_TRUE(played.has_value());
    EXPECT_EQ(played->sampleRate, 48000);
    EXPECT_EQ(played->channels, 2);
    // At least 40 periods of 441 stereo frames must have been written, which is 35280 samples.
    EXPECT_GE(played->samples.size(), kPeriods * 441 * 2);
    // Some sound is enough here, because the switches and the interruption drop queued audio and
    // may leave silent stretches.
    EXPECT_TRUE(
        std::any_of(played->samples.begin(), played->samples.end(), [](std::int16_t s) { return s != 0; }));
}

}  // namespace
