#pragma once
// The one line written for a frame a channel could not send, by the channel that refused it, so
// that callers may drop the answer without the failure going unseen. It names the command, the
// sub-command and the reason; never the payload.

#include <cstdint>
#include <string_view>

namespace core {

void logSendFailure(std::string_view channel, std::uint16_t command, std::uint8_t subcmd,
                    std::string_view reason);

}  // namespace core
