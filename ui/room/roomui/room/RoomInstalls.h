#pragma once
// The room's features installed from the client's services: the ports the room's screens speak
// through and the sets of the room screen's children are made once, whichever install asks first;
// each install then installs its screens by their routes. The order of the installs does not
// matter. GUI thread only.

namespace kit {
class ScreenRegistry;
}  // namespace kit

namespace ports {
struct UiServices;
}  // namespace ports

namespace roomui {

// The room screen with the children of its modes and its chat, and the password dialog.
void installRoom(kit::ScreenRegistry& registry, const ports::UiServices& ui);
void installSubRooms(kit::ScreenRegistry& registry, const ports::UiServices& ui);
// The current-room panel over the lists.
void installCurrentRoom(kit::ScreenRegistry& registry, const ports::UiServices& ui);

}  // namespace roomui
