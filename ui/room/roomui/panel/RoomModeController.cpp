/*
 * Feeds the room info bar and decides how soon a new online number reaches it. Join and exit
 * broadcasts share onMemberCount, which shows small counts at once and puts larger ones on a
 * timer; a pulled count is shown directly. Both ways store the number first and end in
 * doRefreshRoomOnlineNum.
 */
#include "roomui/panel/RoomModeController.h"

namespace roomui {

RoomModeController::RoomModeController(platform::Loop& loop, InterfaceManagerPort& services)
    : m_loop(loop), m_services(services), m_showing(loop, this, m_bar) {
    m_barChanges = m_bar.changes().subscribe([this] { changed(); });
}

RoomModeController::~RoomModeController() {
    // The refresh timers capture this as a raw pointer and the bar's hiding timers carry the same
    // owner tag, so all must go before the members do.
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
        // Needs a shared_ptr that already owns the controller; without one weak_from_this is
        // empty.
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
    // A count of 9 shows at once, 10 waits for the timer.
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
    doRefreshRoomOnlineNum();
}

void RoomModeController::doRefreshRoomOnlineNum() {
    // Also drops refreshes still waiting when a small or pulled count arrives, since this call
    // already shows the newest number.
    m_loop.cancelTimers(this, kRefreshTimer);
    m_bar.setRoomNum(static_cast<std::uint32_t>(m_onlineNum));
}

}  // namespace roomui
