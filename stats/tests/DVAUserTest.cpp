/*
 * Checks how the helper sorts a user into types 0 to 3 across restarts, by local date and
 * application version. The first test runs tables of steps, with one rig per scenario, so each
 * step after the first starts from the record that the earlier ones left. Both tests also read the
 * store's counters, which show when a record is really loaded or written and not just answered
 * from memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "statstest/StatsRig.h"

using namespace stats;
using statstest::localTime;
using statstest::StatsRig;

namespace {

struct Step {
    std::int64_t at;
    std::string version;
    std::int32_t type;
    std::int64_t tagTime;
    // Writes of the user record that this step causes.
    int writes;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

}  // namespace

TEST(DVAHelperUser, ClassifiesNewReturningAndUpgradedUsersByLocalDate) {
    // The row at half past midnight needs a zone more than 30 minutes ahead of UTC; elsewhere both
    // dates would agree and it would prove nothing.
    statstest::fixTimeZone();
    const auto day1 = localTime(2026, 3, 10, 9);
    const auto day1Late = localTime(2026, 3, 10, 23, 30);
    // Still 10 March in UTC, but the next day here.
    const auto day2Early = localTime(2026, 3, 11, 0, 30);
    const auto day2 = localTime(2026, 3, 11, 15);
    const auto day3 = localTime(2026, 3, 12, 10);
    // Once a user is type 1, a later day with the same version changes nothing: day3 keeps the tag
    // of day2Early. After an upgrade to type 3, the next day goes back to 1 and moves the tag. The
    // last scenario would fail if only the day of the year were compared.
    const std::vector<Scenario> scenarios = {
        {"first run, then the same day", {{day1, "2.3.0", 0, day1, 1}, {day1Late, "2.3.0", 0, day1, 0}}},
        {"next local day moves the tag, later that day nothing",
         {{day1, "2.3.0", 0, day1, 1},
          {day2Early, "2.3.0", 1, day2Early, 1},
          {day2, "2.3.0", 1, day2Early, 0},
          {day3, "2.3.0", 1, day2Early, 0}}},
        {"new version on the first day", {{day1, "2.3.0", 0, day1, 1}, {day1Late, "2.4.0", 2, day1Late, 1}}},
        {"returning then upgraded, then the day after",
         {{day1, "2.3.0", 0, day1, 1},
          {day2, "2.3.0", 1, day2, 1},
          {day2 + 60, "2.4.0", 3, day2 + 60, 1},
          {day3, "2.4.0", 1, day3, 1}}},
        {"clock set back before the tag", {{day2, "2.3.0", 0, day2, 1}, {day1, "2.3.0", 0, day2, 0}}},
        {"a year later on the same day of the year",
         {{day1, "2.3.0", 0, day1, 1},
          {localTime(2027, 3, 10, 9), "2.3.0", 1, localTime(2027, 3, 10, 9), 1}}},
    };

    for (const auto& scenario : scenarios) {
        StatsRig rig;
        int writes = 0;
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const auto& step = scenario.steps[i];
            SCOPED_TRACE(std::string(scenario.name) + ", step " + std::to_string(i + 1));
            rig.clock.set(std::chrono::seconds(step.at));
            // Every step is a start of the application, which is when the version can change.
            rig.application.shortVersion = step.version;
            rig.restart();
            const auto user = rig.context->helper().getUser();
            ASSERT_TRUE(user.has_value());
            EXPECT_EQ(user->userType, step.type);
            EXPECT_EQ(user->tagTime, step.tagTime);
            EXPECT_EQ(user->appVer, step.version);
            // userWrites counts over the whole scenario, so the total up to the previous step is
            // taken off: 1 - 0 = 1 for a first run, 1 - 1 = 0 for the same day again.
            EXPECT_EQ(rig.store.userWrites - writes, step.writes);
            writes = rig.store.userWrites;
            ASSERT_TRUE(rig.store.user.has_value());
            EXPECT_EQ(*rig.store.user, *user) << "the store keeps what the helper answers";
        }
    }
}

TEST(DVAHelperUser, AFailedLoadAnswersNothingAndIsTriedAgain) {
    StatsRig rig;
    rig.store.failUserLoad = true;
    EXPECT_FALSE(rig.context->helper().getUser().has_value());
    rig.store.failUserLoad = false;
    const auto user = rig.context->helper().getUser();
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->uid, rig.context->helper().getEnv().deviceid);
    // One failed load and one good one. The failure must not be remembered as an answer, or the
    // second getUser() would stay empty.
    EXPECT_EQ(rig.store.userLoads, 2);
    (void)rig.context->helper().getUser();
    EXPECT_EQ(rig.store.userLoads, 2) << "a loaded record is kept";
}
