#include "platform/CrashReporter.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/Device.h"
#include "platform/Files.h"

namespace platform {

namespace {

constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Filled before the handlers are installed and never changed afterwards, so that the handler only
// reads them.
char g_reportPath[4096];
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

void onFatalSignal(int signal) {
    const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, "signal=");
        writeNumber(fd, signal);
        writeText(fd, "\nprocess=");
        writeText(fd, g_processName);
        writeText(fd, "\npid=");
        writeNumber(fd, static_cast<long>(::getpid()));
        writeText(fd, "\n");
        ::close(fd);
    }
    // The handler was installed to run once: the signal now ends the process as usual.
    ::raise(signal);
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

bool FileCrashReporter::hasPendingReport() const {
    std::error_code error;
    return std::filesystem::exists(reportPath(), error);
}

std::optional<std::vector<std::uint8_t>> FileCrashReporter::loadPendingReport() const {
    // The handler writes three short lines; anything larger, or a FIFO or device left at the path,
    // is not a report of ours and must not stall or fill the start-up.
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
    std::error_code error;
    std::filesystem::remove(reportPath(), error);
}

std::optional<std::string> FileCrashReporter::enable() {
    if (g_enabled.exchange(true)) {
        return "a crash reporter is already enabled";
    }
    if (!makeFolders(m_folder, 0700).ok()) {
        g_enabled = false;
        return "cannot make " + m_folder.string();
    }
    const std::string path = reportPath().string();
    if (path.size() >= sizeof g_reportPath) {
        g_enabled = false;
        return "report path too long";
    }
    std::memcpy(g_reportPath, path.c_str(), path.size() + 1);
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
    for (const int signal : kFatalSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            return "cannot install the handler for " + signalName(signal);
        }
    }
    return std::nullopt;
}

}  // namespace platform
