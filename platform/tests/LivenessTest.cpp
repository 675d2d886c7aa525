#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "peers/Wait.h"
#include "platform/Liveness.h"
#include "platform/ManualLoop.h"
#include "platform/ThreadLoop.h"

using namespace platform;

namespace {

// One way an owner hands its work to a loop: each must run the work while the owner lives and
// drop it once the owner has ended.
struct Route {
    std::string name;
    std::function<void(const Liveness&, Loop&, Task)> hand;
};

void PrintTo(const Route& route, std::ostream* os) {
    *os << route.name;
}

class EveryRoute : public ::testing::TestWithParam<Route> {
protected:
    ManualLoop loop;
    Liveness liveness;
    int runs = 0;

    void hand() {
        GetParam().hand(liveness, loop, [this] { ++runs; });
    }
};

INSTANTIATE_TEST_SUITE_P(
    Routes, EveryRoute,
    ::testing::Values(
        Route{"post", [](const Liveness& l, Loop& loop, Task work) { l.post(loop, std::move(work)); }},
        Route{"handle", [](const Liveness& l, Loop& loop,
                           Task work) { EXPECT_TRUE(l.post(*loop.handle(), std::move(work))); }},
        Route{"wrap",
              [](const Liveness& l, Loop& loop, Task work) {
                  auto callback = l.wrap([work = std::move(work)](int, const std::string&) { work(); });
                  loop.post([callback]() mutable { callback(1, "x"); });
              }},
        Route{"token",
              [](const Liveness& l, Loop& loop, Task work) {
                  loop.post([token = l.token(), work = std::move(work)] { (void)token.run(work); });
              }}),
    [](const auto& info) { return info.param.name; });

TEST_P(EveryRoute, RunsWhileTheOwnerLivesAndNotAfterItsEnd) {
    hand();
    loop.runUntilIdle();
    EXPECT_EQ(runs, 1);

    hand();
    liveness.end();
    loop.runUntilIdle();
    EXPECT_EQ(runs, 1);
}

TEST(Liveness, TokenTellsTheOwnersEndAndAnEmptyOneNeverLives) {
    Liveness liveness;
    const LivenessToken token = liveness.token();
    EXPECT_TRUE(token.alive());
    liveness.end();
    liveness.end();
    EXPECT_TRUE(liveness.ended());
    EXPECT_FALSE(token.alive());
    EXPECT_FALSE(token.run([] { FAIL() << "ran after the end"; }));
    EXPECT_FALSE(LivenessToken().alive());
    EXPECT_FALSE(LivenessToken().run([] { FAIL() << "ran without an owner"; }));
}

// The owner's work is running on a worker when another thread ends the owner: the end returns only
// after that work, so the work's last write is seen by the ending thread (a race under TSan if not).
TEST(Liveness, EndWaitsForTheOwnersWorkRunningOnAnotherThread) {
    ThreadLoop worker("liveness");
    Liveness liveness;
    bool finished = false;  // written by the work, read by the ender after end()
    std::promise<void> started;
    liveness.post(worker, [&] {
        started.set_value();
        // Finishes only once the end has begun, so an end that did not wait returns before it.
        const auto deadline = std::chrono::steady_clock::now() + peers::kEventDeadline;
        while (!liveness.ended() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        finished = true;
    });
    started.get_future().wait();
    std::thread ender([&] {
        liveness.end();
        EXPECT_TRUE(finished);
    });
    ender.join();
    worker.stop();
}

// An owner released from inside its own task on the loop's thread: the end must not wait for the
// task that is making it.
TEST(Liveness, EndFromInsideTheOwnersOwnWorkDoesNotWaitForIt) {
    struct Owner {
        int value = 0;
        Liveness liveness;
    };
    ThreadLoop worker("liveness");
    auto owner = std::make_unique<Owner>();
    Owner* raw = owner.get();
    bool laterRan = false;
    // Everything that touches the owner runs on the worker: the main thread only waits, so the
    // owner is never read on one thread while it is released on the other.
    raw->liveness.post(worker, [&] {
        raw->liveness.post(worker, [&] { laterRan = true; });
        // Nested: a callback of the same owner called from its task.
        raw->liveness.wrap([&] { owner.reset(); })();
    });
    ASSERT_TRUE(worker.postAndWait([] {}));
    ASSERT_TRUE(worker.postAndWait([] {}));
    EXPECT_EQ(owner, nullptr);
    EXPECT_FALSE(laterRan);
}

}  // namespace
