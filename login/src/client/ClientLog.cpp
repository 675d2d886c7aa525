#include "client/ClientLog.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace login::client {

namespace {
// Read by every library thread that logs; set by the host.
std::atomic<int> g_consoleLevel{2};
}  // namespace

void setClientConsoleLevel(int level) {
    g_consoleLevel.store(level, std::memory_order_relaxed);
}

int clientConsoleLevel() {
    return g_consoleLevel.load(std::memory_order_relaxed);
}

void clientLog(int level, std::string_view function, std::string_view message) {
    if (level > clientConsoleLevel()) {
        return;
    }
    const std::string line =
        "[" + std::string(function) + "][" + std::to_string(level) + "]" + std::string(message) + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace login::client
