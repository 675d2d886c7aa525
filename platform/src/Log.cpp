/*
 * Drops messages below a minimum level and hands the rest to a replaceable sink, or to stderr when
 * none is set. log() copies the sink pointer under the lock but calls it after release, so a sink
 * may itself log or replace the sink without deadlock.
 */
#include "platform/Log.h"
#include "platform/WriteFailureNote.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

namespace {

void writeLogToStderr(LogLevel level, std::string_view component, std::string_view message) {
    std::string line = formatLogLine(level, component, message);
    line += '\n';
    // One write per line, so that lines of different threads do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

struct LogSinkHolder {
    std::mutex lock;
    // Shared so that a line being written on one thread keeps its sink while another thread
    // replaces it. Guarded by lock.
    std::shared_ptr<const LogSink> sink;
};

// Built on first use, so that logging during static initialization elsewhere finds it ready.
LogSinkHolder& logSinkHolder() {
    static LogSinkHolder instance;
    return instance;
}

std::atomic<int> g_logMinimum{static_cast<int>(LogLevel::info)};

}  // namespace

// An empty sink restores the stderr output. The replaced sink may still be writing a line on
// another thread when this returns, so what it refers to must outlive that call.
LogSink setLogSink(LogSink sink) {
    auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    std::shared_ptr<const LogSink> previous;
    {
        LogSinkHolder& h = logSinkHolder();
        std::lock_guard guard(h.lock);
        previous = std::exchange(h.sink, std::move(next));
    }
    return previous ? *previous : LogSink{};
}

void setLogLevel(LogLevel minimum) {
    g_logMinimum.store(static_cast<int>(minimum), std::memory_order_relaxed);
}

LogLevel logLevel() {
    return static_cast<LogLevel>(g_logMinimum.load(std::memory_order_relaxed));
}

// Compares numeric values, so it relies on the enumerators rising with severity; a level equal to
// the minimum passes.
bool logEnabled(LogLevel level) {
    return static_cast<int>(level) >= g_logMinimum.load(std::memory_order_relaxed);
}

void log(LogLevel level, std::string_view component, std::string_view message) {
    if (!logEnabled(level)) {
        return;
    }
    std::shared_ptr<const LogSink> sink;
    {
        LogSinkHolder& h = logSinkHolder();
        std::lock_guard guard(h.lock);
        sink = h.sink;
    }
    if (sink) {
        (*sink)(level, component, message);
    } else {
        writeLogToStderr(level, component, message);
    }
}

std::string_view logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return "debug";
        case LogLevel::info:
            return "info";
        case LogLevel::warn:
            return "warn";
        case LogLevel::error:
            return "error";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

std::string formatLogLine(LogLevel level, std::string_view component, std::string_view message) {
    std::string line;
    // The 3 covers the space and the ": ". For warn, "net" and "down" the line is "warn net:
    // down", 4 + 3 + 4 + 3 = 14 characters.
    line.reserve(logLevelName(level).size() + component.size() + message.size() + 3);
    line += logLevelName(level);
    line += ' ';
    line += component;
    line += ": ";
    line += message;
    return line;
}

// Sink and level are global, so nested scopes must end innermost first; otherwise an outer scope's
// end is undone by the inner one restoring what it saw.
ScopedLogSink::ScopedLogSink(LogSink sink, LogLevel minimum)
    : m_previous(setLogSink(std::move(sink))), m_previousLevel(logLevel()) {
    setLogLevel(minimum);
}

ScopedLogSink::~ScopedLogSink() {
    setLogLevel(m_previousLevel);
    (void)setLogSink(std::move(m_previous));
}

void WriteFailureNote::failed(const std::filesystem::path& file, std::string_view reason) {
    if (m_reported) {
        return;
    }
    // Set before logging, so that a sink which leads back here returns at once.
    m_reported = true;
    log(LogLevel::error, m_component,
        "cannot write " + file.string() + ": " + std::string(reason) +
            " (further failures of this file are not logged)");
}

}  // namespace platform
