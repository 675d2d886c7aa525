#pragma once

#include <chrono>

namespace peers {

// How long a test waits for an event from a real socket before it gives up. Generous: a loaded
// machine under a sanitizer is slow, and a passing test never waits this long.
inline constexpr std::chrono::milliseconds kEventDeadline{10000};

}  // namespace peers
