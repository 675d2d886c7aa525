#pragma once
// The hall's features installed from the client's services: each makes the ports its screens speak
// through (once, whichever install asks first) and installs its screens by their routes. The order
// of the installs does not matter. GUI thread only.

namespace kit {
class ScreenRegistry;
}  // namespace kit

namespace ports {
struct UiServices;
}  // namespace ports

namespace hall {

struct ListScreenServices;

void installLogin(kit::ScreenRegistry& registry, const ports::UiServices& ui);
void installHall(kit::ScreenRegistry& registry, const ports::UiServices& ui);
void installLists(kit::ScreenRegistry& registry, const ports::UiServices& ui);
void installProfile(kit::ScreenRegistry& registry, const ports::UiServices& ui);
void installPersonal(kit::ScreenRegistry& registry, const ports::UiServices& ui);

// The lists' services, which another feature may extend (the current-room panel over them).
[[nodiscard]] ListScreenServices& listServices(kit::ScreenRegistry& registry, const ports::UiServices& ui);

}  // namespace hall
