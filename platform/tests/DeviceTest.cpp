#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <regex>

#include "TempDir.h"
#include "platform/Device.h"
#include "platform/Random.h"

using namespace platform;
using storagetest::TempDir;

namespace {

const std::regex kUuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

TEST(VendorIdentifier, IsAStableVersion5UuidPerMachineAndApplication) {
    const std::string id = vendorIdentifier("4c4c4544004d3510804fb4c04f4e3132", "voicerooms");
    EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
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
    EXPECT_EQ(SystemDeviceIdentity(root, "voicerooms", second).info().advertisingId, info.advertisingId);
    EXPECT_FALSE(info.carrierName.has_value());
    EXPECT_FALSE(info.systemVersion.empty());
    const auto interfaces = device.interfaces();
    EXPECT_TRUE(std::any_of(interfaces.begin(), interfaces.end(), [](const NetInterface& i) {
        return i.ipv4 == "127.0.0.1" && i.ipv4NetworkOrder == htonl(0x7F000001);
    }));
}

TEST(Random, SeededSourceRepeatsItsBytesAndBelowStaysInRange) {
    SeededRandom a(42);
    SeededRandom b(42);
    EXPECT_EQ(a.bytes(37), b.bytes(37));
    EXPECT_NE(SeededRandom(43).bytes(16), SeededRandom(42).bytes(16));
    for (int i = 0; i < 1000; ++i) {
        EXPECT_LT(a.below(3), 3u);
    }
}

TEST(Random, SecureSourceFillsLargeRequestsWithVaryingBytes) {
    SecureRandom random;
    const auto first = random.bytes(1 << 16);
    const auto second = random.bytes(1 << 16);
    EXPECT_NE(first, second);
    EXPECT_GT(std::count(first.begin(), first.end(), 0), 0) << "every byte value shows up in 64 KiB";
}

}  // namespace
