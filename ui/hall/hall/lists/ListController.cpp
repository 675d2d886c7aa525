/*
 * Keeps the state button, the current-room panel and the kick-out alert in step with the session.
 * When a CurrentRoomState is set, it takes over the button and the panel; otherwise the controller
 * presents and dismisses ActiveRoute itself and remembers that in m_activeShown. The view may be
 * absent, so calls to it are guarded.
 */
#include "hall/lists/ListController.h"

#include "hall/HallRoutes.h"
#include "hall/lists/ListControllerParts.h"
#include "hall/lists/ListRoutes.h"
#include "stats/RVDva.h"

namespace hall {

using namespace listcontrol;

// The limit itself is no longer fresh: with a limit of 600 and a moment of 1000, 1599 is fresh and
// 1600 is not.
bool isFresh(std::int64_t now, std::int64_t since, std::int64_t limit) {
    return since <= now && now - since < limit;
}

// ListController

ListController::~ListController() {
    // The room is handed this object as a plain pointer, so the slot has to be given back before
    // the object goes.
    if (m_holdsKickOut) {
        m_services.session.releaseKickOut(this);
    }
    m_services.loop.cancelTimers(this);
}

void ListController::stateWillAppear() {
    if (m_currentRoom) {
        m_buttonShown = m_services.session.sessionState() == kSessionInRoom;
        m_currentRoom->viewWillAppear();
        return;
    }
    if (m_services.session.sessionState() == kSessionInRoom) {
        m_buttonShown = true;
        if (m_view != nullptr) {
            m_view->showStateButton(true);
        }
        return;
    }
    m_buttonShown = false;
    if (m_view != nullptr) {
        m_view->showStateButton(false);
    }
    // Outside a room the panel has nothing to show, so one still open is closed with the button.
    hideActive();
}

void ListController::toggle() {
    if (m_currentRoom) {
        m_currentRoom->toggle();
        return;
    }
    if (m_activeShown) {
        hideActive();
        return;
    }
    m_activeShown = true;
    m_services.navigator.present<ActiveRoute>();
}

// Both kinds of panel are closed, so one presented before the CurrentRoomState was set does not
// stay open.
void ListController::hideActive() {
    if (m_currentRoom) {
        m_currentRoom->hideActive();
    }
    if (!m_activeShown) {
        return;
    }
    m_activeShown = false;
    m_services.navigator.dismiss<ActiveRoute>();
}

void ListController::stopVoiceStatus() {
    if (m_currentRoom) {
        m_currentRoom->stopVoiceStatus();
    }
    if (m_view != nullptr) {
        m_view->stopVoiceStatus();
    }
}

void ListController::holdKickOut() {
    if (m_services.session.sessionState() == kSessionInRoom) {
        // The call stands left of the || so that it runs each time, and an earlier hold is still
        // remembered when this one answers false.
        m_holdsKickOut = m_services.session.holdKickOut(this) || m_holdsKickOut;
    }
}

void ListController::onKickOut(std::uint8_t /*reason*/, const std::string& message) {
    // The alert may outlive the screen: its button then does nothing.
    m_services.alerts.showAlert("RVX提示", message, "确定",
                                m_liveness.wrap([this] { alertView(kKickOutAlertTag); }));
}

void ListController::alertView(std::uint32_t tag) {
    if (tag != kKickOutAlertTag) {
        return;
    }
    // There is no room list after logout; the button is still refreshed below.
    if (core::IRoomList* list = roomList()) {
        list->exitMainRoom();
    }
    stateWillAppear();
}

// The bundle is moved into the route and cannot be used after the push.
void ListController::pushRoom(room::OperationBundle bundle, const char* enterType, int counter) {
    m_services.navigator.push(RoomRoute{std::move(bundle)});
    track(kEnterEvent, stats::IDva::Properties{{"enter_type", enterType},
                                               {"uid", stats::eventUid(m_services.session.uin())}});
    m_services.counters.reportEvent(counter);
}

void ListController::track(const std::string& event, std::optional<stats::IDva::Properties> props) {
    m_services.dva.trackCustomKeyValueEvent(event, props);
}

void ListController::reload() {
    if (m_view != nullptr) {
        m_view->reloadData();
    }
}

}  // namespace hall
