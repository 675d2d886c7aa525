/*
 * Drives the application shell through its life cycle on a rig of fakes: launch, background,
 * activation and termination, plus the push state and the log writer it relies on. Nothing happens
 * by itself here: queued work runs when a test advances or drains the rig's worker or loop, so
 * checks come after those calls. Results are read from what the fakes recorded, such as background
 * tasks begun and ended, frames sent to the proxy and entries in a log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>

#include "SessionRig.h"
#include "core/AppDelegate.h"
#include "core/LogWriter.h"
#include "core/PushManager.h"
#include "platform/Lifecycle.h"

using namespace sessiontest;
using namespace std::chrono_literals;
using platform::ApplicationState;

namespace {

// Member order matters. Members are built from top to bottom, and config, push and app take their
// arguments from the rig, so it must come first; app also needs config and push before it.
// Destruction runs the other way round, which lets app go before what it was given.
struct Shell : ::testing::Test {
    SessionRig rig;
    core::Config config{rig.dir.path() / "Documents"};
    core::PushManager push{rig.defaults, rig.notifications, rig.lifecycle};
    int preloads = 0;
    core::AppDelegate app{*rig.manager, config, push, [this] { ++preloads; }};
};

TEST_F(Shell, LaunchWithoutAndWithAPush) {
    rig.lifecycle.setBackgroundModes({"audio", "VoIP"});
    EXPECT_TRUE(app.didFinishLaunching(std::nullopt));
    // A launch without a push starts with type 0; the launch with one below appends type 1.
    EXPECT_EQ(rig.dva->startTypes, std::vector<int>{0});
    EXPECT_FALSE(rig.defaults.value(core::kPushNeedSwitchKey).has_value());
    EXPECT_TRUE(rig.manager->voipSupported()) << "voip in any case";
    EXPECT_TRUE(rig.manager->ioThreadRunning());
    EXPECT_EQ(preloads, 1);

    // The msgid from the launch data must reach the push manager, mark a fetch as needed and
    // something as new, and be reflected in the stored defaults, which were empty after the plain
    // launch.
    EXPECT_TRUE(app.didFinishLaunching(platform::PlistDict{{"msgid", platform::PlistValue{42}}}));
    EXPECT_EQ(rig.dva->startTypes, (std::vector<int>{0, 1}));
    EXPECT_EQ(push.msgid(), 42);
    EXPECT_TRUE(push.isNeedPush());
    EXPECT_TRUE(push.isHaveNew());
    EXPECT_TRUE(rig.defaults.boolean(core::kPushNeedSwitchKey));
}

TEST_F(Shell, BackgroundMessagesKeepOneWaitAlive) {
    rig.lifecycle.setApplicationState(ApplicationState::Background);
    for (int second = 0; second < 5; ++second) {
        EXPECT_TRUE(rig.manager->askKeepAlive());  // a proxy message arrived
        rig.worker.advance(1s);
    }
    // Five requests over five seconds began a single task: a request made while a wait is running
    // joins it instead of starting another.
    EXPECT_EQ(rig.lifecycle.begunBackgroundTasks(), 1u);
    EXPECT_TRUE(rig.manager->isKeepingAlive());

    rig.lifecycle.setApplicationState(ApplicationState::Active);
    // Becoming active does not end the wait directly; its next look at the application state does,
    // and that falls within this half second.
    rig.worker.advance(500ms);
    EXPECT_FALSE(rig.manager->isKeepingAlive());
    EXPECT_EQ(rig.lifecycle.runningBackgroundTasks(), 0u);
    EXPECT_EQ(rig.lifecycle.endBackgroundTaskCalls(), 1u);
}

TEST_F(Shell, WaitEndsItsTaskOnceWhenTimeRunsOutOrExpires) {
    rig.lifecycle.setApplicationState(ApplicationState::Background);
    rig.manager->keepAlive();
    // Lets the wait get going before the remaining time is lowered, so that it is a running wait
    // that notices the 9.5 seconds and gives up.
    rig.worker.runUntilIdle();
    rig.lifecycle.remaining = 9.5;
    rig.worker.advance(500ms);
    EXPECT_FALSE(rig.manager->isKeepingAlive());
    EXPECT_EQ(rig.lifecycle.endBackgroundTaskCalls(), 1u);

    // Plenty of time again, so that in this second round the expiry is what ends the wait and not
    // a low remainder.
    rig.lifecycle.remaining = 600;
    rig.manager->keepAlive();
    rig.worker.runUntilIdle();
    rig.lifecycle.expire();  // the system ends it first
    rig.worker.advance(500ms);
    EXPECT_FALSE(rig.manager->isKeepingAlive());
    EXPECT_EQ(rig.lifecycle.endBackgroundTaskCalls(), 2u) << "the wait found it ended";
}

// The locator goes while its background wait is still queued on a worker lent by the environment,
// which lives on: the wait must not run against the gone locator.
TEST(ShellEnd, AWaitQueuedOnALentWorkerDoesNotRunAfterTheLocatorGoes) {
    SessionRig rig;
    rig.lifecycle.setApplicationState(ApplicationState::Background);
    rig.lifecycle.remaining = 9.5;  // a poll would end the background task at once
    rig.manager->keepAlive();
    // The order is the point: the locator is destroyed while the wait is still queued, and the
    // worker is drained only afterwards. Zero end calls then show that the queued poll did
    // nothing.
    rig.manager.reset();
    rig.worker.runUntilIdle();
    EXPECT_EQ(rig.lifecycle.endBackgroundTaskCalls(), 0u);
}

TEST_F(Shell, EnteringTheBackgroundInstallsTheKeepAliveHandler) {
    rig.loginFully();
    ASSERT_TRUE(rig.proxyFrames(2));
    rig.manager->setVoipSupported(true);
    rig.lifecycle.setApplicationState(ApplicationState::Background);
    app.applicationDidEnterBackground();
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.lifecycle.keepAliveSeconds(), 600);
    EXPECT_EQ(rig.lifecycle.remoteControlBegins, 1);
    EXPECT_EQ(rig.lifecycle.begunBackgroundTasks(), 1u);

    // Frames of this kind may already have been sent, so the test counts them first and expects
    // exactly one more after the keep-alive fires.
    const auto hellos = rig.proxyFramesOf(12545, 4).size();
    ASSERT_TRUE(rig.lifecycle.fireKeepAlive());
    ASSERT_TRUE(rig.pump([&] { return rig.proxyFramesOf(12545, 4).size() == hellos + 1; }));
}

TEST_F(Shell, TerminatingInARoomLeavesIt) {
    rig.loginFully();
    app.applicationWillTerminate();
    rig.loop.runUntilIdle();
    EXPECT_FALSE(rig.factory.log.has("exit room")) << "outside a room nothing is sent";
    // Puts the session into a room directly, without a server's answer, so the same terminate call
    // now has something to leave.
    rig.account().onJoinRoomSuccess(100, 101);
    app.applicationWillTerminate();
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.factory.log.has("exit room"));
    EXPECT_EQ(rig.account().getSessionState(), core::kSessionLoggedIn) << "no logout";
}

TEST_F(Shell, BecomingActiveWithABadgeFetchesThePush) {
    rig.loginFully();
    ASSERT_TRUE(rig.proxyFrames(2));
    // A badge above zero is enough to mark something as new and send one fetch; no push data is
    // handed over here.
    rig.lifecycle.setApplicationIconBadgeNumber(3);
    app.applicationDidBecomeActive();
    rig.loop.runUntilIdle();
    EXPECT_TRUE(push.isHaveNew());
    ASSERT_TRUE(rig.pump([&] { return rig.proxyFramesOf(12803, 3).size() == 1; }));
    // Compares the whole payload, so a changed value, order or extra field in the request fails
    // the test.
    EXPECT_EQ(toHex(rig.proxyFramesOf(12803, 3)[0].payload),
              testsupport::normalisedHex("08 91 4E 10 02 18 01"));
}

TEST(PushState, SurvivesARestartWithoutAPendingFetch) {
    SessionRig rig;
    std::vector<bool> announced;
    auto observation = rig.notifications.observe(
        core::kRVPushStatusChangedNotification,
        [&](const platform::Notification& n) { announced.push_back(std::any_cast<bool>(n.payload)); });
    {
        // Lives in its own block so that it is gone before the restarted manager is built. What
        // that one knows must come from the stores in the rig.
        core::PushManager fresh(rig.defaults, rig.notifications, rig.lifecycle);
        EXPECT_FALSE(fresh.isHaveNew());
        EXPECT_FALSE(fresh.isNeedPush());
        rig.lifecycle.setApplicationIconBadgeNumber(2);
        rig.lifecycle.scheduleLocalNotification("n");
        fresh.setIsHaveNew(true);
        fresh.setIsHaveNew(true);
        EXPECT_EQ(rig.lifecycle.applicationIconBadgeNumber(), 2) << "yes leaves the badge alone";
        fresh.setPushMsgId(5);
        // Whether a fetch is needed follows the message id: 5 turns it on and 0 turns it off
        // again.
        EXPECT_TRUE(fresh.isNeedPush());
        fresh.setPushMsgId(0);
        EXPECT_FALSE(fresh.isNeedPush());
    }
    core::PushManager restarted(rig.defaults, rig.notifications, rig.lifecycle);
    EXPECT_TRUE(restarted.isHaveNew());
    EXPECT_FALSE(restarted.isNeedPush());
    // Unlike yes, no also cleans up: the badge goes from 2 to 0 and the scheduled local
    // notification is removed.
    restarted.setIsHaveNew(false);
    EXPECT_EQ(rig.lifecycle.applicationIconBadgeNumber(), 0);
    EXPECT_EQ(rig.lifecycle.scheduledLocalNotificationCount(), 0u);
    rig.loop.runUntilIdle();
    // Two entries come from the first manager and one from the second. Restoring the stored state
    // adds none, and setting yes twice is announced twice.
    EXPECT_EQ(announced, (std::vector<bool>{true, true, false})) << "every call announces";
}

TEST(LogWriter, WritesOnlyWhenOnAndFromTheMinimumLevel) {
    std::ostringstream out;
    // This is a reference to settings shared by the whole process, so the test keeps a copy to put
    // back.
    auto& settings = core::logWriterSettings();
    const auto saved = settings;
    settings.out = &out;
    core::writeLogLine("unpack", 4, "unpack error: %d", -2);
    EXPECT_TRUE(out.str().empty()) << "off";
    settings.enabled = true;
    core::writeLogLine("line", 2, "line: %d", 1);
    EXPECT_TRUE(out.str().empty()) << "below the minimum level";
    core::writeLogLine("unpack", 4, "unpack error: %d", -2);
    // Restored before the last check, so the shared settings stop pointing at the local stream
    // whether or not the check passes.
    settings = saved;
    const std::regex line(
        R"(\[\[\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \]\t\[W\]\t\[unpack\]\tunpack error: -2\r\n)");
    // The match must cover the entire output, which also proves that the two suppressed calls left
    // nothing behind. Level 4 appears as W, and the line ends with a carriage return and a
    // newline.
    EXPECT_TRUE(std::regex_match(out.str(), line)) << out.str();
}

}  // namespace
