// The ownership check behind the nodes' debug assertions: while one thread runs an owner's work,
// any other thread that enters is off its thread; between runs every thread may enter.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ThreadOwner.h"

namespace {

bool ElsewhereSeenFromAnotherThread(const ThreadOwner& owner) {
    std::atomic<bool> elsewhere{false};
    std::thread other([&] { elsewhere = owner.IsRunningElsewhere(); });
    other.join();
    return elsewhere;
}

TEST(ThreadOwner, OnlyTheRunningThreadMayEnterWhileItRuns) {
    ThreadOwner owner;
    EXPECT_FALSE(owner.IsRunningElsewhere());
    EXPECT_FALSE(ElsewhereSeenFromAnotherThread(owner)) << "nobody runs the work yet";
    {
        const ThreadOwner::Scope running(owner);
        EXPECT_FALSE(owner.IsRunningElsewhere());
        EXPECT_TRUE(ElsewhereSeenFromAnotherThread(owner));
        {
            const ThreadOwner::Scope nested(owner);  // a tick that enters again on its own thread
            EXPECT_TRUE(ElsewhereSeenFromAnotherThread(owner));
        }
        EXPECT_TRUE(ElsewhereSeenFromAnotherThread(owner)) << "the outer run still holds it";
    }
    EXPECT_FALSE(ElsewhereSeenFromAnotherThread(owner));
}

}  // namespace
