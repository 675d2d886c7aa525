#pragma once
// The routes of the hall's list screens.

#include <string_view>

namespace hall {

// The hall's first two tabs.
struct SearchGotoRoute {
    static constexpr std::string_view kName = "SearchGotoView";
};

struct UserRoomRoute {
    static constexpr std::string_view kName = "UserRoomView";
};

// The current-room panel of a list screen that has no panel of its own.
struct ActiveRoute {
    static constexpr std::string_view kName = "ActiveController";
};

struct CategoryInventoryRoute {
    static constexpr std::string_view kName = "CategoryInventoryView";
};

struct QuickGotoRoute {
    static constexpr std::string_view kName = "QuickGotoView";
};

}  // namespace hall
