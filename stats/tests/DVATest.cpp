/*
 * Runs the statistics facade over the real store and dispatcher, with a fake server, a clock set
 * by hand and a fake crash reporter. Tracking calls go through the facade's session and page
 * state, and the resulting events are then routed on the loop to the store or the server. Most
 * tests take the network and report URL away, so that events stay in the store and can be read
 * back as JSON. The loop has to be run before stored events are checked. In that JSON "et" is the
 * event type, where 1 is a page view, 2 the environment event of a session and 3 an error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StoreRig.h"
#include "platform/AppLifecycle.h"
#include "platform/Lifecycle.h"
#include "stats/DVA.h"

using nlohmann::json;
using namespace stats;
using namespace std::chrono_literals;
using platform::NetworkStatus;
using statstest::localTime;

namespace {

// Gives back whatever the test puts into its public fields. The bytes of a report are never looked
// at: parse() returns the prepared record, and leaving that record unset plays a report that
// cannot be parsed.
class FakeCrashReporter final : public platform::CrashReporter {
public:
    [[nodiscard]] bool hasPendingReport() const override { return pending.has_value(); }
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> loadPendingReport() const override {
        return pending;
    }
    [[nodiscard]] std::optional<platform::CrashRecord> parse(
        const std::vector<std::uint8_t>&) const override {
        return record;
    }
    // Drops the report as well as counting the call, so a second look finds nothing pending.
    void purgePendingReport() override {
        pending.reset();
        ++purged;
    }
    std::optional<std::string> enable() override {
        ++enabled;
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> pending;
    std::optional<platform::CrashRecord> record;
    int purged = 0;
    int enabled = 0;
};

// The facade over the real store and dispatcher; events leave for the fake server or stay in the
// store, by the network the test sets.
struct FacadeRig {
    explicit FacadeRig(statstest::RigOptions options = {}) : rig(std::move(options)) {}

    void run() { rig.stats.loop.runUntilIdle(); }
    // No network and no report URL: every event stays in the store.
    void offline() {
        rig.stats.reachability.set(NetworkStatus::NotReachable);
        rig.context().config().set(&DVASettings::statReportURL, std::nullopt);
    }
    // Moves the clock first and then runs the loop, so the queued work sees the new time.
    void advance(std::chrono::seconds by) {
        rig.stats.clock.advance(by);
        run();
    }
    // Stored events in the order they were stored.
    std::vector<json> stored() {
        std::vector<json> events;
        std::string rows = rig.rows();
        std::size_t at = 0;
        while (at < rows.size()) {
            const auto end = rows.find('\n', at);
            const std::string line = rows.substr(at, end - at);
            // The fields before the content are numbers and bars, as in "1|1|0|500|{...}", so the
            // first brace is where the JSON begins.
            events.push_back(json::parse(line.substr(line.find('{'))));
            at = end + 1;
        }
        return events;
    }
    std::vector<std::int64_t> types(const std::vector<json>& events) {
        std::vector<std::int64_t> out;
        for (const auto& event : events) {
            out.push_back(event["et"].get<std::int64_t>());
        }
        return out;
    }

    statstest::StoreRig rig;
    platform::NotificationCenter notifications{rig.stats.loop};
    FakeCrashReporter crash;
    // Declared last and so destroyed first, while the store, dispatcher, notifications and crash
    // reporter it was given still exist.
    DVA dva{rig.context(), *rig.store, rig.dispatcher, &notifications, &crash};
};

}  // namespace

TEST(DVAFacade, EventsBeforeStartWaitUpTo128AndFollowInOrder) {
    FacadeRig f;
    f.offline();
    // The first page begin starts a session: its environment event is the first pending one.
    for (int i = 0; i < 128; ++i) {
        // Only the end of a page makes an event. With the environment event in front, 128 pages
        // make 129 events, one more than may wait, so the view of p127 is dropped and logged.
        f.dva.trackDirectPageViewBegin("p" + std::to_string(i));
        f.dva.trackDirectPageViewEnd("p" + std::to_string(i));
    }
    EXPECT_TRUE(f.rig.stats.loggedLine("[ERROR]Too many cached sending events befor DVA started."));
    f.run();
    EXPECT_TRUE(f.stored().empty());

    f.dva.startWithAppkey("KEY");
    // The first event once started takes the waiting ones ahead of itself.
    f.dva.trackCustomEvent("after");
    f.run();
    const auto events = f.stored();
    // The 128 that waited plus "after": the environment event at index 0, p0 to p126 at 1 to 127,
    // and the new event last.
    ASSERT_EQ(events.size(), 129u);
    EXPECT_EQ(events[128]["ei"], "after");
    EXPECT_EQ(events[0]["et"], 2);
    for (int i = 0; i < 127; ++i) {
        EXPECT_EQ(events[static_cast<std::size_t>(i) + 1]["pi"], "p" + std::to_string(i));
    }
}

TEST(DVAFacade, VersionCheckAndKeys) {
    struct Row {
        const char* version;
        bool starts;
    };
    // The parts of a version are compared as numbers: 1.10 is refused because 10 is greater than
    // 4. Compared as text or as a decimal fraction, it would count as older than 1.4 and be let
    // through.
    for (const Row& row : {Row{"1.4", true}, Row{"1.4.1", true}, Row{"1.4.2", false}, Row{"1.10", false}}) {
        FacadeRig f;
        EXPECT_EQ(f.dva.startWithAppkey("A", row.version), row.starts) << row.version;
        EXPECT_EQ(f.dva.started(), row.starts) << row.version;
        // A refused version also leaves statistics switched off in the settings, not just the
        // facade unstarted.
        EXPECT_EQ(f.rig.context().config().get(&DVASettings::statEnable), row.starts) << row.version;
    }
    FacadeRig f;
    f.dva.startWithAppkey("A");
    // A further key is added behind a bar and does not replace the first.
    f.dva.startWithAppkey("B");
    EXPECT_EQ(f.rig.context().config().get(&DVASettings::appkey), "A|B");
    f.dva.startWithAppkey("");
    EXPECT_TRUE(f.rig.stats.loggedLine("[ERROR]Failed to start dva sdk with nil/empty appkey."));
}

TEST(DVAFacade, SessionsByTimeoutMidnightAndLifecycle) {
    statstest::fixTimeZone();
    FacadeRig f;
    f.offline();
    f.rig.context().config().set(&DVASettings::nn, std::string("10001"));
    f.dva.startWithAppkey("KEY");
    f.run();
    const std::uint32_t first = f.dva.sessionId();
    EXPECT_NE(first, 0u);
    // With these settings a new session stores two events, types 2 and 1001, which makes session
    // starts easy to count below.
    EXPECT_EQ(f.types(f.stored()), (std::vector<std::int64_t>{2, 1001}));

    f.advance(29s);
    f.dva.startNewSession();
    EXPECT_EQ(f.dva.sessionId(), first) << "29 s: kept";
    f.advance(30s);
    f.dva.startNewSession();
    f.run();
    EXPECT_NE(f.dva.sessionId(), first) << "30 s: a new one";
    // Only one more pair is there, so the call that kept the session stored nothing.
    EXPECT_EQ(f.types(f.stored()), (std::vector<std::int64_t>{2, 1001, 2, 1001}));

    // A page in the foreground, 30 s in the background: a new session, one view per stretch.
    f.dva.trackPageViewBegin("Hall");
    // Read after the page has begun, because beginning a page can itself start a session.
    const std::uint32_t before = f.dva.sessionId();
    f.advance(5s);
    // Leaving the front ends the running view at 5 s, although the page itself has not been ended
    // by the caller.
    f.notifications.post(platform::kApplicationWillResignActive);
    f.notifications.post(platform::kApplicationDidEnterBackground);
    f.run();
    f.advance(30s);
    f.notifications.post(platform::kApplicationWillEnterForeground);
    f.notifications.post(platform::kApplicationDidBecomeActive);
    f.run();
    EXPECT_NE(f.dva.sessionId(), before);
    f.advance(2s);
    // The second view runs from the return to the front. The 30 s in the background are in neither
    // duration; one view over the whole time would give 37.
    f.dva.trackPageViewEnd("Hall");
    f.run();
    std::vector<json> views;
    for (const auto& event : f.stored()) {
        if (event["et"] == 1) {
            views.push_back(event);
        }
    }
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0]["du"], 5);
    EXPECT_EQ(views[1]["du"], 2);
}

// The desktop shell's steps as the statistics hear them: the page shown ends when the application
// leaves the front and begins again when it comes back, one view per stretch in front; a stay in
// the background of 30 s or more starts a new session.
TEST(DVAFacade, TheShellsStepsEndAndBeginThePageShownAndStartSessions) {
    statstest::fixTimeZone();
    FacadeRig f;
    f.offline();
    platform::FakeAppLifecycle app;
    platform::ApplicationShell shell(f.notifications, app);
    (void)shell.launch();
    f.dva.startWithAppkey("KEY");
    f.dva.trackPageViewBegin("Hall");
    f.run();
    const auto count = [&](std::int64_t type) {
        const auto types = f.types(f.stored());
        return std::count(types.begin(), types.end(), type);
    };
    struct Row {
        const char* name;
        std::chrono::seconds before;
        platform::ApplicationState to;
        long views;
        long sessions;
        int lastDuration;
    };
    using S = platform::ApplicationState;
    // The rows build on each other, and the counts are totals since the start. Ten seconds
    // inactive keep the session, while 40 s in the background start the second one. Coming back
    // adds no view, so the last duration stays as it was until the next time the page leaves the
    // front.
    const std::vector<Row> rows = {
        {"inactive after 5 s in front", 5s, S::Inactive, 1, 1, 5},
        {"active again 10 s later", 10s, S::Active, 1, 1, 5},
        {"hidden or minimised after 3 s", 3s, S::Background, 2, 1, 3},
        {"in front again 40 s later", 40s, S::Active, 2, 2, 3},
        {"inactive after 7 s", 7s, S::Inactive, 3, 2, 7},
    };
    for (const Row& row : rows) {
        f.advance(row.before);
        shell.moveTo(row.to);
        f.run();
        EXPECT_EQ(count(1), row.views) << row.name;
        EXPECT_EQ(count(2), row.sessions) << row.name;
        std::vector<json> views;
        for (const auto& event : f.stored()) {
            if (event["et"] == 1) {
                views.push_back(event);
            }
        }
        ASSERT_FALSE(views.empty()) << row.name;
        EXPECT_EQ(views.back()["pi"], "Hall") << row.name;
        EXPECT_EQ(views.back()["du"], row.lastDuration) << row.name;
    }
    // The views were ended by the shell and not by trackPageViewEnd, so the facade still has to
    // know the page in order to begin it again.
    EXPECT_EQ(f.dva.dvaCurrentPage(), "Hall") << "the page stays the one shown";
}

TEST(DVAFacade, MidnightStartsASessionAlsoOnADaylightSavingDay) {
    statstest::fixTimeZone("Europe/Berlin");
    statstest::RigOptions options;
    // Clocks go forward at 02:00 on 29 March 2026: that day has 23 hours.
    options.startSeconds = localTime(2026, 3, 29, 0, 30);
    FacadeRig f(options);
    f.offline();
    f.dva.startWithAppkey("KEY");
    const std::uint32_t first = f.dva.sessionId();
    // More than 22 hours without an event do not end the session here, as the application never
    // went to the background and the date is still the same.
    f.rig.stats.clock.set(std::chrono::seconds(localTime(2026, 3, 29, 23, 50)));
    f.dva.trackError("late");
    EXPECT_EQ(f.dva.sessionId(), first);
    // A day end worked out as midnight plus 24 hours would fall at 01:00 on this short day's
    // morrow, and the error at 00:10 would still land in the old session.
    f.rig.stats.clock.set(std::chrono::seconds(localTime(2026, 3, 30, 0, 10)));
    f.dva.trackError("after midnight");
    EXPECT_NE(f.dva.sessionId(), first);
    // Puts the usual zone back for the tests that follow in the same process. The checks above are
    // EXPECTs, which go on after a failure, so this line is still reached.
    statstest::fixTimeZone();
}

TEST(DVAFacade, PageTimingSessionCapAndExceptionIds) {
    FacadeRig f;
    f.offline();
    f.dva.startWithAppkey("KEY");
    f.dva.trackPageViewBegin("Room");
    f.dva.trackPageViewEnd("Room");
    // Ending a page that never began logs an error and makes no event, so the last event below is
    // still the view of "Room".
    f.dva.trackPageViewEnd("Never");
    EXPECT_TRUE(f.rig.stats.loggedLine("[ERROR]NULL entry for page:Never"));
    f.run();
    const auto events = f.stored();
    ASSERT_EQ(events.back()["et"], 1);
    // The clock did not move in between, so the measured time is zero; it is reported as 1.
    EXPECT_EQ(events.back()["du"], 1) << "begun and ended within a second";

    const std::uint32_t sid = f.dva.sessionId();
    f.dva.trackException("boom", {"frame 1", "frame 2"});
    f.run();
    EXPECT_EQ(f.dva.sessionId(), sid) << "an exception's fresh id is not the session's";
    EXPECT_NE(f.stored().back()["si"], sid);
    EXPECT_EQ(f.stored().back()["er"], "boom\nframe 1\nframe 2");

    f.dva.trackCustomEventBegin("timed", {"a", "b"});
    // The key is what matches an end to its begin, so both calls need the same id and the same
    // arguments. A list is joined in its given order behind "[", while properties are put in key
    // order behind "{", which turns x=1, a=2 into "a2x1".
    EXPECT_EQ(DVA::timingKey("timed", std::vector<std::string>{"a", "b"}), "timed[ab");
    EXPECT_EQ(DVA::timingKey("kv", DVA::Properties{{"x", "1"}, {"a", "2"}}), "kv{a2x1");
    f.advance(3s);
    f.dva.trackCustomEventEnd("timed", {"a", "b"});
    f.run();
    EXPECT_EQ(f.stored().back()["du"], 3);

    // Five events per session: the sixth waits for the next session.
    FacadeRig capped;
    capped.offline();
    capped.rig.context().config().set(&DVASettings::maxSessionStatReportCount, 5);
    capped.dva.startWithAppkey("KEY");
    // The environment event takes the first of the five places, so c0 to c3 are stored while c4
    // and c5 are not.
    for (int i = 0; i < 6; ++i) {
        capped.dva.trackCustomEvent("c" + std::to_string(i));
    }
    capped.run();
    EXPECT_EQ(capped.stored().size(), 5u) << "the environment event and four custom ones";
    // Without these 30 s startNewSession() would keep the session, and its used-up limit would
    // still hold back "next".
    capped.advance(30s);
    capped.dva.startNewSession();
    capped.dva.trackCustomEvent("next");
    capped.run();
    EXPECT_EQ(capped.stored().back()["ei"], "next");
}

TEST(DVAFacade, RoutingByStrategyAndNetwork) {
    // On Wi-Fi with smart reporting every event leaves at once, behind stored ones.
    FacadeRig f;
    // Off Wi-Fi this strategy only stores, which leaves events waiting for the switch to Wi-Fi
    // below.
    f.rig.stats.reachability.set(NetworkStatus::MobileData);
    f.rig.context().config().set(&DVASettings::reportStrategy, 6);
    f.dva.startWithAppkey("KEY");
    f.dva.trackCustomEvent("stored on mobile data");
    f.run();
    EXPECT_TRUE(f.rig.server.uploads().empty());
    f.rig.stats.reachability.set(NetworkStatus::WiFi);
    f.dva.trackCustomEvent("on wifi");
    f.run();
    const auto events = f.rig.server.events();
    // At least the environment event and the two custom ones.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.back()["ei"], "on wifi");
    // The stored event must arrive just before the new one; sending the new event directly would
    // put it ahead of older data.
    EXPECT_EQ(events[events.size() - 2]["ei"], "stored on mobile data");
    EXPECT_TRUE(f.stored().empty());

    // Strategy 5: the first event only records the time; a period later the stored ones leave.
    FacadeRig periodic;
    periodic.rig.stats.reachability.set(NetworkStatus::MobileData);
    periodic.rig.context().config().set(&DVASettings::reportStrategy, 5);
    periodic.dva.startWithAppkey("KEY");
    periodic.run();
    EXPECT_TRUE(periodic.rig.server.uploads().empty());
    // The time is kept in the defaults and not in the facade, so the period can go on counting
    // across launches.
    EXPECT_NE(periodic.rig.stats.defaults.integer(DVA::kDataSentKey), 0);
    // The period is 1440 minutes, one day. At 1439 "early" is only stored; one minute later "due"
    // makes everything leave, and the store is empty.
    periodic.advance(std::chrono::minutes(1439));
    periodic.dva.trackCustomEvent("early");
    periodic.run();
    EXPECT_TRUE(periodic.rig.server.uploads().empty());
    periodic.advance(std::chrono::minutes(1));
    periodic.dva.trackCustomEvent("due");
    periodic.run();
    EXPECT_FALSE(periodic.rig.server.events().empty());
    EXPECT_TRUE(periodic.stored().empty());

    // Strategy 7 never stores.
    FacadeRig never;
    never.rig.stats.reachability.set(NetworkStatus::MobileData);
    never.rig.context().config().set(&DVASettings::reportStrategy, 7);
    never.dva.startWithAppkey("KEY");
    never.dva.trackCustomEvent("gone");
    never.run();
    // On mobile data the events are not sent either, so with this strategy they are lost.
    EXPECT_TRUE(never.stored().empty());
    EXPECT_TRUE(never.rig.server.uploads().empty());
}

TEST(DVAFacade, PendingCrashReportBecomesOneErrorEventAndIsPurged) {
    FacadeRig f;
    f.offline();
    // Any bytes will do, since the fake's parse() does not read them.
    f.crash.pending = std::vector<std::uint8_t>{1, 2, 3};
    f.crash.record = platform::CrashRecord{"voicerooms", "812.5", "20480", "Signal 11\nframe"};
    f.dva.startWithAppkey("KEY");
    f.run();
    EXPECT_EQ(f.crash.purged, 1);
    EXPECT_EQ(f.crash.enabled, 1);
    std::vector<json> errors;
    for (const auto& event : f.stored()) {
        if (event["et"] == 3) {
            errors.push_back(event);
        }
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["ea"], 1);
    EXPECT_EQ(errors[0]["er"], "Signal 11\nframe");
    // errkv is JSON text inside a JSON string, so it has to be parsed a second time.
    const json kv = json::parse(errors[0]["errkv"].get<std::string>());
    EXPECT_EQ(kv["pcn"], "voicerooms");
    // The record holds text, but the event carries whole numbers: "812.5" becomes 812, with the
    // fraction cut off.
    EXPECT_EQ(kv["fram"], 812);
    EXPECT_EQ(kv["from"], 20480);

    FacadeRig unparsable;
    unparsable.offline();
    // No record is set, so parsing fails. The report is purged all the same; if it stayed, it
    // would fail again at every launch.
    unparsable.crash.pending = std::vector<std::uint8_t>{9};
    unparsable.dva.startWithAppkey("KEY");
    unparsable.run();
    EXPECT_EQ(unparsable.crash.purged, 1);
    EXPECT_TRUE(unparsable.rig.stats.loggedLine("Could not parse crash report"));
    for (const auto& event : unparsable.stored()) {
        EXPECT_NE(event["et"], 3);
    }
}

// The facade goes while its work is still queued on loops that live on: the routing of an event,
// or the store's completion that would send a batch. None of it runs against the gone facade.
TEST(DVAFacade, WorkQueuedWhenTheFacadeGoesDoesNotRun) {
    struct Case {
        const char* name;
        bool afterRouting;  // the facade goes on the loop, once the routing has run
        std::uint32_t stored;
    };
    for (const Case& c : {Case{"routing queued", false, 0u}, Case{"store's completion queued", true, 1u}}) {
        SCOPED_TRACE(c.name);
        statstest::StoreRig rig;
        // With a minimum batch of one, a single stored event is enough for the store's completion
        // to send. This makes a completion that runs too late visible as an extra upload.
        rig.context().config().update([](DVASettings& s) {
            s.reportStrategy = 2;
            s.minBatchReportCount = 1;
            s.smartReporting = false;
        });
        // Held by pointer and not through FacadeRig, so that the facade can go while the store,
        // dispatcher and loop live on.
        auto dva = std::make_unique<DVA>(rig.context(), *rig.store, rig.dispatcher);
        dva->startWithAppkey("KEY");
        rig.stats.loop.runUntilIdle();
        // Starting may already have stored or sent events, so the checks below compare with these
        // counts and not with zero.
        const auto uploads = rig.server.uploads().size();
        const auto stored = rig.store->storedEventCount();

        dva->trackCustomEvent("queued");
        if (c.afterRouting) {
            // Queued behind the routing, which has by then handed the event to the store. The
            // facade goes before the store's completion gets its turn.
            rig.stats.loop.post([&] { dva.reset(); });
        } else {
            dva.reset();
        }
        rig.stats.loop.runUntilIdle();
        // If the routing never ran, the count is unchanged; if it did, the event is one more row.
        // Either way no upload may follow, as sending the batch was the gone facade's task.
        EXPECT_EQ(rig.store->storedEventCount(), stored + c.stored);
        EXPECT_EQ(rig.server.uploads().size(), uploads);
    }
}
