/*
 * Runs helper processes and measures what they cost. A Child forks, sends its output to a file and
 * either calls a function or replaces itself with a program; callers poll that file with
 * waitForLine to learn when the process is ready. Cost comes from two samples of the process's
 * /proc entries, taken a window apart and subtracted by costBetween, which describe then turns
 * into one line of text. The process id and the input pipe are the state a Child's methods share,
 * and stopping or reaping it resets them to -1.
 */
#include "bench/Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The constructor returns in the parent as soon as the fork succeeds, so a program that cannot
// start shows up later, through running() or the output file. If the output file cannot be opened,
// the child keeps the parent's stdout and stderr.
Child::Child(const std::function<int()>& run, const std::string& output, int input) {
    m_pid = fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        // The kernel kills the child when the parent dies, so a benchmark that crashes before its
        // destructors run leaves no process behind. The setting outlasts an ordinary exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Signals the benchmark blocks for a thread of its own reach the child as usual.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Close-on-exec applies to this descriptor alone; the copies dup2 makes on stdout and
        // stderr stay open in the new program.
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        if (input >= 0) {
            dup2(input, STDIN_FILENO);
        }
        // _Exit skips destructors, exit handlers and stdio flushing, all of which belong to the
        // parent's state copied by the fork, such as folders it removes at the end.
        std::_Exit(run());
    }
}

Child::~Child() {
    stop();
}

namespace {

// In the forked child: the environment added, then the program in its place.
int execInChild(std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    for (const auto& [name, value] : env) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> args;
    for (std::string& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    // execv does not search PATH, so the first argument has to be a path, such as findProgram
    // returns. It comes back only on failure; the message then lands in the child's output file,
    // and 127 is the shell's status for a command not found.
    execv(args[0], args.data());
    std::perror(args[0]);
    return 127;
}

}  // namespace

std::unique_ptr<Child> Child::exec(std::vector<std::string> argv, std::map<std::string, std::string> env,
                                   const std::string& output) {
    // Capturing by reference is enough, because the forked child runs the lambda inside the
    // constructor call, on its own copy of this stack frame.
    return std::make_unique<Child>([&] { return execInChild(argv, env); }, output);
}

std::unique_ptr<Child> Child::execWithInput(std::vector<std::string> argv,
                                            std::map<std::string, std::string> env,
                                            const std::string& output) {
    int ends[2];
    // Close-on-exec keeps the write end out of the started program. If the program held a copy,
    // closing m_input in the parent would never give it end of input.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe");
    }
    auto child = std::make_unique<Child>([&] { return execInChild(argv, env); }, output, ends[0]);
    close(ends[0]);
    child->m_input = ends[1];
    return child;
}

bool Child::running() {
    if (m_pid <= 0) {
        return false;
    }
    // WNOHANG returns 0 while the child lives. Once it has ended this call reaps it, and the id
    // must be forgotten at once, since the system may give the same number to another process that
    // stop() would then signal.
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

bool Child::say(const std::string& line) {
    if (m_input < 0) {
        return false;
    }
    const std::string text = line + "\n";
    // True means the whole line entered the pipe, not that the child has read it. Writing after
    // the child closed its input raises SIGPIPE, so a false result is seen only where that signal
    // is ignored.
    return write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Stops in rising order of force: end of input, then TERM with five seconds to finish, then KILL
// with a blocking wait so that no zombie remains. A second call does nothing.
void Child::stop() {
    if (m_input >= 0) {
        close(m_input);
        m_input = -1;
    }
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

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Rereads the whole file every 50 ms and returns what follows the prefix on the first matching
// line: with "ready ", the line "ready /tmp/a.json" gives "/tmp/a.json". It gives nullopt at the
// time limit, or early when the child has ended.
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

double loadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

bool accepts(const fs::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its closing zero must both fit in sun_path, which is what makes the strcpy
    // below stay in bounds.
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

std::string demoPasswordFile(const fs::path& home, std::uint32_t uin, const fs::path& demo) {
    fs::create_directories(home);
    std::ifstream in(demo);
    const nlohmann::json world = nlohmann::json::parse(in);
    for (const auto& account : world.at("accounts")) {
        if (account.at("uin").get<std::uint32_t>() == uin) {
            const fs::path file = home / "password";
            // Mode 0600 lets only the owner read the password; it takes effect when the file is
            // created.
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const std::string line = account.at("password").get<std::string>() + "\n";
            const bool written =
                fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
            if (fd >= 0) {
                close(fd);
            }
            if (!written) {
                throw std::runtime_error("cannot write " + file.string());
            }
            return file.string();
        }
    }
    throw std::runtime_error("no demo account " + std::to_string(uin));
}

ProcessSample sampleProcess(pid_t pid) {
    ProcessSample result;
    result.at = Clock::now();
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    // With an error code, a process that is already gone gives an empty sample instead of an
    // exception.
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::istringstream status(readFile(task.path() / "status"));
        std::string name;
        long long switches = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Name:", 0) == 0) {
                name = line.substr(std::min(line.size(), line.find_first_not_of(" \t", 5)));
            } else if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                       line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                // Both kinds of switch count: 120 voluntary and 5 nonvoluntary give 125.
                switches += std::stoll(line.substr(line.find(':') + 1));
            }
        }
        // The thread id keeps threads of the same name apart, as in "worker/12" and "worker/13".
        const std::string thread = name + "/" + task.path().filename().string();
        result.switches[thread] = switches;
        long long ran = 0;
        // The first number in schedstat is the time the thread has spent on a CPU, in nanoseconds.
        std::istringstream(readFile(task.path() / "schedstat")) >> ran;
        result.runNanoseconds[thread] = ran;
    }
    return result;
}

// Only threads present in the later sample are counted. Over 20 s, a thread going from 400 to 1400
// switches adds 50 wakes per second, and 0.5e9 ns of running comes to 1.5 CPU seconds per minute.
ProcessCost costBetween(const ProcessSample& before, const ProcessSample& after) {
    const double seconds = std::chrono::duration<double>(after.at - before.at).count();
    ProcessCost result;
    if (seconds <= 0) {
        return result;
    }
    for (const auto& [thread, count] : after.switches) {
        // A thread born in the window counts from zero.
        const auto was = before.switches.find(thread);
        const double wakes =
            static_cast<double>(count - (was != before.switches.end() ? was->second : 0)) / seconds;
        result.wakesPerSecond += wakes;
        // Cutting at the last slash removes the id even from a name that contains slashes, so
        // threads sharing a name are summed.
        result.wakesByName[thread.substr(0, thread.rfind('/'))] += wakes;
    }
    long long ran = 0;
    for (const auto& [thread, nanoseconds] : after.runNanoseconds) {
        const auto was = before.runNanoseconds.find(thread);
        ran += nanoseconds - (was != before.runNanoseconds.end() ? was->second : 0);
    }
    result.cpuSecondsPerMinute = static_cast<double>(ran) / 1e9 / seconds * 60.0;
    return result;
}

std::string describe(const ProcessCost& cost, std::size_t threads) {
    std::vector<std::pair<double, std::string>> busiest;
    for (const auto& [thread, wakes] : cost.wakesByName) {
        busiest.emplace_back(wakes, thread);
    }
    // Sorting through reverse iterators puts the largest wake rate first.
    std::sort(busiest.rbegin(), busiest.rend());
    char head[96];
    std::snprintf(head, sizeof head, "%.0f wakes/s, %.2f CPU s/min; by thread:", cost.wakesPerSecond,
                  cost.cpuSecondsPerMinute);
    std::string text = head;
    for (std::size_t i = 0; i < busiest.size() && i < threads; ++i) {
        char part[96];
        std::snprintf(part, sizeof part, " %s %.0f", busiest[i].second.c_str(), busiest[i].first);
        text += part;
    }
    return text;
}

}  // namespace bench
