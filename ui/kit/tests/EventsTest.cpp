// The typed events: told later on the loop in the order told, to the subscriptions that still hold
// when each comes due, and nothing once the events' owner is gone.
#include "kit/Events.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ManualLoop.h"

namespace {

using Events = kit::Events<int>;

TEST(Events, ToldLaterAndInOrderToTheSubscriptionsThatStillHold) {
    platform::ManualLoop loop;
    Events events(loop);
    std::vector<std::string> told;
    auto first = events.subscribe([&](const int& event) { told.push_back("a" + std::to_string(event)); });
    std::optional<Events::Subscription> second =
        events.subscribe([&](const int& event) { told.push_back("b" + std::to_string(event)); });
    events.tell(1);
    events.tell(2);
    EXPECT_TRUE(told.empty()) << "not while the teller is still at work";
    loop.runUntilIdle();
    EXPECT_EQ(told, (std::vector<std::string>{"a1", "b1", "a2", "b2"}));

    // Ended after the event was told and before it came due.
    events.tell(3);
    second.reset();
    loop.runUntilIdle();
    EXPECT_EQ(told.back(), "a3");

    // Moved, the subscription is still the one.
    Events::Subscription moved = std::move(first);
    events.tell(4);
    loop.runUntilIdle();
    EXPECT_EQ(told.back(), "a4");
    moved.reset();
    events.tell(5);
    loop.runUntilIdle();
    EXPECT_EQ(told.size(), 6U);
}

TEST(Events, ASubscriberMayEndOthersOrTheEventsAndEventsStillDueAreDropped) {
    platform::ManualLoop loop;
    auto events = std::make_unique<Events>(loop);
    std::vector<int> told;
    Events::Subscription second;
    Events::Subscription third;
    // The first ends the second's subscription and the events themselves: the second is not called,
    // the third still is for this event, and the next event told is dropped with its owner.
    auto first = events->subscribe([&](const int& event) {
        told.push_back(10 + event);
        second.reset();
        events.reset();
    });
    second = events->subscribe([&](const int& event) { told.push_back(20 + event); });
    third = events->subscribe([&](const int& event) { told.push_back(30 + event); });
    events->tell(1);
    events->tell(2);
    loop.runUntilIdle();
    EXPECT_EQ(told, (std::vector<int>{11, 31}));
}

}  // namespace
