#pragma once

#include "platform/Net.h"

namespace platform::detail {

// Maps an errno value of a socket call to its kind.
[[nodiscard]] NetError netErrorFromErrno(int error);

// Whether a receive error on a UDP socket leaves the socket usable, so receiving goes on.
[[nodiscard]] bool isTransientDatagramError(int error);

}  // namespace platform::detail
