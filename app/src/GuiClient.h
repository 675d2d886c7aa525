#pragma once
// The client with its window: the screens on Qt's event loop over the same services as the
// headless client, starting on the start screen.

#include "client/ClientSettings.h"

namespace app {

struct GuiOptions {
    // The window's size in points; 568 or 480 high shows those layouts.
    int width = 320;
    int height = 568;
};

// Runs until the window closes; answers the event loop's exit code.
int runGuiClient(const client::ClientSettings& settings, const GuiOptions& options, int& argc, char** argv);

}  // namespace app
