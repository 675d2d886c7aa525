/*
 * Checks the loops from the outside: tasks posted from several threads, timers, watched
 * descriptors, and running until quit. EveryLoop holds the rules shared by the thread and manual
 * loops, ThreadLoopWaits repeats the real-time timer checks for both ways of waiting, and the
 * remaining tests cover one kind of loop each. Work on a thread loop hands its results to the test
 * thread through promises, atomics, a mutex or postAndWait(). A manual loop runs its work on the
 * test thread, inside runUntilIdle() or advance(), so exact virtual times can be checked there.
 * Waits on a promise are bounded by kEventDeadline, so a lost wakeup fails instead of hanging.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peers/Wait.h"
#include "platform/ManualLoop.h"
#include "platform/ThreadLoop.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Runs a check against each loop implementation through the same interface. drain() lets the
// test wait until the loop ran everything posted so far.
struct LoopKind {
    // Becomes the suffix of the generated test name, where GoogleTest accepts only letters, digits
    // and underscores.
    std::string name;
    // A factory, because the parameter is made once at registration while each test needs a fresh
    // loop of its own.
    std::function<std::unique_ptr<Loop>()> make;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures, instead of
// the bytes of the struct.
void PrintTo(const LoopKind& kind, std::ostream* os) {
    *os << kind.name;
}

// A manual loop is run here, on the calling thread. A thread loop gets an empty task behind the
// ones already queued, and its return means those have run; what they posted in turn may sit
// behind that marker and needs another drain. A failed ASSERT leaves only this helper, not the
// test that called it.
void drain(Loop& loop) {
    if (auto* manual = dynamic_cast<ManualLoop*>(&loop)) {
        manual->runUntilIdle();
    } else {
        ASSERT_TRUE(loop.postAndWait([] {}));
    }
}

class EveryLoop : public ::testing::TestWithParam<LoopKind> {
protected:
    // Outlives the locals of the test body, so a test has to drain the loop before it returns: a
    // task still queued would refer to variables already gone.
    std::unique_ptr<Loop> loop = GetParam().make();
};

INSTANTIATE_TEST_SUITE_P(Loops, EveryLoop,
                         ::testing::Values(LoopKind{"thread",
                                                    [] { return std::make_unique<ThreadLoop>("t"); }},
                                           LoopKind{"thread_watching_descriptors",
                                                    [] {
                                                        return std::make_unique<ThreadLoop>(
                                                            "t", ThreadLoop::Waits::TasksAndDescriptors);
                                                    }},
                                           LoopKind{"manual", [] { return std::make_unique<ManualLoop>(); }}),
                         [](const auto& info) { return info.param.name; });

TEST_P(EveryLoop, RunsPostsFromSeveralThreadsEachInItsOwnOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::vector<int>> seen(kThreads);  // touched on the loop only
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                loop->post([&seen, t, i] { seen[static_cast<std::size_t>(t)].push_back(i); });
            }
        });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    // The posters are joined first, so all 4 * 500 = 2000 tasks are queued ahead of the drain's
    // marker, and seen can then be read here without a lock.
    drain(*loop);
    // Order is promised per posting thread only: each row must read 0, 1, ... 499, while the rows
    // may have interleaved in any way.
    for (const auto& perThread : seen) {
        ASSERT_EQ(perThread.size(), static_cast<std::size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) {
            EXPECT_EQ(perThread[static_cast<std::size_t>(i)], i);
        }
    }
}

TEST_P(EveryLoop, PostFromTheLoopItselfRunsAfterTheCurrentTask) {
    std::vector<std::string> order;
    loop->post([&] {
        loop->post([&] { order.push_back("inner"); });
        order.push_back("outer done");
    });
    // Two drains, because on a thread loop the first marker may be queued before the outer task
    // has run. The inner task then lands behind that marker, and the second drain covers it.
    drain(*loop);
    drain(*loop);
    EXPECT_EQ(order, (std::vector<std::string>{"outer done", "inner"}));
}

// A step that starts its next one at once, as a decoder behind its pace does, leaves room for
// work posted meanwhile: a stop or a codec opening waiting for the loop gets in after the step
// under way, not after the last of them.
TEST_P(EveryLoop, ATimerRestartingAtOnceLetsATaskPostedMeanwhileRunAfterOneStep) {
    constexpr int kSteps = 100;
    int steps = 0;              // on the loop only
    int stepsWhenTaskRan = -1;  // on the loop only
    std::promise<void> done;
    std::function<void()> step = [&] {
        ++steps;
        if (steps == 1) {
            // Posted during step 1, when the next step is not yet started. It must run before step
            // 2 and so record 1; a loop that ran due timers back to back would let it record a
            // later step, up to 100.
            loop->post([&] { stepsWhenTaskRan = steps; });
        }
        if (steps < kSteps) {
            loop->startTimer(Millis{0}, step);
        } else {
            done.set_value();
        }
    };
    loop->post([&] { loop->startTimer(Millis{0}, step); });
    // A manual loop has no thread of its own, so without this nothing would run and the future
    // below would never become ready.
    if (auto* manual = dynamic_cast<ManualLoop*>(loop.get())) {
        manual->runUntilIdle();
    }
    ASSERT_EQ(done.get_future().wait_for(peers::kEventDeadline), std::future_status::ready);
    drain(*loop);
    EXPECT_EQ(stepsWhenTaskRan, 1);
}

TEST_P(EveryLoop, PostAndWaitOnTheLoopItselfRunsInline) {
    std::vector<std::string> order;
    loop->post([&] {
        // Queueing the task and waiting for it would block the very thread that has to run it.
        // "waited" coming before "after" shows that it ran within the call.
        EXPECT_TRUE(loop->postAndWait([&] { order.push_back("waited"); }));
        order.push_back("after");
    });
    drain(*loop);
    EXPECT_EQ(order, (std::vector<std::string>{"waited", "after"}));
}

TEST(ThreadLoop, PostAndWaitFromAnotherThreadReturnsAfterTheTaskRan) {
    ThreadLoop loop("worker");
    std::atomic<bool> ranOnLoop{false};
    // isCurrent() is asked on both sides: true inside the task and false on the test thread, so a
    // loop that ran the task on its caller would be caught.
    ASSERT_TRUE(loop.postAndWait([&] { ranOnLoop = loop.isCurrent(); }));
    EXPECT_TRUE(ranOnLoop);
    EXPECT_FALSE(loop.isCurrent());
}

TEST(CurrentLoop, NamesTheLoopOfTheCallingThreadAndNoneElsewhere) {
    EXPECT_EQ(currentLoop(), nullptr);
    {
        ManualLoop outer;
        // Making a manual loop is enough to make it the current one of the constructing thread; it
        // need not be running.
        EXPECT_EQ(currentLoop(), &outer);
        {
            // The loop made last answers while both live; the earlier one answers again after.
            ManualLoop inner;
            EXPECT_EQ(currentLoop(), &inner);
        }
        EXPECT_EQ(currentLoop(), &outer);
        ThreadLoop worker("current");
        // Starts as a wrong answer, so the check below passes only if the task really wrote the
        // worker's address. The same goes for plain, which must turn to null.
        Loop* seen = &outer;
        ASSERT_TRUE(worker.postAndWait([&] { seen = currentLoop(); }));
        EXPECT_EQ(seen, &worker);
        Loop* plain = &outer;
        // The answer belongs to the thread: a plain thread has no loop, although outer is current
        // on the thread that started it.
        std::thread([&] { plain = currentLoop(); }).join();
        EXPECT_EQ(plain, nullptr);
        EXPECT_EQ(currentLoop(), &outer);
    }
    EXPECT_EQ(currentLoop(), nullptr);
}

TEST(ThreadLoop, PostAndWaitOnAStoppedLoopAnswersFalseInsteadOfHanging) {
    ThreadLoop loop("stopped");
    loop.stop();
    bool ran = false;
    // No thread is left to run the task, so the call must say so; ran staying false shows that
    // false means "not run" and not merely "late".
    EXPECT_FALSE(loop.postAndWait([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

// Records where it was destroyed: what a dropped task holds must go away on the loop it belongs to.
struct DropWitness {
    const ThreadLoop* loop = nullptr;
    std::atomic<bool>* destroyedOnLoop = nullptr;
    DropWitness(const ThreadLoop* owner, std::atomic<bool>* flag) : loop(owner), destroyedOnLoop(flag) {}
    // Not copyable, since the end of each copy would write the flag again and hide where the real
    // one went.
    DropWitness(const DropWitness&) = delete;
    DropWitness& operator=(const DropWitness&) = delete;
    // Asks both ways, so the loop must still count as current, for itself and for currentLoop(),
    // while it drops what it holds.
    ~DropWitness() { destroyedOnLoop->store(loop->isCurrent() && currentLoop() == loop); }
};

TEST(ThreadLoop, StopDropsPendingTimersOnTheLoopThread) {
    // Declared outside the block so that it outlives the loop, whose timer holds a witness that
    // writes to it on destruction.
    std::atomic<bool> droppedOnLoop{false};
    {
        ThreadLoop loop("dropper");
        auto held = std::make_shared<DropWitness>(&loop, &droppedOnLoop);
        // An hour is far beyond the test, so the callback is dropped by the stop and not after
        // firing.
        loop.startTimer(std::chrono::hours(1), [held] {});
        // Leaves the timer's callback with the last reference. Without this the witness would end
        // on the test thread and say nothing about the loop.
        held.reset();
        loop.stop();
    }
    EXPECT_TRUE(droppedOnLoop);
}

// Both ways a thread loop waits: on its tasks alone, or on its descriptors as well.
class ThreadLoopWaits : public ::testing::TestWithParam<ThreadLoop::Waits> {};

INSTANTIATE_TEST_SUITE_P(Waits, ThreadLoopWaits,
                         ::testing::Values(ThreadLoop::Waits::Tasks, ThreadLoop::Waits::TasksAndDescriptors),
                         [](const auto& info) {
                             // The parameter is a plain enum value without a name, so the test's
                             // suffix is chosen here.
                             return info.param == ThreadLoop::Waits::Tasks ? "tasks"
                                                                           : "tasks_and_descriptors";
                         });

TEST_P(ThreadLoopWaits, RealTimerFiresOnTheLoopThread) {
    ThreadLoop loop("timers", GetParam());
    std::promise<bool> fired;
    // The promise carries the answer out of the callback: whether it ran on the loop's thread, not
    // just that it ran.
    loop.startTimer(1ms, [&] { fired.set_value(loop.isCurrent()); });
    auto result = fired.get_future();
    ASSERT_EQ(result.wait_for(peers::kEventDeadline), std::future_status::ready);
    EXPECT_TRUE(result.get());
}

TEST_P(ThreadLoopWaits, RealTimersNeverFireBeforeTheirDelay) {
    // A chain of short timers, each started from the previous one's callback, so that their
    // starts fall at every point within a millisecond.
    using Steady = std::chrono::steady_clock;
    constexpr int kTimers = 300;
    ThreadLoop loop("timers", GetParam());
    std::vector<Steady::duration> early;
    Steady::duration latest{};
    std::promise<void> done;
    std::function<void(int)> startNext = [&](int n) {
        // Timer 299 calls this with 300, which ends the chain. The promise is set after the last
        // write to early and latest, so the test thread can read both without a lock.
        if (n == kTimers) {
            done.set_value();
            return;
        }
        // Delays cycle through 1, 2 and 3 ms: n = 0 gives 1, n = 2 gives 3, n = 3 gives 1 again.
        // The 300 timers take at least 600 ms together.
        const Millis delay{1 + n % 3};
        // Taken before startTimer(), so the measured wait includes the cost of the call. A wait
        // found too short is therefore really too short.
        const auto started = Steady::now();
        loop.startTimer(delay, [&, started, delay, n] {
            const auto waited = Steady::now() - started;
            if (waited < delay) {
                // Keeps the shortfall: a 2 ms timer that fired after 1.9 ms adds 0.1 ms.
                early.push_back(delay - waited);
            }
            latest = std::max(latest, waited);
            startNext(n + 1);
        });
    };
    loop.post([&] { startNext(0); });
    ASSERT_EQ(done.get_future().wait_for(peers::kEventDeadline), std::future_status::ready);
    // The streamed message, and early.front() in it, is evaluated only when the expectation fails,
    // which is when early has an element.
    EXPECT_TRUE(early.empty()) << early.size() << " timers fired early, the first by "
                               << std::chrono::duration<double, std::micro>(early.front()).count() << " us";
    EXPECT_LT(latest, peers::kEventDeadline);
}

// The loop's next deadline moves while it sleeps: an earlier timer started from another thread,
// the one it slept for cancelled, a later one in its place. Each live timer fires once, none
// before its time, and the cancelled one never.
TEST_P(ThreadLoopWaits, TimersFireAtTheirOwnTimesAsTheNextDeadlineMoves) {
    using Steady = std::chrono::steady_clock;
    ThreadLoop loop("timers", GetParam());
    std::mutex mutex;
    std::vector<std::string> fired;  // guarded by mutex
    std::vector<std::string> early;  // guarded by mutex
    std::promise<void> firstFired;
    std::promise<void> last;
    // Starts a timer that logs its name when it fires and notes whether it came too soon. done may
    // be null; a promise passed here is set at most once, as a timer fires once.
    const auto start = [&](const std::string& name, Millis delay, std::promise<void>* done = nullptr) {
        const auto started = Steady::now();
        return loop.startTimer(delay, [&, name, delay, started, done] {
            std::lock_guard lock(mutex);
            fired.push_back(name);
            if (Steady::now() - started < delay) {
                early.push_back(name);
            }
            if (done != nullptr) {
                done->set_value();
            }
        });
    };
    const TimerId distant = start("distant", 60s);
    std::this_thread::sleep_for(5ms);  // the loop is asleep until the distant timer
    // Due long before the timer the loop is sleeping for, so starting it must wake the loop to set
    // a nearer deadline; otherwise it would come with the 60 s one.
    start("earlier", 20ms, &firstFired);
    ASSERT_EQ(firstFired.get_future().wait_for(peers::kEventDeadline), std::future_status::ready);
    // True, as distant is still pending. The loop must now take its next deadline from the timers
    // started below.
    ASSERT_TRUE(loop.cancelTimer(distant));
    start("later", 30ms);
    // Only the last timer needs a promise: "later" was started before it and is due 30 ms sooner,
    // so it has fired by then.
    start("latest", 60ms, &last);
    ASSERT_EQ(last.get_future().wait_for(peers::kEventDeadline), std::future_status::ready);
    // The promise is set while the callback still holds the mutex, so taking it here also waits
    // for that callback to let go.
    std::lock_guard lock(mutex);
    EXPECT_EQ(fired, (std::vector<std::string>{"earlier", "later", "latest"}));
    EXPECT_TRUE(early.empty());
}

// A watched descriptor's callback runs on the loop whenever it has something to read: while the
// loop sleeps, and while tasks keep it busy; never after it is unwatched.
TEST(ThreadLoopDescriptors, AReadableDescriptorRunsItsCallbackOnTheLoopUntilUnwatched) {
    ThreadLoop plain("plain");
    EXPECT_EQ(plain.descriptorWatch(), nullptr) << "a loop waiting on tasks alone watches nothing";

    ThreadLoop loop("watching", ThreadLoop::Waits::TasksAndDescriptors);
    DescriptorWatch* watch = loop.descriptorWatch();
    ASSERT_NE(watch, nullptr);
    int pipeEnds[2] = {-1, -1};
    // Non-blocking, so that the read loop in the callback ends on an empty pipe instead of holding
    // up the loop's thread.
    ASSERT_EQ(::pipe2(pipeEnds, O_NONBLOCK), 0);
    std::atomic<int> reads{0};
    std::atomic<bool> allOnLoop{true};
    // The descriptor is registered on the loop's own thread, and the wait makes sure it is watched
    // before the first byte is written.
    ASSERT_TRUE(loop.postAndWait([&] {
        watch->watch(pipeEnds[0], [&] {
            char byte = 0;
            // Empties the pipe, as a byte left in it would keep the descriptor readable.
            while (::read(pipeEnds[0], &byte, 1) == 1) {
                ++reads;
            }
            allOnLoop = allOnLoop && loop.isCurrent();
        });
    }));
    // Polls until n bytes were read or the deadline passes. It then compares for equality, so a
    // byte counted twice fails as well as a missing one.
    const auto waitForReads = [&](int n) {
        const auto deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
        while (reads.load() < n && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return reads.load() == n;
    };
    ASSERT_EQ(::write(pipeEnds[1], "a", 1), 1);
    EXPECT_TRUE(waitForReads(1)) << "woken from its sleep";

    // A task that posts itself again keeps the loop from ever sleeping.
    std::atomic<bool> busy{true};
    // Each run queues the next one while busy is set, so there is a task waiting whenever the loop
    // looks. The byte written meanwhile has to be noticed between two tasks.
    std::function<void()> spin = [&] {
        if (busy) {
            loop.post(spin);
        }
    };
    loop.post(spin);
    ASSERT_EQ(::write(pipeEnds[1], "b", 1), 1);
    EXPECT_TRUE(waitForReads(2)) << "read between tasks";
    // The next run of spin sees this and posts nothing, which ends the chain.
    busy = false;

    // Done on the loop, so no callback is under way when this returns.
    ASSERT_TRUE(loop.postAndWait([&] { watch->unwatch(pipeEnds[0]); }));
    ASSERT_EQ(::write(pipeEnds[1], "c", 1), 1);
    // Two round trips give the loop turns in which it would have noticed "c". Checking at once
    // could pass merely because a wrong callback had not come yet.
    ASSERT_TRUE(loop.postAndWait([] {}));
    ASSERT_TRUE(loop.postAndWait([] {}));
    EXPECT_EQ(reads.load(), 2) << "nothing read after unwatching";
    EXPECT_TRUE(allOnLoop);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// What a descriptor is watched for decides what wakes its callback, which learns which it was.
TEST(ThreadLoopDescriptors, ADescriptorIsReportedReadyForWhatItWasWatchedFor) {
    ThreadLoop loop("watching", ThreadLoop::Waits::TasksAndDescriptors);
    DescriptorWatch* watch = loop.descriptorWatch();
    ASSERT_NE(watch, nullptr);
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipeEnds, O_NONBLOCK), 0);
    // One row: which end to watch, for what, whether a byte is written beforehand, and the
    // readiness the callback must be told.
    struct Case {
        std::string name;
        int end;
        bool forReading;
        bool forWriting;
        bool writeFirst;
        std::pair<bool, bool> expected;  // readable, writable
    };
    // The order matters: the first row needs the pipe still empty and leaves it so, the second
    // puts a byte in. An empty pipe has room, so its write end is ready at once.
    const Case cases[] = {
        {"empty_pipe_can_be_written", pipeEnds[1], false, true, false, {false, true}},
        {"filled_pipe_can_be_read", pipeEnds[0], true, true, true, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.writeFirst) {
            ASSERT_EQ(::write(pipeEnds[1], "a", 1), 1);
        }
        std::promise<std::pair<bool, bool>> reported;
        ASSERT_TRUE(loop.postAndWait([&] {
            watch->watch(c.end, c.forReading, c.forWriting, [&, end = c.end](bool readable, bool writable) {
                // Comes first because the end stays ready: nothing here reads the byte or fills
                // the pipe. A second callback would set the promise twice, which throws.
                watch->unwatch(end);
                reported.set_value({readable, writable});
            });
        }));
        auto ready = reported.get_future();
        ASSERT_EQ(ready.wait_for(peers::kEventDeadline), std::future_status::ready);
        EXPECT_EQ(ready.get(), c.expected);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST(MainLoop, RunsUntilQuitFromAnotherThread) {
    MainLoop loop;
    // The quit passes through a post from another thread and a timer started by that task, so both
    // must reach the loop, whether run() has begun by then or not. The 7 comes back as the result
    // of run().
    std::thread other([&] { loop.post([&] { loop.startTimer(0ms, [&] { loop.quit(7); }); }); });
    EXPECT_EQ(loop.run(), 7);
    other.join();
}

TEST(MainLoop, QuitFromAnotherThreadBeforeRunIsNotLost) {
    MainLoop loop;
    // Joined before run() starts, so the quit is certain to come first and has to be remembered.
    std::thread([&] { loop.quit(3); }).join();
    // A lost quit fails the test here instead of hanging it.
    loop.startTimer(peers::kEventDeadline, [&] { loop.quit(-1); });
    EXPECT_EQ(loop.run(), 3);
}

// A main loop that runs no more (its owner is ending) runs what was queued on it when asked, on
// its own thread only; what those tasks post waits for a later turn.
TEST(MainLoop, RunsItsQueuedTasksWhenAskedOnItsOwnThreadOnly) {
    MainLoop loop;
    std::vector<std::string> ran;
    loop.post([&] {
        ran.push_back("first");
        loop.post([&] { ran.push_back("posted by the first"); });
    });
    loop.post([&] { ran.push_back("second"); });
    // The call from a foreign thread must leave the queue alone; the join makes it safe to read
    // ran on this thread.
    std::thread([&] { loop.runQueuedTasks(); }).join();
    EXPECT_TRUE(ran.empty()) << "not from another thread";
    // Takes the two tasks queued so far. The one that "first" posts while they run stays behind,
    // so ran holds two entries here and gets its third from the next call.
    loop.runQueuedTasks();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    loop.runQueuedTasks();
    EXPECT_EQ(ran.back(), "posted by the first");
}

// Virtual time: timers of the manual loop.

struct TimerLog {
    std::vector<std::string> fired;
    // The callback copies the text but keeps a pointer to this log, so the log must stay where it
    // is for as long as the loop may fire it.
    std::function<void()> note(std::string what) {
        return [this, what] { fired.push_back(what); };
    }
};

TEST(ManualLoopTimers, FireAtTheirDeadlineInDeadlineThenStartOrder) {
    ManualLoop loop;
    TimerLog log;
    // Started first but due last, so firing in start order would fail. a1 and a2 share a deadline
    // and fall back to the order of their starts.
    loop.startTimer(2000ms, log.note("b"));
    loop.startTimer(1000ms, log.note("a1"));
    loop.startTimer(1000ms, log.note("a2"));
    // One millisecond short of the first deadline: at 999 nothing is due, at 1000 both "a" timers
    // are, at 2000 "b" is.
    loop.advance(999ms);
    EXPECT_TRUE(log.fired.empty());
    loop.advance(1ms);
    EXPECT_EQ(log.fired, (std::vector<std::string>{"a1", "a2"}));
    loop.advance(1000ms);
    EXPECT_EQ(log.fired, (std::vector<std::string>{"a1", "a2", "b"}));
}

TEST(ManualLoopTimers, TaskPostedByATimerRunsBeforeLaterTimers) {
    ManualLoop loop;
    TimerLog log;
    loop.startTimer(10ms, [&] { loop.post(log.note("posted at 10")); });
    loop.startTimer(20ms,
                    [&] { log.fired.push_back("timer at " + std::to_string(loop.clock().now().count())); });
    // A single advance passes both deadlines, yet time moves in steps: to 10, where the timer and
    // then its posted task run, and on to 20. The second callback reads 20 from the clock, not the
    // target of 1000.
    loop.advance(1000ms);
    EXPECT_EQ(log.fired, (std::vector<std::string>{"posted at 10", "timer at 20"}));
}

struct CancelCase {
    std::string name;
    // Cancels in the row's own way and checks what the call answers. It is given both the owner
    // and the first timer's id, and uses the one it needs.
    std::function<void(Loop&, const void* owner, TimerId first)> cancel;
    std::vector<std::string> expected;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class TimerCancel : public ::testing::TestWithParam<CancelCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, TimerCancel,
                         ::testing::Values(CancelCase{"one_by_id",
                                                      [](Loop& l, const void*, TimerId first) {
                                                          EXPECT_TRUE(l.cancelTimer(first));
                                                      },
                                                      {"owner/timeout", "other/timeout"}},
                                           CancelCase{"all_of_an_owner",
                                                      [](Loop& l, const void* owner, TimerId) {
                                                          EXPECT_EQ(l.cancelTimers(owner), 2u);
                                                      },
                                                      {"other/timeout"}},
                                           CancelCase{"owner_and_name",
                                                      [](Loop& l, const void* owner, TimerId) {
                                                          // Both parts of the key must match: the other
                                                          // owner's "timeout" has the same name and still
                                                          // fires.
                                                          EXPECT_EQ(l.cancelTimers(owner, "timeout"), 1u);
                                                      },
                                                      {"owner/login", "other/timeout"}},
                                           CancelCase{"nothing_pending_under_that_name",
                                                      [](Loop& l, const void* owner, TimerId) {
                                                          EXPECT_EQ(l.cancelTimers(owner, "absent"), 0u);
                                                      },
                                                      {"owner/login", "owner/timeout", "other/timeout"}}),
                         [](const auto& info) { return info.param.name; });

TEST_P(TimerCancel, RemovesExactlyTheChosenTimers) {
    ManualLoop loop;
    TimerLog log;
    // Only the addresses of these two matter, as the keys that tell one owner's timers from the
    // other's.
    int owner = 0;
    int other = 0;
    const TimerId first = loop.startTimer(20000ms, log.note("owner/login"), {&owner, "login"});
    loop.startTimer(20000ms, log.note("owner/timeout"), {&owner, "timeout"});
    loop.startTimer(20000ms, log.note("other/timeout"), {&other, "timeout"});
    GetParam().cancel(loop, &owner, first);
    // Well past the shared 20 s deadline, so whatever was not cancelled has fired, in the order it
    // was started.
    loop.advance(60000ms);
    EXPECT_EQ(log.fired, GetParam().expected);
}

TEST(ManualLoopTimers, ATimerCancellingItsOwnersTimersFromItsCallbackStopsTheRest) {
    ManualLoop loop;
    TimerLog log;
    int owner = 0;
    loop.startTimer(5ms,
                    [&] {
                        log.fired.push_back("first");
                        // Two, not three: the timer whose callback is running no longer counts as
                        // pending. "second" is due at the same 5 ms, so the loop must not hold on
                        // to a list of due timers gathered before this callback.
                        EXPECT_EQ(loop.cancelTimers(&owner), 2u);
                        EXPECT_FALSE(loop.hasTimer(&owner, "second"));
                    },
                    {&owner, "first"});
    loop.startTimer(5ms, log.note("second"), {&owner, "second"});
    loop.startTimer(6ms, log.note("third"), {&owner, "third"});
    // Goes beyond the 6 ms of "third", so its absence below comes from the cancel and not from
    // time.
    loop.advance(10ms);
    EXPECT_EQ(log.fired, (std::vector<std::string>{"first"}));
}

TEST(ManualLoopTimers, CancelAfterFiringFindsNothing) {
    ManualLoop loop;
    TimerLog log;
    const TimerId id = loop.startTimer(1ms, log.note("fired"));
    loop.advance(1ms);
    // An id outlives its timer: once fired, it names nothing and the cancel answers false.
    EXPECT_FALSE(loop.cancelTimer(id));
    EXPECT_EQ(log.fired.size(), 1u);
}

}  // namespace
