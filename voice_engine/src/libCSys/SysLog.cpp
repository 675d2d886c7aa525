/*
 * Writes log text to standard output through a bounded buffer, hands out process-wide sinks, and
 * ends the process on a failed assertion.
 */
#include "libOSCpp/SysLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int CLog::Output(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(m_limit)) {
        length = static_cast<std::size_t>(m_limit);
    }
    // Needs a buffer of m_limit + 1 bytes, the last for the terminator.
    std::memcpy(m_buffer, text, length);
    m_buffer[length] = '\0';
    std::fputs(m_buffer, stdout);
    return static_cast<int>(length);
}

CLog* GeneralLog() {
    static CLog sink;
    return &sink;
}

CLog* FrameworkLog() {
    static CExtLog sink;
    return &sink;
}

void EngineLog(CLog*, const char*, ...) {}

void EngineAssertFail(const char* expression, const char* file, int line) {
    std::printf("[ASSERT] [%s] @[%s] #[%d]\n", expression, file, line);
    // abort need not flush stdio, so the line could be lost without this.
    std::fflush(stdout);
    std::abort();
}
