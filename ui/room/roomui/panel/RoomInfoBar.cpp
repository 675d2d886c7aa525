/*
 * Holds what the room's info bar displays and folds the bar away after a delay. Setters write the
 * state and then notify the view; the showing rule keeps m_shown, the opposite of collapsed, and
 * passes it on through changeBarState(). A tap flips it, and the timer clears it.
 */
#include "roomui/panel/RoomInfoBar.h"

#include <string>

namespace roomui {

void RoomInfoBar::resetViews() {
    m_state = {};
    changed();
}

void RoomInfoBar::setRoomInfo(const std::string& idText, const std::string& modeText) {
    m_state.idText = idText;
    m_state.modeText = modeText;
    changed();
}

void RoomInfoBar::setRoomNum(std::uint32_t count) {
    // Shown signed, as the number arrives from the room.
    m_state.numText = std::to_string(static_cast<std::int32_t>(count));
    changed();
}

// Width, picture and the visibility of id and mode change together, before the one notification,
// so a view does not see a half-folded bar.
void RoomInfoBar::changeBarState(bool collapse) {
    m_state.collapsed = collapse;
    m_state.background = collapse ? kit::Rect{0, 0, 60, 22} : kit::Rect{0, 0, 285, 22};
    m_state.backgroundImage = collapse ? "room_info_collapse" : "room_info_uncollapse";
    m_state.idAndModeVisible = !collapse;
    changed();
}

void RoomInfoBar::changed() {
    m_changes.notify();
}

RoomInfoBarShowing::RoomInfoBarShowing(platform::Loop& loop, const void* owner, RoomInfoBar& bar)
    : m_loop(loop), m_owner(owner), m_bar(bar) {}

RoomInfoBarShowing::~RoomInfoBarShowing() {
    m_loop.cancelTimers(m_owner, kTimerName);
}

void RoomInfoBarShowing::start() {
    m_shown = true;
    scheduleHiding();
}

void RoomInfoBarShowing::hidingRoomInfo() {
    m_shown = false;
    showRoomInfoBar();
}

void RoomInfoBarShowing::onBackgroundTap() {
    m_shown = !m_shown;
    showRoomInfoBar();
    if (m_shown) {
        scheduleHiding();
    } else {
        // Drops the pending hide, which could otherwise cut short the next showing if the bar is
        // reopened soon.
        m_loop.cancelTimers(m_owner, kTimerName);
    }
}

void RoomInfoBarShowing::showRoomInfoBar() {
    m_bar.changeBarState(!m_shown);
}

void RoomInfoBarShowing::scheduleHiding() {
    // The timer is cancelled with its owner, which owns this rule, so `this` is alive when it fires.
    m_loop.startTimer(kHideAfter, [this] { hidingRoomInfo(); }, {m_owner, std::string(kTimerName)});
}

}  // namespace roomui
