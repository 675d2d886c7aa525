#pragma once
// The base of the mode panels, with the room info bar at their top (RoomInfoBar). In a busy room
// the online number is shown at most once per burst of member broadcasts. Plain C++: the view
// shows the bar's state. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/Changes.h"
#include "kit/Geometry.h"
#include "platform/Loop.h"
#include "room/RoomDelegates.h"
#include "roomui/modes/RoomInfoBar.h"
#include "roomui/room/RoomServices.h"
#include "roomui/room/RoomViewController.h"

namespace roomui {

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
