#pragma once
// What the benchmarks that run whole programs share: child processes that die with the benchmark,
// their output read line by line, and a process's wakes and CPU measured from outside.
//
// Wakes are the voluntary and involuntary context switches of every thread of the process (from
// /proc/<pid>/task/*/status), CPU the time its threads ran (/proc/<pid>/task/*/schedstat, in
// nanoseconds: the clock-tick counts of /proc/<pid>/stat are samples too coarse for a second of
// a client that runs a few milliseconds in it). A thread that ends between two readings takes its
// share with it. The machine's one-minute load goes beside them: wakes and CPU rise with it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// A child process, ended (TERM, then KILL after 5 s) when the object goes; it also dies with the
// benchmark.
class Child {
public:
    // Runs `run` in a forked child whose standard output and error go to `output`, and whose
    // standard input is `input` when one is given (the child's end of a pipe).
    Child(const std::function<int()>& run, const std::string& output, int input = -1);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // argv[0] is the program's path; `env` is added to the benchmark's environment.
    [[nodiscard]] static std::unique_ptr<Child> exec(std::vector<std::string> argv,
                                                     std::map<std::string, std::string> env,
                                                     const std::string& output);
    // The same with a pipe to its standard input, written with say().
    [[nodiscard]] static std::unique_ptr<Child> execWithInput(std::vector<std::string> argv,
                                                              std::map<std::string, std::string> env,
                                                              const std::string& output);

    [[nodiscard]] pid_t pid() const { return m_pid; }
    [[nodiscard]] bool running();
    // Writes the line and a newline to the child's standard input; false without a pipe or when
    // the child no longer reads.
    bool say(const std::string& line);
    void stop();

private:
    pid_t m_pid = -1;
    int m_input = -1;  // our end of the pipe to the child's standard input
};

[[nodiscard]] std::string readFile(const std::filesystem::path& path);

// The rest of the first line of `path` that starts with `prefix`, once it is there; nullopt when
// the child ended or the time ran out.
[[nodiscard]] std::optional<std::string> waitForLine(const std::filesystem::path& path,
                                                     const std::string& prefix, Child& child,
                                                     std::chrono::seconds limit);

// The program's path on PATH, or none.
[[nodiscard]] std::optional<std::string> findProgram(const std::string& name);

[[nodiscard]] double loadAverage();

// Whether a server listens on the unix socket. A plain connect, so that no client library of the
// server is used in this process (the sound server's refuses to work in a child forked after its
// first use).
[[nodiscard]] bool accepts(const std::filesystem::path& socket);

// A file of a demo account's password, mode 0600, in `home`: the account of `uin` in the local
// servers' demo world `demo` (tests/servers/demo.json).
[[nodiscard]] std::string demoPasswordFile(const std::filesystem::path& home, std::uint32_t uin,
                                           const std::filesystem::path& demo);

// One reading of a process: when, and the context switches and run time (ns) of each of its
// threads ("name/tid").
struct ProcessSample {
    std::chrono::steady_clock::time_point at;
    std::map<std::string, long long> switches;
    std::map<std::string, long long> runNanoseconds;
};
[[nodiscard]] ProcessSample sampleProcess(pid_t pid);

// What a process cost between two readings.
struct ProcessCost {
    double wakesPerSecond = 0;
    double cpuSecondsPerMinute = 0;
    // Per thread name, per second; threads of one name are summed.
    std::map<std::string, double> wakesByName;
};
[[nodiscard]] ProcessCost costBetween(const ProcessSample& before, const ProcessSample& after);

// "N wakes/s, C CPU s/min; by thread: the busiest threads with their wakes/s".
[[nodiscard]] std::string describe(const ProcessCost& cost, std::size_t threads = 6);

}  // namespace bench
