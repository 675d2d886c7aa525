#pragma once

#include "platform/Loop.h"

namespace platform {

// A timer that ticks every interval on its loop until stopped (a heartbeat). Owned and used on
// that loop only. Ticks keep their schedule: a late tick does not shift the ones after it, and
// ticks missed while the loop was busy collapse into one.
class RepeatingTimer {
public:
    RepeatingTimer(Loop& loop, Millis interval, Task onTick);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // Schedules the first tick one interval from now; a running timer starts over.
    void start();
    // Runs the tick now, inline, without touching the schedule: a paused timer stays paused.
    void fireNow();
    // No ticks until resume(); the timer stays started.
    void pause();
    // The next tick comes one interval from now.
    void resume();
    void stop();
    // Takes effect at the next scheduling (start, resume, or the next tick).
    void setInterval(Millis interval);

    [[nodiscard]] bool isStarted() const { return m_started; }
    [[nodiscard]] bool isPaused() const { return m_paused; }
    [[nodiscard]] Millis interval() const { return m_interval; }

private:
    void schedule(Millis deadline);
    void tick();

    Loop& m_loop;
    Millis m_interval;
    Task m_onTick;
    Millis m_deadline{0};
    bool m_started = false;
    bool m_paused = false;
};

}  // namespace platform
