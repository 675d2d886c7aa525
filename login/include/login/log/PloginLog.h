#pragma once
// The login library's log points. A line goes to the file sink while the file log is on, and to the
// host's log delegate (or, without one, the process's log sink) when the log level exceeds the
// point's threshold (2 or 3). Lines carry no secrets: keys, signatures, digests and passwords appear
// as lengths only.
//
// The switches are read and set from any thread; the delegate and the sink are held by shared
// pointer so that a line written on another thread never reaches a released one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Log.h"

namespace login {

// The host application's receiver of log lines.
class PloginLogDelegate {
public:
    virtual ~PloginLogDelegate() = default;
    virtual void log(std::string_view file, std::string_view func, int line, std::string_view msg) = 0;
};

// Where the file log's lines go (the library's daily log files).
class PloginFileLogSink {
public:
    virtual ~PloginFileLogSink() = default;
    // thread: the kernel thread number of the writer; filePath: the source file of the log point.
    virtual void writeLog(std::int64_t thread, std::string_view filePath, int line, std::string_view func,
                          std::string msg) = 0;
};

inline constexpr int kLogLevelAtStart = 2;

class PloginLog {
public:
    PloginLog() = default;
    PloginLog(const PloginLog&) = delete;
    PloginLog& operator=(const PloginLog&) = delete;

    // The process's switches, used by every log point of the library.
    static PloginLog& shared();

    void setFileLogEnabled(bool on) { m_fileLog.store(on, std::memory_order_relaxed); }
    [[nodiscard]] bool fileLogEnabled() const { return m_fileLog.load(std::memory_order_relaxed); }
    void setLogLevel(int level) { m_level.store(level, std::memory_order_relaxed); }
    [[nodiscard]] int logLevel() const { return m_level.load(std::memory_order_relaxed); }
    void setLogDelegate(std::shared_ptr<PloginLogDelegate> delegate);
    void setFileSink(std::shared_ptr<PloginFileLogSink> sink);

    // One log point: printf-style format and arguments.
    void write(int threshold, const char* filePath, int line, const char* func, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    void writeText(int threshold, const char* filePath, int line, const char* func, std::string msg);
    // A line of the login client: level 1 error, 2 warning, 3 information, 4 debug. It goes to the
    // file sink at every level, and to the delegate (or the process's log sink) while the level is
    // at most consoleLevel.
    void writeLeveled(int level, int consoleLevel, const char* filePath, int line, const char* func,
                      std::string msg);

    // The console form: "[file base name][line]func " followed by the message.
    [[nodiscard]] static std::string consoleLine(std::string_view filePath, int line, std::string_view func,
                                                 std::string_view msg);
    [[nodiscard]] static std::string_view baseName(std::string_view path);
    // The level of the process's log sink for a point's threshold.
    [[nodiscard]] static platform::LogLevel consoleLevel(int threshold);

private:
    void deliver(bool toHost, platform::LogLevel consoleLevel, const char* filePath, int line,
                 const char* func, std::string msg);

    std::atomic<bool> m_fileLog{true};
    std::atomic<int> m_level{kLogLevelAtStart};
    mutable std::mutex m_mutex;
    std::shared_ptr<PloginLogDelegate> m_delegate;  // guarded by m_mutex
    std::shared_ptr<PloginFileLogSink> m_sink;      // guarded by m_mutex
};

}  // namespace login

#define PLOGIN_LOG(threshold, ...) \
    ::login::PloginLog::shared().write((threshold), __FILE__, __LINE__, __func__, __VA_ARGS__)
