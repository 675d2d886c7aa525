#pragma once
// One speaker tile of the free-speech panel: the head, the name plate and the microphone mark lit
// while the user's voice arrives, as the panel's view draws it. Plain C++, main loop only.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/AsyncImageLoader.h"
#include "kit/Changes.h"
#include "kit/Geometry.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "roomui/common/TextSizer.h"

namespace roomui {

inline constexpr std::string_view kNameFont = "HelveticaNeue";
inline constexpr double kNameFontSize = 11;

struct FreeUserState {
    bool hidden = true;
    std::string background = "free_user_bkg";
    bool micShown = false;
    std::string nameText;
    bool nameHidden = true;
    kit::Rect plateFrame{26, 87, 41, 17};
    kit::Rect labelFrame{27, 74, 54, 20};
    // None: the default head "default_head_boy".
    kit::PictureHandle head;
};

// One speaker tile.
class FreeUserView {
public:
    static constexpr kit::Size kSize{92, 104};
    static constexpr kit::Rect kHeadFrame{14, 12, 64, 64};
    static constexpr kit::Rect kMicFrame{10, 7, 20, 20};
    static constexpr kit::Rect kShortPlate{29, 84, 41, 15};
    static constexpr platform::Millis kMarkFor{1000};
    static constexpr std::string_view kStopTimer = "stopSpeak";

    FreeUserView(platform::Loop& loop, TextSizer sizer);
    ~FreeUserView();
    FreeUserView(const FreeUserView&) = delete;
    FreeUserView& operator=(const FreeUserView&) = delete;

    void resetView();
    // Lights the mark for the next second; answers whether it was dark (what the tile shows changed).
    bool startSpeak();
    void stopSpeak();
    void setUserName(const std::string& text);
    void setHead(kit::PictureHandle head) { m_state.head = std::move(head); }
    void show() { m_state.hidden = false; }
    void hide() { m_state.hidden = true; }

    std::uint32_t uin = 0;
    // Unix seconds of the user's last voice on this tile.
    std::uint32_t lastSpeak = 0;
    [[nodiscard]] const FreeUserState& state() const { return m_state; }
    // Told when the mark goes out on its own.
    [[nodiscard]] kit::Changes& changes() { return m_changes; }

private:
    platform::Loop& m_loop;
    kit::Changes m_changes;
    TextSizer m_sizer;
    FreeUserState m_state;
    // The mark's second runs from the last notice; the timer, set once, looks again when it fires
    // rather than being set anew for each of the notices that come one per voice packet.
    void armStop(std::chrono::nanoseconds in);
    void onStopDue();

    // Counts the marks lit, so that the end of one speech does not put out the next one.
    std::uint64_t m_speech = 0;
    std::chrono::nanoseconds m_lastNotice{0};
    bool m_stopArmed = false;
    platform::Liveness m_life;
};

}  // namespace roomui
