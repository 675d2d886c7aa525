// The hall's logic with fake services on a manual loop: the mobile-network question, break-downs
// and restores, the reachability watch, the tabs, the kick-out and the update prompt.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FakeHall.h"
#include "FakeLogin.h"
#include "core/Account.h"
#include "hall/hall/HallController.h"
#include "platform/Lifecycle.h"
#include "platform/ManualLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "room/RoomChannel.h"

namespace uitest::hallscreen {
namespace {

using hall::kTagBreakDown;
using hall::kTagWwanQuestion;
using platform::NetworkStatus;
using Tags = std::vector<std::uint32_t>;
using Lines = std::vector<std::string>;

// The hall is given this address through its HostReach, and the reconnection rows set a status for
// the same address with setForHost. The two must stay the same constant, or the status a row sets
// would not be the one the hall asks for.
constexpr const char* kLastResort = "192.0.2.1";

// Members are built in the order declared, so the loop comes before the notification centre that
// takes it, and the fakes come before the hall that is handed them. The fakes therefore outlive
// the hall when the rig goes.
struct HallRig {
    platform::ManualLoop loop;
    platform::NotificationCenter notifications{loop};
    platform::FakeReachability reach{NetworkStatus::MobileData};
    room::WwanAnswer wwan;
    FakeHallSession session;
    FakeHallView view;
    FakeModalDialogs dialogs;
    FakeAlerts alerts;
    FakeLaunchDefaults defaults;
    FakeAppControl app;
    // Null unless OfferRig sets it. It has to be set before start(), which hands it to the hall as
    // it is then.
    hall::UpdateManager* updates = nullptr;
    std::shared_ptr<hall::HallController> hall;
    Lines log;

    // Kept apart from the construction so that a test can first set the stored tab, the push flag
    // or the update manager. Those are launch inputs: changing them after this call would test
    // something else.
    void start() {
        hall = hall::HallController::create({loop, session, view, dialogs, alerts, defaults, notifications,
                                             hall::HostReach{reach, kLastResort}, wwan, app, updates});
        hall->viewDidLoad();
    }
    // The first notification after the start is the notifier's own report and changes nothing.
    void passFirstNotification() {
        // The rig begins on mobile data, so this is a change and produces a notification, and
        // running the loop delivers it. A test that then sets WiFi gets a change the hall acts on,
        // not the one it swallows.
        reach.set(NetworkStatus::NotReachable);
        loop.runUntilIdle();
    }
};

// Three requests from two askers must give one dialog and one answer for each asker. The account
// asks twice but is expected once in the log, which shows that a repeated ask is not queued again.
TEST(HallQuestion, OneDialogForEveryAskerAndTheAnswerToEachInOrder) {
    struct Row {
        const char* name;
        int button;
        bool secondEnds;
        Lines heard;
        int answer;
    };
    // Button 0 is the confirming one and 1 the refusing one. In the last row the video asker ends
    // while the dialog is open: pressing 0 still records the permission, but the log holds
    // "account continue" alone.
    const std::vector<Row> rows = {
        {"continue", 0, false, {"account continue", "video continue"}, room::WwanAnswer::kAllowed},
        {"cancel or a tap outside", 1, false, {"account denied", "video denied"}, room::WwanAnswer::kRefused},
        {"an asker that ended is skipped", 0, true, {"account continue"}, room::WwanAnswer::kAllowed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HallRig rig;
        rig.start();
        FakeAsker account("account", rig.log);
        FakeAsker video("video", rig.log, true);
        rig.hall->askChannelSupportWWAN(account);
        rig.hall->askChannelSupportWWAN(video);
        rig.hall->askChannelSupportWWAN(account);
        EXPECT_EQ(rig.dialogs.open(), Tags{kTagWwanQuestion});
        EXPECT_EQ(rig.dialogs.shown.front().request.message, hall::kWwanQuestionText);
        if (row.secondEnds) {
            video.end();
        }
        // One press has to answer the waiting askers in the order they asked, store the answer in
        // the shared WwanAnswer, close the dialog and empty the queue. The checks below take these
        // one by one.
        rig.dialogs.press(kTagWwanQuestion, row.button);
        EXPECT_EQ(rig.log, row.heard);
        EXPECT_EQ(rig.wwan.get(), row.answer);
        EXPECT_TRUE(rig.dialogs.open().empty());
        // An asker left in the queue after its answer would be told again at the next question, so
        // both the flag and the count must be back at rest.
        EXPECT_FALSE(rig.hall->asking());
        EXPECT_EQ(rig.hall->askers(), 0U);
    }
}

// WiFi makes the question pointless, so the hall closes it without an answer. The account stays
// queued all the same: when the voice asker brings the question back, one press answers both,
// though the account never asked a second time.
TEST(HallQuestion, ClosedUnansweredEndsTheQuestionAndTheNextAskShowsItForAll) {
    HallRig rig;
    rig.start();
    // Without this the WiFi change below would be the first notification, which the hall swallows,
    // and the question would stay open.
    rig.passFirstNotification();
    FakeAsker account("account", rig.log);
    FakeAsker voice("voice", rig.log);
    rig.hall->askChannelSupportWWAN(account);
    rig.reach.set(NetworkStatus::WiFi);
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.dialogs.open().empty());
    EXPECT_TRUE(rig.log.empty()) << "a close answers nobody";
    // Closing must not count as a refusal: a stored kRefused here would turn a switch to WiFi into
    // a decision the user never made.
    EXPECT_EQ(rig.wwan.get(), room::WwanAnswer::kNotAsked);

    rig.hall->askChannelSupportWWAN(voice);
    ASSERT_EQ(rig.dialogs.open(), Tags{kTagWwanQuestion}) << "a question left open would never show again";
    rig.dialogs.press(kTagWwanQuestion, 0);
    // The account comes first because it was already waiting when the voice asker joined the
    // queue.
    EXPECT_EQ(rig.log, (Lines{"account continue", "voice continue"}));
}

// The question and the break-down share one place on screen. The test goes through both
// directions: a break-down closes an open question without answering it, while a restore closes a
// break-down and leaves a question alone.
TEST(HallBreakDown, ReplacesTheQuestionKeepsOneDialogAndRestoreClosesOnlyItself) {
    HallRig rig;
    rig.start();
    FakeAsker account("account", rig.log);
    rig.hall->askChannelSupportWWAN(account);
    // The account reports from the proxy's thread; the hall only posts.
    std::thread worker([&] { rig.hall->channelBreakDown(core::kChannelNetworkLost); });
    // Joining first means the call has surely returned before the next check, so a dialog still
    // showing the question proves the work was posted and not done on the worker's thread.
    worker.join();
    EXPECT_EQ(rig.dialogs.open(), Tags{kTagWwanQuestion}) << "nothing shown before the main loop runs";
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.dialogs.open(), Tags{kTagBreakDown});
    EXPECT_EQ(rig.dialogs.shown.back().request.message, hall::kBreakDownText);
    EXPECT_EQ(rig.dialogs.shown.back().request.cancelTitle, "知道了");
    // With no confirm title the break-down has a single button, the cancelling one. That is why
    // other tests press it as button 1.
    EXPECT_FALSE(rig.dialogs.shown.back().request.confirmTitle.has_value());

    rig.hall->channelBreakDown(core::kChannelVerifyTimedOut);
    rig.loop.runUntilIdle();
    // The two dialogs counted are the question and the first break-down. The second report, though
    // for another reason, adds none.
    EXPECT_EQ(rig.dialogs.shown.size(), 2U) << "a second break-down keeps the dialog on screen";

    rig.hall->channelRestore();
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.dialogs.open().empty());

    // Asking again puts the question back, since the break-down that closed it gave no answer. The
    // log stays empty to the end for the same reason.
    rig.hall->askChannelSupportWWAN(account);
    rig.hall->channelRestore();
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.dialogs.open(), Tags{kTagWwanQuestion}) << "a restore leaves the question";
    EXPECT_TRUE(rig.log.empty());
}

// A link made again at once shows nothing; one tried again only after a pause is a break-down the
// user sees until the link is back.
TEST(HallBreakDown, ALinkTriedAgainAfterAPauseShowsTheBreakDownUntilTheRestore) {
    using namespace std::chrono_literals;
    // The argument of channelDown is the pause before the next try. 0ms means the link is retried
    // at once and gives no dialog, 3500ms gives one, and a further 5000ms while that one is up
    // adds nothing, so one dialog has been shown in all.
    HallRig rig;
    rig.start();
    rig.hall->channelDown(0ms);
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.dialogs.open().empty());
    std::thread worker([&] { rig.hall->channelDown(3500ms); });
    worker.join();
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.dialogs.open(), Tags{kTagBreakDown});
    EXPECT_EQ(rig.dialogs.shown.back().request.message, hall::kBreakDownText);
    rig.hall->channelDown(5000ms);
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.dialogs.shown.size(), 1U) << "one dialog for the whole spell";
    rig.hall->channelRestore();
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.dialogs.open().empty());
}

// A session check that fails brings the link back with a session made anew by a fresh proxy login,
// not with a restore: that ends the outage too. Its dialog goes if still up, and the next outage
// shows its own, once.
TEST(HallBreakDown, ASessionMadeAnewEndsTheOutage) {
    // The two rows differ in whether the user has closed the dialog before the new session comes.
    // Open or closed, the outage must be marked as over, or a hall that remembers having shown its
    // dialog would keep silent at the next one.
    struct Row {
        const char* name;
        bool knownPressed;
    };
    for (const Row& row : {Row{"with the dialog up", false}, Row{"after 知道了", true}}) {
        SCOPED_TRACE(row.name);
        HallRig rig;
        rig.start();
        FakeAsker account("account", rig.log);
        rig.hall->channelBreakDown(core::kChannelVerifyTimedOut);
        rig.loop.runUntilIdle();
        ASSERT_EQ(rig.dialogs.open(), Tags{kTagBreakDown});
        if (row.knownPressed) {
            rig.dialogs.press(kTagBreakDown, 1);
            // The button posts its reconnection to the loop, so the loop is run here to have that
            // finished before the new session is announced.
            rig.loop.runUntilIdle();
        }
        rig.notifications.postNow(core::kSessionServicesMade);
        rig.loop.runUntilIdle();
        EXPECT_TRUE(rig.dialogs.open().empty()) << "no break-down over a working link";

        rig.hall->channelBreakDown(core::kChannelNetworkLost);
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.dialogs.open(), Tags{kTagBreakDown}) << "the next outage shows its dialog";
        // One dialog for the outage begun at the top and one for this outage make two. The
        // repeated report below must leave the count there.
        EXPECT_EQ(rig.dialogs.shown.size(), 2U);
        rig.hall->channelBreakDown(core::kChannelNetworkLost);
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.dialogs.shown.size(), 2U) << "still one dialog an outage";

        // The ask replaces the break-down with the question, so the announcement that follows
        // finds a question on screen and must not close it.
        rig.hall->askChannelSupportWWAN(account);
        rig.notifications.postNow(core::kSessionServicesMade);
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.dialogs.open(), Tags{kTagWwanQuestion}) << "the question stays, as at a restore";
    }
}

// The button checks the last-resort address and not the general network state: the rig stays on
// mobile data in each row while the address gets its own status. Mobile data reconnects as
// "network 1", WiFi as "network 2", and an unreachable address makes no call.
TEST(HallBreakDown, KnownButtonReconnectsOnlyWhenTheAddressIsReachable) {
    struct Row {
        const char* name;
        NetworkStatus status;
        Lines calls;
    };
    const std::vector<Row> rows = {
        {"not reachable", NetworkStatus::NotReachable, {}},
        {"mobile", NetworkStatus::MobileData, {"network 1"}},
        {"wifi", NetworkStatus::WiFi, {"network 2"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HallRig rig;
        rig.start();
        rig.reach.setForHost(kLastResort, row.status);
        rig.hall->channelBreakDown(core::kChannelNetworkLost);
        rig.loop.runUntilIdle();
        // Starting the hall and reporting the break-down may have left calls here. Clearing them
        // leaves just what the button causes.
        rig.session.calls.clear();
        rig.dialogs.press(kTagBreakDown, 1);
        EXPECT_TRUE(rig.session.calls.empty()) << "the reconnection waits for the next pass of the loop";
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.session.calls, row.calls);
        // The hall must also let go of the dialog it remembered, or a later break-down could take
        // the closed one for one still on screen.
        EXPECT_EQ(rig.hall->rememberedDialog(), nullptr);
    }
}

// The steps build on each other in one hall, so their order matters. The first WiFi report is
// swallowed and leaves the question up. The second, after mobile data and a lost network, closes
// the question and reconnects as "network 2".
TEST(HallReachability, FirstChangeSwallowedThenWifiClosesTheQuestionBeforeReconnecting) {
    struct Step {
        NetworkStatus status;
        Lines calls;
        Tags open;
    };
    HallRig rig;
    rig.start();
    FakeAsker account("account", rig.log);
    rig.hall->askChannelSupportWWAN(account);
    const std::vector<Step> steps = {
        {NetworkStatus::WiFi, {}, {kTagWwanQuestion}},
        {NetworkStatus::MobileData, {"network 1"}, {kTagWwanQuestion}},
        {NetworkStatus::NotReachable, {}, {kTagWwanQuestion}},
        {NetworkStatus::WiFi, {"network 2"}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.status));
        // Cleared before each change so that a step is compared with its own calls and not with
        // those of the steps before it.
        rig.session.calls.clear();
        rig.reach.set(step.status);
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.session.calls, step.calls);
        EXPECT_EQ(rig.dialogs.open(), step.open);
    }
}

// The stored index is brought into the three tabs by a remainder that is never negative: 4 gives
// 1, and -1 and -4 both give 2. The plain C++ remainder would give -1 for those two. The push flag
// wins over a stored 0 and gives the last tab.
TEST(HallTabs, StartTabFromTheStoredIndexAndThePushFlag) {
    struct Row {
        const char* name;
        std::int32_t stored;
        bool pushFlag;
        int tab;
    };
    const std::vector<Row> rows = {
        {"stored 4", 4, false, 1},
        {"stored -1", -1, false, 2},
        {"stored -4", -4, false, 2},
        {"push flag", 0, true, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HallRig rig;
        rig.session.lastTab = row.stored;
        rig.session.pushNew = true;
        // The flag goes in before the start because the hall picks its first tab while it loads.
        if (row.pushFlag) {
            rig.defaults.values.emplace_back(hall::kPushNeedSwitchKey, true);
        }
        rig.start();
        EXPECT_EQ(rig.view.selected, row.tab);
        EXPECT_TRUE(rig.view.badge);
    }
}

// The same notification is posted twice, first without the flag and then with it. The first pass
// shows that becoming active does not move the tab by itself.
TEST(HallTabs, BecomingActiveWithThePushFlagSelectsTheLastTab) {
    HallRig rig;
    rig.start();
    rig.view.selected = 0;
    rig.notifications.post(platform::kApplicationDidBecomeActive);
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.view.selected, 0);
    rig.defaults.values.emplace_back(hall::kPushNeedSwitchKey, true);
    rig.notifications.post(platform::kApplicationDidBecomeActive);
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.view.selected, 2);
}

// Tab 0 is selected after the start, so asking for it again is refused and its screen hears
// nothing. Allowing tab 2 tells the screen being left to hide its activity and stop its voice
// status, before the new tab is selected.
TEST(HallTabs, ReselectingIsRefusedAndTheScreenLeftIsTold) {
    HallRig rig;
    rig.start();
    EXPECT_FALSE(rig.hall->shouldSelectTab(0));
    EXPECT_TRUE(rig.view.tabs[0].calls.empty());
    EXPECT_TRUE(rig.hall->shouldSelectTab(2));
    EXPECT_EQ(rig.view.tabs[0].calls, (Lines{"hideActive", "stopVoiceStatus"}));
    rig.session.calls.clear();
    rig.hall->didSelectTab(2);
    // 5 lies outside the three tabs, so it must not be stored. The log below holds the 2 alone.
    rig.hall->didSelectTab(5);
    EXPECT_EQ(rig.session.calls, Lines{"setLastTab 2"});
}

// A query may bring no answer, so the hall asks again at the next appearance as long as the
// session holds no configuration. Two appearances give two queries, and once the configuration is
// held a third gives none.
TEST(HallTabs, GlobalAudioConfigurationAskedOnEveryAppearanceUntilHeld) {
    HallRig rig;
    rig.start();
    rig.session.calls.clear();
    rig.hall->viewWillAppear();
    rig.hall->viewWillAppear();
    EXPECT_EQ(rig.session.calls, (Lines{"queryGlobalAudioConfig 1001", "queryGlobalAudioConfig 1001"}));
    rig.session.calls.clear();
    rig.session.globalConfig = true;
    rig.hall->viewWillAppear();
    EXPECT_TRUE(rig.session.calls.empty());
}

// The expected lists fix the order: the room is left before the logout, and the hall detaches
// last. The steps shrink with the session's state, so one already logged out gets neither the room
// exit nor a second logout.
TEST(HallKickOut, EndsTheSessionUnregistersTheHallThenShowsLogin) {
    struct Row {
        const char* name;
        int state;
        Lines calls;
    };
    const std::vector<Row> rows = {
        {"in a room", core::kSessionInRoom, {"exitMainRoom", "logout", "resetQuickHistory", "detach"}},
        {"in the hall", core::kSessionLoggedIn, {"logout", "resetQuickHistory", "detach"}},
        {"already logged out", core::kSessionLoggedOut, {"resetQuickHistory", "detach"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HallRig rig;
        rig.start();
        rig.session.state = row.state;
        rig.session.calls.clear();
        rig.session.kick();
        ASSERT_EQ(rig.alerts.shown, Lines{std::string("|") + hall::kKickOutText + "|确定"});
        EXPECT_TRUE(rig.session.calls.empty()) << "nothing happens before the button";
        rig.alerts.press();
        EXPECT_EQ(rig.session.calls, row.calls);
        EXPECT_EQ(rig.view.calls, Lines{"leaveToLogin"});
        // After the detach the session has no channel and no listener left, so a later report from
        // the account cannot reach this hall.
        EXPECT_EQ(rig.session.channel, nullptr);
        EXPECT_TRUE(rig.session.listeners.empty());
    }
}

// The first hall is tested while its alert is up, after it has left and after it is released. Both
// halls share the rig's dialogs, so a dialog shown by either would be seen here.
TEST(HallKickOut, NothingReachesAHallThatWasLeftOrReleased) {
    HallRig rig;
    rig.start();
    rig.session.kick();
    rig.session.kick();
    // A second kick while the alert is up must not stack another one, as both buttons would then
    // run the logout.
    EXPECT_EQ(rig.alerts.shown.size(), 1U);
    // Posted before the button is pressed but run after it. The hall therefore has to check that
    // it has left when the work runs, and not just when it is posted.
    rig.hall->channelBreakDown(core::kChannelNetworkLost);
    rig.alerts.press();
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.dialogs.shown.empty()) << "a hall that left shows no break-down";

    // The next sign-in's hall is the only one the account calls.
    auto second = hall::HallController::create(
        {rig.loop, rig.session, rig.view, rig.dialogs, rig.alerts, rig.defaults, rig.notifications,
         hall::HostReach{rig.reach, kLastResort}, rig.wwan, rig.app, nullptr});
    second->viewDidLoad();
    rig.hall->channelRestore();
    rig.hall->channelBreakDown(core::kChannelNetworkLost);
    // Releasing the hall before the loop runs leaves its two posted calls without a target. They
    // must neither keep the hall alive nor touch it after it is gone.
    rig.hall.reset();
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.dialogs.shown.empty()) << "work posted to a released hall does not run";
    rig.session.kick();
    EXPECT_EQ(rig.alerts.shown.size(), 2U);
    // The one listener is the second hall, and the second alert came from it. The first hall
    // unregistered when its alert was answered.
    EXPECT_EQ(rig.session.listeners.size(), 1U);
}

// A hall whose update manager holds an answer already (no query is sent: it has no address).
struct OfferRig {
    // The manager is filled and handed to the rig before start(), so the hall is created with an
    // answer waiting. The body runs after the members are built, and they are declared so that the
    // loop and the HTTP client exist before the manager that takes them.
    OfferRig(std::int32_t status, std::int32_t strategy) {
        updates.setUpdateStatus(status);
        updates.setUpdateStrategy(strategy);
        updates.setUpdateDecription("新版本");
        updates.setUpdateUrl("http://127.0.0.1/get");
        rig.updates = &updates;
        rig.start();
    }
    HallRig rig;
    platform::StaticResolver resolver;
    platform::HttpClient http{resolver};
    hall::UpdateManager updates{rig.loop, http, std::nullopt, [] { return 10001U; }};
};

// A prompt needs three things together: result 0, status 1 and a strategy of 0 or 1. The last row
// has the status and strategy of the forced update and differs in its result alone, so a failed
// query shows nothing even with an older offer held.
TEST(HallUpdatePrompt, ShownForAnOfferedUpdateOfStrategyZeroOrOne) {
    struct Row {
        const char* name;
        int result;
        std::int32_t status;
        std::int32_t strategy;
        bool prompt;
    };
    const std::vector<Row> rows = {
        {"forced", 0, 1, 1, true},     {"optional", 0, 1, 0, true},      {"strategy 2", 0, 1, 2, false},
        {"no update", 0, 0, 1, false}, {"failed query", 1, 1, 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OfferRig offer(row.status, row.strategy);
        HallRig& rig = offer.rig;
        // The result is reported by hand, since no query runs in this rig. The offer itself is
        // read from the manager and not passed in.
        rig.hall->onUpdateResult(row.result, std::nullopt);
        ASSERT_EQ(rig.view.prompt != nullptr, row.prompt);
        if (row.prompt) {
            EXPECT_EQ(rig.view.prompt->message(), "新版本");
        }
    }
}

// Strategy decides what cancelling means: 1 ends the process, with 0 as the value passed, while 0
// just closes the prompt. Accepting opens the offered address and does not end the process.
TEST(HallUpdatePrompt, ButtonsOpenTheAddressOrEndTheProcessInOrder) {
    struct Row {
        const char* name;
        std::int32_t strategy;
        bool ok;
        std::vector<std::string> opened;
        std::vector<int> terminated;
    };
    const std::vector<Row> rows = {
        {"ok opens the page", 1, true, {"http://127.0.0.1/get"}, {}},
        {"cancel of a forced update ends the process", 1, false, {}, {0}},
        {"cancel of an optional update only closes", 0, false, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OfferRig offer(1, row.strategy);
        HallRig& rig = offer.rig;
        rig.hall->onUpdateResult(0, std::nullopt);
        ASSERT_NE(rig.view.prompt, nullptr);
        // Taken before the click, because the click leaves the view's own prompt null, as checked
        // below.
        auto prompt = rig.view.prompt;
        if (row.ok) {
            prompt->click_ok();
        } else {
            prompt->click_cancel();
        }
        EXPECT_EQ(rig.view.prompt, nullptr);
        EXPECT_EQ(rig.app.opened, row.opened);
        EXPECT_EQ(rig.app.terminated, row.terminated);
    }
}

}  // namespace
}  // namespace uitest::hallscreen
