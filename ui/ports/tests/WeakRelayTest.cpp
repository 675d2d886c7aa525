// The relay the ports give the services in place of a screen: it calls a screen only while the
// screen lives, and a screen it calls may change what it serves.

#include "ports/WeakRelay.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class Listener {
public:
    virtual ~Listener() = default;
    virtual void onValue(int value, const std::string& text) = 0;
};

class ListenerRelay final : public Listener, public ports::WeakRelay<Listener> {
public:
    void onValue(int value, const std::string& text) override { forward(&Listener::onValue, value, text); }
};

class Screen final : public Listener {
public:
    void onValue(int value, const std::string& text) override {
        seen.push_back(std::to_string(value) + text);
        if (then) {
            then();
        }
    }
    std::vector<std::string> seen;
    std::function<void()> then;
};

TEST(WeakRelay, OneTargetIsCalledWhileItLivesAndReplacedOrClearedBySetTarget) {
    ListenerRelay relay;
    EXPECT_FALSE(relay.hasTarget());
    relay.onValue(1, "a");

    auto first = std::make_shared<Screen>();
    auto second = std::make_shared<Screen>();
    relay.setTarget(first);
    relay.onValue(2, "b");
    relay.setTarget(second);
    relay.onValue(3, "c");
    EXPECT_EQ(first->seen, std::vector<std::string>{"2b"});
    EXPECT_EQ(second->seen, std::vector<std::string>{"3c"});
    EXPECT_TRUE(relay.serves(second.get()));
    EXPECT_FALSE(relay.serves(first.get()));

    relay.setTarget({});
    relay.onValue(4, "d");
    EXPECT_FALSE(relay.hasTarget());
    EXPECT_EQ(second->seen.size(), 1u);
}

TEST(WeakRelay, AScreenThatHasGoneIsNeitherCalledNorServed) {
    ListenerRelay relay;
    auto screen = std::make_shared<Screen>();
    const Screen* address = screen.get();
    relay.setTarget(screen);
    screen.reset();
    EXPECT_FALSE(relay.hasTarget());
    EXPECT_FALSE(relay.serves(address));
    relay.onValue(1, "a");

    // An expired screen given is no screen at all.
    relay.setTarget(std::weak_ptr<Listener>{});
    EXPECT_FALSE(relay.hasTarget());
}

TEST(WeakRelay, FanOutCallsEachLiveScreenInOrderAndRemoveDropsTheGivenAndTheGone) {
    ListenerRelay relay;
    auto first = std::make_shared<Screen>();
    auto second = std::make_shared<Screen>();
    auto gone = std::make_shared<Screen>();
    std::vector<std::string> order;
    first->then = [&] { order.push_back("first"); };
    second->then = [&] { order.push_back("second"); };
    relay.addTarget(first);
    relay.addTarget(gone);
    relay.addTarget(second);
    gone.reset();
    relay.onValue(1, "a");
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));

    relay.removeTarget(first.get());
    EXPECT_FALSE(relay.serves(first.get()));
    EXPECT_TRUE(relay.serves(second.get()));
    relay.onValue(2, "b");
    EXPECT_EQ(first->seen, std::vector<std::string>{"1a"});
    EXPECT_EQ(second->seen, (std::vector<std::string>{"1a", "2b"}));
}

TEST(WeakRelay, AScreenCalledMayChangeTheTargetsOrLeaveDuringTheCall) {
    ListenerRelay relay;
    auto leaving = std::make_shared<Screen>();
    auto next = std::make_shared<Screen>();
    auto later = std::make_shared<Screen>();
    relay.addTarget(leaving);
    relay.addTarget(next);
    // The first screen leaves and takes the second off the relay as it goes; a third comes.
    leaving->then = [&] {
        relay.removeTarget(next.get());
        relay.addTarget(later);
        leaving.reset();
    };
    relay.onValue(1, "a");
    // The call went to what was served when it began, and only to screens still alive.
    EXPECT_EQ(next->seen, std::vector<std::string>{"1a"});
    EXPECT_TRUE(later->seen.empty());
    relay.onValue(2, "b");
    EXPECT_EQ(next->seen.size(), 1u);
    EXPECT_EQ(later->seen, std::vector<std::string>{"2b"});
}

}  // namespace
