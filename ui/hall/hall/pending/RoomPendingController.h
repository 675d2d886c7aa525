#pragma once
// The away panel's logic: how long the user has been away from the room and how much data the
// client used meanwhile, refreshed once a second, and the button that brings him back. The view
// shows the two lines it answers. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Loop.h"
#include "platform/RepeatingTimer.h"
#include "room/NetDataStatic.h"

namespace hall {

class RoomPendingController;

class RoomPendingDelegate {
public:
    virtual ~RoomPendingDelegate() = default;
    virtual void onClickCancel(RoomPendingController& panel) = 0;
};

// What the panel reads and writes outside itself: the away period's start in the room's session
// information (0: none running), the process's traffic counters, and the statistics events.
class RoomPendingEnvironment {
public:
    virtual ~RoomPendingEnvironment() = default;
    [[nodiscard]] virtual std::uint32_t pendingTimestamp() const = 0;
    virtual void setPendingTimestamp(std::uint32_t seconds) = 0;
    // The counters, made on first use when there are none.
    [[nodiscard]] virtual room::NetDataStatic& netStatic() = 0;
    virtual void trackEvent(const std::string& eventId) = 0;
};

inline constexpr std::string_view kPendingInitialTime = "时间： 0时 0分 0秒";
inline constexpr std::string_view kPendingInitialFlow = "流量：0K";

// "时间：%2d时%2d分%2d秒" for the seconds away.
[[nodiscard]] std::string pendingTimeText(std::int32_t seconds);
// "流量：%.2fKB" for the bytes counted.
[[nodiscard]] std::string pendingFlowText(std::uint32_t bytes);

class RoomPendingController {
public:
    using Refresh = std::function<void(const std::string& time, const std::string& flow)>;

    RoomPendingController(platform::Loop& loop, const platform::WallClock& clock,
                          RoomPendingEnvironment& environment);
    ~RoomPendingController();
    RoomPendingController(const RoomPendingController&) = delete;
    RoomPendingController& operator=(const RoomPendingController&) = delete;

    // Called with the two lines at every tick.
    void setRefresh(Refresh refresh) { m_refresh = std::move(refresh); }

    // Starts or resumes timing; a running away period keeps its start and its counters. The
    // delegate is weak: a room screen that is gone is never called.
    void startTimingWithDelegate(std::weak_ptr<RoomPendingDelegate> delegate);
    void onTimer();
    void stopTiming();
    // The "点击恢复" button.
    void click_cancel();

    [[nodiscard]] std::int32_t second() const { return m_second; }
    [[nodiscard]] std::int32_t beginSecond() const { return m_beginSecond; }
    [[nodiscard]] bool isTiming() const { return m_timer.isStarted(); }
    [[nodiscard]] const std::string& timeText() const { return m_timeText; }
    [[nodiscard]] const std::string& flowText() const { return m_flowText; }

private:
    std::int32_t nowSeconds() const;

    const platform::WallClock& m_clock;
    RoomPendingEnvironment& m_environment;
    platform::RepeatingTimer m_timer;
    std::weak_ptr<RoomPendingDelegate> m_delegate;
    Refresh m_refresh;
    std::int32_t m_second = 0;
    std::int32_t m_beginSecond = 0;
    std::string m_timeText{kPendingInitialTime};
    std::string m_flowText{kPendingInitialFlow};
};

}  // namespace hall
