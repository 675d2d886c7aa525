/*
 * Formats one log line with local time, level letter, function name and message, and writes it to
 * the configured stream. Formatting uses stack buffers; the lock is held just for the write, so
 * lines from several threads do not mix.
 */
#include "core/LogWriter.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace core {

namespace {
std::mutex g_writeLock;
}

LogWriterSettings& logWriterSettings() {
    static LogWriterSettings settings;
    return settings;
}

void writeLogLine(const char* function, int level, const char* format, ...) {
    const LogWriterSettings& settings = logWriterSettings();
    // Besides filtering, this keeps level within 1 to 5, the range that indexes the letters below:
    // 1 gives V, 5 gives E.
    if (!settings.enabled || settings.out == nullptr || level < settings.minimumLevel || level > 5 ||
        level < 1) {
        return;
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char time[64];
    std::snprintf(time, sizeof time, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    char line[1536];
    const int length = std::snprintf(line, sizeof line, "[[%s]\t[%c]\t[%s]\t%s\r\n", time, "VDIWE"[level - 1],
                                     function != nullptr ? function : "", message);
    if (length <= 0) {
        return;
    }
    std::lock_guard lock(g_writeLock);
    // snprintf returns the length the full line would have had, so a result of 2000 is cut to the
    // 1535 characters the buffer holds.
    settings.out->write(line, std::min<std::streamsize>(length, sizeof line - 1));
}

}  // namespace core
