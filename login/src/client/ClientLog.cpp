#include "client/ClientLog.h"

#include <atomic>
#include <string>

#include "login/log/PloginLog.h"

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

void clientLog(int level, const char* file, int line, const char* function, std::string_view message) {
    PloginLog::shared().writeLeveled(level, clientConsoleLevel(), file, line, function, std::string(message));
}

}  // namespace login::client
