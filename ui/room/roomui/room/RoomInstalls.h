#pragma once
// The room's features installed from the client's services: each makes the ports its screens and
// panels speak through (once, whichever install asks first) and installs its screens by their
// routes and its children of the room screen with their views. The order of the installs does not
// matter. GUI thread only.

namespace kit {
class ScreenRegistry;
}  // namespace kit

namespace ports {
struct UiServices;
}  // namespace ports

namespace roomui {

void installRoom(kit::ScreenRegistry& registry, const ports::UiServices& ui);
void installSubRooms(kit::ScreenRegistry& registry, const ports::UiServices& ui);
void installSpeakPanels(kit::ScreenRegistry& registry, const ports::UiServices& ui);
void installVideo(kit::ScreenRegistry& registry, const ports::UiServices& ui);
void installChat(kit::ScreenRegistry& registry, const ports::UiServices& ui);
// The current-room panel over the lists.
void installCurrentRoom(kit::ScreenRegistry& registry, const ports::UiServices& ui);

}  // namespace roomui
