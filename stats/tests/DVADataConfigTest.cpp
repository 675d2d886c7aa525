/*
 * Feeds configuration replies to the holder and checks which are applied, stored, logged and read
 * back. Most cases are rows of one table: a row may put a configuration in force first, then its
 * reply goes through updateOnlineConfig, the rig's loop runs until idle, and the row's check looks
 * at the outcome. A fresh StatsRig for each row keeps settings, store and log apart. The later
 * tests cover content that isn't JSON, stored configurations after a restart, and the speed test
 * that a configuration can ask for.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "statstest/StatsRig.h"

using nlohmann::json;
using namespace stats;
using statstest::StatsRig;

namespace {

// Builds a reply with the single part "1" under "cfg". The "m" text is fixed, not worked out from
// the content, and the version 1 row expects it back unchanged as md5.
json sdkReply(std::uint32_t version, const json& content) {
    return {{"cfg", {{"1", {{"v", version}, {"c", content}, {"m", "d41d8cd9"}}}}}};
}

struct ConfigRow {
    const char* name;
    // The configuration already in force, applied before the reply.
    std::optional<json> before;
    json reply;
    // Runs after the reply has been taken and the loop is idle, so it also sees the effects of
    // queued work.
    std::function<void(StatsRig&)> check;
};

}  // namespace

// Strategy 3 is the value that holds while nothing has been applied, so the rows expecting 3 mean
// that the reply changed nothing. The lambdas below are named once here because the checks capture
// them by reference and run later in this same test.
TEST(DVADataConfigHolder, AppliesNewerOnlineConfigurationsAndTheirKeys) {
    const auto strategy = [](StatsRig& rig) {
        return rig.context->config().get(&DVASettings::reportStrategy);
    };
    const auto enabled = [](StatsRig& rig) { return rig.context->config().get(&DVASettings::statEnable); };
    const auto killFlag = [](StatsRig& rig) { return rig.context->helper().DVAEnableFlag(); };
    // A version at or above the library's 1.4.1 turns statEnable off and a lower one leaves it on.
    // The comparison is by number: 1.10 is above 1.4.1 because 10 is more than 4. The check
    // captures by copy, since stays is gone once this lambda returns.
    const auto hibernate = [&](const char* version, bool stays) {
        return ConfigRow{version, std::nullopt, sdkReply(1, {{"__HIBERNATE__", version}}),
                         [=](StatsRig& rig) { EXPECT_EQ(enabled(rig), stays); }};
    };
    // The flag is raised before the reply, and a matching entry clears it. "md" is matched against
    // the model name ThinkStation P3, not the machine name x86_64, although events write the
    // machine name under "md".
    const auto kill = [&](const char* name, json entry, bool stays) {
        return ConfigRow{name, std::nullopt, sdkReply(1, {{"__DVA_KILL__", entry}}),
                         [=](StatsRig& rig) { EXPECT_EQ(killFlag(rig), stays); }};
    };
    const std::vector<ConfigRow> rows = {
        {"version 0 with none local is ignored", std::nullopt, sdkReply(0, {{"rs", 2}}),
         [&](StatsRig& rig) {
             // Version 0 doesn't count as newer even when nothing is held, so the reply leaves no
             // configuration, no setting and no write.
             EXPECT_FALSE(rig.context->holder().getConfig(1).has_value());
             EXPECT_EQ(strategy(rig), 3);
             EXPECT_EQ(rig.store.configWrites, 0);
         }},
        {"version 1 is applied and stored", std::nullopt, sdkReply(1, {{"rs", 2}}),
         [&](StatsRig& rig) {
             const auto config = rig.context->holder().getConfig(1);
             ASSERT_TRUE(config.has_value());
             EXPECT_EQ(config->version, 1u);
             EXPECT_EQ(config->md5, "d41d8cd9");
             // The content is kept as JSON text, so it is parsed before comparing and its spacing
             // doesn't matter.
             EXPECT_EQ(json::parse(config->content), (json{{"rs", 2}}));
             EXPECT_EQ(strategy(rig), 2);
             ASSERT_EQ(rig.store.configs.count(1), 1u);
             EXPECT_EQ(rig.store.configs[1], *config);
         }},
        {"an equal version is ignored", json{{"rs", 4}}, sdkReply(5, {{"rs", 2}}),
         [&](StatsRig& rig) {
             EXPECT_EQ(strategy(rig), 4);
             // The earlier configuration went in through setConfig, which doesn't add to this
             // count, so a write here could only come from the reply.
             EXPECT_EQ(rig.store.configWrites, 0);
             EXPECT_TRUE(
                 rig.loggedLine("[WARN]Local has version:5 for config:1, while remote has version:5"));
         }},
        {"mid beside cfg is not a configuration", std::nullopt,
         [] {
             // Built in a lambda called on the spot, because a key has to be added to the finished
             // reply. Version 3 with none local would otherwise be newer, so "mid" alone causes
             // the refusal.
             json reply = sdkReply(3, {{"rs", 2}});
             reply["mid"] = "x";
             return reply;
         }(),
         [&](StatsRig& rig) {
             EXPECT_FALSE(rig.context->holder().getConfig(1).has_value());
             EXPECT_EQ(strategy(rig), 3);
         }},
        {"cfg that is not an object", std::nullopt, json{{"cfg", "1"}},
         [&](StatsRig& rig) { EXPECT_FALSE(rig.context->holder().getConfig(1).has_value()); }},
        {"part without its md5", std::nullopt, json{{"cfg", {{"1", {{"v", 2}, {"c", {{"rs", 2}}}}}}}},
         [&](StatsRig& rig) { EXPECT_EQ(strategy(rig), 3); }},
        {"content of the wrong kind", std::nullopt,
         json{{"cfg", {{"1", {{"v", 2}, {"c", "rs"}, {"m", ""}}}}}},
         [&](StatsRig& rig) {
             // Here "c" is a string where an object is needed. The log line ends with the JSON
             // kind that was found.
             EXPECT_EQ(strategy(rig), 3);
             EXPECT_TRUE(rig.loggedLine("Not NSDictionary for decoded config content:string"));
         }},
        {"rs 0", std::nullopt, sdkReply(1, {{"rs", 0}}), [&](StatsRig& rig) { EXPECT_EQ(strategy(rig), 3); }},
        {"rs -2", std::nullopt, sdkReply(1, {{"rs", -2}}),
         [&](StatsRig& rig) { EXPECT_EQ(strategy(rig), 3); }},
        {"rs 9 is taken as given", std::nullopt, sdkReply(1, {{"rs", 9}}),
         [&](StatsRig& rig) { EXPECT_EQ(strategy(rig), 9); }},
        hibernate("1.4.1", false),
        hibernate("2.0", false),
        hibernate("1.10", false),
        hibernate("1.4.0", true),
        hibernate("1.3.9", true),
        kill("kill by app version alone", {{"av", "2.3.0"}}, false),
        kill("not by another library version", {{"sv", "1.4.0"}}, true),
        kill("by this library version", {{"sv", "1.4.1"}}, false),
        kill("not by the machine name", {{"md", "x86_64"}}, true),
        kill("by the model name", {{"md", "ThinkStation P3"}}, false),
        {"application configuration", std::nullopt,
         json{{"cfg", {{"2", {{"v", 3}, {"c", {{"banner", "on"}, {"limit", 7}}}, {"m", ""}}}}}},
         [&](StatsRig& rig) {
             const DVAConfig& config = rig.context->config();
             // The fallback's type picks the type that is read: text for "banner", a number for
             // "limit".
             EXPECT_EQ(config.getCustomProperty("banner", "off"), "on");
             EXPECT_EQ(config.getCustomProperty("limit", 0), 7);
             EXPECT_EQ(config.getCustomProperty("absent", "fallback"), "fallback");
             json event;
             rig.context->holder().encode(event);
             // Encoding reports just the version of a held part. Part "1" was not in the reply and
             // still appears, as an empty object.
             EXPECT_EQ(event["cfg"], (json{{"1", json::object()}, {"2", {{"v", 3}}}}));
         }},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StatsRig rig;
        rig.context->config().set(&DVASettings::debugEnable, true);
        // The flag starts clear. Without this the kill rows that expect false would pass without
        // testing anything, and those that expect true would fail.
        rig.context->helper().setDVAEnableFlag(true);
        if (row.before) {
            // Part 1 at version 5, the same version as the reply in the row that uses it.
            rig.context->holder().setConfig({1, row.before->dump(), "old", 5});
        }
        rig.context->holder().updateOnlineConfig(&row.reply);
        rig.loop.runUntilIdle();
        row.check(rig);
        // No row carries a speed test text, so the tester must stay unused even after the loop has
        // drained.
        EXPECT_TRUE(rig.speedTester.texts.empty());
    }
}

TEST(DVADataConfigHolder, CustomPropertyFallsBackBeforeAnyApplicationConfiguration) {
    StatsRig rig;
    EXPECT_EQ(rig.context->config().getCustomProperty("banner", "off"), "off");
}

TEST(DVADataConfigHolder, ContentThatIsNotJsonReachesTheErrorHookUnapplied) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"not json", "Decode response config JSON error :not JSON text"},
        {"[1,2]", "Not NSDictionary for decoded response config object:array"},
    };
    // The second text is valid JSON but an array, so parsing alone isn't enough: the top level
    // must be an object.
    for (const auto& [content, message] : rows) {
        StatsRig rig;
        rig.context->holder().setConfig({1, content, "", 4});
        EXPECT_FALSE(rig.context->holder().getConfig(1).has_value()) << content;
        // Comparing the whole list also fails if the same content is reported twice.
        EXPECT_EQ(rig.errors.errors, std::vector<std::string>{message});
        EXPECT_TRUE(rig.loggedLine(message));
    }
}

TEST(DVADataConfigHolder, StoredConfigurationsApplyAgainAtTheNextStartOverTheApplicationsSetting) {
    StatsRig rig;
    // A hibernate version of 1.0 is below the library's, so it doesn't switch statistics off here.
    const json reply = sdkReply(2, {{"rs", 2}, {"__HIBERNATE__", "1.0"}});
    rig.context->holder().updateOnlineConfig(&reply);
    rig.restart();
    // The application sets its own value after the restart and before initSingleton, so the 2
    // below can only come from the stored configuration.
    rig.context->config().set(&DVASettings::reportStrategy, 6);
    rig.context->holder().initSingleton();
    EXPECT_EQ(rig.context->config().get(&DVASettings::reportStrategy), 2);
    EXPECT_EQ(rig.context->holder().getConfig(1)->version, 2u);

    // The second initSingleton does nothing: the application's 6 survives and the callback isn't
    // called.
    rig.context->config().set(&DVASettings::reportStrategy, 6);
    bool completed = false;
    rig.context->holder().initSingleton([&] { completed = true; });
    EXPECT_EQ(rig.context->config().get(&DVASettings::reportStrategy), 6) << "applied once only";
    EXPECT_FALSE(completed);
}

TEST(DVADataConfigHolder, ASpeedTextRunsTheTestOnTheHolderLoopAndStoresItsEvent) {
    StatsRig rig;
    const json reply = sdkReply(1, {{"__DVA_TEST_SPEED__", "a,81;b"}});
    rig.context->holder().updateOnlineConfig(&reply);
    EXPECT_TRUE(rig.speedTester.texts.empty()) << "queued, not run inline";
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.speedTester.texts, std::vector<std::string>{"a,81;b"});
    ASSERT_EQ(rig.store.events.size(), 1u);
    // Passing false converts without raising the event index.
    const json stored = json::parse(rig.store.events[0]->toJsonString(*rig.context, false));
    EXPECT_EQ(stored["et"], 1004);
    // "sp" is JSON carried as a string inside the event, so it is compared as text, key order
    // included.
    EXPECT_EQ(stored["sp"], R"([{"dm":"a","pt":81,"st":0}])");
    EXPECT_EQ(stored["cn"], "WIFI");

    // Without a network the test is skipped entirely.
    StatsRig offline;
    // Set before the reply arrives. The reply is the one used above, so the missing network is
    // what makes the difference.
    offline.reachability.set(platform::NetworkStatus::NotReachable);
    offline.context->holder().updateOnlineConfig(&reply);
    offline.loop.runUntilIdle();
    EXPECT_TRUE(offline.speedTester.texts.empty());
    EXPECT_TRUE(offline.store.events.empty());
    EXPECT_TRUE(offline.loggedLine("taSocket event since no active network."));
}
