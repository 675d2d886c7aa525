/*
 * Tests how notifications and network status changes reach their observers. Delivery goes through
 * a ManualLoop, so a callback runs only while the test calls runUntilIdle, and a check made before
 * that call shows what posting alone did. The objects returned by observe and subscribe stand for
 * the registration, so the tests hold them in locals and end one with reset. Status itself is
 * tested in three ways: as a rule over a list of interfaces, through a fake whose status is set by
 * hand, and with one query to the running system.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/ManualLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"

using namespace platform;

namespace {

TEST(NotificationCenter, DeliversOnItsLoopToObserversOfTheNameInOrder) {
    ManualLoop loop;
    NotificationCenter center(loop);
    std::vector<std::string> seen;
    auto first = center.observe("network", [&](const Notification& n) {
        seen.push_back("first " + std::any_cast<std::string>(n.payload));
    });
    auto other = center.observe("other", [&](const Notification&) { seen.push_back("other"); });
    auto second = center.observe("network", [&](const Notification&) { seen.push_back("second"); });
    // The join makes sure the post is complete before the next check, so an empty list means that
    // post itself ran no callback. It also leaves seen to one thread, which is why no lock is
    // needed.
    std::thread poster([&] { center.post("network", std::string("down")); });
    poster.join();
    EXPECT_TRUE(seen.empty()) << "never delivered on the posting thread";
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"first down", "second"}));
}

TEST(NotificationCenter, AnEndedObservationIsNotCalledEvenForANotificationAlreadyPosted) {
    ManualLoop loop;
    NotificationCenter center(loop);
    int calls = 0;
    NotificationCenter::Observation later;
    // Runs first because it was registered first, and ends the second observation in the middle of
    // delivering the same notification. The variable later is still empty here; it is declared
    // before this lambda, which refers to it, and filled on the next line.
    auto first = center.observe("n", [&](const Notification&) { later.reset(); });
    later = center.observe("n", [&](const Notification&) { ++calls; });
    center.post("n");
    loop.runUntilIdle();
    EXPECT_EQ(calls, 0);
}

// The route is the name of the interface that the default route uses, or nullopt when there is
// none.
struct RouteCase {
    std::string name;
    std::vector<InterfaceState> interfaces;
    std::optional<std::string> route;
    NetworkStatus expected;
};

TEST(Reachability, StatusFollowsTheInterfaceOfTheDefaultRoute) {
    const InterfaceState ethernet{"enp3s0", true, true, false, true};
    const InterfaceState wifi{"wlp2s0", true, true, false, true};
    const InterfaceState modem{"wwan0", true, true, false, true};
    const InterfaceState qualcomm{"rmnet_data0", true, true, false, true};
    // Differs from ethernet only in its third field, so the link_down row shows that a default
    // route through a known interface is not enough.
    const InterfaceState cableOut{"enp3s0", true, false, false, true};
    const RouteCase cases[] = {
        {"wired_counts_as_wifi", {ethernet}, "enp3s0", NetworkStatus::WiFi},
        {"wireless", {wifi, modem}, "wlp2s0", NetworkStatus::WiFi},
        {"cellular_modem", {wifi, modem}, "wwan0", NetworkStatus::MobileData},
        {"cellular_other_name", {qualcomm}, "rmnet_data0", NetworkStatus::MobileData},
        {"no_default_route", {wifi}, std::nullopt, NetworkStatus::NotReachable},
        {"link_down", {cableOut}, "enp3s0", NetworkStatus::NotReachable},
        {"route_to_unknown_interface", {wifi}, "tun0", NetworkStatus::NotReachable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statusOfRoute(c.interfaces, c.route), c.expected) << c.name;
    }
}

TEST(Reachability, FakeNotifiesSubscribersOnTheirLoopOnlyOnChange) {
    ManualLoop loop;
    FakeReachability reachability(NetworkStatus::WiFi);
    std::vector<NetworkStatus> seen;
    auto subscription = reachability.subscribe(loop, [&](NetworkStatus s) { seen.push_back(s); });
    // Repeats the starting status, so it must add nothing. The two real changes below are then
    // delivered one by one, not merged into the last.
    reachability.set(NetworkStatus::WiFi);
    reachability.set(NetworkStatus::NotReachable);
    reachability.set(NetworkStatus::MobileData);
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<NetworkStatus>{NetworkStatus::NotReachable, NetworkStatus::MobileData}));
    // The change comes before the reset, so the size staying at 2 shows that ending a subscription
    // also stops a delivery that the loop has not run yet.
    reachability.set(NetworkStatus::WiFi);
    subscription.reset();
    loop.runUntilIdle();
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Reachability, AnEndedSubscriptionPostsNothingMoreToItsLoop) {
    ManualLoop loop;
    FakeReachability reachability(NetworkStatus::WiFi);
    auto ended = reachability.subscribe(loop, [](NetworkStatus) {});
    ended.reset();
    reachability.set(NetworkStatus::NotReachable);
    // Looks at the loop's count instead of a callback, because a task that was posted and then did
    // nothing would still have touched the loop.
    EXPECT_EQ(loop.runUntilIdle(), 0u) << "the loop may be gone by now";
}

TEST(Reachability, FakeAnswersTheLatestStatusSetForAHost) {
    FakeReachability reachability(NetworkStatus::WiFi);
    reachability.setForHost("video.example", NetworkStatus::NotReachable);
    reachability.setForHost("video.example", NetworkStatus::MobileData);
    EXPECT_EQ(reachability.statusForHost("video.example"), NetworkStatus::MobileData);
    // A host with no status of its own gets the general one, here the value given to the
    // constructor.
    EXPECT_EQ(reachability.statusForHost("other.example"), NetworkStatus::WiFi);
}

TEST(Reachability, SystemReportsLoopbackHostsAsReachable) {
    SystemReachability reachability;
    EXPECT_EQ(reachability.statusForHost("127.0.0.1"), NetworkStatus::WiFi);
}

}  // namespace
