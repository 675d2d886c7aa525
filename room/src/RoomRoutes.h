#pragma once
// The room's routing tables. Each area of handlers lists its rows in its own file; the dispatch
// walks the tables named in RoomDispatch.cpp, so a new area adds one table function there.

#include <cstdint>
#include <span>

#include "room/Room.h"

namespace room::routes {

// A reply of a claimed command (not 390 or 403).
struct CommandRoute {
    std::uint16_t command;
    std::uint8_t subcmd;
    RoomHandler handler;
};

// A broadcast of command 390 by its sub-command.
struct BroadcastRoute {
    std::uint8_t subcmd;
    RoomHandler handler;
};

using CommandTable = std::span<const CommandRoute> (*)();
using BroadcastTable = std::span<const BroadcastRoute> (*)();

std::span<const CommandRoute> stateCommands();
std::span<const BroadcastRoute> stateBroadcasts();
std::span<const CommandRoute> memberCommands();
std::span<const BroadcastRoute> memberBroadcasts();
std::span<const CommandRoute> micCommands();
std::span<const BroadcastRoute> micBroadcasts();
std::span<const CommandRoute> chatCommands();
std::span<const BroadcastRoute> chatBroadcasts();
std::span<const CommandRoute> giftCommands();
std::span<const CommandRoute> videoCommands();
std::span<const BroadcastRoute> videoBroadcasts();

}  // namespace room::routes
