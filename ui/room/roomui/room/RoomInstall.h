#pragma once
// The room screen's install. GUI thread only.

#include "roomui/room/RoomScreenServices.h"

namespace kit {
class ScreenRegistry;
}  // namespace kit

namespace roomui {

// Installs the room screen, on the stack of whoever opens it, and the password dialog, and the mode
// panels' base with its info bar as the stand-in of each mode panel whose feature is not installed.
void installRoom(kit::ScreenRegistry& registry, RoomScreenServices& services);

}  // namespace roomui
