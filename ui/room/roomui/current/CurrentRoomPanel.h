#pragma once
// The current-room panel of the hall's list screens: while the user is in a room, a navigation
// button with a moving speaking mark; tapping it drops a panel with the room's head, name, number
// and online count, from which the user goes back into the room or leaves it. CurrentRoomStateController is
// the list screens' base that owns the button and the panel ("ActiveController"). Plain C++: the
// view shows the states. Main loop only.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "hall/lists/ListController.h"
#include "kit/AsyncImageLoader.h"
#include "kit/Changes.h"
#include "kit/Geometry.h"
#include "kit/Screens.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/Random.h"
#include "roomui/current/RoomHeadLoader.h"
#include "roomui/modes/VoiceController.h"
#include "roomui/room/RoomServices.h"

namespace roomui {

inline constexpr std::string_view kScreenActiveController = "ActiveController";

struct CurrentRoomEnvironment {
    platform::Loop& loop;
    InterfaceManagerPort& services;
    kit::Navigator& navigator;
    platform::Random& random;
    RoomHeadLoader roomHeads;
};

// The panel over the list.
class ActiveController final : public kit::AsyncImageCallback,
                               public std::enable_shared_from_this<ActiveController> {
public:
    static constexpr std::int32_t kHeadSize = 90;

    explicit ActiveController(CurrentRoomEnvironment environment);
    ~ActiveController() override;
    ActiveController(const ActiveController&) = delete;
    ActiveController& operator=(const ActiveController&) = delete;

    void viewWillAppear();
    void viewDidDisappear();
    // A single tap outside the panel's body, and one on the body.
    void tapOutside();
    void tapBody();
    // The exit button.
    void onClick();
    void rejoinRoom();
    void exitRoom();
    // Takes the panel off its screen; the completion block runs on the next loop turn.
    void removeFromParentViewController();
    void onImageLoaded(const kit::PictureHandle& image, const std::any& tag) override;

    void setCompletionBlock(std::function<void()> block) { m_completion = std::move(block); }
    void setExitBlock(std::function<void()> block) { m_exit = std::move(block); }
    // Told when the room's head arrives, which is after the panel was first drawn.
    void setLogoBlock(std::function<void()> block) { m_logoArrived = std::move(block); }

    [[nodiscard]] bool removed() const { return m_removed; }
    [[nodiscard]] const std::string& nameText() const { return m_name; }
    [[nodiscard]] const std::string& idText() const { return m_id; }
    [[nodiscard]] const std::string& onlinesText() const { return m_onlines; }
    [[nodiscard]] const kit::PictureHandle& logo() const { return m_logo; }

private:
    CurrentRoomEnvironment m_env;
    core::RoomInfo m_mainRoomInfo;
    bool m_removed = false;
    std::string m_name;
    std::string m_id;
    std::string m_onlines;
    kit::PictureHandle m_logo;
    std::function<void()> m_completion;
    std::function<void()> m_exit;
    std::function<void()> m_logoArrived;
    platform::Liveness m_life;
};

// The hall's list screens take it as their current-room button and panel.
class CurrentRoomStateController : public hall::CurrentRoomState,
                                   public std::enable_shared_from_this<CurrentRoomStateController> {
public:
    static constexpr kit::Rect kMarkFrame{14, 4, 22, 22};

    explicit CurrentRoomStateController(CurrentRoomEnvironment environment);
    ~CurrentRoomStateController() override;
    CurrentRoomStateController(const CurrentRoomStateController&) = delete;
    CurrentRoomStateController& operator=(const CurrentRoomStateController&) = delete;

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
