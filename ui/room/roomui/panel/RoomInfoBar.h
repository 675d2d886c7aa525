#pragma once
// The room info bar at the top of the mode panels: the room's online number, its number and the
// name of its speaking mode, with the rule of when it shows. Plain C++: the view shows the bar's
// state. Main loop only.

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/Changes.h"
#include "kit/Geometry.h"
#include "platform/Loop.h"

namespace roomui {

inline constexpr kit::Rect kRoomInfoBarFrame{17, 4, 285, 22};
inline constexpr std::string_view kRoomModeText = "房间模式";

// What the info bar shows.
struct RoomInfoBarState {
    bool collapsed = false;
    kit::Rect background{0, 0, 285, 22};
    std::string backgroundImage = "room_info_uncollapse";
    std::string numText = "0";
    std::string idText = "0";
    std::string modeText{kRoomModeText};
    // The number icon and text stay visible in both states; these go with the id and mode.
    bool idAndModeVisible = true;
};

class RoomInfoBar {
public:
    void resetViews();
    void setRoomInfo(const std::string& idText, const std::string& modeText);
    void setRoomNum(std::uint32_t count);
    void changeBarState(bool collapse);
    [[nodiscard]] const RoomInfoBarState& state() const { return m_state; }
    // Told after each change, so that the panel's view draws the bar again.
    [[nodiscard]] kit::Changes& changes() { return m_changes; }

private:
    void changed();
    RoomInfoBarState m_state;
    kit::Changes m_changes;
};

// The bar showing rule the panels share: expanded at first and collapsed 5.0 s later; a tap on
// the panel's background flips it, an expanded bar collapsing again 5.0 s later.
class RoomInfoBarShowing {
public:
    static constexpr platform::Millis kHideAfter{5000};
    static constexpr std::string_view kTimerName = "hidingRoomInfo";

    // The owner tags the timers; they die with it (cancelTimers in its destructor).
    RoomInfoBarShowing(platform::Loop& loop, const void* owner, RoomInfoBar& bar);
    ~RoomInfoBarShowing();
    RoomInfoBarShowing(const RoomInfoBarShowing&) = delete;
    RoomInfoBarShowing& operator=(const RoomInfoBarShowing&) = delete;

    void start();
    void hidingRoomInfo();
    void onBackgroundTap();
    [[nodiscard]] bool hasShowedRoomInfoBar() const { return m_shown; }

private:
    void showRoomInfoBar();
    void scheduleHiding();

    platform::Loop& m_loop;
    const void* m_owner;
    RoomInfoBar& m_bar;
    bool m_shown = false;
};

}  // namespace roomui
