#pragma once
// The current-room panel ("ActiveController"): dropped from the current-room button of the hall's
// list screens, it shows the room's head, name, number and online count, from which the user goes
// back into the room or leaves it. Plain C++: the view shows its state. Main loop only.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/AsyncImageLoader.h"
#include "kit/Screens.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/Random.h"
#include "roomui/common/RoomServices.h"
#include "roomui/current/RoomHeadLoader.h"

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

}  // namespace roomui
