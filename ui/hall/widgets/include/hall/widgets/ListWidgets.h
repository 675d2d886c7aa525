#pragma once
// The hall's list screens over their controllers: the recommended rooms, the category inventory,
// a category's rooms, the recent rooms and join by number. GUI thread only.

#include <functional>
#include <memory>
#include <string_view>

#include "core/Caches.h"
#include "hall/RoomLists.h"
#include "kit/widgets/Shell.h"

namespace hall {

inline constexpr std::string_view kScreenSearchGoto = "SearchGotoView";
inline constexpr std::string_view kScreenCategoryInventory = "CategoryInventoryView";
inline constexpr std::string_view kScreenCategory = "CategoryView";
inline constexpr std::string_view kScreenUserRoom = "UserRoomView";
inline constexpr std::string_view kScreenQuickGoto = "QuickGotoView";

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
    // Where the screens push, go back and run their segues: the stack they are shown on. The
    // shell's own stack when none is given.
    kit::Navigator* navigator = nullptr;
    // The current-room button and panel of a list tab, laid over the tab's screen by the room
    // screens; none keeps the presented stand-in.
    std::function<std::shared_ptr<CurrentRoomState>(QWidget& screen)> currentRoom = nullptr;
};

// Registers the screens and their segues ("MoreSegue", "CategorySegue", "QuickGotoSegue"). The
// services and the shell outlive every screen.
void addListScreens(kit::ScreenFactory& factory, kit::Shell& shell, ListScreenServices& services);

// What the hall tells a list screen made by the factory when the user leaves its tab; none for a
// screen that is no tab of the hall.
[[nodiscard]] TabSwitch* listTabSwitch(kit::ScreenWidget* screen);

}  // namespace hall
