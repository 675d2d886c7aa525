#pragma once
// The base of the mode panels and the room info bar at their top: the room's online number, its
// number and the name of its speaking mode. In a busy room the online number is shown at most
// once per burst of member broadcasts. Plain C++: the view shows the bar's state. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/Changes.h"
#include "kit/Geometry.h"
#include "platform/Loop.h"
#include "room/RoomDelegates.h"
#include "roomui/room/RoomServices.h"
#include "roomui/room/RoomViewController.h"

namespace roomui {

inline constexpr kit::Rect kRoomInfoBarFrame{17, 4, 285, 22};
inline constexpr std::string_view kRoomModeText = "房间模式";

// What the info bar shows.
struct RoomInfoBarState {
    bool collapsed = false;
    kit::Rect background{0, 0, 285, 22};
    std::string backgroundImage = "room_info_uncollapse";
    std::string numText = "0";
    std::string idText = "0";
    std::string modeText{kRoomModeText};
    // The number icon and text stay visible in both states; these go with the id and mode.
    bool idAndModeVisible = true;
};

class RoomInfoBar {
public:
    void resetViews();
    void setRoomInfo(const std::string& idText, const std::string& modeText);
    void setRoomNum(std::uint32_t count);
    void changeBarState(bool collapse);
    [[nodiscard]] const RoomInfoBarState& state() const { return m_state; }
    // Told after each change, so that the panel's view draws the bar again.
    [[nodiscard]] kit::Changes& changes() { return m_changes; }

private:
    void changed();
    RoomInfoBarState m_state;
    kit::Changes m_changes;
};

// The bar showing rule the panels share: expanded at first and collapsed 5.0 s later; a tap on
// the panel's background flips it, an expanded bar collapsing again 5.0 s later.
class RoomInfoBarShowing {
public:
    static constexpr platform::Millis kHideAfter{5000};
    static constexpr std::string_view kTimerName = "hidingRoomInfo";

    // The owner tags the timers; they die with it (cancelTimers in its destructor).
    RoomInfoBarShowing(platform::Loop& loop, const void* owner, RoomInfoBar& bar);
    ~RoomInfoBarShowing();
    RoomInfoBarShowing(const RoomInfoBarShowing&) = delete;
    RoomInfoBarShowing& operator=(const RoomInfoBarShowing&) = delete;

    void start();
    void hidingRoomInfo();
    void onBackgroundTap();
    [[nodiscard]] bool hasShowedRoomInfoBar() const { return m_shown; }

private:
    void showRoomInfoBar();
    void scheduleHiding();

    platform::Loop& m_loop;
    const void* m_owner;
    RoomInfoBar& m_bar;
    bool m_shown = false;
};

class RoomModeController : public RoomChild,
                           public room::MemberDelegate,
                           public std::enable_shared_from_this<RoomModeController> {
public:
    static constexpr std::uint32_t kImmediateOnlineLimit = 9;
    static constexpr platform::Millis kRefreshAfter{5000};
    static constexpr std::string_view kRefreshTimer = "doRefreshRoomOnlineNum";

    RoomModeController(platform::Loop& loop, InterfaceManagerPort& services, std::string identifier);
    ~RoomModeController() override;
    RoomModeController(const RoomModeController&) = delete;
    RoomModeController& operator=(const RoomModeController&) = delete;

    [[nodiscard]] std::string_view identifier() const override { return m_identifier; }
    // Builds the bar, starts its showing rule and asks the room for the online numbers.
    virtual void viewDidLoad();
    void viewWillAppear(bool animated) override;
    virtual void viewWillDisappear();
    void showRoomId(const std::string& idText) override;

    void onBroadcastJoinRoom(std::uint32_t count, const room::RoomMemberInfo* member) override;
    void onBroadcastExitRoom(std::uint32_t count, std::uint32_t uin) override;
    void onPullMyRoomNum(std::uint32_t count) override;
    void doRefreshRoomOnlineNum();
    void onBackgroundTap() { m_showing.onBackgroundTap(); }

    [[nodiscard]] const RoomInfoBar& roomInfoBar() const { return m_bar; }
    [[nodiscard]] std::int32_t onlineNum() const { return m_onlineNum; }
    // Told after every change the panel's view must show.
    [[nodiscard]] kit::Changes& changes() { return m_changes; }

protected:
    // The subclasses name their mode.
    [[nodiscard]] virtual std::string modeText() const { return std::string(kRoomModeText); }
    void changed() const { m_changes.notify(); }

private:
    void onMemberCount(std::uint32_t count);

    platform::Loop& m_loop;
    InterfaceManagerPort& m_services;
    std::string m_identifier;
    RoomInfoBar m_bar;
    RoomInfoBarShowing m_showing;
    kit::Changes::Subscription m_barChanges;
    std::int32_t m_onlineNum = 0;
    kit::Changes m_changes;
};

}  // namespace roomui
