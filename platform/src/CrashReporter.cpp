#include "platform/CrashReporter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>
#include <utility>

#include "StoreFile.h"
#include "platform/Device.h"
#include "platform/Files.h"

namespace platform {

namespace {

constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr const char* kReportName = "pending.crash";
// A report is written into a file of its own, opened when recording starts, and renamed into the
// report's place once complete: the handler opens nothing and never follows a link.
constexpr std::string_view kPreparedPrefix = ".pending.crash-";
constexpr PlaceName kReportPlace{"crash", "crash report"};

// Filled before the handlers are installed and never changed while they are, so that the handler
// only reads them.
int g_folderFd = -1;
int g_reportFd = -1;
char g_preparedName[64];
// Where whatever took the report's place since recording started goes, so that the report still
// lands in it.
char g_asideName[96];
char g_processName[256];
std::atomic<bool> g_enabled{false};
std::array<char, 1 << 16> g_alternateStack;

void writeText(int fd, const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0) {
            return;
        }
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void writeNumber(int fd, long value) {
    char digits[24];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    const bool negative = value < 0;
    unsigned long magnitude =
        negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && at > 1);
    if (negative) {
        digits[--at] = '-';
    }
    writeText(fd, digits + at);
}

// Async-signal-safe calls only: write, ftruncate, renameat, raise.
void onFatalSignal(int signal) {
    const int fd = g_reportFd;
    if (fd >= 0) {
        (void)::ftruncate(fd, 0);
        writeText(fd, "signal=");
        writeNumber(fd, signal);
        writeText(fd, "\nprocess=");
        writeText(fd, g_processName);
        writeText(fd, "\npid=");
        writeNumber(fd, static_cast<long>(::getpid()));
        writeText(fd, "\n");
        // Whatever took the report's place since recording started (a folder would refuse the
        // report, a link lead it away) goes aside whole and is kept, never followed or replaced.
        (void)::renameat(g_folderFd, kReportName, g_folderFd, g_asideName);
        (void)::renameat(g_folderFd, g_preparedName, g_folderFd, kReportName);
    }
    // The handler was installed to run once: the signal now ends the process as usual.
    ::raise(signal);
}

// Whether a process of that id runs (one of another user's counts).
bool running(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::string signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal " + std::to_string(signal);
    }
}

}  // namespace

FileCrashReporter::FileCrashReporter(std::filesystem::path folder, std::string processName,
                                     const DeviceIdentity& device)
    : m_folder(std::move(folder)), m_processName(std::move(processName)), m_device(device) {}

FileCrashReporter::~FileCrashReporter() {
    if (!m_recording) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals) {
        (void)::sigaction(signal, &action, nullptr);
    }
    (void)::unlinkat(g_folderFd, g_preparedName, 0);
    ::close(std::exchange(g_reportFd, -1));
    ::close(std::exchange(g_folderFd, -1));
    g_enabled = false;
}

std::filesystem::path FileCrashReporter::reportPath() const {
    return m_folder / kReportName;
}

void FileCrashReporter::adoptLeftovers() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kPreparedPrefix)) {
            continue;
        }
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + kPreparedPrefix.size(), &end, 10);
        if (end == nullptr || *end != '\0' || pid == ::getpid() || running(static_cast<pid_t>(pid))) {
            continue;
        }
        // A process that ended without its end (killed) leaves its prepared file: empty, or holding
        // a report that found no place.
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        struct stat place {};
        if (info.st_size == 0) {
            std::filesystem::remove(entry.path(), error);
        } else if (::lstat(reportPath().c_str(), &place) != 0) {
            std::filesystem::rename(entry.path(), reportPath(), error);
        }
    }
}

bool FileCrashReporter::hasPendingReport() const {
    adoptLeftovers();
    // Whatever stands in the place counts: it is looked at, and moved aside when it is no report.
    struct stat info {};
    return ::lstat(reportPath().c_str(), &info) == 0;
}

std::optional<std::vector<std::uint8_t>> FileCrashReporter::loadPendingReport() const {
    // What no report can be (a link, a folder, a FIFO, a file this user may not read) is kept aside
    // with a line rather than deleted or left in the way of the next report.
    if (detail::clearMisplaced(reportPath(), kReportPlace.component, kReportPlace.what)) {
        return std::nullopt;
    }
    // The handler writes three short lines; anything larger is not a report of ours and must not
    // fill the start-up.
    constexpr std::size_t kReportLimit = 64 * 1024;
    auto data = readRegularFile(reportPath(), kReportLimit);
    if (!data.ok()) {
        return std::nullopt;
    }
    return std::move(data).value();
}

std::optional<CrashRecord> FileCrashReporter::parse(const std::vector<std::uint8_t>& data) const {
    std::istringstream in(std::string(data.begin(), data.end()));
    std::string line;
    std::optional<int> signal;
    std::optional<std::string> process;
    std::string pid;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            return std::nullopt;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "signal") {
            char* end = nullptr;
            const long number = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || number <= 0 || number > 64) {
                return std::nullopt;
            }
            signal = static_cast<int>(number);
        } else if (key == "process") {
            process = value;
        } else if (key == "pid") {
            pid = value;
        }
    }
    if (!signal || !process) {
        return std::nullopt;
    }
    CrashRecord record;
    record.processName = *process;
    char memory[64];
    std::snprintf(memory, sizeof memory, "%g", static_cast<double>(m_device.freeMemoryBytes()) / 1048576.0);
    record.freeMemory = memory;
    record.freeSpace = std::to_string(m_device.freeDiskBytes() / 1048576);
    record.text = "Process: " + *process + " [" + pid + "]\nException Type: " + signalName(*signal) + "\n";
    return record;
}

void FileCrashReporter::purgePendingReport() {
    struct stat info {};
    if (::lstat(reportPath().c_str(), &info) != 0) {
        return;
    }
    if (S_ISREG(info.st_mode)) {
        std::error_code error;
        std::filesystem::remove(reportPath(), error);
        return;
    }
    (void)detail::clearMisplaced(reportPath(), kReportPlace.component, kReportPlace.what);
}

std::optional<std::string> FileCrashReporter::enable() {
    if (g_enabled.exchange(true)) {
        return "a crash reporter is already enabled";
    }
    auto failed = [](std::string why) -> std::optional<std::string> {
        if (g_reportFd >= 0) {
            (void)::unlinkat(g_folderFd, g_preparedName, 0);
            ::close(std::exchange(g_reportFd, -1));
        }
        if (g_folderFd >= 0) {
            ::close(std::exchange(g_folderFd, -1));
        }
        g_enabled = false;
        return why;
    };
    if (!makeFolders(m_folder, 0700).ok()) {
        return failed("cannot make " + m_folder.string());
    }
    adoptLeftovers();
    const std::string prepared = std::string(kPreparedPrefix) + std::to_string(::getpid());
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string aside =
        std::string(kReportName) + ".damaged-" + std::to_string(now) + "-" + std::to_string(::getpid());
    if (prepared.size() >= sizeof g_preparedName || aside.size() >= sizeof g_asideName) {
        return failed("report name too long");
    }
    std::memcpy(g_preparedName, prepared.c_str(), prepared.size() + 1);
    std::memcpy(g_asideName, aside.c_str(), aside.size() + 1);
    // Whatever stands in the report's place now would refuse the report or lead it out of the home.
    (void)detail::clearMisplaced(reportPath(), kReportPlace.component, kReportPlace.what);
    g_folderFd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_folderFd < 0) {
        return failed("cannot open " + m_folder.string());
    }
    auto file = openForWriting(m_folder / prepared, WriteMode::InPlace, 0600, kReportPlace);
    if (!file.ok() || ::ftruncate(file.value().fd(), 0) != 0) {
        return failed("cannot prepare " + (m_folder / prepared).string());
    }
    g_reportFd = file.value().release();
    const std::size_t nameLength = std::min(m_processName.size(), sizeof g_processName - 1);
    std::memcpy(g_processName, m_processName.data(), nameLength);
    g_processName[nameLength] = '\0';

    // A stack of its own, so that a stack overflow can still be recorded.
    stack_t alternate{};
    alternate.ss_sp = g_alternateStack.data();
    alternate.ss_size = g_alternateStack.size();
    (void)::sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    m_recording = true;
    for (const int signal : kFatalSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            return "cannot install the handler for " + signalName(signal);
        }
    }
    return std::nullopt;
}

}  // namespace platform
