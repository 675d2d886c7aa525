#pragma once
// Registers the video rooms' children with the room screen's table: the video panel and its
// action bar, each made with its view loaded. Main loop only.

#include "roomui/room/RoomViewController.h"
#include "roomui/video/VideoModeController.h"

namespace roomui {

// Everything in the environment outlives the table the children are registered with; the bar
// takes the panel's loop, services, dialogs, text sizer and screen height.
void registerVideoPanels(RoomChildRegistry& registry, const VideoModeController::Environment& environment);

}  // namespace roomui
