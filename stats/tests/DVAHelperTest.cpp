/*
 * Checks what the helper reports about device, application and network, along with the pasteboard
 * naming and the text functions. The helper tests describe a machine through RigOptions, build a
 * StatsRig from it and read the values back, some of them through a converted event as well. The
 * text functions need no rig and are tested with tables of input and expected result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stats/DVAPasteboard.h"
#include "stats/StatsText.h"
#include "statstest/StatsRig.h"

using nlohmann::json;
using namespace stats;
using statstest::StatsRig;

TEST(DVAHelperEnv, IsBuiltFromTheDeviceAndTheApplicationSettings) {
    statstest::RigOptions options;
    // Screen size, vendor identifier and language are taken away, so that the checks below can
    // tell a missing value from an empty one.
    options.device.screenPixels.reset();
    options.device.vendorId.clear();
    options.device.language.clear();
    // The short version, the build version and the bundle identifier, in that order. The version
    // reported is the first one present: short, then build, then the text "unknown", which the
    // last rig here checks.
    options.application = {std::nullopt, std::string("230"), "com.example.app"};
    StatsRig rig(options);
    const DVAEnv& env = rig.context->helper().getEnv();
    EXPECT_EQ(env.platform, "Linux");
    EXPECT_EQ(env.devicename, "x86_64");
    EXPECT_EQ(env.modulename, "ThinkStation P3");
    EXPECT_EQ(env.os_version, "6.1.0-18-amd64");
    EXPECT_EQ(env.timezone, "Asia/Shanghai");
    EXPECT_EQ(env.app_version, "230") << "the build version when there is no short one";
    EXPECT_EQ(env.sdk_version, "1.4.1");
    EXPECT_FALSE(env.resolution.has_value()) << "no screen size set: no \"sr\"";
    EXPECT_FALSE(env.ifv.has_value());
    EXPECT_FALSE(env.language.has_value());
    EXPECT_FALSE(env.mccmnc.has_value()) << "no carrier";
    ASSERT_TRUE(env.deviceid.has_value());
    EXPECT_EQ(env.deviceid->size(), 36u);

    // A copy, so that the comparison doesn't rest on the reference env after the restart.
    const std::string deviceId = *env.deviceid;
    rig.restart();
    EXPECT_EQ(rig.context->helper().getEnv().deviceid, deviceId) << "kept under the Library folder";

    statstest::RigOptions bare;
    bare.application = {std::nullopt, std::nullopt, "com.example.app"};
    StatsRig unversioned(bare);
    EXPECT_EQ(unversioned.context->helper().getEnv().app_version, "unknown");
}

// Every event's "mc": the hardware address of the interface that carries the default route, else
// of the first interface besides the loopback; the failure text (logged) when there is none.
TEST(DVAHelperMac, TheDefaultRoutesInterfaceElseTheFirstOtherElseTheFailureText) {
    const platform::NetInterface lo{"lo", "127.0.0.1", 0x0100007F, "", true};
    const platform::NetInterface eth0{"eth0", "192.168.1.20", 0x1401A8C0, "0a:1b:2c:3d:4e:5f"};
    platform::NetInterface wlan0{"wlan0", "192.168.2.30", 0x1E02A8C0, "a0:b1:c2:d3:e4:f5"};
    wlan0.defaultRoute = true;
    // Carries the default route but has no hardware address, so the choice has to move on to eth0.
    platform::NetInterface tun0{"tun0", "10.8.0.2", 0x0200080A, ""};
    tun0.defaultRoute = true;
    platform::NetInterface loWithAddress = lo;
    // The loopback gets an address here, so that it is passed over for being the loopback and not
    // for lacking one.
    loWithAddress.mac = "00:00:00:00:00:00";
    struct Row {
        const char* name;
        std::vector<platform::NetInterface> interfaces;
        std::string mc;
    };
    const std::vector<Row> rows = {
        {"the default route's interface", {lo, eth0, wlan0}, "A0:B1:C2:D3:E4:F5"},
        {"no default route: the first besides the loopback", {loWithAddress, eth0}, "0A:1B:2C:3D:4E:5F"},
        {"a default route without a hardware address", {lo, tun0, eth0}, "0A:1B:2C:3D:4E:5F"},
        {"the loopback alone", {loWithAddress}, "if_nametoindex failure"},
        {"no interface", {}, "if_nametoindex failure"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        statstest::RigOptions options;
        options.interfaces = row.interfaces;
        StatsRig rig(options);
        // The address is given in capitals although the interface holds it in small letters.
        EXPECT_EQ(rig.context->helper().getMacAddress(), row.mc);
        DVACustomEvent event;
        EXPECT_EQ(json::parse(event.toJsonString(*rig.context)).value("mc", ""), row.mc);
        // Both sides are true or both false: the line is logged exactly in the rows that end with
        // the failure text.
        EXPECT_EQ(rig.loggedLine("Error: if_nametoindex failure"), row.mc == "if_nametoindex failure");
    }
}

TEST(DVAHelperMisc, SsidKillFlagAndPushTokenOnTheSharedPasteboard) {
    StatsRig rig;
    DVAHelper& helper = rig.context->helper();
    // Both texts are parsed, so the order of the keys doesn't matter.
    EXPECT_EQ(json::parse(helper.fetchSSIDInfo()), json::parse(R"({"ss":"Not Found","bs":"Not Found"})"));

    EXPECT_FALSE(helper.checkDVAEnable()) << "clear until the facade sets it";
    helper.setDVAEnableFlag(true);
    EXPECT_TRUE(helper.checkDVAEnable());

    EXPECT_EQ(helper.getMid(), "0");
    // An empty token is not kept, so the answer stays "0" as if none had been saved.
    helper.saveMid("");
    EXPECT_EQ(helper.getMid(), "0");
    helper.saveMid("token-9");
    EXPECT_EQ(helper.getMid(), "token-9");
    // Read straight from the pasteboard store, under the shortened bundle name that the next test
    // describes. The token is kept as its bare bytes, with no terminator.
    const auto kept = rig.pasteboards.data("com.example", "wzDeviceToken");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(std::string(kept->begin(), kept->end()), "token-9");
}

// Applications whose identifiers differ only in the last component get the same name. An
// identifier without a dot is used whole.
TEST(DVAPasteboard, NameIsTheBundleIdentifierWithoutItsLastComponent) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"com.example.app", "com.example"},
        {"com.example.app.extension", "com.example.app"},
        {"single", "single"},
    };
    for (const auto& [bundle, name] : rows) {
        EXPECT_EQ(DVAPasteboard::getCompanyDomain(bundle), name) << bundle;
    }
}

TEST(StatsText, Utf16LengthCountsCodeUnits) {
    // A character outside the BMP counts as two, so "a", the emoji and "z" make 4. Bytes that
    // don't form a character count one each, which gives 3 for the sequence cut after three bytes.
    const std::vector<std::pair<std::string, std::size_t>> rows = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9", 1},                  // é
        {"\xE8\xBF\x9B\xE6\x88\xBF", 2},  // two CJK characters
        {"\xF0\x9F\x98\x80", 2},          // outside the BMP: a surrogate pair
        {"a\xF0\x9F\x98\x80z", 4},
        {"\xFF\xFE", 2},      // bytes that start nothing
        {"\xF0\x9F\x98", 3},  // a cut sequence
    };
    for (const auto& [text, units] : rows) {
        EXPECT_EQ(utf16Length(text), units) << testing::PrintToString(text);
    }
}

// A run of digits is compared by its value, so 1.10 is above 1.4.1 and 01 equals 1. A text that is
// the beginning of the other one comes first, and so does the empty text.
TEST(StatsText, NumericComparisonReadsDigitRunsAsNumbers) {
    struct Row {
        const char* a;
        const char* b;
        int order;
    };
    const std::vector<Row> rows = {
        {"1.4.1", "1.4.1", 0},  {"1.10", "1.4.1", 1},   {"2.0", "1.4.1", 1},   {"1.4.0", "1.4.1", -1},
        {"1.3.9", "1.4.1", -1}, {"1.4", "1.4.1", -1},   {"1.4.2", "1.4.1", 1}, {"01.4.1", "1.4.1", 0},
        {"", "1", -1},          {"1.4.1a", "1.4.1", 1},
    };
    for (const auto& row : rows) {
        const int order = compareNumeric(row.a, row.b);
        // Reduces the result to -1, 0 or 1, because only its sign is relied on.
        EXPECT_EQ((order > 0) - (order < 0), row.order) << row.a << " vs " << row.b;
    }
}

TEST(StatsText, LeadingIntegerAndFirstLines) {
    EXPECT_EQ(leadingInteger("1234.75"), 1234);
    EXPECT_EQ(leadingInteger(" -12x"), -12);
    // Reading stops at the first character that isn't a digit, so the exponent is ignored.
    EXPECT_EQ(leadingInteger("9.223372036854776e18"), 9);
    EXPECT_EQ(leadingInteger("abc"), 0);
    // A number too large for 64 bits ends at the largest value and doesn't wrap round.
    EXPECT_EQ(leadingInteger("99999999999999999999"), INT64_MAX);
    EXPECT_EQ(firstLines("a\nb\nc", 2), "a\nb");
    EXPECT_EQ(firstLines("a\nb", 2), "a\nb");
    // The newline after the last kept line is dropped, so this gives the same text as the input
    // without it.
    EXPECT_EQ(firstLines("a\nb\n", 2), "a\nb");
}
