/*
 * Runs a timed round in half-second steps and turns the elapsed share into the arc left to draw.
 * The repeating timer calls updateProgressCircle, which either moves the progress or ends the
 * round through stop.
 */
#include "roomui/video/CircularProgressView.h"

#include <numbers>
#include <utility>

namespace roomui {

CircularProgressView::CircularProgressView(platform::Loop& loop, float countTime,
                                           std::function<void()> onComplete, std::function<void()> onTick)
    : m_countTime(countTime),
      m_onComplete(std::move(onComplete)),
      m_onTick(std::move(onTick)),
      m_timer(loop, kTick, [this] { updateProgressCircle(); }) {}

void CircularProgressView::start(float elapsed) {
    m_timer.stop();
    m_timer.start();
    m_curTime = elapsed;
}

void CircularProgressView::stop() {
    m_timer.stop();
    m_progress = 0;
    m_curTime = 0;
}

void CircularProgressView::updateProgressCircle() {
    m_curTime += 0.5F;
    if (m_curTime >= m_countTime) {
        // Reset before the callback, so a completion handler may start the next round without it
        // being wiped here.
        stop();
        if (m_onComplete) {
            m_onComplete();
        }
        return;
    }
    m_progress = m_curTime / m_countTime;
    if (m_onTick) {
        m_onTick();
    }
}

std::optional<CircularProgressView::Arc> CircularProgressView::arc(double width) const {
    if (m_progress == 0) {
        return std::nullopt;
    }
    constexpr double pi = std::numbers::pi;
    // At progress 0.25 the arc runs from 0 to 3 pi / 2, three quarters of the ring.
    return Arc{width / 4, width / 2, 2 * pi * static_cast<double>(m_progress) - pi / 2, 3 * pi / 2};
}

}  // namespace roomui
