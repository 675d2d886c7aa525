#pragma once
// Log lines of the client side. Levels: 1 error, 2 warning, 3 information, 4 debug. Every line goes
// to the library's daily log while the file log is on; lines up to the console level (2 unless set)
// go to the host's log delegate, or without one to the process's log sink. Secrets (keys, ksid,
// signatures, passwords) never reach a line: callers log their lengths.

#include <string_view>

namespace login::client {

void clientLog(int level, const char* file, int line, const char* function, std::string_view message);
void setClientConsoleLevel(int level);
[[nodiscard]] int clientConsoleLevel();

}  // namespace login::client

#define LOGIN_CLIENT_LOG(level, message) \
    ::login::client::clientLog((level), __FILE__, __LINE__, __func__, (message))
