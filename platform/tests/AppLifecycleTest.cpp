/*
 * Drives the platform's lifecycle code without a phone or a real clock. The first tests call the
 * fake and desktop lifecycles directly for background tasks, badges, notifications and the
 * keep-alive, with a ManualLoop standing in for time. The shell tests put an ApplicationShell and
 * a StepRecorder on one shared FakeAppLifecycle and one NotificationCenter. The shell moves the
 * state, calls the delegate and posts, and the recorder writes both down in a single list, so
 * their relative order can be compared. The recorder must be set as the delegate before the launch
 * to hear it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/AppLifecycle.h"
#include "platform/Lifecycle.h"
#include "platform/ManualLoop.h"

using namespace platform;
using namespace std::chrono_literals;

TEST(AppLifecycle, BackgroundTasksEndOnceAndExpireThroughTheirHandler) {
    FakeAppLifecycle app;
    int expired = 0;
    BackgroundTaskId id = kInvalidBackgroundTask;
    // The handler captures id by reference because the value is assigned only after this call
    // returns. With a capture by value it would end kInvalidBackgroundTask, and the real task
    // would still be running after expire().
    id = app.beginBackgroundTask([&] {
        ++expired;
        app.endBackgroundTask(id);
    });
    // A task without a handler is still granted an identifier of its own and counts as running.
    const BackgroundTaskId other = app.beginBackgroundTask(nullptr);
    EXPECT_NE(id, kInvalidBackgroundTask);
    EXPECT_NE(id, other);
    EXPECT_EQ(app.runningBackgroundTasks(), 2u);

    app.endBackgroundTask(other);
    app.endBackgroundTask(other);
    EXPECT_EQ(app.endedBackgroundTasks(), 1u) << "ending twice counts once";

    // Only the first task is left by now. Its handler ends it from inside expire(), so the running
    // count falls to 0 and the second expire() finds nobody to call.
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
    // An interval of 0 is refused and must leave nothing scheduled, or runs would already be above
    // 0 when the 599 s check comes.
    EXPECT_FALSE(app.setKeepAliveTimeout(0, [&] { ++runs; }));
    ASSERT_TRUE(app.setKeepAliveTimeout(600, [&] { ++runs; }));
    // 599 s and then 1 s straddle the 600 s boundary: the handler runs neither early nor late. The
    // next 600 s show that it repeats.
    loop.advance(599s);
    EXPECT_EQ(runs, 0);
    loop.advance(1s);
    EXPECT_EQ(runs, 1);
    loop.advance(600s);
    EXPECT_EQ(runs, 2);
    ASSERT_TRUE(app.setKeepAliveTimeout(600, [&] { ++runs; }));  // installed again: one schedule
    // Had the earlier schedule survived the second install, both handlers would fire here and runs
    // would go from 2 to 4 instead of 3.
    loop.advance(600s);
    EXPECT_EQ(runs, 3);
    app.clearKeepAliveTimeout();
    // Two full intervals pass, so a keep-alive that outlived the clearing would bring runs to 5.
    loop.advance(1200s);
    EXPECT_EQ(runs, 3);

    app.registerForRemoteNotifications(kRemoteNotificationBadge | kRemoteNotificationSound |
                                       kRemoteNotificationAlert);
    EXPECT_EQ(app.registeredNotificationTypes(), 7);
}

namespace {

// Writes down each step as the delegate hears it and as the notification arrives, with the state
// the application is in at that moment.
class StepRecorder final : public ApplicationDelegate {
public:
    // The observers capture this, so a recorder has to stay where it was built; the application is
    // held by reference and must outlive it. The Observation objects are kept in the member for as
    // long as the recorder lives.
    StepRecorder(NotificationCenter& notifications, const AppLifecycle& app) : m_app(app) {
        for (const char* name :
             {kApplicationWillResignActive, kApplicationDidEnterBackground, kApplicationWillEnterForeground,
              kApplicationDidBecomeActive, kApplicationWillTerminate}) {
            m_observations.push_back(notifications.observe(
                name, [this](const Notification& n) { steps.push_back("posted " + n.name); }));
        }
    }
    bool didFinishLaunching(const std::optional<PlistDict>& options) override {
        steps.push_back(options ? "launch with options" : "launch");
        return true;
    }
    void applicationWillResignActive() override { told("resign"); }
    void applicationDidEnterBackground() override { told("background"); }
    void applicationWillEnterForeground() override { told("foreground"); }
    void applicationDidBecomeActive() override { told("active"); }
    void applicationWillTerminate() override { told("terminate"); }

    // Hands over the steps and leaves the list empty, so each expectation sees only what happened
    // since the previous take().
    std::vector<std::string> take() { return std::exchange(steps, {}); }
    std::vector<std::string> steps;

private:
    // Reads the state from the lifecycle, not from the shell, at the moment of the call. The text
    // therefore shows that the state changes before the delegate hears of it: "resign (inactive)"
    // means the application had already left Active.
    void told(const char* what) {
        const ApplicationState state = m_app.applicationState();
        steps.push_back(std::string(what) + (state == ApplicationState::Active     ? " (active)"
                                             : state == ApplicationState::Inactive ? " (inactive)"
                                                                                   : " (background)"));
    }
    const AppLifecycle& m_app;
    std::vector<NotificationCenter::Observation> m_observations;
};

}  // namespace

TEST(ApplicationShell, EachMoveTellsTheDelegateThenPostsInThePhonesOrder) {
    ManualLoop loop;
    NotificationCenter notifications(loop);
    FakeAppLifecycle app;
    ApplicationShell shell(notifications, app);
    StepRecorder recorder(notifications, app);
    shell.setDelegate(&recorder);
    EXPECT_EQ(shell.state(), ApplicationState::Inactive);
    shell.moveTo(ApplicationState::Active);
    EXPECT_TRUE(recorder.take().empty()) << "nothing moves before the launch";

    // The launch itself carries the shell from Inactive to Active, without a foreground step,
    // since it does not come from the background.
    EXPECT_TRUE(shell.launch());
    EXPECT_FALSE(shell.launch()) << "once";
    EXPECT_EQ(recorder.take(),
              (std::vector<std::string>{"launch", "active (active)", "posted ApplicationDidBecomeActive"}));
    const std::string resign = "posted ApplicationWillResignActive";
    const std::string background = "posted ApplicationDidEnterBackground";
    const std::string foreground = "posted ApplicationWillEnterForeground";
    const std::string active = "posted ApplicationDidBecomeActive";
    struct Row {
        const char* name;
        ApplicationState to;
        std::vector<std::string> steps;
    };
    // The rows form one walk and cannot be reordered: each starts in the state the row before it
    // left, the first in Active after the launch. A move between Active and Background passes
    // through Inactive, which gives four entries instead of two, and a move to the current state
    // gives none.
    const std::vector<Row> rows = {
        {"active to inactive", ApplicationState::Inactive, {"resign (inactive)", resign}},
        {"inactive again", ApplicationState::Inactive, {}},
        {"inactive to background", ApplicationState::Background, {"background (background)", background}},
        {"background to active",
         ApplicationState::Active,
         {"foreground (inactive)", foreground, "active (active)", active}},
        {"active to background",
         ApplicationState::Background,
         {"resign (inactive)", resign, "background (background)", background}},
        {"background to inactive", ApplicationState::Inactive, {"foreground (inactive)", foreground}},
        {"inactive to active", ApplicationState::Active, {"active (active)", active}},
    };
    for (const Row& row : rows) {
        shell.moveTo(row.to);
        EXPECT_EQ(recorder.take(), row.steps) << row.name;
        EXPECT_EQ(shell.state(), row.to) << row.name;
    }

    // The last row left the shell Active, so ending it resigns first and the delegate hears the
    // termination while Inactive.
    shell.terminate();
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"resign (inactive)", resign, "terminate (inactive)",
                                                         "posted ApplicationWillTerminate"}));
    shell.terminate();
    shell.moveTo(ApplicationState::Active);
    EXPECT_TRUE(recorder.take().empty()) << "nothing after the end";
}

TEST(ApplicationShell, AnEndFromTheBackgroundOnlyTerminatesAndAnEndBeforeTheLaunchTellsNobody) {
    ManualLoop loop;
    NotificationCenter notifications(loop);
    FakeAppLifecycle app;
    StepRecorder recorder(notifications, app);
    {
        ApplicationShell shell(notifications, app);
        shell.setDelegate(&recorder);
        (void)shell.launch(PlistDict{{"msgid", PlistValue{std::int64_t{42}}}});
        // The take() after this move throws away the steps of the launch and of the move. The
        // application has already resigned on its way to the background, so terminate() adds no
        // second resign.
        shell.moveTo(ApplicationState::Background);
        (void)recorder.take();
        shell.terminate();
        EXPECT_EQ(recorder.take(),
                  (std::vector<std::string>{"terminate (background)", "posted ApplicationWillTerminate"}));
    }
    // A second shell on the same center and lifecycle, built once the first is gone. It is never
    // launched: terminate() still marks it terminated, but neither the delegate nor the observers
    // hear anything.
    ApplicationShell never(notifications, app);
    never.setDelegate(&recorder);
    never.terminate();
    EXPECT_TRUE(never.terminated());
    EXPECT_TRUE(recorder.take().empty());
}
