/*
 * Sends each log line to up to two places: the host side, which is the delegate if one is set and
 * otherwise the platform log, and a file sink. The entry points differ in how they decide whether
 * the host sees the line and at which level, and all of them end in deliver. Delegate and sink are
 * shared state behind one mutex and can be replaced while other threads log.
 */
#include "login/log/PloginLog.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/Log.h"

namespace login {

PloginLog& PloginLog::shared() {
    static PloginLog instance;
    return instance;
}

void PloginLog::setLogDelegate(std::shared_ptr<PloginLogDelegate> delegate) {
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

void PloginLog::setFileSink(std::shared_ptr<PloginFileLogSink> sink) {
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

void PloginLog::write(int threshold, const char* filePath, int line, const char* func, const char* format,
                      ...) {
    // Both checks run before any formatting, so a line that nobody wants costs no allocation.
    const bool toFile = fileLogEnabled();
    const bool toHost = logLevel() > threshold;
    if (!toFile && !toHost) {
        return;
    }
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args while it measures, so the second pass needs its own copy.
    // For "%d" with 42, needed is 2 and the buffer holds 3 bytes, one for the closing zero.
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string msg;
    if (needed > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        msg.assign(buffer.data(), static_cast<std::size_t>(needed));
    }
    va_end(again);
    writeText(threshold, filePath, line, func, std::move(msg));
}

void PloginLog::writeText(int threshold, const char* filePath, int line, const char* func, std::string msg) {
    deliver(logLevel() > threshold, consoleLevel(threshold), filePath, line, func, std::move(msg));
}

// Here a higher level means more detail: level 2 reaches the host when consoleLevel is 2 or more,
// and is a warning.
void PloginLog::writeLeveled(int level, int consoleLevel, const char* filePath, int line, const char* func,
                             std::string msg) {
    const platform::LogLevel sinkLevel = level <= 1   ? platform::LogLevel::error
                                         : level == 2 ? platform::LogLevel::warn
                                         : level == 3 ? platform::LogLevel::info
                                                      : platform::LogLevel::debug;
    deliver(level <= consoleLevel, sinkLevel, filePath, line, func, std::move(msg));
}

void PloginLog::deliver(bool toHost, platform::LogLevel sinkLevel, const char* filePath, int line,
                        const char* func, std::string msg) {
    std::shared_ptr<PloginLogDelegate> delegate;
    std::shared_ptr<PloginFileLogSink> sink;
    {
        // The lock covers just the pointer copies. The copies keep both objects alive during the
        // calls, and a delegate that logs or calls a setter does not deadlock.
        std::lock_guard lock(m_mutex);
        delegate = m_delegate;
        sink = m_sink;
    }
    if (toHost) {
        if (delegate) {
            delegate->log(filePath, func, line, msg);
        } else if (platform::logEnabled(sinkLevel)) {
            platform::log(sinkLevel, "login", consoleLine(filePath, line, func, msg));
        }
    }
    if (fileLogEnabled() && sink) {
        // The message is moved here because the host side has finished with it.
        sink->writeLog(static_cast<std::int64_t>(gettid()), filePath, line, func, std::move(msg));
    }
}

platform::LogLevel PloginLog::consoleLevel(int threshold) {
    // The lower the threshold, the fewer log levels show the line: 0 is kept for failures.
    switch (threshold) {
        case 0:
            return platform::LogLevel::error;
        case 1:
            return platform::LogLevel::warn;
        case 2:
            return platform::LogLevel::info;
        default:
            return threshold < 0 ? platform::LogLevel::error : platform::LogLevel::debug;
    }
}

std::string_view PloginLog::baseName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// For "src/a.cpp", 12, "run" and "ok" the result is "[a.cpp][12]run ok".
std::string PloginLog::consoleLine(std::string_view filePath, int line, std::string_view func,
                                   std::string_view msg) {
    std::string out = "[";
    out += baseName(filePath);
    out += "][";
    out += std::to_string(line);
    out += "]";
    out += func;
    out += " ";
    out += msg;
    return out;
}

}  // namespace login
