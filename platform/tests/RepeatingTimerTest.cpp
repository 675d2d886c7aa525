/*
 * Runs a repeating timer on a loop whose virtual clock the tests move by hand, so intervals of 55
 * seconds pass at once and tick times compare exactly. Callbacks record the clock's reading or
 * count calls while the loop advances, and the tests then check how starting, firing at once,
 * pausing, stopping and destroying the timer shape that record.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ManualLoop.h"
#include "platform/RepeatingTimer.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

class RepeatingTimerTest : public ::testing::Test {
protected:
    // Declared before the timer because its callback uses both loop and ticks; members are
    // destroyed in reverse order, so the timer goes first.
    ManualLoop loop;
    std::vector<Millis> ticks;
    RepeatingTimer timer{loop, 55000ms, [this] { ticks.push_back(loop.clock().now()); }};
};

TEST_F(RepeatingTimerTest, TicksEveryIntervalFromStart) {
    timer.start();
    loop.advance(170000ms);
    EXPECT_EQ(ticks, (std::vector<Millis>{55000ms, 110000ms, 165000ms}));
}

TEST_F(RepeatingTimerTest, FireNowTicksAtOnceAndKeepsTheSchedule) {
    loop.advance(1000ms);
    timer.start();
    timer.fireNow();
    loop.advance(55000ms);
    EXPECT_EQ(ticks, (std::vector<Millis>{1000ms, 56000ms}));
}

TEST_F(RepeatingTimerTest, PausedTimerStaysQuietUntilResumedAndFireNowLeavesItPaused) {
    timer.start();
    loop.advance(55000ms);
    timer.pause();
    timer.fireNow();
    loop.advance(600000ms);
    EXPECT_EQ(ticks, (std::vector<Millis>{55000ms, 55000ms}));
    EXPECT_TRUE(timer.isPaused());
    timer.resume();
    loop.advance(55000ms);
    // Resuming starts a full interval: 55000 + 600000 = 655000 at the resume, plus 55000.
    EXPECT_EQ(ticks.back(), 710000ms);
}

TEST_F(RepeatingTimerTest, StopEndsTheTicks) {
    timer.start();
    loop.advance(55000ms);
    timer.stop();
    loop.advance(600000ms);
    EXPECT_EQ(ticks.size(), 1u);
    EXPECT_FALSE(timer.isStarted());
}

TEST(RepeatingTimer, ATickMayStopOrDestroyItsOwnTimer) {
    ManualLoop loop;
    int ticks = 0;
    std::unique_ptr<RepeatingTimer> timer;
    timer = std::make_unique<RepeatingTimer>(loop, 10ms, [&] {
        if (++ticks == 3) {
            // Destroys the timer from inside its own callback, at 30 ms; the remaining 70 ms must
            // bring no tick.
            timer.reset();
        }
    });
    timer->start();
    loop.advance(100ms);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(timer, nullptr);
}

TEST(RepeatingTimer, ABusyLoopCollapsesMissedTicksAndKeepsThePhase) {
    ManualLoop loop;
    std::vector<Millis> ticks;
    RepeatingTimer timer(loop, 10ms, [&] { ticks.push_back(loop.clock().now()); });
    timer.start();
    // The loop is blocked past three deadlines; they come due together at 35 ms.
    loop.manualClock().advance(35ms);
    loop.runUntilIdle();
    loop.advance(10ms);
    // Deadlines 10, 20 and 30 give one tick at 35; the next comes at 40, not 45.
    EXPECT_EQ(ticks, (std::vector<Millis>{35ms, 40ms}));
}

TEST(RepeatingTimer, SixtySecondsOfHeartbeatsAndATimeOutRunInVirtualTime) {
    // A 10-second heartbeat beside a 20-second time-out that a reply cancels, then one that fires.
    ManualLoop loop;
    int hellos = 0;
    std::vector<Millis> timeouts;
    int owner = 0;
    RepeatingTimer hello(loop, 10000ms, [&] { ++hellos; });
    hello.start();
    hello.fireNow();
    loop.startTimer(20000ms, [&] { timeouts.push_back(loop.clock().now()); }, {&owner, "timeout"});
    loop.advance(15000ms);
    loop.cancelTimers(&owner, "timeout");
    loop.startTimer(20000ms, [&] { timeouts.push_back(loop.clock().now()); }, {&owner, "timeout"});
    loop.advance(45000ms);
    // One from fireNow plus six at 10 to 60 seconds.
    EXPECT_EQ(hellos, 7);
    EXPECT_EQ(timeouts, (std::vector<Millis>{35000ms}));
}

}  // namespace
