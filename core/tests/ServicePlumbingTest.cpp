/*
 * Pins down two building blocks of the core: a keyed value store whose numeric getters convert
 * between types, and a listener list that fans an event out. The conversion test writes with one
 * typed setter and reads back with other getters. The fan-out tests can give a listener an action
 * that edits the list or drops a reference in the middle of a dispatch, then compare the recorded
 * names, in order, with the expected ones.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/DelegateProxy.h"
#include "core/TransferData.h"

using namespace core;

namespace {

TEST(TransferData, GettersConvertTheStoredNumberAndMissingKeysReadZero) {
    TransferData data;
    data.setUIntValue(4294967295u, "RoomId");
    data.setIntValue(-1, "result");
    data.setInt64Value(-2, "wide");
    data.setDoubleValue(2.9, "ratio");
    data.setValue(std::string("cause text"), "cause");

    // The stored value survives and only the read narrows it: 4294967295 is 2^32 - 1, which wraps
    // to -1 as a 32-bit int, while the 64-bit read below keeps it whole.
    EXPECT_EQ(data.intValueForKey("RoomId"), -1);
    EXPECT_EQ(data.uintValueForKey("RoomId"), 4294967295u);
    EXPECT_EQ(data.int64ValueForKey("RoomId"), 4294967295);
    EXPECT_EQ(data.uintValueForKey("result"), 4294967295u);
    // Widening keeps the sign until the last step, so -2 reads as 2^64 - 2 in an unsigned 64-bit
    // number.
    EXPECT_EQ(data.uint64ValueForKey("wide"), 18446744073709551614u);
    EXPECT_EQ(data.intValueForKey("ratio"), 2);
    EXPECT_FLOAT_EQ(data.floatValueForKey("result"), -1.0f);

    EXPECT_EQ(data.uintValueForKey("absent"), 0u);
    EXPECT_EQ(data.doubleValueForKey("absent"), 0.0);
    EXPECT_EQ(data.valueForKey("absent"), nullptr);
    EXPECT_EQ(data.intValueForKey("cause"), 0);  // not a number
    // Numbers and objects are read through separate getters, so a key holding a number looks empty
    // to valueForKey.
    EXPECT_EQ(data.valueForKey("RoomId"), nullptr);
    ASSERT_NE(data.valueForKeyAs<std::string>("cause"), nullptr);
    EXPECT_EQ(*data.valueForKeyAs<std::string>("cause"), "cause text");

    // Storing an empty any erases the key, whether it held an object or a number.
    data.setValue(std::any(), "cause");
    data.setValue(std::any(), "RoomId");
    EXPECT_FALSE(data.hasValueForKey("cause"));
    EXPECT_FALSE(data.hasValueForKey("RoomId"));
    EXPECT_TRUE(data.hasValueForKey("result"));
}

struct Listener {
    virtual ~Listener() = default;
    virtual void onEvent(int value) = 0;
};

struct Recorder : Listener {
    Recorder(std::string name, std::vector<std::string>& calls) : name(std::move(name)), calls(calls) {}
    void onEvent(int) override {
        // The name goes in before the action runs, so a listener that removes itself still shows
        // up in its own fan-out.
        calls.push_back(name);
        if (action) {
            action();
        }
    }
    std::string name;
    std::vector<std::string>& calls;
    std::function<void()> action;
};

TEST(DelegateProxy, FanOutSurvivesListenersThatChangeTheList) {
    struct Row {
        const char* name;
        // Which listener acts during its call, and how; "-X" removes X, "+D" adds D.
        const char* actor;
        const char* change;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"nothing changes", "", "", {"A", "B", "C"}},
        // The listener that slides into the removed one's place is still called.
        {"A removes itself", "A", "-A", {"A", "B", "C"}},
        {"B removes A, before it", "B", "-A", {"A", "B", "C"}},
        {"A removes C, after it", "A", "-C", {"A", "B"}},
        {"B removes itself", "B", "-B", {"A", "B", "C"}},
        {"a listener added during the fan-out is called in it", "B", "+D", {"A", "B", "C", "D"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> calls;
        DelegateProxy<Listener> proxy;
        std::map<std::string, std::shared_ptr<Recorder>> listeners;
        for (const char* name : {"A", "B", "C", "D"}) {
            listeners[name] = std::make_shared<Recorder>(name, calls);
        }
        for (const char* name : {"A", "B", "C"}) {
            proxy.addDelegate(listeners[name]);
        }
        // Rows without an actor must skip this, since listeners[""] would insert a null entry and
        // the arrow would dereference it.
        if (*row.actor != '\0') {
            const std::string target(row.change + 1);
            const bool remove = row.change[0] == '-';
            // target and remove are copied because they go out of scope before dispatchEvent runs
            // the action; proxy and listeners live through the whole iteration.
            listeners[row.actor]->action = [&, target, remove] {
                if (remove) {
                    proxy.removeDelegate(listeners[target].get());
                } else {
                    proxy.addDelegate(listeners[target]);
                }
            };
        }
        proxy.dispatchEvent([](Listener& l) { l.onEvent(1); });
        EXPECT_EQ(calls, row.expected);
    }
}

TEST(DelegateProxy, ListenersAreHeldWeaklyAndAddedOnce) {
    std::vector<std::string> calls;
    DelegateProxy<Listener> proxy;
    proxy.dispatchEvent([](Listener& l) { l.onEvent(0); });  // empty: nothing to call
    auto a = std::make_shared<Recorder>("A", calls);
    auto b = std::make_shared<Recorder>("B", calls);
    auto c = std::make_shared<Recorder>("C", calls);
    proxy.addDelegate(a);
    proxy.addDelegate(b);
    proxy.addDelegate(a);
    proxy.addDelegate(c);
    b.reset();  // a screen that went away without removing itself
    proxy.dispatchEvent([](Listener& l) { l.onEvent(0); });
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(proxy.getDelegates().size(), 2u);
    // A listener that drops the last reference to another during the fan-out.
    calls.clear();
    // c dies after A is recorded but before its own turn, so its entry must be skipped and only A
    // is expected.
    a->action = [&] { c.reset(); };
    proxy.dispatchEvent([](Listener& l) { l.onEvent(0); });
    EXPECT_EQ(calls, (std::vector<std::string>{"A"}));
}

}  // namespace
