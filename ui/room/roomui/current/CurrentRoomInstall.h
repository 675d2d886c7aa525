#pragma once
// The current-room button and panel over the hall's list screens. GUI thread only.

#include "roomui/current/ActiveController.h"

namespace hall {
struct ListScreenServices;
}  // namespace hall

namespace kit {
class ScreenRegistry;
}  // namespace kit

namespace roomui {

// Installs the current-room panel over every list tab, in place of the lists' own.
void installCurrentRoom(kit::ScreenRegistry& registry, hall::ListScreenServices& lists,
                        const CurrentRoomEnvironment& environment);

}  // namespace roomui
