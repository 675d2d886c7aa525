/*
 * Converts events of each kind to JSON text and compares the result with the full set of expected
 * keys. In the main table a row makes an event, chooses network and settings, and lists the keys
 * it adds to the common ones. The loop builds a fresh rig, assembles the common keys, lays the
 * row's keys over them and compares whole objects, so a surplus key fails too. The later tests
 * cover the index shared through the context, values read at conversion time, text that isn't
 * UTF-8, and the speed test result.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "stats/DVAEvent.h"
#include "statstest/StatsRig.h"

using nlohmann::json;
using platform::NetworkStatus;
using namespace stats;
using statstest::StatsRig;

namespace {

// Joins numbered lines without a newline at the end, so lines(100) is exactly the first 100 lines
// of lines(150). A count of 0 gives the empty text.
std::string lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        if (i > 1) {
            text += "\n";
        }
        text += "line " + std::to_string(i);
    }
    return text;
}

struct EventRow {
    const char* name;
    // A maker instead of a finished event, so the event is created while its own row runs.
    std::function<DVAEventPtr()> make;
    // Keys beyond the common ones; a null value removes a common key from what is expected.
    json expected;
    NetworkStatus network = NetworkStatus::WiFi;
    // Does nothing by default, so the loop can call it without testing for an empty function.
    std::function<void(DVAConfig&)> settings = [](DVAConfig&) {};
    // Set for the type 2 rows, whose top level lacks "sv", "ch" and "av" because these stand
    // inside "ev". They list "ut" themselves.
    bool typeTwoCommonKeys = false;
};

// Creates an event with the session and time that the loop expects as "si" and "ts". The fill
// function runs last, so it could still replace them.
template <class E>
std::shared_ptr<E> made(const std::function<void(E&)>& fill) {
    auto event = std::make_shared<E>();
    event->sid = 77;
    event->ts = 1773104400;
    fill(*event);
    return event;
}

}  // namespace

TEST(DVAEventJson, EveryTypeWritesTheCommonKeysAndItsOwn) {
    // The expected "tz" is a fixed zone, so the test must not depend on the machine's own.
    statstest::fixTimeZone();
    const json environment = {
        {"pl", "Linux"},  {"tz", "Asia/Shanghai"},   {"ov", "6.1.0-18-amd64"}, {"av", "2.3.0"},
        {"os", 2},        {"sv", "1.4.1"},           {"lg", "zh_CN"},          {"sr", "1080x1920"},
        {"md", "x86_64"}, {"mf", "ThinkStation P3"}, {"ch", "appstore"},       {"cn", "WIFI"}};
    json environmentOffline = environment;
    // Without a network the key is left out, not written empty.
    environmentOffline.erase("cn");
    json environmentWithWifi = environment;
    // The value is JSON text inside a string, so its key order counts: the library sorts keys,
    // which puts "bs" before "ss".
    environmentWithWifi["wf"] = R"({"bs":"Not Found","ss":"Not Found"})";
    json errkv = environment;
    // "ui" is filled in by the loop, since the device identifier is known only once the row's rig
    // exists. The event gives its memory as the text "1234.75" and the number 1234 is expected, so
    // the fraction is cut off.
    errkv.update({{"ui", nullptr}, {"nn", "10001"}, {"pcn", "voicerooms"}, {"fram", 1234}, {"from", 2048}});
    json errkvOffline = errkv;
    errkvOffline.erase("cn");
    json errkvAccount = errkv;
    // With no nn set, the account name takes its place. The three keys erased next belong to
    // fields that the short error event leaves unset.
    errkvAccount.update({{"nn", "alice"}});
    errkvAccount.erase("pcn");
    errkvAccount.erase("fram");
    errkvAccount.erase("from");

    // Sets both names. The rows using it expect "10001", which shows that nn wins over the
    // account.
    const auto withAccount = [](DVAConfig& config) {
        config.set(&DVASettings::nn, std::string("10001"));
        config.set(&DVASettings::account, std::string("alice"));
    };
    const auto error150 = [] {
        return made<DVAErrorEvent>([](DVAErrorEvent& e) {
            e.error = lines(150);
            e.attr = 1;
            e.availableMemory = "1234.75";
            e.freeDiskSpace = "2048";
            e.processName = "voicerooms";
        });
    };
    const auto monitor = [] {
        return made<DVAMonitorStatEvent>([](DVAMonitorStatEvent& e) {
            // Values chosen to leave the signed 32-bit range: 0xFFFFFFFF is written as -1, and
            // 0x100000005 keeps its low 32 bits, which are 5. The last two values are 1 and 0
            // while "sp" and "rt" are both expected as 1, so the 0 is written as 1.
            e.stat = DVAAppMonitorStat{"room.join", 0xFFFFFFFFu, 20, 0x100000005ull, -3, 1, 0};
        });
    };

    const std::vector<EventRow> rows = {
        {"page view whose referrer is itself",
         [] {
             // A page that names itself as referrer gets "-" under "rf".
             return made<DVAPageView>([](DVAPageView& e) {
                 e.page = "Hall";
                 e.refer = "Hall";
                 e.duration = 5;
             });
         },
         {{"et", 1}, {"pi", "Hall"}, {"du", 5}, {"rf", "-"}}},
        {"page view with another referrer and its own key",
         [] {
             return made<DVAPageView>([](DVAPageView& e) {
                 e.page = "Room";
                 e.refer = "Hall";
                 e.duration = 1;
                 // The event's own key takes the place of the one in the settings.
                 e.appkey = "OWNKEY";
             });
         },
         {{"et", 1}, {"pi", "Room"}, {"du", 1}, {"rf", "Hall"}, {"ky", "OWNKEY"}}},
        {"session environment",
         [] { return made<DVASessionEnv>([](DVASessionEnv&) {}); },
         {{"et", 2},
          {"ev", environmentWithWifi},
          {"ut", 0},
          {"cfg", {{"1", json::object()}, {"2", json::object()}}}},
         NetworkStatus::WiFi,
         [](DVAConfig&) {},
         true},
        {"session environment without network",
         [] { return made<DVASessionEnv>([](DVASessionEnv&) {}); },
         {{"et", 2},
          {"ev",
           [&] {
               // Only "cn" goes away offline; "wf" is written either way.
               json ev = environmentOffline;
               ev["wf"] = environmentWithWifi["wf"];
               return ev;
           }()},
          {"ut", 0},
          {"cfg", {{"1", json::object()}, {"2", json::object()}}}},
         NetworkStatus::NotReachable,
         [](DVAConfig&) {},
         true},
        {"error of 150 lines keeps the first 100",
         error150,
         {{"et", 3}, {"er", lines(100)}, {"ea", 1}, {"errkv", errkv}},
         NetworkStatus::WiFi,
         withAccount},
        {"error without network",
         error150,
         {{"et", 3}, {"er", lines(100)}, {"ea", 1}, {"errkv", errkvOffline}},
         NetworkStatus::NotReachable,
         withAccount},
        {"error with only an account",
         [] { return made<DVAErrorEvent>([](DVAErrorEvent& e) { e.error = "boom"; }); },
         {{"et", 3}, {"er", "boom"}, {"ea", 0}, {"errkv", errkvAccount}},
         NetworkStatus::WiFi,
         [](DVAConfig& config) { config.set(&DVASettings::account, std::string("alice")); }},
        {"custom with arguments and properties",
         [] {
             return made<DVACustomEvent>([](DVACustomEvent& e) {
                 e.eventID = "进房";
                 e.args = std::vector<std::string>{"a", "b"};
                 e.kvs = std::map<std::string, std::string>{{"k", "v"}};
             });
         },
         {{"et", 1000}, {"ei", "进房"}, {"ar", {"a", "b"}}, {"kv", {{"k", "v"}}}}},
        {"timed custom",
         [] {
             return made<DVACustomEvent>([](DVACustomEvent& e) {
                 // With arguments and properties unset, "ar" and "kv" are missing, not empty.
                 e.eventID = "login";
                 e.duration = 3;
             });
         },
         {{"et", 1000}, {"ei", "login"}, {"du", 3}}},
        {"addition",
         [] { return made<DVAAdditionEvent>([](DVAAdditionEvent&) {}); },
         {{"et", 1001}, {"nn", "10001"}},
         NetworkStatus::WiFi,
         withAccount},
        {"account",
         [] { return made<DVAAccountEvent>([](DVAAccountEvent&) {}); },
         {{"et", 1001}, {"acc", {{"a", "alice"}, {"t", -2}, {"e", "ext"}}}, {"nn", "alice"}},
         NetworkStatus::WiFi,
         [](DVAConfig& config) {
             // nn isn't set in this row, so "nn" carries the account name, as in the error row
             // above.
             config.set(&DVASettings::account, std::string("alice"));
             // Held in an eight-bit type, it must still come out as the number -2 and not as a
             // character.
             config.set(&DVASettings::accountType, std::int8_t{-2});
             config.set(&DVASettings::accountExt, std::string("ext"));
         }},
        {"account without a name",
         [] { return made<DVAAccountEvent>([](DVAAccountEvent&) {}); },
         {{"et", 1001}, {"acc", {{"t", 0}}}}},
        {"monitor numbers as signed 32 bits",
         monitor,
         {{"et", 1002},
          {"na", "room.join"},
          {"rq", -1},
          {"rp", 20},
          {"tm", 5},
          {"rc", -3},
          {"sp", 1},
          {"rt", 1},
          {"cn", "CellNetwork"}},
         NetworkStatus::MobileData},
        {"monitor without network",
         monitor,
         {{"et", 1002},
          {"na", "room.join"},
          {"rq", -1},
          {"rp", 20},
          {"tm", 5},
          {"rc", -3},
          {"sp", 1},
          {"rt", 1}},
         NetworkStatus::NotReachable},
        {"monitor without an interface has only the common keys",
         [] {
             // An empty interface name drops all of the monitor's own keys, "cn" included,
             // although this row has a network.
             return made<DVAMonitorStatEvent>([](DVAMonitorStatEvent& e) { e.stat = DVAAppMonitorStat{}; });
         },
         {{"et", 1002}}},
        {"game user",
         [] {
             return made<DVAGameUserEvent>([](DVAGameUserEvent& e) {
                 e.uid = "u1";
                 e.level = "9";
             });
         },
         {{"et", 1003}, {"gid", "u1"}, {"lev", "9"}}},
        {"speed test with a push token and customer fields",
         [] {
             return made<DVATestSpeedEvent>([](DVATestSpeedEvent& e) {
                 e.sp = "[]";
                 e.cn = "WIFI";
             });
         },
         {{"et", 1004},
          {"sp", "[]"},
          {"cn", "WIFI"},
          {"mid", "token-1"},
          {"cui", "c1"},
          {"cav", "9.9"},
          {"ifa", "I"}},
         NetworkStatus::WiFi,
         [](DVAConfig& config) {
             // A push token replaces the "none" that "mid" has in the other rows. The customer
             // fields and "ifa" appear because they are set here.
             config.set(&DVASettings::pushDeviceToken, std::string("token-1"));
             config.set(&DVASettings::customerUserID, std::string("c1"));
             config.set(&DVASettings::customerAppVersion, std::string("9.9"));
             config.set(&DVASettings::ifa, std::string("I"));
         }},
    };

    for (const auto& row : rows) {
        StatsRig rig;
        rig.reachability.set(row.network);
        rig.context->config().set(&DVASettings::appkey, std::string("HZ4QW8NMT2XK"));
        row.settings(rig.context->config());
        // Read from the row's rig, because the identifier isn't a fixed value that the table could
        // hold.
        const std::string deviceId = rig.context->helper().getEnv().deviceid.value();

        // "idx" is 2 because a new context starts at 1 and a counted conversion, the default,
        // raises it before writing.
        json expected = {{"ts", 1773104400},
                         {"si", 77},
                         {"idx", 2},
                         {"mc", "0A:1B:2C:3D:4E:5F"},
                         {"ui", deviceId},
                         {"mid", "none"},
                         {"ifv", "5B1E3C9A-0F3D-5E8B-9A77-2D4C6E8F1A3B"},
                         {"ky", "HZ4QW8NMT2XK"}};
        if (!row.typeTwoCommonKeys) {
            expected.update({{"sv", "1.4.1"}, {"ut", 0}, {"ch", "appstore"}, {"av", "2.3.0"}});
        }
        // The row's values win over the common ones, and a nested object is replaced as a whole,
        // not merged.
        expected.update(row.expected);
        if (expected.contains("errkv")) {
            expected["errkv"]["ui"] = deviceId;
        }

        const std::string text = row.make()->toJsonString(*rig.context);
        // Exceptions are turned off, so broken text gives a value that isn't an object, and the
        // assertion can then show the row and the text.
        json actual = json::parse(text, nullptr, false);
        ASSERT_TRUE(actual.is_object()) << row.name << ": " << text;
        if (actual.contains("errkv")) {
            // "errkv" is JSON text inside a string. Parsing it on the actual side lets it be
            // compared as an object, whatever its key order.
            actual["errkv"] = json::parse(actual["errkv"].get<std::string>(), nullptr, false);
        }
        // The difference is a JSON patch from expected to actual, which is easier to read than two
        // long objects.
        EXPECT_EQ(actual, expected) << row.name << "\ndifference: " << json::diff(expected, actual).dump();
    }
}

// The same event object is converted five times and its index follows the context, so the count
// isn't kept in the event.
TEST(DVAEventJson, UncountedConversionsShareTheIndexAndCountedOnesRaiseItFirst) {
    statstest::fixTimeZone();
    StatsRig rig;
    DVACustomEvent event;
    event.eventID = "e";
    const auto idx = [&](bool count) { return json::parse(event.toJsonString(*rig.context, count))["idx"]; };
    EXPECT_EQ(idx(false), 1);
    EXPECT_EQ(idx(false), 1);
    EXPECT_EQ(idx(true), 2);
    EXPECT_EQ(idx(false), 2);
    EXPECT_EQ(idx(true), 3);

    // Each context counts for itself.
    StatsRig other;
    // The first context has reached 3 by now, yet this one counts up from its own 1 to 2.
    EXPECT_EQ(json::parse(event.toJsonString(*other.context))["idx"], 2);
}

TEST(DVAEventJson, ReadsTheNetworkAndUserAtConversionNotCreation) {
    statstest::fixTimeZone();
    StatsRig rig;
    // With no user record to load, "ut" falls back to 0 and the conversion still succeeds.
    rig.store.failUserLoad = true;
    auto event = std::make_shared<DVAErrorEvent>();
    event->error = "x";
    rig.reachability.set(NetworkStatus::WiFi);
    auto first = json::parse(event->toJsonString(*rig.context));
    EXPECT_EQ(first["ut"], 0) << "no user record";
    EXPECT_EQ(json::parse(first["errkv"].get<std::string>())["cn"], "WIFI");

    // The same event is converted again after the network has gone. A value captured at creation
    // would still show "cn".
    rig.reachability.set(NetworkStatus::NotReachable);
    auto second = json::parse(event->toJsonString(*rig.context));
    EXPECT_FALSE(json::parse(second["errkv"].get<std::string>()).contains("cn"));
}

TEST(DVAEventJson, TextThatIsNotUtf8GivesTheEmptyTextAndALogLine) {
    StatsRig rig;
    DVACustomEvent event;
    // The length is given so that the text ends right after the byte 0xFF, which can't occur in
    // UTF-8.
    event.eventID = std::string("bad\xff", 4);
    // The caller gets an empty text, not an exception, and must take it as a failed conversion.
    EXPECT_EQ(event.toJsonString(*rig.context), "");
    EXPECT_TRUE(rig.loggedLine("error json format"));
}

TEST(DVATestSpeed, WritesTheFieldsThatAreSet) {
    DVATestSpeed result;
    result.dm = "a";
    result.pt = 81;
    result.st = -1;
    // Unset fields are left out of the JSON, while the description below prints them as (null).
    EXPECT_EQ(json::parse(result.toJsonString()), (json{{"dm", "a"}, {"pt", 81}, {"st", -1}}));
    EXPECT_EQ(result.description(),
              "DVATestSpeed info is dm:a , pt:81 , rip:(null) , st:-1 , ts:(null) , tm:(null) ");
}
