#include "client/ClientLog.h"

#include <cstdio>
#include <string>

namespace login::client {

namespace {
constexpr int kConsoleLevel = 2;
}

void clientLog(int level, std::string_view function, std::string_view message) {
    if (level > kConsoleLevel) {
        return;
    }
    const std::string line =
        "[" + std::string(function) + "][" + std::to_string(level) + "]" + std::string(message) + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace login::client
