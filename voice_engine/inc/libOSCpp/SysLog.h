// Engine-wide log sinks, the log call and the assertion report.
//
// The engine logs through one call with one of two process-wide sinks. In this build the call
// formats nothing and writes nothing: no engine log text is observable. The assertion report marks
// programming errors of the engine's own code only; bytes received from the network never reach it.
#pragma once

#include <mutex>

class CLog {
public:
    static constexpr int kBufferSize = 2048;
    static constexpr int kLengthLimit = 1536;

    CLog() = default;
    virtual ~CLog() = default;
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Writes the text to standard output.
    virtual int Output(const char* text);

protected:
    std::mutex m_mutex;  // guards m_buffer
    char m_buffer[kBufferSize] = {};
    int m_limit = kLengthLimit;
};

// The framework sink: accepts every text and writes nothing.
class CExtLog : public CLog {
public:
    int Output(const char*) override { return 0; }
};

// The two sinks of the process, made on first use and released at exit.
CLog* GeneralLog();
CLog* FrameworkLog();

// The engine's log call. Produces no output in this system.
void EngineLog(CLog* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints "[ASSERT] [expr] @[file] #[line]" to standard output and ends the process.
[[noreturn]] void EngineAssertFail(const char* expression, const char* file, int line);

#define ENGINE_ASSERT(expr) ((expr) ? static_cast<void>(0) : EngineAssertFail(#expr, __FILE__, __LINE__))
