#pragma once
// The sub-room screens' install. GUI thread only.

#include "roomui/menu/SubRoomScreenServices.h"

namespace kit {
class ScreenRegistry;
}  // namespace kit

namespace roomui {

// Installs the sub-room tree, the room's details and the member list, each on the stack of whoever
// opens it.
void installSubRooms(kit::ScreenRegistry& registry, SubRoomScreenServices& services);

}  // namespace roomui
