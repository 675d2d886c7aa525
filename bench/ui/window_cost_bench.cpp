// What the window costs beside the headless client while someone talks in its room: wakes of every
// thread and CPU, each process measured from outside over the same seconds (bench/Processes.h).
//
// The local servers (tests/servers) run with three bots that talk the bundled speech in 10-s spurts
// with 10 s of silence between: the talker 20001 in the free room 30001, the owner 10004 holding the
// mic of the mic-order room 30010 (he takes it with the panel's button), and the anchor 20002 in
// the video room 30030, whose clip the video server plays. A live anchor's microphone stays open
// between his spurts, so the video room is measured first before the anchor comes, for its silent
// seconds, and then with him. In each room two clients sit at once:
// the window (tests' window driver, signed in as 10001 through the screens and idle in the room,
// its sound on the virtual device) and the headless client (10002, the same screens' controllers
// as text, recording on the virtual device). The window runs offscreen, then on an X server (Xvfb,
// started here; those rows are skipped where it is not installed), each time beside a headless
// client of its own.
//
// Both processes are read every second. A second in which the bot spoke throughout (the headless
// client's "speaking" line before it and no end within) counts as talking, one in which he was
// silent throughout as silent; the seconds between are left out. Pairs: the window over the
// headless client beside it, in talking seconds and in silent ones. After the table: the window's
// wakes in talking seconds against twice its wakes in silent seconds plus the headless client's
// in talking seconds.
//
//   window_cost_bench [--seconds N (30)] [--runs R (3)] [--client PATH] [--driver PATH]
//                     [--rooms free,mic,video] [benchmark flags]
// --client and --driver measure other builds (an older one, for a before and after); the bots stay
// on this build's client.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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
using bench::accepts;
using bench::Child;

// The demo account's password in a file of `home`.
std::string passwordFile(const fs::path& home, std::uint32_t uin) {
    return bench::demoPasswordFile(home, uin, fs::path(VR_SOURCE_DIR) / "tests/servers/demo.json");
}

struct Options {
    int seconds = 30;
    int runs = 3;
    std::string client = VR_CLIENT;
    std::string driver = VR_DRIVER;
    std::vector<std::string> rooms{"free", "mic", "video"};
};
Options g_options;

constexpr auto kSettle = 3s;
constexpr auto kStartLimit = 90s;
constexpr const char* kSpurtSeconds = "10";

// A room of the benchmark and who talks there.
struct RoomCase {
    std::string key;
    std::string label;
    std::uint32_t room;
    std::string driverMode;
    // The bot talking there; 0 for nobody.
    std::uint32_t talker = 0;
    bool video = false;
    // The case whose silent seconds stand for this room's: its own, or the room's before the bot.
    std::string silentOf;
};

const std::vector<RoomCase>& roomCases() {
    static const std::vector<RoomCase> cases{
        {"free", "free room 30001, the talker", 30001, "idle-free", 20001, false, "free"},
        {"mic", "mic-order room 30010, the mic holder", 30010, "idle-mic", 10004, false, "mic"},
        {"video-before", "video room 30030 before the anchor", 30030, "idle-video", 0, true, "video-before"},
        {"video", "video room 30030, the anchor", 30030, "idle-video", 20002, true, "video-before"},
    };
    return cases;
}

enum class Display { Offscreen, XServer };
enum class Seconds { Talking, Silent };

std::string caseName(const RoomCase& room, Display display, Seconds seconds) {
    const std::string when = room.talker == 0 ? "" : seconds == Seconds::Talking ? " talking" : " silent";
    return room.label + when + (display == Display::Offscreen ? ", offscreen" : ", under X");
}

const RoomCase& roomCase(const std::string& key) {
    const auto& cases = roomCases();
    return *std::find_if(cases.begin(), cases.end(), [&](const RoomCase& room) { return room.key == key; });
}
std::string windowName(const RoomCase& room, Display display, Seconds seconds) {
    return caseName(room, display, seconds) + ": window";
}
std::string headlessName(const RoomCase& room, Display display, Seconds seconds) {
    return caseName(room, display, seconds) + ": headless beside it";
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
        std::vector<std::string> argv{VR_CLIENT,         "--headless",
                                      "--settings",      file,
                                      "--account",       std::to_string(room.talker),
                                      "--password-file", passwordFile(home, room.talker),
                                      "--room",          std::to_string(room.room),
                                      "--talk",          speech,
                                      "--spurts",        kSpurtSeconds,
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
        // A display far from those the desktop and the test runs take, none of whose files is there:
        // two servers on one number would take each other's socket away.
        for (int number = 200; number < 300; ++number) {
            const std::string display = ":" + std::to_string(number);
            const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
            std::error_code error;
            if (fs::exists("/tmp/.X" + std::to_string(number) + "-lock", error) ||
                fs::exists(socket, error)) {
                continue;
            }
            m_xServer = Child::exec({*program, display, "-screen", "0", "640x800x24", "-nolisten", "tcp"}, {},
                                    (m_scratch / "xvfb.log").string());
            for (const auto until = std::chrono::steady_clock::now() + 10s;
                 std::chrono::steady_clock::now() < until && m_xServer->running();) {
                if (accepts(socket)) {
                    m_display = display;
                    return m_display;
                }
                std::this_thread::sleep_for(100ms);
            }
            m_xServer.reset();
        }
        why = "Xvfb did not start: " + bench::readFile(m_scratch / "xvfb.log");
        return std::nullopt;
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
    // How far the headless client's output was read, and whether the bot was speaking there.
    std::size_t read = 0;
    bool speaking = false;
};
std::unique_ptr<Pair> g_pair;
// What the first case of a room and display measured in each repetition, for the three cases after
// it; none for a repetition without such seconds.
std::map<std::string, std::deque<std::optional<bench::ProcessCost>>> g_stored;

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

// Reads the headless client's new lines about the bot; answers whether his speaking started or
// ended in them.
bool speakingChanged(Pair& pair, std::uint32_t talker) {
    const std::string text = bench::readFile(pair.headlessOut);
    const auto end = text.rfind('\n');
    if (end == std::string::npos || end + 1 <= pair.read) {
        return false;
    }
    std::istringstream lines(text.substr(pair.read, end + 1 - pair.read));
    pair.read = end + 1;
    const std::string starts = "speaking " + std::to_string(talker);
    const std::string ends = "speaking-end " + std::to_string(talker);
    bool changed = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == starts || line == ends) {
            pair.speaking = line == starts;
            changed = true;
        }
    }
    return changed;
}

// The mean of the seconds of one kind.
class SecondsMean {
public:
    void add(const bench::ProcessCost& second) {
        ++m_count;
        m_sum.wakesPerSecond += second.wakesPerSecond;
        m_sum.cpuSecondsPerMinute += second.cpuSecondsPerMinute;
        for (const auto& [name, wakes] : second.wakesByName) {
            m_sum.wakesByName[name] += wakes;
        }
    }
    [[nodiscard]] int count() const { return m_count; }
    [[nodiscard]] std::optional<bench::ProcessCost> mean() const {
        if (m_count == 0) {
            return std::nullopt;
        }
        bench::ProcessCost mean = m_sum;
        mean.wakesPerSecond /= m_count;
        mean.cpuSecondsPerMinute /= m_count;
        for (auto& [name, wakes] : mean.wakesByName) {
            wakes /= m_count;
        }
        return mean;
    }

private:
    int m_count = 0;
    bench::ProcessCost m_sum;
};

void WindowCase(benchmark::State& state, const RoomCase& room, Display display) {
    const std::string name = caseName(room, display, Seconds::Talking);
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
        SecondsMean windowTalking;
        SecondsMean windowSilent;
        SecondsMean headlessTalking;
        SecondsMean headlessSilent;
        const pid_t x = display == Display::XServer ? g_rig->xServerPid() : -1;
        const auto xBefore = x > 0 ? bench::sampleProcess(x) : bench::ProcessSample{};
        (void)speakingChanged(*g_pair, room.talker);
        auto window = bench::sampleProcess(g_pair->window->pid());
        auto headless = bench::sampleProcess(g_pair->headless->pid());
        for (int second = 0; second < g_options.seconds; ++second) {
            const bool speaking = g_pair->speaking;
            std::this_thread::sleep_until(window.at + 1s);
            const auto windowNext = bench::sampleProcess(g_pair->window->pid());
            const auto headlessNext = bench::sampleProcess(g_pair->headless->pid());
            // A second in which the bot began or stopped counts as neither.
            if (!speakingChanged(*g_pair, room.talker)) {
                (speaking ? windowTalking : windowSilent).add(bench::costBetween(window, windowNext));
                (speaking ? headlessTalking : headlessSilent).add(bench::costBetween(headless, headlessNext));
            }
            window = windowNext;
            headless = headlessNext;
        }
        const auto xAfter = x > 0 ? bench::sampleProcess(x) : bench::ProcessSample{};
        if (!g_pair->window->running() || !g_pair->headless->running()) {
            state.SkipWithError("a client ended within the window");
            break;
        }
        std::fprintf(stderr, "%s: %d talking and %d silent seconds\n", name.c_str(), windowTalking.count(),
                     windowSilent.count());
        const std::pair<const char*, const SecondsMean*> means[] = {{"talking, window", &windowTalking},
                                                                    {"talking, headless", &headlessTalking},
                                                                    {"silent, window", &windowSilent},
                                                                    {"silent, headless", &headlessSilent}};
        for (const auto& [what, seconds] : means) {
            if (const auto mean = seconds->mean()) {
                std::fprintf(stderr, "  %s: %s\n", what, bench::describe(*mean).c_str());
            }
        }
        if (x > 0) {
            std::fprintf(stderr, "  the X server: %s\n",
                         bench::describe(bench::costBetween(xBefore, xAfter)).c_str());
        }
        if (room.talker == 0) {
            g_stored[headlessName(room, display, Seconds::Silent)].push_back(headlessSilent.mean());
            const auto silent = windowSilent.mean();
            if (!silent) {
                state.SkipWithError("no silent second in the window");
                break;
            }
            report(state, *silent);
            continue;
        }
        g_stored[headlessName(room, display, Seconds::Talking)].push_back(headlessTalking.mean());
        g_stored[windowName(room, display, Seconds::Silent)].push_back(windowSilent.mean());
        g_stored[headlessName(room, display, Seconds::Silent)].push_back(headlessSilent.mean());
        const auto talking = windowTalking.mean();
        if (!talking) {
            state.SkipWithError("nobody talked throughout any second of the window");
            break;
        }
        report(state, *talking);
    }
}

void StoredCase(benchmark::State& state, const std::string& name) {
    auto& costs = g_stored[name];
    for (auto _ : state) {
        const bool measured = !costs.empty() && costs.front();
        if (measured) {
            report(state, *costs.front());
        }
        if (!costs.empty()) {
            costs.pop_front();
        }
        if (!measured) {
            state.SkipWithError("no such seconds were measured");
            break;
        }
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

// The window's wakes in talking seconds against twice its wakes in silent seconds plus the headless
// client's in talking seconds.
void printWakesCheck(const bench::RatioReporter& reporter) {
    std::printf(
        "\nThe window's wakes while someone talks, against twice its wakes in silent seconds plus the "
        "headless client's while someone talks (medians, wakes/s):\n");
    for (const RoomCase& room : roomCases()) {
        if (room.talker == 0) {
            continue;
        }
        for (const Display display : {Display::Offscreen, Display::XServer}) {
            const auto talking = reporter.median(windowName(room, display, Seconds::Talking), 0);
            const auto silent =
                reporter.median(windowName(roomCase(room.silentOf), display, Seconds::Silent), 0);
            const auto headless = reporter.median(headlessName(room, display, Seconds::Talking), 0);
            if (!talking || !silent || !headless) {
                continue;
            }
            const double bound = 2 * *silent + *headless;
            std::printf("  %-58s %8.0f  bound %8.0f (silent %.0f, headless %.0f)  %s\n",
                        caseName(room, display, Seconds::Talking).c_str(), *talking, bound, *silent,
                        *headless, *talking <= bound ? "within" : "OVER");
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
    // Ctrl-C or TERM: the scratch folder goes too (the children die with this process).
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread([stops, scratch = g_rig->scratch()] {
        int stop = 0;
        sigwait(&stops, &stop);
        // Twice: the main thread may be making a folder in it as the first goes.
        std::error_code error;
        fs::remove_all(scratch, error);
        std::this_thread::sleep_for(100ms);
        fs::remove_all(scratch, error);
        std::_Exit(128 + stop);
    }).detach();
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
        // A room's case without a bot goes with the room's, whose silent seconds it gives.
        const std::string& asked = room.talker == 0 ? roomCases().back().key : room.key;
        if (std::find(g_options.rooms.begin(), g_options.rooms.end(), asked) == g_options.rooms.end()) {
            continue;
        }
        for (const Display display : {Display::Offscreen, Display::XServer}) {
            std::vector<std::string> stored;
            std::vector<Seconds> pairs;
            if (room.talker == 0) {
                add(windowName(room, display, Seconds::Silent),
                    [&room, display](benchmark::State& s) { WindowCase(s, room, display); });
                stored = {headlessName(room, display, Seconds::Silent)};
                pairs = {Seconds::Silent};
            } else {
                add(windowName(room, display, Seconds::Talking),
                    [&room, display](benchmark::State& s) { WindowCase(s, room, display); });
                stored = {headlessName(room, display, Seconds::Talking)};
                pairs = {Seconds::Talking};
                if (room.silentOf == room.key) {
                    stored.push_back(windowName(room, display, Seconds::Silent));
                    stored.push_back(headlessName(room, display, Seconds::Silent));
                    pairs.push_back(Seconds::Silent);
                }
            }
            for (const std::string& name : stored) {
                add(name, [name](benchmark::State& s) { StoredCase(s, name); });
            }
            for (const Seconds seconds : pairs) {
                reporter.addPair(caseName(room, display, seconds) + ": window / headless",
                                 windowName(room, display, seconds), headlessName(room, display, seconds));
            }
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
