#pragma once
// The room screen's install. GUI thread only.

#include "roomui/room/RoomScreenServices.h"

namespace kit {
class ScreenRegistry;
}  // namespace kit

namespace roomui {

// Installs the room screen, on the stack of whoever opens it, with its children from the services'
// sets, and the password dialog.
void installRoom(kit::ScreenRegistry& registry, RoomScreenServices& services);

}  // namespace roomui
