/*
 * Keeps the state behind the hall lists' current-room button and its drop-down panel. Whether the
 * button exists follows the account's session state, which is read when a list screen is about to
 * appear; toggle then opens or closes the panel, which reports back through three blocks. Those
 * blocks hold the screen weakly, so the object must be owned by a shared_ptr. Changes of button or
 * panel end in one notification.
 */
#include "roomui/current/StateController.h"

#include <utility>

#include "hall/HallRoutes.h"
#include "room/RoomRecords.h"
#include "roomui/current/CurrentRoomParts.h"

namespace roomui {

StateController::StateController(CurrentRoomEnvironment environment) : m_env(std::move(environment)) {}

StateController::~StateController() = default;

void StateController::viewWillAppear() {
    auto* account = m_env.services.account();
    if (account != nullptr && account->sessionState() == AccountPort::kInRoom) {
        showNextButton();
        return;
    }
    hideNextButton();
    hideActive();
}

void StateController::showNextButton() {
    // The mark is already running when it replaces the old one, so the notified view finds it
    // ready. A second call starts a fresh mark.
    auto label = std::make_unique<VoiceStatusLabel>(m_env.loop, m_env.random, kMarkFrame);
    label->simulate();
    m_voiceStatus = std::move(label);
    m_voiceStatusVisible = true;
    changed();
}

void StateController::hideNextButton() {
    if (m_voiceStatusVisible) {
        m_voiceStatus.reset();
        m_voiceStatusVisible = false;
    }
    changed();
}

// Halts the mark only: the button stays visible and no change is notified.
void StateController::stopVoiceStatus() {
    if (m_voiceStatus) {
        m_voiceStatus->stop();
    }
}

void StateController::toggle() {
    if (m_activePanelVisible) {
        hideActive();
    } else {
        showActive();
    }
}

void StateController::showActive() {
    if (m_activePanelVisible) {
        return;
    }
    auto panel = std::make_shared<ActiveController>(m_env);
    std::weak_ptr<StateController> weak = weak_from_this();
    // The panel stores this block, so it holds itself weakly; a strong pointer would keep it alive
    // for good.
    panel->setCompletionBlock([weak, shown = std::weak_ptr<ActiveController>(panel)] {
        auto screen = weak.lock();
        // A panel shown since is not this one's to clear.
        if (!screen || screen->m_activeController != shown.lock()) {
            return;
        }
        screen->m_activePanelVisible = false;
        screen->m_activeController.reset();
        screen->changed();
    });
    panel->setExitBlock([weak] {
        if (auto screen = weak.lock()) {
            screen->hideNextButton();
        }
    });
    panel->setLogoBlock([weak, shown = std::weak_ptr<ActiveController>(panel)] {
        auto screen = weak.lock();
        if (screen && screen->m_activeController == shown.lock()) {
            screen->changed();
        }
    });
    // Stored before viewWillAppear, so a block the panel runs from there already matches the
    // current panel.
    m_activeController = panel;
    m_activePanelVisible = true;
    panel->viewWillAppear();
    trackCurrentRoom(m_env.services, "点击正在播放");
    changed();
}

void StateController::hideActive() {
    if (!m_activePanelVisible) {
        return;
    }
    // The member is emptied before the panel is removed, so a completion block run by the removal
    // finds another panel and does not notify a second time.
    auto panel = std::exchange(m_activeController, nullptr);
    m_activePanelVisible = false;
    if (panel) {
        panel->removeFromParentViewController();
    }
    changed();
}

void StateController::changed() {
    m_changes.notify();
}

}  // namespace roomui
