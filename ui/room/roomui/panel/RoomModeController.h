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
#include "roomui/common/RoomServices.h"
#include "roomui/panel/RoomInfoBar.h"
#include "roomui/panel/RoomScreen.h"

namespace room {
class VoiceDelegate;
}  // namespace room

namespace roomui {

class RoomModeController : public RoomScreenChild,
                           public room::MemberDelegate,
                           public std::enable_shared_from_this<RoomModeController> {
public:
    static constexpr std::uint32_t kImmediateOnlineLimit = 9;
    static constexpr platform::Millis kRefreshAfter{5000};
    static constexpr std::string_view kRefreshTimer = "doRefreshRoomOnlineNum";

    RoomModeController(platform::Loop& loop, InterfaceManagerPort& services);
    ~RoomModeController() override;
    RoomModeController(const RoomModeController&) = delete;
    RoomModeController& operator=(const RoomModeController&) = delete;

    // Builds the bar, starts its showing rule and asks the room for the online numbers.
    virtual void viewDidLoad();
    void viewWillAppear(bool animated) override;
    virtual void viewWillDisappear();
    // Empty here. The room screen calls onShowView right after it made the panel and onClosedView
    // just before it takes the panel away: the panels take and give up their services' delegates.
    virtual void onShowView() {}
    void onClosedView() override {}
    // The room's number as the room screen shows it; each panel names its own mode beside it.
    virtual void showRoomId(const std::string& idText);
    // The panel as the voice session's speaking delegate: the free-speech panel shows who speaks;
    // the other panels take no speaking notices.
    [[nodiscard]] virtual std::shared_ptr<room::VoiceDelegate> voiceDelegate() { return nullptr; }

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
    RoomInfoBar m_bar;
    RoomInfoBarShowing m_showing;
    kit::Changes::Subscription m_barChanges;
    std::int32_t m_onlineNum = 0;
    kit::Changes m_changes;
};

}  // namespace roomui
