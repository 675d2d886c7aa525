#pragma once
// The countdown ring of the video rooms' flower button: its round, its time and its progress, and the
// arc it shows; the action bar's view draws the arc. Plain C++, main loop only.

#include <functional>
#include <optional>

#include "platform/Loop.h"
#include "platform/RepeatingTimer.h"

namespace roomui {

// The countdown ring: a disc that shrinks clockwise from the top as the round goes by, ticking
// every 0.5 s. Single precision, as the round's seconds add up.
class CircularProgressView {
public:
    static constexpr platform::Millis kTick{500};

    // onTick: after each tick that moved the progress.
    CircularProgressView(platform::Loop& loop, float countTime, std::function<void()> onComplete,
                         std::function<void()> onTick = {});

    // Starts over with the seconds already gone; the progress moves at the first tick.
    void start(float elapsed);
    void stop();
    void updateProgressCircle();

    [[nodiscard]] float countTime() const { return m_countTime; }
    [[nodiscard]] float curTime() const { return m_curTime; }
    [[nodiscard]] float progress() const { return m_progress; }
    [[nodiscard]] bool isRunning() const { return m_timer.isStarted(); }

    // The arc still to go in bounds of the given width (none when idle): centre radius width / 4,
    // line width / 2, from 2 pi progress - pi / 2 to 3 pi / 2, clockwise.
    struct Arc {
        double radius = 0;
        double lineWidth = 0;
        double startAngle = 0;
        double endAngle = 0;
    };
    [[nodiscard]] std::optional<Arc> arc(double width) const;

private:
    float m_countTime;
    float m_curTime = 0;
    float m_progress = 0;
    std::function<void()> m_onComplete;
    std::function<void()> m_onTick;
    platform::RepeatingTimer m_timer;
};

}  // namespace roomui
