// What the window costs beside the headless client while someone talks in its room: wakes of every
// thread and CPU, each process measured from outside over the same seconds (bench/Processes.h).
//
// The local servers (tests/servers) run with three bots that talk without a pause (the bundled
// speech, looped): the talker 20001 in the free room 30001, the owner 10004 holding the mic of the
// mic-order room 30010 (he takes it with the panel's button), and the anchor 20002 in the video room
// 30030, whose clip the video server plays. In each room two clients sit at once: the window
// (tests' window driver, signed in as 10001 through the screens and idle in the room, its sound on
// the virtual device) and the headless client (10002, the same screens' controllers as text,
// recording on the virtual device). The window runs offscreen, then on an X server (Xvfb, started
// here; those rows are skipped where it is not installed), each time beside a headless client of
// its own. The room 30020, where nobody is, gives what the window costs idle.
//
// Pairs: in each room the window over the headless client beside it. After the table: the window's
// wakes in a room where someone talks against twice its idle wakes plus the headless client's.
//
//   window_cost_bench [--seconds N (20)] [--runs R (3)] [--client PATH] [--driver PATH]
//                     [--rooms free,mic,video] [benchmark flags]
// --client and --driver measure other builds (an older one, for a before and after); the bots stay
// on this build's client.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/Processes.h"
#include "bench/RatioReporter.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bench::Child;

struct Options {
    int seconds = 20;
    int runs = 3;
    std::string client = VR_CLIENT;
    std::string driver = VR_DRIVER;
    std::vector<std::string> rooms{"free", "mic", "video"};
};
Options g_options;

constexpr auto kSettle = 3s;
constexpr auto kStartLimit = 90s;

// A room of the benchmark and who talks there.
struct RoomCase {
    std::string key;
    std::string label;
    std::uint32_t room;
    std::string driverMode;
    // The bot talking there; 0 for a room where nobody talks.
    std::uint32_t talker = 0;
    bool video = false;
};

const std::vector<RoomCase>& roomCases() {
    static const std::vector<RoomCase> cases{
        {"free", "free room 30001, the talker talking", 30001, "idle-free", 20001, false},
        {"mic", "mic-order room 30010, the mic holder talking", 30010, "idle-mic", 10004, false},
        {"video", "video room 30030, the anchor talking", 30030, "idle-video", 20002, true},
        {"quiet", "room 30020, nobody talking", 30020, "idle-quiet", 0, false},
    };
    return cases;
}

enum class Display { Offscreen, XServer };

std::string windowName(const RoomCase& room, Display display) {
    return room.label + (display == Display::Offscreen ? ": window offscreen" : ": window under X");
}
std::string headlessName(const RoomCase& room, Display display) {
    return room.label + (display == Display::Offscreen ? ": headless beside the offscreen window"
                                                       : ": headless beside the window under X");
}

// The demo account's password (tests/servers/demo.json) in a file of mode 0600 in `home`.
std::string passwordFile(const fs::path& home, std::uint32_t uin) {
    fs::create_directories(home);
    std::ifstream demo(std::string(VR_SOURCE_DIR) + "/tests/servers/demo.json");
    const nlohmann::json world = nlohmann::json::parse(demo);
    for (const auto& account : world.at("accounts")) {
        if (account.at("uin").get<std::uint32_t>() == uin) {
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

// --- The rig: scratch folder, local servers, bots, X server

class Rig {
public:
    Rig() {
        char scratch[] = "/tmp/vr-window-bench-XXXXXX";
        if (mkdtemp(scratch) == nullptr) {
            throw std::runtime_error("no scratch folder");
        }
        m_scratch = scratch;
        m_runtime = m_scratch / "runtime";
        fs::create_directories(m_runtime);
        fs::permissions(m_runtime, fs::perms::owner_all);
    }
    ~Rig() {
        m_bots.clear();
        m_servers.reset();
        m_xServer.reset();
        std::error_code error;
        fs::remove_all(m_scratch, error);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    [[nodiscard]] const fs::path& scratch() const { return m_scratch; }
    [[nodiscard]] const fs::path& runtime() const { return m_runtime; }

    // The local servers' settings file; started on first use.
    const std::string& settings() {
        if (!m_settings.empty()) {
            return m_settings;
        }
        const fs::path run = m_scratch / "servers";
        fs::create_directories(run);
        const std::string demo = std::string(VR_SOURCE_DIR) + "/tests/servers/demo.json";
        m_servers = Child::exec({VR_SERVERS, "--config", demo, "--run-dir", run.string(), "--log",
                                 (run / "servers.log").string()},
                                {}, (run / "servers.out").string());
        const auto ready = bench::waitForLine(run / "servers.out", "ready ", *m_servers, 20s);
        if (!ready) {
            throw std::runtime_error("the local servers did not start: " +
                                     bench::readFile(run / "servers.out"));
        }
        m_settings = *ready;
        return m_settings;
    }

    // The room's bot, talking; started on first use.
    void botTalking(const RoomCase& room) {
        if (room.talker == 0 || m_bots.count(room.talker) != 0) {
            return;
        }
        const std::string& file = settings();
        const fs::path home = m_scratch / ("bot-" + std::to_string(room.talker));
        const fs::path out = m_scratch / ("bot-" + std::to_string(room.talker) + ".out");
        const std::string speech =
            std::string(VR_SOURCE_DIR) + "/voice_engine/tests/data/codec/speech16k.wav";
        // The longest spurt: the file again and again, no pause, for the whole run.
        std::vector<std::string> argv{VR_CLIENT,         "--headless",
                                      "--settings",      file,
                                      "--account",       std::to_string(room.talker),
                                      "--password-file", passwordFile(home, room.talker),
                                      "--room",          std::to_string(room.room),
                                      "--talk",          speech,
                                      "--spurts",        "3600",
                                      "--seconds",       "86400",
                                      "--commands"};
        if (room.video) {
            argv.emplace_back("--anchor");
        }
        auto bot = Child::execWithInput(argv, {{"VOICEROOMS_HOME", home.string()}}, out.string());
        if (!bench::waitForLine(out, "room-shown ", *bot, 30s)) {
            throw std::runtime_error("bot " + std::to_string(room.talker) +
                                     " did not show its room: " + bench::readFile(out));
        }
        if (room.key == "mic") {
            // The queue's button: alone in the order, he holds the mic.
            bot->say("mic");
        }
        if (!bench::waitForLine(out, "speaking " + std::to_string(room.talker), *bot, 30s)) {
            throw std::runtime_error("bot " + std::to_string(room.talker) +
                                     " did not talk: " + bench::readFile(out));
        }
        m_bots[room.talker] = std::move(bot);
    }

    // The X server's display (":N"), started on first use; none, with the reason, when it cannot be.
    std::optional<std::string> xDisplay(std::string& why) {
        if (m_display) {
            return m_display;
        }
        const auto program = bench::findProgram("Xvfb");
        if (!program) {
            why = "Xvfb is not installed (apt-get install xvfb)";
            return std::nullopt;
        }
        int ends[2];
        if (pipe(ends) != 0) {
            why = "no pipe";
            return std::nullopt;
        }
        const int writeEnd = ends[1];
        m_xServer = std::make_unique<Child>(
            [&] {
                close(ends[0]);
                const std::string fd = std::to_string(writeEnd);
                execl(program->c_str(), program->c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                      "640x800x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
                return 127;
            },
            (m_scratch / "xvfb.log").string());
        close(ends[1]);
        pollfd ready{ends[0], POLLIN, 0};
        std::string number;
        if (poll(&ready, 1, 10000) > 0) {
            char text[16] = {};
            const ssize_t got = read(ends[0], text, sizeof text - 1);
            number = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
        }
        close(ends[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) {
            number.pop_back();
        }
        if (number.empty()) {
            why = "Xvfb did not start: " + bench::readFile(m_scratch / "xvfb.log");
            m_xServer.reset();
            return std::nullopt;
        }
        m_display = ":" + number;
        return m_display;
    }
    [[nodiscard]] pid_t xServerPid() const { return m_xServer ? m_xServer->pid() : -1; }

private:
    fs::path m_scratch;
    fs::path m_runtime;
    std::unique_ptr<Child> m_servers;
    std::string m_settings;
    std::map<std::uint32_t, std::unique_ptr<Child>> m_bots;
    std::unique_ptr<Child> m_xServer;
    std::optional<std::string> m_display;
};

std::unique_ptr<Rig> g_rig;

// --- One case: the window and a headless client in one room

// The two clients of the case measured now; kept over its repetitions.
struct Pair {
    std::string name;
    std::unique_ptr<Child> window;
    std::unique_ptr<Child> headless;
    fs::path headlessOut;
};
std::unique_ptr<Pair> g_pair;
// What the headless clients cost in each window case's repetitions, reported by the case after it.
std::map<std::string, std::deque<bench::ProcessCost>> g_headlessCosts;

void report(benchmark::State& state, const bench::ProcessCost& cost) {
    state.SetIterationTime(g_options.seconds);
    state.counters["wakes_per_s"] = cost.wakesPerSecond;
    state.counters["cpu_s_per_min"] = cost.cpuSecondsPerMinute;
    state.counters["load"] = bench::loadAverage();
}

// Starts the pair of the case; none, with the reason, when it cannot be had.
std::unique_ptr<Pair> startPair(const RoomCase& room, Display display, std::string& why) {
    static int count = 0;
    const std::string n = std::to_string(++count);
    std::map<std::string, std::string> windowEnv{{"XDG_RUNTIME_DIR", g_rig->runtime().string()}};
    if (display == Display::XServer) {
        const auto x = g_rig->xDisplay(why);
        if (!x) {
            return nullptr;
        }
        windowEnv["QT_QPA_PLATFORM"] = "xcb";
        windowEnv["DISPLAY"] = *x;
    } else {
        windowEnv["QT_QPA_PLATFORM"] = "offscreen";
    }
    const std::string& settings = g_rig->settings();
    g_rig->botTalking(room);
    auto pair = std::make_unique<Pair>();
    const fs::path windowHome = g_rig->scratch() / ("window-" + n);
    fs::create_directories(windowHome);
    windowEnv["VOICEROOMS_HOME"] = windowHome.string();
    const fs::path windowOut = windowHome / "driver.out";
    // Idle until its standard input ends: the pipe stays open while the case lasts.
    pair->window = Child::execWithInput({g_options.driver, "--settings", settings, "--mode", room.driverMode},
                                        windowEnv, windowOut.string());
    const fs::path headlessHome = g_rig->scratch() / ("headless-" + n);
    pair->headlessOut = headlessHome / "client.out";
    pair->headless = Child::exec(
        {g_options.client, "--headless", "--settings", settings, "--account", "10002", "--password-file",
         passwordFile(headlessHome, 10002), "--room", std::to_string(room.room), "--record",
         (headlessHome / "heard.wav").string(), "--seconds", "86400"},
        {{"VOICEROOMS_HOME", headlessHome.string()}, {"XDG_RUNTIME_DIR", g_rig->runtime().string()}},
        pair->headlessOut.string());
    if (!bench::waitForLine(windowOut, "step idle", *pair->window, kStartLimit)) {
        why = "the window did not get into room " + std::to_string(room.room) + ": " +
              bench::readFile(windowOut);
        return nullptr;
    }
    if (!bench::waitForLine(pair->headlessOut, "voice joined", *pair->headless, 30s)) {
        why = "the headless client did not join: " + bench::readFile(pair->headlessOut);
        return nullptr;
    }
    if (room.talker != 0 && !bench::waitForLine(pair->headlessOut, "speaking " + std::to_string(room.talker),
                                                *pair->headless, 30s)) {
        why = "the headless client did not hear " + std::to_string(room.talker);
        return nullptr;
    }
    if (room.video && !bench::waitForLine(pair->headlessOut, "video picture", *pair->headless, 30s)) {
        why = "the headless client got no picture";
        return nullptr;
    }
    std::this_thread::sleep_for(kSettle);
    return pair;
}

// Whether the talker's voice went on through the window: no end of his speech after `from`
// without his speech again.
bool stillTalking(const fs::path& out, std::size_t from, std::uint32_t talker) {
    const std::string text = bench::readFile(out);
    const std::string end = "speaking-end " + std::to_string(talker) + "\n";
    const std::string again = "speaking " + std::to_string(talker) + "\n";
    const auto ended = text.rfind(end);
    return ended == std::string::npos || ended < from || text.find(again, ended) != std::string::npos;
}

void WindowCase(benchmark::State& state, const RoomCase& room, Display display) {
    const std::string name = windowName(room, display);
    if (!g_pair || g_pair->name != name) {
        g_pair.reset();
        std::string why;
        try {
            g_pair = startPair(room, display, why);
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (!g_pair) {
            state.SkipWithError(why.c_str());
            return;
        }
        g_pair->name = name;
    }
    for (auto _ : state) {
        const std::size_t heardBefore = bench::readFile(g_pair->headlessOut).size();
        const pid_t x = display == Display::XServer ? g_rig->xServerPid() : -1;
        const auto windowBefore = bench::sampleProcess(g_pair->window->pid());
        const auto headlessBefore = bench::sampleProcess(g_pair->headless->pid());
        const auto xBefore = x > 0 ? bench::sampleProcess(x) : bench::ProcessSample{};
        std::this_thread::sleep_for(std::chrono::seconds(g_options.seconds));
        const auto windowAfter = bench::sampleProcess(g_pair->window->pid());
        const auto headlessAfter = bench::sampleProcess(g_pair->headless->pid());
        const auto xAfter = x > 0 ? bench::sampleProcess(x) : bench::ProcessSample{};
        if (!g_pair->window->running() || !g_pair->headless->running()) {
            state.SkipWithError("a client ended within the window");
            break;
        }
        if (room.talker != 0 && !stillTalking(g_pair->headlessOut, heardBefore, room.talker)) {
            state.SkipWithError("the talker stopped within the window");
            break;
        }
        const auto window = bench::costBetween(windowBefore, windowAfter);
        const auto headless = bench::costBetween(headlessBefore, headlessAfter);
        std::fprintf(stderr, "%s: %s\n  headless beside it: %s\n", name.c_str(),
                     bench::describe(window).c_str(), bench::describe(headless).c_str());
        if (x > 0) {
            std::fprintf(stderr, "  the X server: %s\n",
                         bench::describe(bench::costBetween(xBefore, xAfter)).c_str());
        }
        report(state, window);
        g_headlessCosts[name].push_back(headless);
    }
}

void HeadlessCase(benchmark::State& state, const RoomCase& room, Display display) {
    auto& costs = g_headlessCosts[windowName(room, display)];
    for (auto _ : state) {
        if (costs.empty()) {
            state.SkipWithError("the window's case was not measured");
            break;
        }
        report(state, costs.front());
        costs.pop_front();
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: window_cost_bench [--seconds N] [--runs R] [--client PATH] [--driver PATH] "
                 "[--rooms free,mic,video] [benchmark flags]\n");
    return 2;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        parts.push_back(part);
    }
    return parts;
}

// The window's wakes where someone talks against twice its idle wakes plus the headless client's.
void printWakesCheck(const bench::RatioReporter& reporter) {
    const RoomCase& quiet = roomCases().back();
    std::printf(
        "\nThe window's wakes while someone talks, against twice its idle wakes plus the headless "
        "client's (medians, wakes/s):\n");
    for (const RoomCase& room : roomCases()) {
        if (room.talker == 0) {
            continue;
        }
        for (const Display display : {Display::Offscreen, Display::XServer}) {
            const auto talking = reporter.median(windowName(room, display), 0);
            const auto idle = reporter.median(windowName(quiet, display), 0);
            const auto headless = reporter.median(headlessName(room, display), 0);
            if (!talking || !idle || !headless) {
                continue;
            }
            const double bound = 2 * *idle + *headless;
            std::printf("  %-60s %8.0f  bound %8.0f (idle %.0f, headless %.0f)  %s\n",
                        windowName(room, display).c_str(), *talking, bound, *idle, *headless,
                        *talking <= bound ? "within" : "OVER");
        }
    }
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
        } else if ((arg == "--client" || arg == "--driver") && hasValue) {
            (arg == "--client" ? g_options.client : g_options.driver) = argv[++i];
        } else if (arg == "--rooms" && hasValue) {
            g_options.rooms = split(argv[++i]);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    // The children take TERM from here; a write to a pipe whose reader left must not end the run.
    signal(SIGPIPE, SIG_IGN);
    g_rig = std::make_unique<Rig>();
    const auto add = [](const std::string& name, auto&& run) {
        benchmark::RegisterBenchmark(name.c_str(), run)
            ->Iterations(1)
            ->Repetitions(g_options.runs)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    };
    bench::RatioReporter reporter(
        "The window beside the headless client in the same room and the same seconds",
        {bench::counter("wakes_per_s", "wakes/s"), bench::counter("cpu_s_per_min", "CPU ms/min", 1000.0)});
    for (const RoomCase& room : roomCases()) {
        const bool asked = room.talker == 0 || std::find(g_options.rooms.begin(), g_options.rooms.end(),
                                                         room.key) != g_options.rooms.end();
        if (!asked) {
            continue;
        }
        for (const Display display : {Display::Offscreen, Display::XServer}) {
            add(windowName(room, display),
                [&room, display](benchmark::State& s) { WindowCase(s, room, display); });
            add(headlessName(room, display),
                [&room, display](benchmark::State& s) { HeadlessCase(s, room, display); });
            reporter.addPair(windowName(room, display) + " / headless", windowName(room, display),
                             headlessName(room, display));
        }
    }
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_pair.reset();
    printWakesCheck(reporter);
    benchmark::Shutdown();
    g_rig.reset();
    return 0;
}
