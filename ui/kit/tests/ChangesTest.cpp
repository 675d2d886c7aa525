// The change notification: every subscriber told, a subscription ending with its holder, and the
// round safe against subscribers that end theirs or the controller from inside.
#include "kit/Changes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

TEST(Changes, EverySubscriberIsToldUntilItsSubscriptionGoes) {
    kit::Changes changes;
    std::vector<int> told;
    auto first = changes.subscribe([&] { told.push_back(1); });
    std::optional<kit::Changes::Subscription> second = changes.subscribe([&] { told.push_back(2); });
    changes.notify();
    second.reset();
    changes.notify();
    {
        const auto onReturn = changes.notifyOnReturn();
        EXPECT_EQ(told, (std::vector<int>{1, 2, 1})) << "not before the scope ends";
    }
    EXPECT_EQ(told, (std::vector<int>{1, 2, 1, 1}));
    // Moved, the subscription is still one.
    kit::Changes::Subscription moved = std::move(first);
    changes.notify();
    EXPECT_EQ(told, (std::vector<int>{1, 2, 1, 1, 1}));
}

TEST(Changes, ASubscriberMayEndSubscriptionsOrTheControllerFromInside) {
    auto changes = std::make_unique<kit::Changes>();
    std::vector<int> told;
    kit::Changes::Subscription second;
    kit::Changes::Subscription third;
    // The first ends the second's subscription and the controller itself: the second is not told,
    // and the third's subscription outlives the controller harmlessly.
    auto first = changes->subscribe([&] {
        told.push_back(1);
        second.reset();
        changes.reset();
    });
    second = changes->subscribe([&] { told.push_back(2); });
    third = changes->subscribe([&] { told.push_back(3); });
    changes->notify();
    EXPECT_EQ(told, (std::vector<int>{1, 3}));
    third.reset();
}

}  // namespace
