#pragma once
// What the room menu and the screens it opens need from the application. GUI thread only.

#include "kit/widgets/Shell.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "platform/UserDefaults.h"
#include "roomui/common/RoomServices.h"
#include "roomui/common/SpeakServices.h"
#include "roomui/current/RoomHeadLoader.h"
#include "roomui/menu/RoomMenuController.h"
#include "roomui/subrooms/SubRoomServices.h"

namespace roomui {

// Everything outlives the menu and the screens.
struct SubRoomScreenServices {
    platform::Loop& loop;
    InterfaceManagerPort& ports;
    SubRoomServices& subRooms;
    RoomMenuServices& menu;
    kit::Shell& shell;
    const platform::WallClock& wallClock;
    platform::UserDefaults& defaults;
    // The user-head cache, for the member list's heads.
    HeadImagePort& heads;
    // The room-head cache the lists fill, for the details' head.
    RoomHeadLoader roomHeads;
};

}  // namespace roomui
