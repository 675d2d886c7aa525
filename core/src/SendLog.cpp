/*
 * Writes one warning line for a send that failed.
 */
#include "core/SendLog.h"

#include <string>

#include "platform/Log.h"

namespace core {

void logSendFailure(std::string_view channel, std::uint16_t command, std::uint8_t subcmd,
                    std::string_view reason) {
    // Asked first, so that no message is put together when warnings are off.
    if (!platform::logEnabled(platform::LogLevel::warn)) {
        return;
    }
    std::string message = "send " + std::to_string(command) + "/" + std::to_string(subcmd) + " failed: ";
    message += reason;
    platform::log(platform::LogLevel::warn, channel, message);
}

}  // namespace core
