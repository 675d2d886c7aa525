#include <gtest/gtest.h>

#include <chrono>

#include "platform/AppLifecycle.h"
#include "platform/ManualLoop.h"

using namespace platform;
using namespace std::chrono_literals;

TEST(AppLifecycle, BackgroundTasksEndOnceAndExpireThroughTheirHandler) {
    FakeAppLifecycle app;
    int expired = 0;
    BackgroundTaskId id = kInvalidBackgroundTask;
    id = app.beginBackgroundTask([&] {
        ++expired;
        app.endBackgroundTask(id);
    });
    const BackgroundTaskId other = app.beginBackgroundTask(nullptr);
    EXPECT_NE(id, kInvalidBackgroundTask);
    EXPECT_NE(id, other);
    EXPECT_EQ(app.runningBackgroundTasks(), 2u);

    app.endBackgroundTask(other);
    app.endBackgroundTask(other);
    EXPECT_EQ(app.endedBackgroundTasks(), 1u) << "ending twice counts once";

    app.expire();
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(app.runningBackgroundTasks(), 0u);
    app.expire();
    EXPECT_EQ(expired, 1) << "an ended task never expires";
}

TEST(AppLifecycle, BadgeAndLocalNotifications) {
    FakeAppLifecycle app;
    app.setApplicationIconBadgeNumber(3);
    app.scheduleLocalNotification("a");
    app.scheduleLocalNotification("b");
    EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
    EXPECT_EQ(app.scheduledLocalNotificationCount(), 2u);
    app.cancelAllLocalNotifications();
    EXPECT_EQ(app.scheduledLocalNotificationCount(), 0u);
}

TEST(AppLifecycle, DesktopGrantsTasksAndRunsTheKeepAliveAtItsInterval) {
    ManualLoop loop;
    DesktopAppLifecycle app(loop);
    EXPECT_TRUE(app.isMultitaskingSupported());
    EXPECT_EQ(app.backgroundModes(), std::vector<std::string>{"voip"});
    EXPECT_NE(app.beginBackgroundTask(nullptr), kInvalidBackgroundTask);
    EXPECT_GE(app.backgroundTimeRemaining(), 10.0);

    int runs = 0;
    EXPECT_FALSE(app.setKeepAliveTimeout(0, [&] { ++runs; }));
    ASSERT_TRUE(app.setKeepAliveTimeout(600, [&] { ++runs; }));
    loop.advance(599s);
    EXPECT_EQ(runs, 0);
    loop.advance(1s);
    EXPECT_EQ(runs, 1);
    loop.advance(600s);
    EXPECT_EQ(runs, 2);
    ASSERT_TRUE(app.setKeepAliveTimeout(600, [&] { ++runs; }));  // installed again: one schedule
    loop.advance(600s);
    EXPECT_EQ(runs, 3);
    app.clearKeepAliveTimeout();
    loop.advance(1200s);
    EXPECT_EQ(runs, 3);

    app.registerForRemoteNotifications(kRemoteNotificationBadge | kRemoteNotificationSound |
                                       kRemoteNotificationAlert);
    EXPECT_EQ(app.registeredNotificationTypes(), 7);
}
