// How often an open sound device wakes the client, and the CPU it costs, on a sound server and on
// the virtual device.
//
// Every case is a process of its own, measured from outside over the same window: the wakes of
// every thread per second and its CPU time per minute (bench/Processes.h). The machine's one-minute
// load at the end of each window is printed beside them: wakes rise with load.
//
// The sound server is a private PulseAudio with a null sink, started in a scratch folder and
// stopped at the end (its rows are skipped where `pulseaudio` is not installed). The client cases
// run the built client headless against the local servers (tests/servers) as the demo account
// 10001: idle in a room (the free room's sub-room 30002, where nobody talks) and listening to the
// talker bot (20001, on the virtual device, talking the bundled speech in 5-s spurts in 30001).
// On the sound server the client plays through it as on a desktop; on the virtual device
// (`--record`) nothing but the engine's own render tick drives the sound.
//
// Pairs: the stream alone (the audio device on the engine's default sound, rendering silence) vs
// a bare PortAudio stream at the device's former settings (10-ms callbacks at the card's low
// latency) on the same server; and each client case on the sound server vs the same case on the
// virtual device, whose ratio is what the sound server costs the client.
//
//   sound_wakes_bench [--seconds N (20)] [--runs R (3)] [--client PATH] [benchmark flags]
// --client runs another build of the client (an older one, for a before and after).
#include <benchmark/benchmark.h>
#include <portaudio.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/Processes.h"
#include "bench/RatioReporter.h"
#include "libinterface/AudDevIOS.h"
#include "libinterface/SystemAudioBackend.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::accepts;
using bench::Child;
using bench::findProgram;
using bench::readFile;
using bench::waitForLine;

struct Options {
    int seconds = 20;
    int runs = 3;
    std::string client = VR_CLIENT;
};
Options g_options;

constexpr auto kSettle = 3s;
constexpr int kOldFramesPerBuffer = 480;

// The demo account's password in a file of `home`.
std::string passwordFile(const fs::path& home, std::uint32_t uin) {
    return bench::demoPasswordFile(home, uin, fs::path(VR_SOURCE_DIR) / "tests/servers/demo.json");
}

const char* const kStreamOurs = "stream alone, sound server: ours";
const char* const kStreamOld = "stream alone, sound server: bare PortAudio, 480 frames, low latency";
const char* const kIdleServer = "client idle in a room: sound server";
const char* const kIdleVirtual = "client idle in a room: virtual device";
const char* const kListenServer = "client listening: sound server";
const char* const kListenVirtual = "client listening: virtual device";

// The process's wakes and CPU over the window from now.
bench::ProcessCost measure(pid_t pid) {
    const bench::ProcessSample before = bench::sampleProcess(pid);
    std::this_thread::sleep_for(std::chrono::seconds(g_options.seconds));
    return bench::costBetween(before, bench::sampleProcess(pid));
}

void report(benchmark::State& state, const std::string& name, const bench::ProcessCost& cost) {
    state.SetIterationTime(g_options.seconds);
    state.counters["wakes_per_s"] = cost.wakesPerSecond;
    state.counters["cpu_s_per_min"] = cost.cpuSecondsPerMinute;
    state.counters["load"] = bench::loadAverage();
    std::fprintf(stderr, "%s: %s\n", name.c_str(), bench::describe(cost, 8).c_str());
}

// --- The rig: scratch folder, sound server, local servers, talker

class Rig {
public:
    Rig() {
        char scratch[] = "/tmp/vr-sound-bench-XXXXXX";
        if (mkdtemp(scratch) == nullptr) {
            throw std::runtime_error("no scratch folder");
        }
        m_scratch = scratch;
    }
    ~Rig() {
        m_talker.reset();
        m_servers.reset();
        m_sound.reset();
        std::error_code error;
        fs::remove_all(m_scratch, error);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // The private sound server's address, started on first use; nullopt (with the reason) when it
    // cannot be had.
    std::optional<std::string> soundServer(std::string& why) {
        if (m_soundAddress) {
            return m_soundAddress;
        }
        const std::optional<std::string> program = findProgram("pulseaudio");
        if (!program) {
            why = "pulseaudio is not installed (apt-get install pulseaudio)";
            return std::nullopt;
        }
        const fs::path runtime = m_scratch / "pulse-runtime";
        const fs::path home = m_scratch / "pulse-home";
        fs::create_directories(runtime);
        fs::create_directories(home);
        fs::permissions(runtime, fs::perms::owner_all);
        const fs::path socket = runtime / "native";
        std::ofstream(m_scratch / "pulse.pa")
            << "load-module module-null-sink sink_name=bench\n"
            << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string() << "\n"
            << "set-default-sink bench\n";
        m_sound = Child::exec({*program, "-n", "-F", (m_scratch / "pulse.pa").string(), "--daemonize=no",
                               "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr"},
                              {{"HOME", home.string()}, {"XDG_RUNTIME_DIR", runtime.string()}},
                              (m_scratch / "pulseaudio.log").string());
        const std::string address = "unix:" + socket.string();
        for (const auto until = Clock::now() + 10s; Clock::now() < until && m_sound->running();) {
            if (accepts(socket)) {
                m_soundAddress = address;
                return m_soundAddress;
            }
            std::this_thread::sleep_for(100ms);
        }
        why = "pulseaudio did not start: " + readFile(m_scratch / "pulseaudio.log");
        return std::nullopt;
    }

    // The local servers' settings file, with the talker in its room; started on first use.
    std::string settings() {
        if (!m_settings.empty()) {
            return m_settings;
        }
        const fs::path run = m_scratch / "servers";
        fs::create_directories(run);
        const std::string demo = std::string(VR_SOURCE_DIR) + "/tests/servers/demo.json";
        m_servers = Child::exec({VR_SERVERS, "--config", demo, "--run-dir", run.string(), "--log",
                                 (run / "servers.log").string()},
                                {}, (run / "servers.out").string());
        const auto ready = waitForLine(run / "servers.out", "ready ", *m_servers, 20s);
        if (!ready) {
            throw std::runtime_error("the local servers did not start: " + readFile(run / "servers.out"));
        }
        m_settings = *ready;
        const fs::path home = m_scratch / "talker";
        const std::string speech =
            std::string(VR_SOURCE_DIR) + "/voice_engine/tests/data/codec/speech16k.wav";
        m_talker = Child::exec({g_options.client, "--headless", "--settings", m_settings, "--account",
                                "20001", "--password-file", passwordFile(home, 20001), "--room", "30001",
                                "--talk", speech, "--spurts", "5", "--seconds", "86400"},
                               {{"VOICEROOMS_HOME", home.string()}}, (m_scratch / "talker.out").string());
        if (!waitForLine(m_scratch / "talker.out", "voice joined", *m_talker, 30s)) {
            throw std::runtime_error("the talker did not join: " + readFile(m_scratch / "talker.out"));
        }
        return m_settings;
    }

    [[nodiscard]] const fs::path& scratch() const { return m_scratch; }

private:
    fs::path m_scratch;
    std::unique_ptr<Child> m_sound;
    std::optional<std::string> m_soundAddress;
    std::unique_ptr<Child> m_servers;
    std::string m_settings;
    std::unique_ptr<Child> m_talker;
};

std::unique_ptr<Rig> g_rig;

// --- The stream alone

// Runs in the child: opens the stream and reports on `ready` ("ok" or why not), then waits.
int holdStream(int ready, const std::function<std::string()>& open) {
    const std::string answer = open();
    (void)!write(ready, answer.data(), answer.size());
    close(ready);
    for (;;) {
        pause();
    }
}

std::string openOurs() {
    auto owned = std::make_unique<CSystemAudioBackend>();
    const CSystemAudioBackend* backend = owned.get();
    // Deliberately kept for the child's life: it ends by signal.
    auto* device = new CAudDevIOS(std::move(owned));
    device->InitSession();
    if (device->StartRender(0) != 0) {
        return "the device did not start";
    }
    return backend->OnServer() ? "ok" : "the device runs on PortAudio, not on the sound server";
}

int oldCallback(const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                PaStreamCallbackFlags, void*) {
    std::memset(out, 0, frames * kStreamChannels * sizeof(std::int16_t));
    return paContinue;
}

std::string openOld() {
    if (Pa_Initialize() != paNoError) {
        return "Pa_Initialize failed";
    }
    PaStreamParameters output{};
    output.device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = output.device != paNoDevice ? Pa_GetDeviceInfo(output.device) : nullptr;
    if (info == nullptr) {
        return "PortAudio finds no default output";
    }
    output.channelCount = kStreamChannels;
    output.sampleFormat = paInt16;
    output.suggestedLatency = info->defaultLowOutputLatency;
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, nullptr, &output, kStreamRate, kOldFramesPerBuffer, paNoFlag, &oldCallback,
                      nullptr) != paNoError ||
        Pa_StartStream(stream) != paNoError) {
        return "the PortAudio stream did not start";
    }
    return "ok";
}

void StreamAlone(benchmark::State& state, const std::string& name, std::string (*open)()) {
    std::string why;
    const std::optional<std::string> server = g_rig->soundServer(why);
    if (!server) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        Child child(
            [&] {
                close(pipeEnds[0]);
                // Both find the private server as the desktop's own: the client library reads the
                // address, and the card layer's sound-server plugin too.
                setenv("PULSE_SERVER", server->c_str(), 1);
                return holdStream(pipeEnds[1], open);
            },
            (g_rig->scratch() / "stream.log").string());
        close(pipeEnds[1]);
        char answer[256] = {};
        const ssize_t got = read(pipeEnds[0], answer, sizeof answer - 1);
        close(pipeEnds[0]);
        if (got <= 0 || std::string(answer) != "ok") {
            state.SkipWithError(got > 0 ? answer : "the stream's process ended");
            return;
        }
        std::this_thread::sleep_for(kSettle);
        report(state, name, measure(child.pid()));
    }
}

// --- The client

void ClientCase(benchmark::State& state, const std::string& name, bool listening, bool onServer) {
    std::map<std::string, std::string> env;
    std::string why;
    if (onServer) {
        const std::optional<std::string> server = g_rig->soundServer(why);
        if (!server) {
            state.SkipWithError(why.c_str());
            return;
        }
        env["PULSE_SERVER"] = *server;
    }
    std::string settings;
    try {
        settings = g_rig->settings();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    static int count = 0;
    for (auto _ : state) {
        const fs::path home = g_rig->scratch() / ("client-" + std::to_string(++count));
        env["VOICEROOMS_HOME"] = home.string();
        std::vector<std::string> argv{
            g_options.client, "--headless", "--settings",      settings,
            "--account",      "10001",      "--password-file", passwordFile(home, 10001),
            "--room",         "30001",      "--seconds",       "86400"};
        if (!listening) {
            argv.insert(argv.end(), {"--sub-room", "30002"});
        }
        if (!onServer) {
            argv.insert(argv.end(), {"--record", (home / "heard.wav").string()});
        }
        const fs::path out = home / "client.out";
        auto client = Child::exec(argv, env, out.string());
        if (!waitForLine(out, "voice joined", *client, 30s)) {
            state.SkipWithError(("the client did not join: " + readFile(out)).c_str());
            return;
        }
        if (onServer && readFile(out).find("no sound card") != std::string::npos) {
            state.SkipWithError("the client found no sound server");
            return;
        }
        std::this_thread::sleep_for(kSettle);
        const std::size_t heardBefore = readFile(out).size();
        const bench::ProcessCost measured = measure(client->pid());
        const bool heard = readFile(out).find("speaking 20001", heardBefore) != std::string::npos;
        if (heard != listening) {
            state.SkipWithError(listening ? "the talker was not heard in the window"
                                          : "the talker was heard in the idle room");
            return;
        }
        report(state, name, measured);
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: sound_wakes_bench [--seconds N] [--runs R] [--client PATH] [benchmark flags]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((arg == "--seconds" || arg == "--runs") && hasValue) {
            const int n = std::atoi(argv[++i]);
            if (n < 1) {
                return usage();
            }
            (arg == "--seconds" ? g_options.seconds : g_options.runs) = n;
        } else if (arg == "--client" && hasValue) {
            g_options.client = argv[++i];
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    // The children take TERM from here; a write to a pipe whose reader left must not end the run.
    signal(SIGPIPE, SIG_IGN);
    g_rig = std::make_unique<Rig>();
    const auto add = [](const char* name, auto&& run) {
        benchmark::RegisterBenchmark(name, run)
            ->Iterations(1)
            ->Repetitions(g_options.runs)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    };
    add(kStreamOurs, [](benchmark::State& s) { StreamAlone(s, kStreamOurs, &openOurs); });
    add(kStreamOld, [](benchmark::State& s) { StreamAlone(s, kStreamOld, &openOld); });
    add(kIdleServer, [](benchmark::State& s) { ClientCase(s, kIdleServer, false, true); });
    add(kIdleVirtual, [](benchmark::State& s) { ClientCase(s, kIdleVirtual, false, false); });
    add(kListenServer, [](benchmark::State& s) { ClientCase(s, kListenServer, true, true); });
    add(kListenVirtual, [](benchmark::State& s) { ClientCase(s, kListenVirtual, true, false); });
    benchmark::Initialize(&restCount, rest.data());
    bench::RatioReporter reporter(
        "Wakes and CPU of an open sound device",
        {bench::counter("wakes_per_s", "wakes/s"), bench::counter("cpu_s_per_min", "CPU ms/min", 1000.0)});
    reporter.addPair("stream alone: ours vs PortAudio at the old settings", kStreamOurs, kStreamOld);
    reporter.addPair("client idle: sound server vs virtual device", kIdleServer, kIdleVirtual);
    reporter.addPair("client listening: sound server vs virtual device", kListenServer, kListenVirtual);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_rig.reset();
    return 0;
}
