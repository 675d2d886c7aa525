#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace peers::detail {

// A listening or bound socket on 127.0.0.1 with a port chosen by the system.
int openLoopback(int type, std::uint16_t& port);
bool writeAll(int fd, const std::uint8_t* data, std::size_t size);

}  // namespace peers::detail
