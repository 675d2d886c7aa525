#pragma once
// What the room screens need from the application. GUI thread only.

#include "hall/pending/RoomPendingController.h"
#include "kit/widgets/Shell.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "platform/NotificationCenter.h"
#include "roomui/common/RoomServices.h"
#include "roomui/room/RoomViewController.h"

namespace roomui {

struct SubRoomScreenServices;

// Everything outlives the screens.
struct RoomScreenServices {
    platform::Loop& loop;
    InterfaceManagerPort& ports;
    kit::Shell& shell;
    const platform::WallClock& wallClock;
    hall::RoomPendingEnvironment& pending;
    platform::NotificationCenter* notifications = nullptr;
    // The sets of the room's modes and of its chat, each with the makers of its views.
    RoomChildSets children;
    // The room menu and the screens it opens; none: the screen has no menu.
    SubRoomScreenServices* subRooms = nullptr;
};

}  // namespace roomui
