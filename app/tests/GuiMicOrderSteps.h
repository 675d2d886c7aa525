#pragma once
// The mic-order room through the window (e2e.gui_mic_order): joined from the hall, the queue taken
// by the join button (the user then holds the mic: the name, the count and an open talk button)
// and left again.

#include <string>

#include "GuiClient.h"
#include "kit/widgets/Shell.h"

namespace guidriver {

// Starts with the user signed in on the hall; ends on the hall again. Prints "step ..." lines;
// throws Failed when a step does not come.
void micOrderSteps(kit::Shell& shell, app::GuiScreens& window, const std::string& screens);

}  // namespace guidriver
