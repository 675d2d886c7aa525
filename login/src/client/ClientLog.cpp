#include "client/ClientLog.h"

#include <atomic>
#include <string>

#include "platform/Log.h"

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
    const platform::LogLevel sinkLevel = level <= 1   ? platform::LogLevel::error
                                         : level == 2 ? platform::LogLevel::warn
                                         : level == 3 ? platform::LogLevel::info
                                                      : platform::LogLevel::debug;
    if (!platform::logEnabled(sinkLevel)) {
        return;
    }
    platform::log(sinkLevel, "login", "[" + std::string(function) + "] " + std::string(message));
}

}  // namespace login::client
