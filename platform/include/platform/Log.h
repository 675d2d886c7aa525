#pragma once
// The process's diagnostic lines: every library writes here, tagged with the component that wrote
// the line, and the application decides where lines go. Until it does, each line goes to the
// standard error stream as one write. Lines carry no secrets and no payloads: keys, signatures,
// passwords and message bodies appear as lengths at most.
//
// Any thread. The sink is called outside every lock of this file, so it may itself log; it must be
// callable from any thread. A line below the level filter costs one relaxed atomic load; callers
// that build an expensive message ask logEnabled() first.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class LogLevel { debug, info, warn, error };

using LogSink = std::function<void(LogLevel level, std::string_view component, std::string_view message)>;

// Replaces the sink and answers the one it replaced; an empty sink restores the standard error one.
// A line already being written finishes on the sink it started with.
LogSink setLogSink(LogSink sink);
// Lines below the level are dropped before they reach the sink. Info unless set.
void setLogLevel(LogLevel minimum);
[[nodiscard]] LogLevel logLevel();
[[nodiscard]] bool logEnabled(LogLevel level);

void log(LogLevel level, std::string_view component, std::string_view message);

// "warn proxy: message", the form of the standard error sink, without a line end.
[[nodiscard]] std::string formatLogLine(LogLevel level, std::string_view component, std::string_view message);
[[nodiscard]] std::string_view logLevelName(LogLevel level);

// Sends every line to the sink, at the level given, while it lives; then puts back the sink and the
// level it found. For a test or a tool that wants the lines of one stretch of work.
class ScopedLogSink {
public:
    ScopedLogSink(LogSink sink, LogLevel minimum);
    ~ScopedLogSink();
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    LogSink m_previous;
    LogLevel m_previousLevel;
};

}  // namespace platform
