/*
 * Keeps the state of a mode panel's info bar, folds the bar away on a timer and feeds it the
 * room's online count. The bar notifies after each change and the panel passes that notice on, so
 * a view needs only the panel's own subscription. Counts come in through the member delegate calls
 * and are shown at once or after a delay, depending on their size. Both timers carry the panel as
 * owner, which is how they are cancelled when it goes.
 */
#include "roomui/modes/RoomModeController.h"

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

// Sets the flag and the countdown without touching the bar, so the caller resets the bar first, as
// viewDidLoad does.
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
        // Without this, the old countdown would fold a bar that a second tap had just opened
        // again.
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

RoomModeController::RoomModeController(platform::Loop& loop, InterfaceManagerPort& services,
                                       std::string identifier)
    : m_loop(loop), m_services(services), m_identifier(std::move(identifier)), m_showing(loop, this, m_bar) {
    m_barChanges = m_bar.changes().subscribe([this] { changed(); });
}

RoomModeController::~RoomModeController() {
    m_loop.cancelTimers(this);
}

void RoomModeController::viewDidLoad() {
    m_bar.resetViews();
    m_showing.start();
    if (auto* room = m_services.room()) {
        room->querySubRoomsOnlineCount();
    }
}

void RoomModeController::viewWillAppear(bool /*animated*/) {
    if (auto* room = m_services.room()) {
        // The room gets a weak pointer, so being its delegate does not keep the panel alive.
        room->setMemberDelegate(weak_from_this());
    }
}

void RoomModeController::viewWillDisappear() {
    if (auto* room = m_services.room()) {
        room->setMemberDelegate({});
    }
}

void RoomModeController::showRoomId(const std::string& idText) {
    m_bar.setRoomInfo(idText, modeText());
}

void RoomModeController::onBroadcastJoinRoom(std::uint32_t count, const room::RoomMemberInfo* /*member*/) {
    onMemberCount(count);
}

void RoomModeController::onBroadcastExitRoom(std::uint32_t count, std::uint32_t /*uin*/) {
    onMemberCount(count);
}

void RoomModeController::onMemberCount(std::uint32_t count) {
    m_onlineNum = static_cast<std::int32_t>(count);
    // A count of 9 is shown at once, 10 waits for the timer. The test is signed, so a count above
    // the int32 maximum turns negative and is also shown at once.
    if (m_onlineNum <= static_cast<std::int32_t>(kImmediateOnlineLimit)) {
        doRefreshRoomOnlineNum();
        return;
    }
    // Each broadcast queues its own refresh; the first to run cancels the rest, so a burst shows
    // its newest number once, 5.0 s after its first broadcast.
    m_loop.startTimer(kRefreshAfter, [this] { doRefreshRoomOnlineNum(); },
                      {this, std::string(kRefreshTimer)});
}

void RoomModeController::onPullMyRoomNum(std::uint32_t count) {
    m_onlineNum = static_cast<std::int32_t>(count);
    // The room's direct answer skips the size test, and also cancels any refresh still waiting.
    doRefreshRoomOnlineNum();
}

void RoomModeController::doRefreshRoomOnlineNum() {
    m_loop.cancelTimers(this, kRefreshTimer);
    m_bar.setRoomNum(static_cast<std::uint32_t>(m_onlineNum));
}

}  // namespace roomui
