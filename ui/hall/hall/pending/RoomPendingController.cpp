/*
 * Times an away period and formats its two lines. The period's start lives in the environment, not
 * in this object, so a new panel can resume a running period. Starting sets the timer, ticks
 * recompute both texts and pass them to the refresh callback, and stopping or cancelling clears
 * the stored start.
 */
#include "hall/pending/RoomPendingController.h"

#include <cstdio>

namespace hall {

namespace {
constexpr std::string_view kResumeEvent = "首页点击习惯";
}

// 3725 seconds give 1 hour, 2 minutes and 5 seconds, padded with spaces to two places.
std::string pendingTimeText(std::int32_t seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "时间：%2d时%2d分%2d秒", seconds / 3600, (seconds % 3600) / 60,
                  seconds % 60);
    return text;
}

// 1536 bytes give 1.50KB.
std::string pendingFlowText(std::uint32_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "流量：%.2fKB", static_cast<double>(bytes) / 1024.0);
    return text;
}

RoomPendingController::RoomPendingController(platform::Loop& loop, const platform::WallClock& clock,
                                             RoomPendingEnvironment& environment)
    : m_clock(clock),
      m_environment(environment),
      m_timer(loop, platform::Millis{1000}, [this] { onTimer(); }) {}

RoomPendingController::~RoomPendingController() = default;

// Narrowed through 32 bits just like the stored start, so that the two can be subtracted.
std::int32_t RoomPendingController::nowSeconds() const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_clock.unixSeconds()));
}

void RoomPendingController::startTimingWithDelegate(std::weak_ptr<RoomPendingDelegate> delegate) {
    m_timer.stop();
    m_delegate = std::move(delegate);
    m_second = 0;
    // Zero means no period is running, so the counters and the start are set together. Otherwise
    // both stay: with a stored start of 1000 and a clock at 1065, a tick shows 1 minute 5 seconds.
    if (m_environment.pendingTimestamp() == 0) {
        m_environment.netStatic().resetStatic();
        m_environment.setPendingTimestamp(static_cast<std::uint32_t>(nowSeconds()));
    }
    m_beginSecond = static_cast<std::int32_t>(m_environment.pendingTimestamp());
    m_timer.start();
}

void RoomPendingController::onTimer() {
    // A clock set back would show a negative time: the period counts from the new now instead.
    const std::int64_t elapsed = std::int64_t{nowSeconds()} - m_beginSecond;
    m_second = elapsed < 0 ? 0 : static_cast<std::int32_t>(elapsed);
    m_timeText = pendingTimeText(m_second);
    m_flowText = pendingFlowText(m_environment.netStatic().getDataStatic());
    if (m_refresh) {
        m_refresh(m_timeText, m_flowText);
    }
}

void RoomPendingController::stopTiming() {
    m_timer.stop();
    m_environment.setPendingTimestamp(0);
}

void RoomPendingController::click_cancel() {
    m_environment.trackEvent(std::string(kResumeEvent));
    m_environment.netStatic().resetStatic();
    stopTiming();
    // The delegate comes last, when timing has ended, and the lock keeps it alive during the call.
    if (auto delegate = m_delegate.lock()) {
        delegate->onClickCancel(*this);
    }
}

}  // namespace hall
