#pragma once
// What the hall tells the list screen the user leaves by choosing another tab. The list screens
// that keep a floating current-room panel and a speaking indicator implement it; a tab screen
// without either has none. Main loop only.

namespace hall {

class TabSwitch {
public:
    virtual ~TabSwitch() = default;
    // Removes the floating current-room panel when it is shown.
    virtual void hideActive() = 0;
    // Stops the state bar's speaking indicator when there is one.
    virtual void stopVoiceStatus() = 0;
};

// The hall's three tabs.
inline constexpr int kHallTabCount = 3;
inline constexpr int kTabRecommend = 0;
inline constexpr int kTabRecent = 1;
inline constexpr int kTabPersonal = 2;

}  // namespace hall
