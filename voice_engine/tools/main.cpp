// voicelab: lets a person hear and measure the voice engine end to end.
//
// A talking engine captures a WAV file (or the microphone), encodes and packs it; its packets
// cross a simulated network with the chosen delay, jitter and loss into a listening engine, whose
// playback is written to a WAV file (or played). With --loopback one engine plays its own packets
// back through its receive path instead. Without --mic and --play everything runs on virtual sound
// devices in stepped engine time, so it needs no sound card and runs faster than real time; the
// run then reports latency and correlation with the input besides loss and concealment. With
// --realtime the virtual devices keep real time on their own threads; the listener's recording is
// then laid on the talker's microphone timeline before it is written and measured, so that the
// output file and the input file start at the same moment.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AudioFiles.h"
#include "EngineRig.h"
#include "ISpeechEngine.h"
#include "SignalMatch.h"
#include "SimNetwork.h"
#include "ThreadCpu.h"
#include "VirtualSound.h"
#include "audiocodec/libopus/OpusCodec.h"
#include "libinterface/Engine.h"
#include "libinterface/SystemAudioBackend.h"
#include "libinterface/WavFile.h"

namespace {

constexpr std::uint32_t kTalkerUid = 1001;
constexpr std::uint32_t kListenerUid = 2001;
constexpr double kReportEveryMs = 1000.0;

struct Options {
    std::string input;
    std::string output = "voicelab-out.wav";
    bool mic = false;
    bool play = false;
    bool loopback = false;
    bool loopInput = true;
    bool realtime = false;  // free-running engines even on virtual devices
    double seconds = 0.0;   // 0: the input's length, at least 10 s when looped
    int rate = 16000;
    int channels = 1;
    int jitterDefault = 600;
    int jitterMin = 600;
    int jitterMax = 1200;
    voicelab::NetConditions net{60, 20, 0.0, 1};
};

void Usage() {
    std::fprintf(
        stderr,
        "usage: voicelab [--input FILE.wav | --mic] [--output FILE.wav | --play] [--loopback]\n"
        "                [--seconds S] [--once] [--realtime] [--rate 8000|16000|48000] [--channels 1|2]\n"
        "                [--delay MS] [--jitter MS] [--loss PERCENT] [--seed N]\n"
        "                [--jitter-delay DEFAULT,MIN,MAX]\n"
        "Runs a talking engine into a listening engine over a simulated network (or one engine\n"
        "in loop-back) and writes what is heard. Without --mic and --play no sound card is used,\n"
        "and the engines run in stepped time unless --realtime asks for their own threads.\n");
}

bool ParseInt(const char* text, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < -1000000000L || value > 1000000000L) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

bool ParseDouble(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

// The options, or nullopt (after a message) for a command line that makes no sense.
std::optional<Options> Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const char* value = hasValue ? argv[i + 1] : "";
        bool ok = true;
        if (arg == "--mic") {
            o.mic = true;
            continue;
        }
        if (arg == "--play") {
            o.play = true;
            continue;
        }
        if (arg == "--loopback") {
            o.loopback = true;
            continue;
        }
        if (arg == "--once") {
            o.loopInput = false;
            continue;
        }
        if (arg == "--realtime") {
            o.realtime = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            return std::nullopt;
        }
        static const char* const kValueOptions[] = {"--input",    "--output",      "--seconds", "--rate",
                                                    "--channels", "--delay",       "--jitter",  "--loss",
                                                    "--seed",     "--jitter-delay"};
        if (std::none_of(std::begin(kValueOptions), std::end(kValueOptions),
                         [&](const char* known) { return arg == known; })) {
            std::fprintf(stderr, "voicelab: unknown option %s\n", arg.c_str());
            return std::nullopt;
        }
        if (!hasValue) {
            std::fprintf(stderr, "voicelab: %s needs a value\n", arg.c_str());
            return std::nullopt;
        }
        ++i;
        double percent = 0.0;
        if (arg == "--input") {
            o.input = value;
        } else if (arg == "--output") {
            o.output = value;
        } else if (arg == "--seconds") {
            ok = ParseDouble(value, o.seconds) && o.seconds > 0.0 && o.seconds <= 3600.0;
        } else if (arg == "--rate") {
            ok = ParseInt(value, o.rate) && (o.rate == 8000 || o.rate == 16000 || o.rate == 48000);
        } else if (arg == "--channels") {
            ok = ParseInt(value, o.channels) && (o.channels == 1 || o.channels == 2);
        } else if (arg == "--delay") {
            ok = ParseInt(value, o.net.delayMs) && o.net.delayMs >= 0 && o.net.delayMs <= 10000;
        } else if (arg == "--jitter") {
            ok = ParseInt(value, o.net.jitterMs) && o.net.jitterMs >= 0 && o.net.jitterMs <= 10000;
        } else if (arg == "--loss") {
            ok = ParseDouble(value, percent) && percent >= 0.0 && percent <= 100.0;
            o.net.lossRate = percent / 100.0;
        } else if (arg == "--seed") {
            int seed = 0;
            ok = ParseInt(value, seed);
            o.net.seed = static_cast<std::uint32_t>(seed);
        } else if (arg == "--jitter-delay") {
            ok = std::sscanf(value, "%d,%d,%d", &o.jitterDefault, &o.jitterMin, &o.jitterMax) == 3;
        }
        if (!ok) {
            std::fprintf(stderr, "voicelab: bad value for %s: %s\n", arg.c_str(), value);
            return std::nullopt;
        }
    }
    if (o.input.empty() && !o.mic) {
        std::fprintf(stderr, "voicelab: give --input FILE.wav or --mic\n");
        return std::nullopt;
    }
    return o;
}

int CodecFor(int rate) {
    switch (rate) {
        case 48000:
            return 4106;
        case 8000:
            return 4108;
        default:
            return 4102;
    }
}

const char* CodecName(int codec) {
    switch (codec) {
        case 4106:
            return "AAC+";
        case 4108:
            return "G.718";
        default:
            return "Opus";
    }
}

// The room session's set-up of an engine; talks: speak mode and the microphone on.
bool Configure(ISpeechEngine& engine, const Options& o, std::uint32_t uid, bool talks) {
    ISpeakerControl* speaker = nullptr;
    bool ok = engine.SetAudioFormat(o.rate, o.channels) == 0 && engine.SetCodec(CodecFor(o.rate), 0) == 0 &&
              engine.SetJitterDelay(o.jitterDefault, o.jitterMin, o.jitterMax) == 0 &&
              engine.GetSpeakerControl(&speaker) == 0 && speaker->SetVolume(100) == 0;
    if (talks) {
        ok = ok && engine.Invoke(kInvokeSpeakMode, 1, 0, nullptr) == 0;
    }
    ok = ok && engine.StartEngine() == 0 && engine.EnableSpeaker(true) == 0 && engine.SetLocalUid(uid) == 0 &&
         engine.EnableAEC(true) == 0;
    if (talks) {
        ok = ok && engine.EnableMic(true) == 0 && (!o.loopback || engine.EnableLoopRender(true) == 0);
    }
    return ok;
}

// The listener's play-out counts, summed over the statistics calls (each call restarts them), and
// the buffer levels the engines report at each call, for the latency breakdown.
struct PlayoutCounts {
    long arrivals = 0;
    long concealed = 0;
    long late = 0;
    long jumped = 0;
    int bufferedMs = 0;
    // Sums over the calls that saw audio buffered: the listener's jitter store and renderer (the
    // engine's own figure) and the talker's capture ring.
    double receiveMsSum = 0.0;
    double captureMsSum = 0.0;
    int levelSamples = 0;

    void Add(ISpeechEngine& engine) {
        JitterStat stat{};
        engine.GetJitterStat(&stat);
        int buffered = 0;
        for (int c = 0; c < 4; ++c) {
            arrivals += stat.arrivals[c];
            concealed += stat.concealed[c];
            late += stat.lateDrops[c];
            jumped += stat.jumpedFrames[c];
            buffered = std::max(buffered, stat.bufferedMs[c]);
        }
        bufferedMs = std::max(bufferedMs, buffered);
        if (buffered > 0) {
            receiveMsSum += buffered;
            ++levelSamples;
        }
    }

    // The talker's capture ring, sampled beside each Add.
    void AddCapture(CEngine& talker, const Options& o) {
        const double bytesPerMs = o.rate * o.channels * 2 / 1000.0;
        captureMsSum += talker.Device().GetCaptureBuffered() / bytesPerMs;
    }
};

// Where the measured latency goes, from the engines' own figures: the talker's capture ring, the
// network's set delay, and the listener's jitter store with its renderer (means of the samples);
// what remains is framing, codec look-ahead and the ticks' alignment.
void PrintBreakdown(const Options& o, const PlayoutCounts& counts, double measuredMs) {
    if (counts.levelSamples == 0) {
        return;
    }
    const double capture = counts.captureMsSum / counts.levelSamples;
    const double network = o.loopback ? 0.0 : o.net.delayMs + o.net.jitterMs / 2.0;
    const double receive = counts.receiveMsSum / counts.levelSamples;
    const double rest = measuredMs - capture - network - receive;
    std::printf(
        "latency breakdown (engine figures, means of %d samples): capture ring %.1f ms + network %.1f ms "
        "+ jitter buffer and renderer %.1f ms + framing, codec and ticks %.1f ms = %.1f ms\n",
        counts.levelSamples, capture, network, receive, rest, measuredMs);
}

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The CPU time of the bare Opus calls for frames 20-ms frames of the input at 16000 Hz mono: one
// encode and one decode each, as the talker and the listener make them; negative when the codec
// cannot be set up. The engines' signal processing, resampling and mixing are not in it.
double RawOpusCallsMs(const std::vector<std::int16_t>& input48k, int frames) {
    constexpr int kFrameSamples = 320;
    audiocodec::COpusEnc encoder;
    audiocodec::COpusDec decoder;
    if (input48k.empty() || !encoder.Init(16000, audiocodec::kOpusBitRate, 1, 16) ||
        !decoder.Init(16000, audiocodec::kOpusBitRate, 1, 16)) {
        return -1.0;
    }
    // Every third sample: the cost of the calls does not depend on the filter in front of them.
    std::vector<std::int16_t> input16k;
    for (std::size_t i = 0; i < input48k.size(); i += 3) {
        input16k.push_back(input48k[i]);
    }
    const std::size_t available = input16k.size() / kFrameSamples;
    if (available == 0) {
        return -1.0;
    }
    std::vector<std::uint8_t> packet(1500);
    std::vector<std::uint8_t> pcm(kFrameSamples * 2);
    const double begin = ThreadCpuMs();
    for (int f = 0; f < frames; ++f) {
        const std::int16_t* frame =
            input16k.data() + (static_cast<std::size_t>(f) % available) * kFrameSamples;
        int length = static_cast<int>(packet.size());
        if (!encoder.Encode(reinterpret_cast<const std::uint8_t*>(frame), kFrameSamples * 2, packet.data(),
                            &length)) {
            length = 0;
        }
        int pcmLength = static_cast<int>(pcm.size());
        static_cast<void>(decoder.Decode(packet.data(), length, pcm.data(), &pcmLength));
    }
    return ThreadCpuMs() - begin;
}

// The CPU the process's threads used over a run, by thread name.
void PrintThreadCpu(const std::vector<voicelab::ThreadGroupCpu>& used, double seconds) {
    if (used.empty()) {
        return;
    }
    double engineMs = 0.0;
    std::printf("cpu over %.1f s, by thread:\n", seconds);
    for (const voicelab::ThreadGroupCpu& group : used) {
        std::printf("  %-14s x%d  %8.1f ms  %6.2f %% of a core  %6llu wake-ups\n", group.name.c_str(),
                    group.threads, group.cpuMs, group.cpuMs / (10.0 * seconds),
                    static_cast<unsigned long long>(group.slices));
        if (group.name.rfind("voice ", 0) == 0) {
            engineMs += group.cpuMs;
        }
    }
    std::printf("  engine threads and devices together: %.1f ms, %.2f %% of a core\n", engineMs,
                engineMs / (10.0 * seconds));
}

void PrintCounts(const Options& o, const voicelab::SimLink* link, const PlayoutCounts& counts) {
    if (link != nullptr) {
        const int sent = link->Sent();
        std::printf("network: %d packets sent, %d lost (%.1f %%), %d delivered\n", sent, link->Lost(),
                    sent > 0 ? 100.0 * link->Lost() / sent : 0.0, link->Delivered());
    } else if (o.loopback) {
        std::printf("network: none (loop-back inside the engine)\n");
    }
    const long frames = counts.arrivals + counts.concealed + counts.jumped;
    std::printf(
        "receiver: %ld frames arrived, %ld concealed (%.1f %%), %ld skipped, %ld late, jitter buffer %d ms\n",
        counts.arrivals, counts.concealed, frames > 0 ? 100.0 * counts.concealed / frames : 0.0,
        counts.jumped, counts.late, counts.bufferedMs);
}

// Latency and correlation of what was played against what the microphone heard, in windows.
// The latency measured, or a negative value without a match.
double PrintMatch(const std::vector<std::int16_t>& heardMono, bool looped,
                  const std::vector<std::int16_t>& played) {
    const std::vector<float> input = voicelab::ToMatchRate(heardMono, 1, voicelab::kStreamFrameRate);
    const std::vector<float> observed = voicelab::ToMatchRate(played, 2, voicelab::kStreamFrameRate);
    const double inputMs = 1000.0 * static_cast<double>(heardMono.size()) / voicelab::kStreamFrameRate;
    // Windows shorter than the input: a window over the seam of two passes of a looped input is one
    // of several, not the only one.
    const double window = std::clamp(inputMs / 4.0, 250.0, 1000.0);
    const voicelab::LatencyReport r = voicelab::MeasureLatency(input, looped, observed, window);
    if (!r.matched) {
        std::printf("latency: no match (no window of the output follows the input)\n");
        return -1.0;
    }
    std::printf("latency: %.1f ms (from %.1f to %.1f ms over the matching windows of %.0f ms)\n", r.latencyMs,
                r.minMs, r.maxMs, window);
    std::printf(
        "correlation with the input: %.2f (mean over all %d windows from the first arrival on; "
        "%d of them, %.0f %%, match)\n",
        r.meanCorrelation, r.windows, r.matching, r.windows > 0 ? 100.0 * r.matching / r.windows : 0.0);
    return r.latencyMs;
}

// Everything on virtual devices in stepped engine time.
int RunStepped(const Options& o, const std::vector<std::int16_t>& input) {
    voicelab::EngineRig rig;
    const int talker = rig.AddEngine(input, o.loopInput);
    const int listener = o.loopback ? talker : rig.AddEngine();
    std::unique_ptr<voicelab::SimLink> link;
    if (!o.loopback) {
        link = std::make_unique<voicelab::SimLink>(rig.Engine(listener), kTalkerUid, o.net, rig.Clock());
        voicelab::SimLink* raw = link.get();
        rig.OnTick([raw] { raw->Deliver(); });
        rig.Engine(talker).SetNetworkSink(raw);
        if (!Configure(rig.Engine(listener), o, kListenerUid, false)) {
            std::fprintf(stderr, "voicelab: the listening engine refused its set-up\n");
            return 1;
        }
    }
    if (!Configure(rig.Engine(talker), o, kTalkerUid, true)) {
        std::fprintf(stderr, "voicelab: the talking engine refused its set-up\n");
        return 1;
    }
    const double inputSeconds = static_cast<double>(input.size()) / voicelab::kStreamFrameRate;
    const double seconds =
        o.seconds > 0.0 ? o.seconds : (o.loopInput ? std::max(10.0, inputSeconds) : inputSeconds + 2.0);
    const int ticks = static_cast<int>(seconds * 1000.0 / voicelab::kTickMs);
    const int reportTicks = static_cast<int>(kReportEveryMs / voicelab::kTickMs);
    PlayoutCounts counts;
    const auto begin = std::chrono::steady_clock::now();
    for (int t = 1; t <= ticks; ++t) {
        rig.Tick();
        if (t % reportTicks == 0 || t == ticks) {
            counts.Add(rig.Engine(listener));
            counts.AddCapture(rig.Engine(talker), o);
        }
    }
    const double wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("ran %.1f s of engine time in %.1f s\n", ticks * voicelab::kTickMs / 1000.0, wallSeconds);
    PrintCounts(o, link.get(), counts);
    const std::vector<std::int16_t>& played = rig.Output(listener);
    const double latency = PrintMatch(input, o.loopInput, played);
    if (latency >= 0.0) {
        PrintBreakdown(o, counts, latency);
    }
    if (!voicelab::SaveWav(o.output, played, 2, voicelab::kStreamFrameRate)) {
        std::fprintf(stderr, "voicelab: cannot write %s\n", o.output.c_str());
        return 1;
    }
    std::printf("output: %s (48000 Hz stereo, %.1f s)\n", o.output.c_str(),
                static_cast<double>(played.size()) / 2 / voicelab::kStreamFrameRate);
    return 0;
}

struct EngineDeleter {
    void operator()(CEngine* engine) const { DestroySpeechEngine(engine); }
};
using EnginePtr = std::unique_ptr<CEngine, EngineDeleter>;

// The end of a clocked virtual device's first period, taken from the device's own clock: two
// devices started apart put the same moment at different places in their streams. Called on the
// device's thread; read after the device stopped.
class FirstPeriodClock final : public IVirtualSink {
public:
    void Played(const std::int16_t*, int, std::chrono::steady_clock::time_point periodEnd) override {
        if (m_firstEndNs.load(std::memory_order_relaxed) == kNone) {
            m_firstEndNs.store(
                std::chrono::duration_cast<std::chrono::nanoseconds>(periodEnd.time_since_epoch()).count(),
                std::memory_order_relaxed);
        }
    }
    [[nodiscard]] std::optional<std::int64_t> FirstEndNs() const {
        const std::int64_t ns = m_firstEndNs.load(std::memory_order_relaxed);
        return ns == kNone ? std::nullopt : std::optional<std::int64_t>(ns);
    }

private:
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    std::atomic<std::int64_t> m_firstEndNs{kNone};
};

// The listener's recording (interleaved stereo) moved onto the talker's timeline: its frame 0 played
// listenerLateFrames after the talker's microphone took input frame 0 (negative: before it).
std::vector<std::int16_t> OnTalkerTimeline(const std::vector<std::int16_t>& played, long listenerLateFrames) {
    std::vector<std::int16_t> aligned;
    if (listenerLateFrames >= 0) {
        aligned.assign(static_cast<std::size_t>(listenerLateFrames) * 2, 0);
        aligned.insert(aligned.end(), played.begin(), played.end());
    } else {
        const std::size_t drop = std::min(played.size(), static_cast<std::size_t>(-listenerLateFrames) * 2);
        aligned.assign(played.begin() + static_cast<std::ptrdiff_t>(drop), played.end());
    }
    return aligned;
}

// Latency and correlation of a run on virtual devices, from the output file once the devices closed
// it. With two devices the recording is first moved onto the talker's timeline and written back, so
// that the file itself shows the latency. False when the file cannot be read or written.
bool MeasureRealTimeOutput(const Options& o, const std::vector<std::int16_t>& input,
                           const PlayoutCounts& counts, const FirstPeriodClock& talkerClock,
                           const FirstPeriodClock& listenerClock) {
    const std::optional<WavAudio> recorded = ReadWavFile(o.output);
    if (!recorded) {
        std::fprintf(stderr, "voicelab: cannot read back %s\n", o.output.c_str());
        return false;
    }
    std::vector<std::int16_t> played = recorded->samples;
    if (!o.loopback) {
        const std::optional<std::int64_t> talkerEnd = talkerClock.FirstEndNs();
        const std::optional<std::int64_t> listenerEnd = listenerClock.FirstEndNs();
        if (!talkerEnd || !listenerEnd) {
            std::printf("latency: not measured (a device never ran a period)\n");
            return true;
        }
        // Both devices run periods of the same length, so their first periods' ends are as far
        // apart as their starts.
        const double lateSeconds = static_cast<double>(*listenerEnd - *talkerEnd) / 1e9;
        const long lateFrames = std::lround(lateSeconds * voicelab::kStreamFrameRate);
        played = OnTalkerTimeline(played, lateFrames);
        if (!voicelab::SaveWav(o.output, played, 2, voicelab::kStreamFrameRate)) {
            std::fprintf(stderr, "voicelab: cannot write %s\n", o.output.c_str());
            return false;
        }
        std::printf(
            "output laid on the input's timeline: the listener's device started %.1f ms %s the talker's\n",
            std::abs(lateSeconds) * 1000.0, lateSeconds >= 0.0 ? "after" : "before");
    }
    const double latency = PrintMatch(input, o.loopInput, played);
    if (latency >= 0.0) {
        PrintBreakdown(o, counts, latency);
    }
    return true;
}

// Free-running engines in real time, with the sound card for the microphone or the loudspeaker.
int RunRealTime(const Options& o, const std::vector<std::int16_t>& input) {
    if ((o.mic || o.play) && !CSystemAudioBackend::HasOutput()) {
        std::fprintf(stderr, "voicelab: --mic and --play need a sound card, and none was found\n");
        return 1;
    }
    if (o.loopback && o.play && !o.mic) {
        std::fprintf(stderr, "voicelab: with --loopback one device hears and plays: --play needs --mic\n");
        return 1;
    }
    // A virtual device that keeps real time: the input as its microphone, the output written, and
    // the moment its stream began.
    const auto talkerClock = std::make_shared<FirstPeriodClock>();
    const auto listenerClock = std::make_shared<FirstPeriodClock>();
    const auto clockedDevice =
        [&](bool hears, bool writes,
            std::shared_ptr<FirstPeriodClock> clock) -> std::unique_ptr<IAudioBackend> {
        CVirtualAudioBackend::Options clocked;
        clocked.mode = CVirtualAudioBackend::Mode::kClocked;
        clocked.wavPath = writes ? o.output : std::string();
        clocked.sink = std::move(clock);
        std::unique_ptr<CVirtualAudioBackend> device = CVirtualAudioBackend::Create(clocked);
        if (device && hears) {
            device->SetSource(CWavSource::FromAudio({voicelab::kStreamFrameRate, 1, input}, o.loopInput));
        }
        return device;
    };
    std::unique_ptr<IAudioBackend> talkerDevice;
    std::unique_ptr<IAudioBackend> listenerDevice;
    if (o.loopback) {
        talkerDevice =
            o.mic ? std::make_unique<CSystemAudioBackend>() : clockedDevice(true, true, talkerClock);
    } else {
        talkerDevice =
            o.mic ? std::make_unique<CSystemAudioBackend>() : clockedDevice(true, false, talkerClock);
        listenerDevice =
            o.play ? std::make_unique<CSystemAudioBackend>() : clockedDevice(false, true, listenerClock);
    }
    if (!talkerDevice || (!o.loopback && !listenerDevice)) {
        std::fprintf(stderr, "voicelab: cannot write %s\n", o.output.c_str());
        return 1;
    }
    EnginePtr talker(CreateSpeechEngine(EngineOptions{std::move(talkerDevice), ThreadMode::kFreeRunning}));
    EnginePtr listener;
    std::unique_ptr<voicelab::SimLink> link;
    if (!o.loopback) {
        listener.reset(
            CreateSpeechEngine(EngineOptions{std::move(listenerDevice), ThreadMode::kFreeRunning}));
        link = std::make_unique<voicelab::SimLink>(*listener, kTalkerUid, o.net);
        if (listener->InitEngine() != 0 || !Configure(*listener, o, kListenerUid, false)) {
            std::fprintf(stderr, "voicelab: the listening engine refused its set-up\n");
            return 1;
        }
        talker->SetNetworkSink(link.get());
    }
    if (talker->InitEngine() != 0 || !Configure(*talker, o, kTalkerUid, true)) {
        std::fprintf(stderr, "voicelab: the talking engine refused its set-up\n");
        return 1;
    }
    CEngine& hearing = listener ? *listener : *talker;
    const double seconds = o.seconds > 0.0 ? o.seconds : 10.0;
    std::printf("running for %.0f s in real time...\n", seconds);
    PlayoutCounts counts;
    const std::vector<voicelab::ThreadGroupCpu> cpuBefore = voicelab::SampleThreadCpu();
    const auto begin = std::chrono::steady_clock::now();
    auto nextReport = begin + std::chrono::milliseconds(static_cast<int>(kReportEveryMs));
    while (std::chrono::steady_clock::now() - begin < std::chrono::duration<double>(seconds)) {
        if (link) {
            link->Deliver();
        }
        if (std::chrono::steady_clock::now() >= nextReport) {
            counts.Add(hearing);
            counts.AddCapture(*talker, o);
            nextReport += std::chrono::milliseconds(static_cast<int>(kReportEveryMs));
        }
        // Sleep until the next packet is due; a packet sent meanwhile is due no sooner than the
        // network's delay from now, so that bounds the sleep too.
        std::uint32_t sleepMs = std::clamp(o.net.delayMs, 5, 20);
        if (link) {
            if (const std::optional<std::uint32_t> next = link->MsUntilNextArrival()) {
                sleepMs = std::min(sleepMs, *next);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }
    const std::vector<voicelab::ThreadGroupCpu> cpuUsed =
        voicelab::CpuSince(cpuBefore, voicelab::SampleThreadCpu());
    counts.Add(hearing);
    counts.AddCapture(*talker, o);
    talker->StopEngine();
    if (listener) {
        listener->StopEngine();
    }
    PrintCounts(o, link.get(), counts);
    // Destroying the engines closes their devices, which completes the output file.
    talker.reset();
    listener.reset();
    if (!o.mic && !o.play) {
        if (!MeasureRealTimeOutput(o, input, counts, *talkerClock, *listenerClock)) {
            return 1;
        }
    }
    PrintThreadCpu(cpuUsed, seconds);
    if (o.rate == 16000 && !o.mic) {
        const int frames = static_cast<int>(seconds * 50.0);
        const double raw = RawOpusCallsMs(input, frames);
        if (raw >= 0.0) {
            std::printf(
                "  beside them, the bare Opus calls for the same %d frames (one encode, one decode each, "
                "no signal processing): %.1f ms, %.2f %% of a core\n",
                frames, raw, raw / (10.0 * seconds));
        }
    }
    if (!o.play && !(o.loopback && o.mic)) {
        std::printf("output: %s (48000 Hz stereo)\n", o.output.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = Parse(argc, argv);
    if (!options) {
        Usage();
        return 2;
    }
    const Options& o = *options;
    std::vector<std::int16_t> input;
    if (!o.input.empty()) {
        std::optional<std::vector<std::int16_t>> loaded = voicelab::LoadStreamMono(o.input);
        if (!loaded || loaded->empty()) {
            std::fprintf(stderr, "voicelab: cannot read %s as 16-bit PCM WAV at a usual rate\n",
                         o.input.c_str());
            return 1;
        }
        input = std::move(*loaded);
    }
    const int codec = CodecFor(o.rate);
    std::printf("voicelab: %s -> engine (%d Hz %s, %s)", o.mic ? "microphone" : o.input.c_str(), o.rate,
                o.channels == 1 ? "mono" : "stereo", CodecName(codec));
    if (o.loopback) {
        std::printf(" -> loop-back in the same engine");
    } else {
        std::printf(" -> network (delay %d ms, jitter %d ms, loss %.1f %%, seed %u) -> engine", o.net.delayMs,
                    o.net.jitterMs, o.net.lossRate * 100.0, o.net.seed);
    }
    std::printf(" -> %s\n", o.play ? "loudspeaker" : o.output.c_str());
    if (o.mic || o.play || o.realtime) {
        return RunRealTime(o, input);
    }
    return RunStepped(o, input);
}
