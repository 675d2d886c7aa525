#pragma once
// The video room through the window (part of e2e.gui_room): joined from the hall, the anchor's
// first picture and name, the free flowers the suite counted, giving them, and the client's
// memory a minute into the room; then back to the hall.

#include <string>

#include "GuiClient.h"
#include "kit/widgets/Shell.h"

namespace guidriver {

// Starts with the user signed in on the hall; ends on the hall again. Prints "step ..." lines
// and "rss-video-room <kB>"; throws Failed when a step does not come.
void videoRoomSteps(kit::Shell& shell, app::GuiScreens& window, const std::string& screens);

}  // namespace guidriver
