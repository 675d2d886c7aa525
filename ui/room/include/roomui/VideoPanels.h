#pragma once
// Registers the video rooms' children with the room screen's table: the video panel and its
// action bar, each made with its view loaded. Main loop only.

#include "hall/Screens.h"
#include "platform/Loop.h"
#include "roomui/FreeModePanel.h"
#include "roomui/RoomServices.h"
#include "roomui/RoomView.h"
#include "roomui/VideoServices.h"

namespace roomui {

// Everything here outlives the table the children are registered with.
struct VideoPanelsEnvironment {
    platform::Loop& loop;
    InterfaceManagerPort& services;
    VideoServices& video;
    hall::Dialogs& dialogs;
    TextSizer sizer = plainTextSize;
    hall::Size screen{320, 480};
    hall::Point playerInWindow{0, 64};
};

void registerVideoPanels(RoomChildRegistry& registry, const VideoPanelsEnvironment& environment);

}  // namespace roomui
