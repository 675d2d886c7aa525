/*
 * Writes one line per event to a shared stream, each stamped with the UTC time of day to the
 * millisecond. Every method builds its whole line first and holds the mutex just for the write and
 * flush, so lines from different threads do not mix and each is handed on at once.
 */
#include "servers/SuiteLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace servers {

namespace {

std::string logTimeNow() {
    const auto now = std::chrono::system_clock::now();
    const auto seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder keeps the part below one second: 1234567 ms since the epoch prints as .567.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    // Fills a local struct, since threads get here without holding the mutex.
    gmtime_r(&seconds, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    return text;
}

}  // namespace

void SuiteLog::exchange(const LogExchange& line) {
    const std::string text = logTimeNow() + " " + line.role + " conn=" + std::to_string(line.connection) +
                             " " + line.direction + " " + line.command + " uin=" + std::to_string(line.uin) +
                             " len=" + std::to_string(line.length) + " " + line.summary + "\n";
    std::lock_guard lock(m_mutex);
    m_out << text << std::flush;
}

void SuiteLog::note(const std::string& role, const std::string& text) {
    const std::string line = logTimeNow() + " " + role + " " + text + "\n";
    std::lock_guard lock(m_mutex);
    m_out << line << std::flush;
}

void SuiteLog::refused(const std::string& role, const std::string& command, const std::string& what) {
    const std::string line = logTimeNow() + " REFUSED " + role + " " + command + " " + what + "\n";
    std::lock_guard lock(m_mutex);
    m_out << line << std::flush;
}

}  // namespace servers
