#pragma once
// The local servers on 127.0.0.1, made of the test fakes' own classes and answering from one World.
// Roles may run in several processes that share a run folder: each publishes the ports it bound
// there (ports/<name>), reads the others' from there, and a role restarted with port 0 takes its
// old published port again. Test equipment only; never part of the client.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "servers/AccountBook.h"
#include "servers/Impairment.h"
#include "servers/SuiteLog.h"
#include "servers/World.h"

namespace servers {

// Roles the suite runs: "login" (TCP, HTTP and transfer listeners), "directory", "proxy",
// "statistics", "join_events", "log_upload", "content", "voice" (UDP), "video" (the anchor's stream
// over HTTP), "update" (the version check), "feedback" (the suggestions, logged decoded) and
// "head_upload" (head pictures, served afterwards by "content").
inline const std::vector<std::string> kSuiteRoles = {"login",       "directory",  "proxy",    "statistics",
                                                     "join_events", "log_upload", "content",  "voice",
                                                     "video",       "update",     "feedback", "head_upload"};

// One running role. Threads of the fakes answer; poll() runs on the suite's own thread and logs
// what the fakes only record.
class SuiteRole {
public:
    virtual ~SuiteRole() = default;
    virtual void poll() {}
    // The records of past requests the role's servers hold: what its checks and its log still
    // need, never the whole history, so that a suite running for hours does not grow with it.
    [[nodiscard]] virtual std::size_t keptRecords() const { return 0; }
    // Waits until what the role handed its file writers is written.
    virtual void flushWrites() {}
};

// A flapping proxy: each connection it accepts is cut a random time between `shortest` and
// `longest` after it came, `times` cuts in all (0: no count), or for `spell` from the first
// connection on (0: no end but the count); the links after those stand.
struct ProxyCuts {
    std::chrono::milliseconds shortest{0};
    std::chrono::milliseconds longest{0};
    int times = 0;
    std::chrono::seconds spell{0};
    [[nodiscard]] bool asked() const { return times > 0 || spell.count() > 0; }
};

// How the statistics server answers every upload: as it should; a 200 whose body comes one byte
// every half second; a 302 to the report address itself.
enum class StatisticsFault { None, Trickle, RedirectToSelf };

struct SuiteOptions {
    std::set<std::string> roles;
    std::filesystem::path runFolder;
    // Every role checks the requests it parses against their records and refuses (and logs) one
    // that breaks a rule; off, the roles answer whatever they can read.
    bool strict = true;
    // Test rigs only: the proxy leaves every join unanswered, so that the client's re-sends come
    // and meet their rule; the clock that rule reads (none: the steady clock).
    bool holdJoinAnswers = false;
    std::chrono::steady_clock::time_point (*clock)() = nullptr;
    // Soaking only: a bad network in front of the voice role, and the proxy closing every
    // connection this often (0: never).
    VoiceImpairment voiceImpairment{};
    std::chrono::seconds proxyCloseEvery{0};
    // Faults for end-to-end tests: the proxy cutting its connections in a spell of short-lived
    // links, and the statistics server answering every upload badly.
    ProxyCuts proxyCuts{};
    StatisticsFault statisticsFault = StatisticsFault::None;
    // Test rigs only: how the proxy's state file is written (none: writeFileReplacing), so that a
    // test can make the disk slow.
    std::function<bool(const std::filesystem::path&, const std::string&)> writeState{};
    // For end-to-end tests: the proxy takes every join at once but sends its answer this much later,
    // as a proxy that froze after reading it (0: at once).
    std::chrono::milliseconds joinAnswerDelay{0};
};

class Suite {
public:
    // Binds every role; on failure none is left running and error names the role and the port.
    static std::unique_ptr<Suite> start(const World& world, SuiteOptions options, SuiteLog& log,
                                        std::string& error);
    ~Suite();
    Suite(const Suite&) = delete;
    Suite& operator=(const Suite&) = delete;

    void poll();
    // Waits until every role's files handed to its writers are written (tests read them then).
    void flushWrites();
    // The records of past requests every role holds together (see SuiteRole::keptRecords).
    [[nodiscard]] std::size_t keptRecords() const;
    // The client's settings from every port published in the run folder, written atomically.
    [[nodiscard]] std::optional<std::filesystem::path> writeClientSettings() const;

    // Helpers shared by the roles.
    [[nodiscard]] const World& world() const { return m_world; }
    [[nodiscard]] SuiteLog& log() { return m_log; }
    // Nicknames, signatures and head pictures as the account service changed them.
    [[nodiscard]] AccountBook& accounts() { return m_accounts; }
    [[nodiscard]] const std::filesystem::path& runFolder() const { return m_options.runFolder; }
    [[nodiscard]] bool strict() const { return m_options.strict; }
    [[nodiscard]] bool holdJoinAnswers() const { return m_options.holdJoinAnswers; }
    [[nodiscard]] const VoiceImpairment& voiceImpairment() const { return m_options.voiceImpairment; }
    [[nodiscard]] std::chrono::seconds proxyCloseEvery() const { return m_options.proxyCloseEvery; }
    [[nodiscard]] const ProxyCuts& proxyCuts() const { return m_options.proxyCuts; }
    [[nodiscard]] StatisticsFault statisticsFault() const { return m_options.statisticsFault; }
    [[nodiscard]] std::chrono::milliseconds joinAnswerDelay() const { return m_options.joinAnswerDelay; }
    [[nodiscard]] const std::function<bool(const std::filesystem::path&, const std::string&)>& writeState()
        const {
        return m_options.writeState;
    }
    [[nodiscard]] std::chrono::steady_clock::time_point now() const {
        return m_options.clock != nullptr ? m_options.clock() : std::chrono::steady_clock::now();
    }
    // The port of a listener (this process's or published by another); 0 when none is known.
    [[nodiscard]] std::uint16_t publishedPort(const std::string& name) const;
    // The port to bind: the World's, else the one this name published before, else 0.
    [[nodiscard]] std::uint16_t portToBind(const std::string& name) const;
    void publish(const std::string& name, std::uint16_t port);

private:
    Suite(const World& world, SuiteOptions options, SuiteLog& log);

    World m_world;
    SuiteOptions m_options;
    SuiteLog& m_log;
    AccountBook m_accounts;
    std::vector<std::unique_ptr<SuiteRole>> m_roles;
};

// Writes a file through a temporary one and a rename, so a reader never sees half of it.
bool writeFileReplacing(const std::filesystem::path& file, const std::string& content);

// Writes one file on a thread of its own, so that the role whose state it keeps never waits for the
// disk (a busy disk held a proxy that wrote on its own thread for seconds, and every client's
// request with it). save() hands the whole content over and returns; the latest content handed over
// is written, replacing any that still waits. The destructor writes what waits before it returns.
class StateFileWriter {
public:
    using Write = std::function<bool(const std::filesystem::path&, const std::string&)>;

    // write: how the file is written (none: writeFileReplacing).
    StateFileWriter(std::filesystem::path file, Write write);
    ~StateFileWriter();
    StateFileWriter(const StateFileWriter&) = delete;
    StateFileWriter& operator=(const StateFileWriter&) = delete;

    // Any thread; never waits for the disk.
    void save(std::string content);
    // Waits until what was handed over before the call is written.
    void flush();

private:
    void run();

    const std::filesystem::path m_file;
    const Write m_write;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::string> m_waiting;  // guarded by m_mutex
    bool m_writing = false;                // guarded by m_mutex
    bool m_stopping = false;               // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace servers
