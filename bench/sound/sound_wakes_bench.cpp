// How often an open sound device wakes the client, and the CPU it costs, on a sound server and on
// the virtual device.
//
// Every case is a process of its own, measured from outside over the same window: the wakes of
// every thread (voluntary and involuntary context switches, from /proc/<pid>/task/*/status) per
// second, and its CPU time (user + system, /proc/<pid>/stat) per minute. The machine's one-minute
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
#include <dirent.h>
#include <fcntl.h>
#include <portaudio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/RatioReporter.h"
#include "libinterface/AudDevIOS.h"
#include "libinterface/SystemAudioBackend.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
    int seconds = 20;
    int runs = 3;
    std::string client = VR_CLIENT;
};
Options g_options;

constexpr auto kSettle = 3s;
constexpr int kOldFramesPerBuffer = 480;

const char* const kStreamOurs = "stream alone, sound server: ours";
const char* const kStreamOld = "stream alone, sound server: bare PortAudio, 480 frames, low latency";
const char* const kIdleServer = "client idle in a room: sound server";
const char* const kIdleVirtual = "client idle in a room: virtual device";
const char* const kListenServer = "client listening: sound server";
const char* const kListenVirtual = "client listening: virtual device";

// --- Processes

// A child process, ended (TERM, then KILL after 5 s) when the object goes.
class Child {
public:
    // Runs `run` in a forked child whose output goes to `output`; it dies with this process.
    Child(const std::function<int()>& run, const std::string& output) {
        m_pid = fork();
        if (m_pid < 0) {
            throw std::runtime_error("fork failed");
        }
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                dup2(fd, STDOUT_FILENO);
                dup2(fd, STDERR_FILENO);
            }
            std::_Exit(run());
        }
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    static std::unique_ptr<Child> exec(std::vector<std::string> argv, std::map<std::string, std::string> env,
                                       const std::string& output) {
        return std::make_unique<Child>(
            [&] {
                for (const auto& [name, value] : env) {
                    setenv(name.c_str(), value.c_str(), 1);
                }
                std::vector<char*> args;
                for (std::string& arg : argv) {
                    args.push_back(arg.data());
                }
                args.push_back(nullptr);
                execv(args[0], args.data());
                std::perror(args[0]);
                return 127;
            },
            output);
    }

    [[nodiscard]] pid_t pid() const { return m_pid; }
    [[nodiscard]] bool running() {
        if (m_pid <= 0) {
            return false;
        }
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        return true;
    }
    void stop() {
        if (!running()) {
            return;
        }
        kill(m_pid, SIGTERM);
        for (const auto until = Clock::now() + 5s; Clock::now() < until;) {
            if (!running()) {
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rest of the first line of `path` that starts with `prefix`, once it is there; nullopt when
// the child ended or the time ran out.
std::optional<std::string> waitForLine(const fs::path& path, const std::string& prefix, Child& child,
                                       std::chrono::seconds limit) {
    for (const auto until = Clock::now() + limit; Clock::now() < until;) {
        std::istringstream lines(readFile(path));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(prefix, 0) == 0) {
                return line.substr(prefix.size());
            }
        }
        if (!child.running()) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

std::optional<std::string> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

// --- Measuring a process from outside

struct Sample {
    Clock::time_point at;
    long long cpuTicks = 0;
    std::map<std::string, long long> switches;  // per thread, "name/tid"
};

Sample sample(pid_t pid) {
    Sample result;
    result.at = Clock::now();
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command name, which may hold spaces: state is the 3rd, utime the 14th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) {
        values.push_back(value);
    }
    if (values.size() > 12) {
        result.cpuTicks = std::stoll(values[11]) + std::stoll(values[12]);
    }
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::istringstream status(readFile(task.path() / "status"));
        std::string name;
        long long switches = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Name:", 0) == 0) {
                name = line.substr(line.find_first_not_of(" \t", 5));
            } else if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                       line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                switches += std::stoll(line.substr(line.find(':') + 1));
            }
        }
        result.switches[name + "/" + task.path().filename().string()] = switches;
    }
    return result;
}

double loadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

struct Measured {
    double wakesPerSecond = 0;
    double cpuSecondsPerMinute = 0;
    std::map<std::string, double> wakesByName;  // per thread name, per second
};

// The process's wakes and CPU over the window from now.
Measured measure(pid_t pid) {
    const Sample before = sample(pid);
    std::this_thread::sleep_for(std::chrono::seconds(g_options.seconds));
    const Sample after = sample(pid);
    const double seconds = std::chrono::duration<double>(after.at - before.at).count();
    Measured result;
    for (const auto& [thread, count] : after.switches) {
        // A thread born in the window counts from zero.
        const auto was = before.switches.find(thread);
        const double wakes =
            static_cast<double>(count - (was != before.switches.end() ? was->second : 0)) / seconds;
        result.wakesPerSecond += wakes;
        result.wakesByName[thread.substr(0, thread.rfind('/'))] += wakes;
    }
    result.cpuSecondsPerMinute = static_cast<double>(after.cpuTicks - before.cpuTicks) /
                                 static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds * 60.0;
    return result;
}

void report(benchmark::State& state, const std::string& name, const Measured& m) {
    state.SetIterationTime(g_options.seconds);
    state.counters["wakes_per_s"] = m.wakesPerSecond;
    state.counters["cpu_s_per_min"] = m.cpuSecondsPerMinute;
    state.counters["load"] = loadAverage();
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& [thread, wakes] : m.wakesByName) {
        threads.emplace_back(wakes, thread);
    }
    std::sort(threads.rbegin(), threads.rend());
    std::fprintf(stderr, "%s: %.0f wakes/s, %.2f CPU s/min; by thread:", name.c_str(), m.wakesPerSecond,
                 m.cpuSecondsPerMinute);
    for (std::size_t i = 0; i < threads.size() && i < 8; ++i) {
        std::fprintf(stderr, " %s %.0f", threads[i].second.c_str(), threads[i].first);
    }
    std::fprintf(stderr, "\n");
}

// Whether a server listens on the unix socket. A plain connect: the sound server's client library
// must not be used in this process, since it refuses to work in a child forked after its first use.
bool accepts(const fs::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket.string().size() >= sizeof address.sun_path) {
        return false;
    }
    std::strcpy(address.sun_path, socket.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return connected;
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

    // A file of the demo account's password (tests/servers/demo.json), mode 0600, in `home`.
    static std::string passwordFile(const fs::path& home, int uin) {
        fs::create_directories(home);
        std::ifstream demo(std::string(VR_SOURCE_DIR) + "/tests/servers/demo.json");
        const nlohmann::json world = nlohmann::json::parse(demo);
        for (const auto& account : world.at("accounts")) {
            if (account.at("uin").get<int>() == uin) {
                const fs::path file = home / "password";
                const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                const std::string line = account.at("password").get<std::string>() + "\n";
                if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                    throw std::runtime_error("cannot write " + file.string());
                }
                close(fd);
                return file.string();
            }
        }
        throw std::runtime_error("no demo account " + std::to_string(uin));
    }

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
            "--account",      "10001",      "--password-file", Rig::passwordFile(home, 10001),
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
        const Measured measured = measure(client->pid());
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
