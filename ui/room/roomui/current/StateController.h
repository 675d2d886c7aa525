#pragma once
// The current-room button of the hall's list screens: while the user is in a room, a navigation
// button with a moving speaking mark; tapping it drops the current-room panel (ActiveController).
// The list screens' base owns the button and the panel. Plain C++: the view shows the states. Main
// loop only.

#include <memory>

#include "hall/lists/CurrentRoomState.h"
#include "kit/Changes.h"
#include "kit/Geometry.h"
#include "roomui/current/ActiveController.h"
#include "roomui/talk/VoiceController.h"
#include "roomui/talk/VoiceStatusLabel.h"

namespace roomui {

// The hall's list screens take it as their current-room button and panel.
class StateController : public hall::CurrentRoomState, public std::enable_shared_from_this<StateController> {
public:
    static constexpr kit::Rect kMarkFrame{14, 4, 22, 22};

    explicit StateController(CurrentRoomEnvironment environment);
    ~StateController() override;
    StateController(const StateController&) = delete;
    StateController& operator=(const StateController&) = delete;

    // Installs the button while the session is in a room; otherwise removes the button and the panel.
    void viewWillAppear() override;
    void showNextButton();
    void hideNextButton();
    void toggle() override;
    void showActive();
    void hideActive() override;
    void stopVoiceStatus() override;

    [[nodiscard]] bool voiceStatusVisible() const { return m_voiceStatusVisible; }
    [[nodiscard]] const VoiceStatusLabel* voiceStatus() const { return m_voiceStatus.get(); }
    [[nodiscard]] VoiceStatusLabel* voiceStatus() { return m_voiceStatus.get(); }
    [[nodiscard]] bool activePanelVisible() const { return m_activePanelVisible; }
    [[nodiscard]] const std::shared_ptr<ActiveController>& activeController() const {
        return m_activeController;
    }
    // Told after every change of the button or the panel.
    [[nodiscard]] kit::Changes& changes() { return m_changes; }

private:
    void changed();

    CurrentRoomEnvironment m_env;
    bool m_activePanelVisible = false;
    std::shared_ptr<ActiveController> m_activeController;
    std::unique_ptr<VoiceStatusLabel> m_voiceStatus;
    bool m_voiceStatusVisible = false;
    kit::Changes m_changes;
};

}  // namespace roomui
