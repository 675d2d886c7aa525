#pragma once
// Log lines of the client side. Levels: 1 error, 2 warning, 3 information, 4 debug; lines up to
// the console level (2 unless set) go to the process's log sink. Secrets (keys, ksid, signatures,
// passwords) never reach a line: callers log their lengths.

#include <string_view>

namespace login::client {

void clientLog(int level, std::string_view function, std::string_view message);
void setClientConsoleLevel(int level);
[[nodiscard]] int clientConsoleLevel();

}  // namespace login::client

#define LOGIN_CLIENT_LOG(level, message) ::login::client::clientLog((level), __func__, (message))
