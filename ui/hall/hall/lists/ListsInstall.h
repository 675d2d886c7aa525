#pragma once
// The hall's list screens over their controllers: the recommended rooms, the category inventory,
// a category's rooms, the recent rooms and join by number. GUI thread only.

#include <functional>
#include <memory>

#include "core/Caches.h"
#include "hall/hall/TabSwitch.h"
#include "hall/lists/CurrentRoomState.h"
#include "hall/lists/ListServices.h"
#include "kit/widgets/Shell.h"

namespace hall {

// What the list screens use besides the shell, which navigates and shows their dialogs.
struct ListScreenServices {
    platform::Loop& loop;
    const platform::WallClock& clock;
    ListSession& session;
    stats::IDva& dva;
    JoinCounters& counters;
    ListLogos& logos;
    const core::CacheUtil& cache;
    // The quick-join history of the signed-in account.
    std::function<core::QuickHistory&()> history;
    // Where the screens push and go back: the stack they are shown on. The
    // shell's own stack when none is given.
    kit::Navigator* navigator = nullptr;
    // The current-room button and panel of a list tab, laid over the tab's screen by the room
    // screens; none keeps the presented stand-in.
    std::function<std::shared_ptr<CurrentRoomState>(QWidget& screen)> currentRoom = nullptr;
};

// Installs the list screens: the recommended and recent rooms (the hall's first two tabs), the
// category inventory, a category's rooms and join by number. The services and the shell outlive every screen.
void installLists(kit::ScreenRegistry& registry, kit::Shell& shell, ListScreenServices& services);

// What the hall tells a list screen made by the registry when the user leaves its tab; none for a
// screen that is no tab of the hall.
[[nodiscard]] TabSwitch* listTabSwitch(kit::ScreenWidget* screen);

}  // namespace hall
