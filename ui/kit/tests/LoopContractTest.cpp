// One contract for every loop the screens may run on: the thread loop, the manual loop of the
// tests and the loop on Qt's event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QtTestApp.h"
#include "kit/widgets/QtMainLoop.h"
#include "platform/ManualLoop.h"
#include "platform/ThreadLoop.h"

namespace uitest::loops {
namespace {

using namespace std::chrono_literals;

// What the tests record, from whichever thread runs the loop.
class Journal {
public:
    void add(int value) {
        std::lock_guard lock(m_mutex);
        m_values.push_back(value);
        // Each entry wakes the waiters, which count again and go back to sleep if there are still
        // too few.
        m_changed.notify_all();
    }
    // Hands out a copy made under the lock, so a test can compare it while the loop's thread is
    // still adding.
    std::vector<int> values() const {
        std::lock_guard lock(m_mutex);
        return m_values;
    }
    std::size_t size() const { return values().size(); }
    // For a loop with a thread of its own: waits for an entry, not for a time.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // Returns false when the count isn't reached within 10 s, so a stuck loop fails the test
        // and doesn't hang it.
        return m_changed.wait_for(lock, 10s, [&] { return m_values.size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_values;
};

// The loop has its own thread, so setup is posted to it and waited for, and time passes by itself.
// The duration given to passTime is ignored: it waits for the entries instead.
struct ThreadHarness {
    platform::ThreadLoop loop{"contract"};
    // A failed assertion here returns from onLoop only; the calling test goes on.
    void onLoop(const std::function<void()>& fn) { ASSERT_TRUE(loop.postAndWait(fn)); }
    bool settle(Journal& journal, std::size_t count) { return journal.waitFor(count); }
    void passTime(std::chrono::milliseconds, Journal& journal, std::size_t count) { journal.waitFor(count); }
};

// The test's own thread drives this loop, so onLoop simply calls the function, and passTime moves
// the loop's time by exactly the amount given.
struct ManualHarness {
    platform::ManualLoop loop;
    void onLoop(const std::function<void()>& fn) { fn(); }
    bool settle(Journal& journal, std::size_t count) {
        loop.runUntilIdle();
        // Idle may come before the entries do, as when a worker thread has yet to post. Only then
        // is the loop run further until the count is reached.
        return journal.size() >= count || loop.runUntil([&] { return journal.size() >= count; });
    }
    void passTime(std::chrono::milliseconds by, Journal&, std::size_t) { loop.advance(by); }
};

struct QtHarness {
    kit::QtMainLoop loop;
    void onLoop(const std::function<void()>& fn) { fn(); }
    bool settle(Journal& journal, std::size_t count) {
        QElapsedTimer limit;
        limit.start();
        // Each pass gives Qt a bounded time for its events and then looks at the count and the 10
        // s limit again.
        while (journal.size() < count && limit.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        return journal.size() >= count;
    }
    void passTime(std::chrono::milliseconds, Journal& journal, std::size_t count) { settle(journal, count); }
};

// Gives each test a fresh harness and journal, and each test runs once per harness type. A harness
// supplies the loop, onLoop to run setup where the loop's tasks run, settle to wait for a number
// of entries, and passTime to let timers fall due. The tests write this-> because the base class
// depends on the template parameter.
template <class Harness>
class LoopContract : public ::testing::Test {
protected:
    Harness harness;
    Journal journal;
};

using Harnesses = ::testing::Types<ThreadHarness, ManualHarness, QtHarness>;
TYPED_TEST_SUITE(LoopContract, Harnesses);

TYPED_TEST(LoopContract, RunsPostsInOrderAndNeverInline) {
    auto& loop = this->harness.loop;
    bool ranInline = false;
    this->harness.onLoop([&] {
        for (int i = 1; i <= 3; ++i) {
            // The number is captured by value, since the task runs after the for loop has ended.
            loop.post([this, i] { this->journal.add(i); });
        }
        // Read while still inside onLoop: the loop's thread is busy with this function, so an
        // entry here could only come from a post that ran its task at once.
        ranInline = this->journal.size() != 0;
    });
    ASSERT_TRUE(this->harness.settle(this->journal, 3));
    EXPECT_FALSE(ranInline);
    EXPECT_EQ(this->journal.values(), (std::vector<int>{1, 2, 3}));
}

TYPED_TEST(LoopContract, CancelsTimersByOwnerAndName) {
    auto& loop = this->harness.loop;
    int ownerA = 0;
    int ownerB = 0;
    std::size_t byName = 0;
    std::size_t byOwner = 0;
    bool stillNamed = true;
    // All starts and cancels happen in one onLoop call, so a 1 ms timer can't fire between them on
    // the thread loop. Cancelling A's "x" removes 1 but not 3, which shares the name under owner
    // B. Cancelling A removes what it has left, 2, and the id removes 4. Only 3 remains to fire.
    this->harness.onLoop([&] {
        loop.startTimer(1ms, [this] { this->journal.add(1); }, {&ownerA, "x"});
        loop.startTimer(1ms, [this] { this->journal.add(2); }, {&ownerA, "y"});
        loop.startTimer(1ms, [this] { this->journal.add(3); }, {&ownerB, "x"});
        const auto id = loop.startTimer(1ms, [this] { this->journal.add(4); });
        byName = loop.cancelTimers(&ownerA, "x");
        stillNamed = loop.hasTimer(&ownerA, "x");
        EXPECT_TRUE(loop.hasTimer(&ownerA, "y"));
        byOwner = loop.cancelTimers(&ownerA);
        EXPECT_TRUE(loop.cancelTimer(id));
        // The same id a second time finds nothing to cancel.
        EXPECT_FALSE(loop.cancelTimer(id));
    });
    EXPECT_EQ(byName, 1U);
    EXPECT_FALSE(stillNamed);
    EXPECT_EQ(byOwner, 1U);
    this->harness.passTime(2ms, this->journal, 1);
    ASSERT_TRUE(this->harness.settle(this->journal, 1));
    EXPECT_EQ(this->journal.values(), (std::vector<int>{3}));
}

TYPED_TEST(LoopContract, NoTimerRunsBeforeItsDeadline) {
    auto& loop = this->harness.loop;
    std::chrono::nanoseconds started{};
    std::atomic<std::int64_t> firedAt{0};
    this->harness.onLoop([&] {
        // Taken before the timer starts, so the measured span can't come out shorter than the
        // timer's own wait.
        started = loop.clock().preciseNow();
        loop.startTimer(30ms, [&] {
            // Stored before the journal entry, so the time is in place once settle has seen the
            // entry.
            firedAt = loop.clock().preciseNow().count();
            this->journal.add(1);
        });
    });
    this->harness.passTime(29ms, this->journal, 1);
    // Only the manual loop can be stopped just short of the deadline: nothing after 29 ms, then 1
    // ms more makes 30. With the others, passTime has already waited for the entry.
    if constexpr (std::is_same_v<TypeParam, ManualHarness>) {
        EXPECT_EQ(this->journal.size(), 0U);
        this->harness.passTime(1ms, this->journal, 1);
    }
    ASSERT_TRUE(this->harness.settle(this->journal, 1));
    EXPECT_GE(std::chrono::nanoseconds(firedAt.load()) - started, 30ms);
}

// A worker hands work to the loop and waits for it while the loop keeps running.
TYPED_TEST(LoopContract, PostAndWaitFromAWorker) {
    auto& loop = this->harness.loop;
    std::atomic<bool> answered{false};
    std::atomic<bool> ranOnLoop{false};
    std::thread worker([&] {
        answered = loop.postAndWait([&] {
            ranOnLoop = loop.isCurrent();
            this->journal.add(7);
        });
        // Reached only after postAndWait has returned, which puts 8 behind the 7 added by the
        // task.
        this->journal.add(8);
    });
    // Must come before the join: the manual and Qt loops run on this thread, and the worker stays
    // blocked until its task has run.
    const bool ran = this->harness.settle(this->journal, 1);
    // Joined before any assertion can return, as destroying a joinable std::thread ends the
    // program. It also makes sure that 8 is in the journal.
    worker.join();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(ranOnLoop);
    EXPECT_EQ(this->journal.values(), (std::vector<int>{7, 8}));
}

// A task that keeps posting must not hold Qt's own events off: what it posts runs after them.
TEST(QtMainLoopTest, TasksPostedByATaskRunAfterQtsQueuedEvents) {
    kit::QtMainLoop loop;
    QObject receiver;
    std::vector<std::string> order;
    loop.post([&] {
        order.push_back("first");
        QMetaObject::invokeMethod(
            &receiver, [&] { order.push_back("qt event"); }, Qt::QueuedConnection);
        // Posted after the Qt event was queued and from inside a running task. If the loop ran new
        // posts in the same pass, this entry would come before "qt event".
        loop.post([&] { order.push_back("posted by first"); });
    });
    QElapsedTimer limit;
    limit.start();
    while (order.size() < 3 && limit.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"first", "qt event", "posted by first"}));
}

// Another thread's timer, due before the loop's own, wakes the GUI thread for it; the later
// timer of the GUI thread still runs after it.
TEST(QtMainLoopTest, ATimerStartedOnAnotherThreadWakesTheGuiThread) {
    kit::QtMainLoop loop;
    std::vector<int> fired;
    std::atomic<bool> ranOnLoop{true};
    // Its 10 s outlast the 5 s limit below, so 2 isn't expected in the list.
    loop.startTimer(10s, [&] { fired.push_back(2); });
    // The thread has ended before events are processed, so the timer has to fire without the
    // thread that started it.
    std::thread([&] {
        loop.startTimer(1ms, [&] {
            ranOnLoop = ranOnLoop && loop.isCurrent();
            fired.push_back(1);
        });
    }).join();
    QElapsedTimer limit;
    limit.start();
    while (fired.empty() && limit.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    EXPECT_EQ(fired, (std::vector<int>{1}));
    EXPECT_TRUE(ranOnLoop);
}

TEST(QtMainLoopTest, IsTheCurrentLoopOnlyOnTheGuiThread) {
    EXPECT_EQ(kit::QtMainLoop::currentLoop(), nullptr);
    {
        kit::QtMainLoop loop;
        EXPECT_EQ(kit::QtMainLoop::currentLoop(), &loop);
        // Services that answer on their caller's loop see it too.
        EXPECT_EQ(platform::currentLoop(), &loop);
        // Both start out non-null, so the null checks below prove that the thread wrote its own
        // answers.
        kit::QtMainLoop* seen = &loop;
        platform::Loop* seenByPlatform = &loop;
        std::thread([&] {
            seen = kit::QtMainLoop::currentLoop();
            seenByPlatform = platform::currentLoop();
        }).join();
        EXPECT_EQ(seen, nullptr);
        EXPECT_EQ(seenByPlatform, nullptr);
        // Work still queued when the loop goes is dropped, never run.
        loop.post([] { ADD_FAILURE() << "ran after the loop was destroyed"; });
    }
    // Gives anything left in Qt's queue by the destroyed loop its chance to run, which would trip
    // the failure in the dropped task.
    processEvents();
    EXPECT_EQ(kit::QtMainLoop::currentLoop(), nullptr);
    EXPECT_EQ(platform::currentLoop(), nullptr);
}

}  // namespace
}  // namespace uitest::loops
