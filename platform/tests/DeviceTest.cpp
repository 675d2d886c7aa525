/*
 * Tests what the client reports about the machine it runs on, and the random sources behind its
 * identifiers. Lookups that would depend on the host are given their input instead: environment
 * variables through a lookup function built from a map, files in a temporary folder, and the
 * routing table as a stream. SystemDeviceIdentity alone is run against the real system, so its
 * test checks the form of the values and what any run can expect.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "TempDir.h"
#include "platform/Device.h"
#include "platform/Random.h"

using namespace platform;
using storagetest::TempDir;

namespace {

// Upper-case hexadecimal only. The [89AB] fixes the variant digit of a standard UUID, while the
// version digit is left open because the tests check it themselves.
const std::regex kUuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

TEST(VendorIdentifier, IsAStableVersion5UuidPerMachineAndApplication) {
    const std::string id = vendorIdentifier("4c4c4544004d3510804fb4c04f4e3132", "voicerooms");
    EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
    // Index 14 is the first digit of the third group (8 digits, a dash, 4 digits, a dash), where a
    // UUID holds its version: 5 is derived from a name, 4 is random.
    EXPECT_EQ(id[14], '5');
    EXPECT_EQ(id, vendorIdentifier("4c4c4544004d3510804fb4c04f4e3132", "voicerooms"));
    EXPECT_NE(id, vendorIdentifier("4c4c4544004d3510804fb4c04f4e3132", "another"));
    EXPECT_NE(id, vendorIdentifier("0000000000000000000000000000000a", "voicerooms"));
}

TEST(SystemDeviceIdentity, KeepsItsAdvertisingIdentifierAcrossRunsAndHasNoCarrier) {
    TempDir dir;
    const auto root = DataRoot::at(dir.path());
    SeededRandom first(1);
    SeededRandom second(2);
    const SystemDeviceIdentity device(root, "voicerooms", first);
    const auto info = device.info();
    EXPECT_TRUE(std::regex_match(info.advertisingId, kUuid)) << info.advertisingId;
    EXPECT_EQ(info.advertisingId[14], '4');
    // The second identity draws from a differently seeded source, so an identifier made anew would
    // differ. Equal values mean it was read back from the data root.
    EXPECT_EQ(SystemDeviceIdentity(root, "voicerooms", second).info().advertisingId, info.advertisingId);
    EXPECT_FALSE(info.carrierName.has_value());
    EXPECT_FALSE(info.systemVersion.empty());
    const auto interfaces = device.interfaces();
    // Loopback is the one interface a test machine can be expected to have. Its address is checked
    // both as text and as a number in network byte order, hence the htonl.
    EXPECT_TRUE(std::any_of(interfaces.begin(), interfaces.end(), [](const NetInterface& i) {
        return i.ipv4 == "127.0.0.1" && i.ipv4NetworkOrder == htonl(0x7F000001);
    }));
}

TEST(Random, SeededSourceRepeatsItsBytesAndBelowStaysInRange) {
    SeededRandom a(42);
    SeededRandom b(42);
    // 37 is no multiple of a machine word, so the repetition must also hold for a last, partly
    // used word.
    EXPECT_EQ(a.bytes(37), b.bytes(37));
    EXPECT_NE(SeededRandom(43).bytes(16), SeededRandom(42).bytes(16));
    for (int i = 0; i < 1000; ++i) {
        // The bound is exclusive: below(3) may give 0, 1 or 2.
        EXPECT_LT(a.below(3), 3u);
    }
}

TEST(Random, SecureSourceFillsLargeRequestsWithVaryingBytes) {
    SecureRandom random;
    const auto first = random.bytes(1 << 16);
    const auto second = random.bytes(1 << 16);
    EXPECT_NE(first, second);
    // In 65536 random bytes a given value is expected about 256 times, so a run without a single
    // zero is practically impossible.
    EXPECT_GT(std::count(first.begin(), first.end(), 0), 0) << "every byte value shows up in 64 KiB";
}

}  // namespace

namespace {

// The returned function owns the map, so it stays valid after the row it was made from. A variable
// set to "" comes back as an empty string and an unset one as nullopt, which lets the rows test
// the two apart.
EnvironmentLookup environmentOf(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        if (auto found = values.find(name); found != values.end()) {
            return found->second;
        }
        return std::nullopt;
    };
}

}  // namespace

TEST(DeviceInfo, TimeZoneComesFromTzThenTheLocaltimeLinkThenTheTimezoneFile) {
    TempDir dir;
    const auto link = dir.path() / "localtime";
    const auto plainFile = dir.path() / "timezone";
    // Creating a link does not require its target to exist. The expected name is the part of the
    // target after the zoneinfo folder.
    std::filesystem::create_symlink("/usr/share/zoneinfo/Asia/Shanghai", link);
    { std::ofstream(plainFile) << "Europe/Lisbon\n"; }
    const auto missing = dir.path() / "none";
    struct Row {
        const char* name;
        std::map<std::string, std::string> env;
        std::filesystem::path localtime;
        std::filesystem::path timezoneFile;
        std::string expected;
    };
    // Each row takes away the source that won before it. In "file without link" the plain file is
    // also passed as localtime; being no link, it names no zone, and the name comes from the
    // file's text without its newline.
    const std::vector<Row> rows = {
        {"tz wins", {{"TZ", "America/Chicago"}}, link, plainFile, "America/Chicago"},
        {"tz with colon", {{"TZ", ":Europe/Berlin"}}, link, plainFile, "Europe/Berlin"},
        {"empty tz falls through", {{"TZ", ""}}, link, plainFile, "Asia/Shanghai"},
        {"link", {}, link, plainFile, "Asia/Shanghai"},
        {"file without link", {}, plainFile, plainFile, "Europe/Lisbon"},
        {"nothing", {}, missing, missing, ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(timeZoneName(environmentOf(row.env), row.localtime, row.timezoneFile), row.expected)
            << row.name;
    }
}

TEST(DeviceInfo, PreferredLanguageIsTheFirstOfLanguageElseLangWithoutCodeset) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> env;
        std::string expected;
    };
    // LANGUAGE is a colon-separated list and outranks LANG, but counts as absent when empty. What
    // follows a dot or an @ is cut off, and the C locale names no language, so the result is
    // empty.
    const std::vector<Row> rows = {
        {"language list", {{"LANGUAGE", "zh_CN:en_US"}, {"LANG", "de_DE.UTF-8"}}, "zh_CN"},
        {"lang with codeset", {{"LANG", "de_DE.UTF-8"}}, "de_DE"},
        {"lang with modifier", {{"LANG", "sr_RS@latin"}}, "sr_RS"},
        {"empty language list", {{"LANGUAGE", ""}, {"LANG", "fr_FR.UTF-8"}}, "fr_FR"},
        {"C locale", {{"LANG", "C.UTF-8"}}, ""},
        {"nothing", {}, ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(preferredLanguage(environmentOf(row.env)), row.expected) << row.name;
    }
}

TEST(DeviceInfo, TheDefaultRouteIsTheLowestMetricRouteToEverywhere) {
    // The column heads of the kernel's IPv4 route table, which the parser must skip as it is not a
    // route.
    constexpr const char* kHead =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Row {
        const char* name;
        std::string routes;
        std::optional<std::string> expected;
    };
    // A route to everywhere has both destination and mask zero. In the second table the better
    // route (metric 100 against 600) comes last, so taking the first match would wrongly give
    // eth0. The cut line has a zero destination but no mask or metric and must not count as a
    // default route.
    const std::vector<Row> rows = {
        {"one default route",
         "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
         "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         "eth0"},
        {"the lowest metric of two",
         "eth0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "wlan0"},
        {"no default route", "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", std::nullopt},
        {"a cut line", "eth0\t00000000\n", std::nullopt},
    };
    for (const auto& row : rows) {
        std::istringstream table(kHead + row.routes);
        EXPECT_EQ(defaultRouteInterface(table), row.expected) << row.name;
    }
}
