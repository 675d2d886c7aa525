#pragma once
// The application's log-line writer: off unless a build switches it on, then lines of the form
// "[[time]\t[level letter]\t[function]\tmessage\r\n" for levels from the minimum up to 5.

#include <ostream>

namespace core {

struct LogWriterSettings {
    bool enabled = false;
    // 1 V, 2 D, 3 I, 4 W, 5 E.
    int minimumLevel = 3;
    std::ostream* out = nullptr;
};

// The process's settings; nothing in the client changes them.
[[nodiscard]] LogWriterSettings& logWriterSettings();

// The message is cut to 1023 characters and the line to 1535.
void writeLogLine(const char* function, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace core
