#include "video/JitterBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace video {
namespace {

using Queue = JitterBuffer<int>;

std::shared_ptr<int> item(int v) {
    return std::make_shared<int>(v);
}

TEST(JitterBuffer, StatesFollowCountAndThreshold) {
    platform::ManualClock clock(platform::Millis{1000});
    Queue q(3, 2, clock);
    EXPECT_EQ(q.state(), Queue::Empty);
    EXPECT_EQ(q.pull(), nullptr);
    EXPECT_FALSE(q.offer(nullptr));
    EXPECT_TRUE(q.offer(item(1)));
    EXPECT_EQ(q.state(), Queue::Waiting);
    EXPECT_FALSE(q.isWaitingTimeout(50));
    clock.advance(platform::Millis{50});
    EXPECT_TRUE(q.isWaitingTimeout(50));
    EXPECT_TRUE(q.isReady());

    EXPECT_TRUE(q.push(item(2)));
    EXPECT_TRUE(q.offer(item(3)));
    EXPECT_FALSE(q.offer(item(4)));  // full: nothing changes
    EXPECT_EQ(q.count(), 3u);
    EXPECT_EQ(*q.peek(), 1);
    EXPECT_EQ(*q.poll(), 1);
    EXPECT_EQ(*q.take(), 2);
    EXPECT_EQ(*q.pull(), 3);
    EXPECT_EQ(q.state(), Queue::Empty);
    EXPECT_FALSE(q.isWaitingTimeout(0));

    Queue unbounded;
    EXPECT_EQ(unbounded.capacity(), Queue::kUnbounded);
    EXPECT_TRUE(unbounded.push(item(7)));
    EXPECT_TRUE(unbounded.isReady());  // threshold 1
}

TEST(JitterBuffer, ClearKeepsTheQueueUsable) {
    Queue q(5, 1);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(q.offer(item(i)));
    }
    q.clear();
    EXPECT_EQ(q.count(), 0u);
    EXPECT_EQ(q.state(), Queue::Empty);
    EXPECT_EQ(q.poll(), nullptr);
    EXPECT_TRUE(q.offer(item(9)));
    EXPECT_EQ(*q.poll(), 9);
}

// The taker sleeps on an empty queue: it hears of the item that ends the emptiness, and only of it.
TEST(JitterBuffer, TheFirstItemListenerHearsEachItemThatLandsInAnEmptyQueue) {
    Queue q(2);
    int heard = 0;
    q.setOnFirstItem([&] { ++heard; });
    EXPECT_TRUE(q.offer(item(1)));
    EXPECT_TRUE(q.push(item(2)));
    EXPECT_FALSE(q.offer(item(3)));  // full
    EXPECT_EQ(heard, 1);
    (void)q.poll();
    EXPECT_TRUE(q.offer(item(4)));  // not empty before
    EXPECT_EQ(heard, 1);
    (void)q.poll();
    (void)q.poll();
    EXPECT_TRUE(q.offer(item(5)));
    EXPECT_EQ(heard, 2);
    q.clear();
    q.close();
    EXPECT_FALSE(q.offer(item(6)));  // refused: nothing landed
    q.reopen();
    EXPECT_TRUE(q.offer(item(7)));
    EXPECT_EQ(heard, 3);
}

TEST(JitterBuffer, PushOnAFullQueueWaitsForATake) {
    Queue q(1, 1);
    ASSERT_TRUE(q.push(item(1)));
    std::atomic<bool> pushed{false};
    std::thread adder([&] {
        EXPECT_TRUE(q.push(item(2)));
        pushed = true;
    });
    // The adder cannot finish before the take; the take lets it in.
    EXPECT_FALSE(pushed.load());
    EXPECT_EQ(*q.poll(), 1);
    adder.join();
    EXPECT_TRUE(pushed.load());
    EXPECT_EQ(*q.poll(), 2);
}

TEST(JitterBuffer, CloseEndsABlockedPush) {
    Queue q(1, 1);
    ASSERT_TRUE(q.push(item(1)));
    std::thread adder([&] { EXPECT_FALSE(q.push(item(2))); });
    q.close();
    adder.join();
    EXPECT_EQ(q.count(), 1u);
    EXPECT_FALSE(q.offer(item(3)));
    q.reopen();
    EXPECT_EQ(*q.poll(), 1);
    EXPECT_TRUE(q.offer(item(3)));
}

TEST(JitterBuffer, ItemsCrossThreadsInOrder) {
    Queue q(8, 1);
    constexpr int kItems = 5000;
    std::thread adder([&] {
        for (int i = 0; i < kItems; ++i) {
            ASSERT_TRUE(q.push(item(i)));
        }
    });
    int next = 0;
    while (next < kItems) {
        if (auto v = q.poll()) {
            ASSERT_EQ(*v, next);
            ++next;
        } else {
            std::this_thread::yield();
        }
    }
    adder.join();
    EXPECT_EQ(q.count(), 0u);
}

// The display's way with the picture queue: it takes only while the queue says it is ready. An
// adder that lands an item while the taker empties the queue must not leave it "empty" with items
// held (nothing would make it ready again: the display would never take, and the queue would fill
// and block the adder for good), nor "ready" with nothing held. The race runs for a while as a
// stress; what is checked afterwards is only what the count and the threshold decide.
TEST(JitterBuffer, TheStateFollowsTheCountWhileATakerAndAnAdderRace) {
    struct Row {
        const char* name;
        std::uint64_t threshold;
    };
    const Row rows[] = {
        {"the picture queue's threshold", 1},
        {"the frame queue's threshold", 40},
    };
    constexpr std::uint64_t kCapacity = 50;
    constexpr auto kRace = std::chrono::milliseconds(500);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Queue q(kCapacity, row.threshold);
        std::atomic<bool> stop{false};
        std::thread taker([&] {
            while (!stop.load()) {
                if (q.isReady()) {
                    (void)q.poll();
                }
            }
        });
        std::thread adder([&] {
            int next = 0;
            while (!stop.load() && q.push(item(next++))) {
            }
        });
        std::this_thread::sleep_for(kRace);
        stop.store(true);
        q.close();  // a push blocked on a full queue nobody takes from ends
        taker.join();
        adder.join();

        const std::uint64_t held = q.count();
        if (held == 0) {
            EXPECT_EQ(q.state(), Queue::Empty);
        } else if (held >= row.threshold) {
            EXPECT_EQ(q.state(), Queue::Ready) << "held " << held;
        } else {
            EXPECT_NE(q.state(), Queue::Empty) << "held " << held;
        }

        // Whatever the race left, the queue still turns empty and ready where the count says.
        q.reopen();
        while (q.poll()) {
        }
        EXPECT_EQ(q.state(), Queue::Empty);
        for (std::uint64_t i = 1; i <= row.threshold; ++i) {
            ASSERT_TRUE(q.offer(item(static_cast<int>(i))));
            EXPECT_EQ(q.isReady(), i == row.threshold) << "held " << i;
        }
    }
}

}  // namespace
}  // namespace video
