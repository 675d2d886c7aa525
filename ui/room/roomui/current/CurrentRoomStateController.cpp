/*
 * Decides whether the button and the panel are there and tells observers after a change.
 * viewWillAppear sets the button from the account's session state, and toggle opens or closes the
 * panel. The panel reports back through blocks that hold this object weakly, so a shared_ptr has
 * to own it; otherwise the blocks find no screen and do nothing.
 */
#include "roomui/current/CurrentRoomStateController.h"

#include <utility>

#include "hall/HallRoutes.h"
#include "room/RoomRecords.h"
#include "roomui/current/CurrentRoomParts.h"

namespace roomui {

CurrentRoomStateController::CurrentRoomStateController(CurrentRoomEnvironment environment)
    : m_env(std::move(environment)) {}

CurrentRoomStateController::~CurrentRoomStateController() = default;

void CurrentRoomStateController::viewWillAppear() {
    auto* account = m_env.services.account();
    if (account != nullptr && account->sessionState() == AccountPort::kInRoom) {
        showNextButton();
        return;
    }
    hideNextButton();
    hideActive();
}

void CurrentRoomStateController::showNextButton() {
    auto label = std::make_unique<VoiceStatusLabel>(m_env.loop, m_env.random, kMarkFrame);
    label->simulate();
    m_voiceStatus = std::move(label);
    m_voiceStatusVisible = true;
    // Told last, since observers fetch the new mark from voiceStatus() while they are being told.
    changed();
}

void CurrentRoomStateController::hideNextButton() {
    if (m_voiceStatusVisible) {
        m_voiceStatus.reset();
        m_voiceStatusVisible = false;
    }
    changed();
}

void CurrentRoomStateController::stopVoiceStatus() {
    if (m_voiceStatus) {
        m_voiceStatus->stop();
    }
}

void CurrentRoomStateController::toggle() {
    if (m_activePanelVisible) {
        hideActive();
    } else {
        showActive();
    }
}

void CurrentRoomStateController::showActive() {
    if (m_activePanelVisible) {
        return;
    }
    auto panel = std::make_shared<ActiveController>(m_env);
    std::weak_ptr<CurrentRoomStateController> weak = weak_from_this();
    panel->setCompletionBlock([weak, shown = std::weak_ptr<ActiveController>(panel)] {
        // A panel that closed itself is still the stored one here and is cleared. After hideActive
        // both pointers are normally null and compare equal, unless a new panel has opened, which
        // is then left alone.
        auto screen = weak.lock();
        // A panel shown since is not this one's to clear.
        if (!screen || screen->m_activeController != shown.lock()) {
            return;
        }
        screen->m_activePanelVisible = false;
        screen->m_activeController.reset();
        screen->changed();
    });
    // Leaving the room takes the button away without waiting for the next viewWillAppear.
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
    m_activeController = panel;
    m_activePanelVisible = true;
    panel->viewWillAppear();
    trackCurrentRoom(m_env.services, "点击正在播放");
    changed();
}

void CurrentRoomStateController::hideActive() {
    if (!m_activePanelVisible) {
        return;
    }
    // The member is emptied before the removal, while the local reference keeps the panel alive
    // until its completion block is posted.
    auto panel = std::exchange(m_activeController, nullptr);
    m_activePanelVisible = false;
    if (panel) {
        panel->removeFromParentViewController();
    }
    changed();
}

void CurrentRoomStateController::changed() {
    m_changes.notify();
}

}  // namespace roomui
