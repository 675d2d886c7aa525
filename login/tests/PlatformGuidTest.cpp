// The device GUID chain, the device check and the shared GUID list.

#include <gtest/gtest.h>

#include "platform/HomeFiles.h"
#include "support/Hex.h"
#include "support/PlatformRig.h"

namespace login {
namespace {

using testing::fromHex;
using testing::PlatformRig;
using Bytes = std::vector<std::uint8_t>;

// MD5 of the rig's vendor identifier text, and of the empty text.
const Bytes kVendorGuid = fromHex("BEE5E60D21A218F89DBAE4736EAFEA92");
// Serves as the device identity alone. Without a vendor identifier the GUID is drawn at random,
// because this digest would be the same on each such device.
const Bytes kNoVendorDevId = fromHex("D41D8CD98F00B204E9800998ECF8427E");

Bytes guidOf(std::uint8_t fill) {
    return Bytes(16, fill);
}

// The shared list is whole 16-byte GUIDs laid end to end, with no count or separator, so joining
// them gives its exact stored form.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The result points into the given dictionary and is valid only while that lives. A temporary
// dictionary is enough when the value is used within the same expression.
const Bytes* configData(const platform::PlistDict& config, const char* key) {
    const auto it = config.find(key);
    return it == config.end() ? nullptr : it->second.as<platform::PlistData>();
}

// A failed read is recorded and gives an empty dictionary, so the test goes on to its own checks.
platform::PlistDict readConfig(const PlatformRig& rig) {
    auto config = platform::readPlistDict(rig.folder() / kConfigFileName);
    EXPECT_TRUE(config.ok());
    return config.ok() ? config.value() : platform::PlistDict{};
}

// No value means there is no such pasteboard entry, which differs from a list that is there but
// empty.
std::optional<Bytes> guidList(PlatformRig& rig) {
    return rig.pasteboards.data(kGuidListPasteboard, kGuidListType);
}

// Checks the values a first start reports and the files it leaves, then requires a second start to
// find the same GUID without altering the configuration.
TEST(PlatformGuid, FirstStartWritesEverythingAndTheSecondReadsItBack) {
    PlatformRig rig;
    {
        auto first = rig.start();
        EXPECT_EQ(first->guid(), kVendorGuid);
        EXPECT_EQ(first->cIsNew(), 1);
        // Set although the GUID is the vendor's own: neither the configuration nor the shared list
        // held an earlier GUID to match it.
        EXPECT_EQ(first->cIsDiff(), 1);
        EXPECT_EQ(first->cIsGetGuid(), 1);
        EXPECT_EQ(first->cGUIDSrc(), kGuidFromVendorId);
        EXPECT_EQ(first->cReadFailFlag(), 0);
        EXPECT_EQ(first->cDevChgFlag(), 0);
        EXPECT_EQ(first->sVendorID(), kVendorGuid);
        EXPECT_TRUE(first->sMacInfo().empty());
        // Base64 of the 16 raw bytes, not of their hex text: BE E5 E6 would give "vuXm", and 16
        // bytes make 24 characters with two padding signs.
        EXPECT_EQ(first->guidForReport(), "vuXmDSGiGPiduuRzbq/qkg==");
    }
    const auto config = readConfig(rig);
    ASSERT_NE(configData(config, "GUID"), nullptr);
    EXPECT_EQ(*configData(config, "GUID"), kVendorGuid);
    ASSERT_NE(configData(config, "DEVID"), nullptr);
    EXPECT_EQ(*configData(config, "DEVID"), kVendorGuid);
    EXPECT_EQ(guidList(rig), kVendorGuid);
    // A start alone names no last user, so this file appears only once one is set.
    EXPECT_FALSE(std::filesystem::exists(rig.folder() / kLastUserFileName));
    auto ksid = platform::readPlistDict(rig.folder() / kKsidStoreName);
    ASSERT_TRUE(ksid.ok());
    ASSERT_EQ(ksid.value().size(), 1u);
    // Points into the dictionary in ksid and is used again at the end of the test, so ksid must
    // not be reassigned in between.
    const auto* key = ksid.value().at(kKeySlotName).as<platform::PlistData>();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->size(), 16u);
    // The file key is random, never the public GUID.
    EXPECT_NE(*key, kVendorGuid);

    // Kept from before the second start, to show byte for byte that finding a good GUID leaves the
    // file's content as it was.
    const auto configBytes =
        platform::readFile(rig.folder() / kConfigFileName, platform::homefile::kPropertyList).value();
    auto second = rig.start();
    EXPECT_EQ(second->guid(), kVendorGuid);
    EXPECT_EQ(second->cGUIDSrc(), kGuidFromConfig);
    EXPECT_EQ(second->cIsNew(), 0);
    EXPECT_EQ(second->cIsDiff(), 0);
    EXPECT_EQ(second->cReadFailFlag(), 0);
    EXPECT_EQ(second->cDevChgFlag(), 0);
    EXPECT_EQ(platform::readFile(rig.folder() / kConfigFileName, platform::homefile::kPropertyList).value(),
              configBytes);
    EXPECT_EQ(guidList(rig), kVendorGuid);
    const auto fileKey = second->tgtgtKeyFromKeyChain();
    ASSERT_TRUE(fileKey.has_value());
    // Both ranges are given with their ends, so a difference in length fails as well. The types
    // differ, which rules out a plain comparison.
    EXPECT_TRUE(std::equal(fileKey->begin(), fileKey->end(), key->begin(), key->end()));
}

struct GuidCase {
    const char* name;
    std::optional<Bytes> configGuid;  // nothing: no configuration file
    std::optional<Bytes> list;        // nothing: no pasteboard
    bool vendorId;
    Bytes expectedGuid;  // empty: the first 16 random bytes
    // The rows fill these by position, all as small numbers, so swapping two of them would still
    // compile.
    std::uint8_t source, isNew, isDiff, isGetGuid, readFail;
    std::optional<Bytes> expectedList;
};

// Shows the order of the search: a whole GUID from the configuration, then the first entry of the
// shared list, then the vendor identifier, and random bytes last. A damaged source sets its
// read-fail bit and the search goes on.
TEST(PlatformGuid, EveryWayTheGuidIsFound) {
    const Bytes a = guidOf(0x0A), b = guidOf(0x0B), c = guidOf(0x0C), other = guidOf(0x77);
    // The rig's random source counts upwards from 0xA0, which makes even the random GUID
    // predictable.
    const Bytes random16 = fromHex("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
    // A list of 40 bytes is two entries and 8 bytes over, so it is passed over as a whole and left
    // untouched. A readable list keeps its order and does not gain a GUID it already holds.
    const GuidCase cases[] = {
        {"empty device", std::nullopt, std::nullopt, true, kVendorGuid, kGuidFromVendorId, 1, 1, 1, 0,
         kVendorGuid},
        {"stored vendor GUID, list lost", kVendorGuid, std::nullopt, true, kVendorGuid, kGuidFromConfig, 0, 0,
         1, 0, kVendorGuid},
        {"stored GUID of another application", other, concat({other}), true, other, kGuidFromConfig, 0, 1, 1,
         0, concat({other})},
        {"15-byte GUID, list of three", Bytes(15, 1), concat({a, b, c}), true, a, kGuidFromPasteboard, 0, 1,
         1, kReadFailConfigGuid, concat({a, b, c})},
        {"15-byte GUID, no list", Bytes(15, 1), std::nullopt, true, kVendorGuid, kGuidFromVendorId, 0, 1, 1,
         kReadFailConfigGuid, kVendorGuid},
        {"new install, list of 40 bytes", std::nullopt, Bytes(40, 5), true, kVendorGuid, kGuidFromVendorId, 1,
         1, 1, kReadFailGuidList, Bytes(40, 5)},
        {"new install of a second application", std::nullopt, concat({kVendorGuid, a}), true, kVendorGuid,
         kGuidFromPasteboard, 1, 0, 1, 0, concat({kVendorGuid, a})},
        {"no vendor identifier", std::nullopt, std::nullopt, false, random16, kGuidFromRandom, 1, 1, 0, 0,
         random16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformRig rig;
        if (!c.vendorId) {
            rig.info.vendorId.clear();
        }
        if (c.configGuid) {
            ASSERT_TRUE(platform::makePrivateFolder(rig.folder()).ok());
            platform::PlistDict config;
            config.emplace("GUID", platform::PlistValue(*c.configGuid));
            // Matches the identity the start will compute; any other value would also report a
            // changed device and spoil the check for 0 below.
            config.emplace("DEVID", platform::PlistValue(c.vendorId ? kVendorGuid : kNoVendorDevId));
            ASSERT_TRUE(
                platform::writePlist(rig.folder() / kConfigFileName, platform::PlistValue(config)).ok());
        }
        if (c.list) {
            ASSERT_TRUE(rig.pasteboards.setData(kGuidListPasteboard, kGuidListType, *c.list).ok());
        }
        auto info = rig.start();
        EXPECT_EQ(info->guid(), c.expectedGuid);
        EXPECT_EQ(info->cGUIDSrc(), c.source);
        EXPECT_EQ(info->cIsNew(), c.isNew);
        EXPECT_EQ(info->cIsDiff(), c.isDiff);
        EXPECT_EQ(info->cIsGetGuid(), c.isGetGuid);
        EXPECT_EQ(info->cReadFailFlag(), c.readFail);
        EXPECT_EQ(info->cDevChgFlag(), 0);
        EXPECT_EQ(guidList(rig), c.expectedList);
        const auto config = readConfig(rig);
        ASSERT_NE(configData(config, "GUID"), nullptr);
        // Whatever the source, the chosen GUID ends up in the configuration. In the 15-byte rows
        // it replaces the damaged value.
        EXPECT_EQ(*configData(config, "GUID"), c.expectedGuid);
    }
}

TEST(PlatformGuid, TheSharedListHoldsEightGuidsAndReadsOnlyWholeEntries) {
    PlatformRig rig;
    auto info = rig.start();  // publishes the vendor GUID
    // Starts at 1 because the vendor GUID already takes the first place; seven more fill the list.
    for (std::uint8_t i = 1; i < kGuidListMaxEntries; ++i) {
        EXPECT_EQ(info->writeGuidToPasteBoard(guidOf(i)), 0);
    }
    std::vector<Bytes> entries;
    EXPECT_EQ(info->readGuidArrayFromPasteBoard(entries), 0);
    ASSERT_EQ(entries.size(), kGuidListMaxEntries);
    EXPECT_EQ(entries.front(), kVendorGuid);
    EXPECT_EQ(info->writeGuidToPasteBoard(guidOf(0x99)), kGuidListFull);
    // A GUID already in the list succeeds even when the list is full, since nothing is added: the
    // size stays at 8 * 16 = 128 bytes.
    EXPECT_EQ(info->writeGuidToPasteBoard(guidOf(3)), 0);
    EXPECT_EQ(info->writeGuidToPasteBoard(Bytes(15, 1)), kGuidListNoGuid);
    EXPECT_EQ(guidList(rig)->size(), kGuidListMaxEntries * 16);

    ASSERT_TRUE(rig.pasteboards.setData(kGuidListPasteboard, kGuidListType, Bytes(40, 1)).ok());
    entries.clear();
    EXPECT_EQ(info->readGuidArrayFromPasteBoard(entries), kGuidListMalformed);
    EXPECT_TRUE(entries.empty());
    // Writing reads the list first and refuses when that fails, so data it cannot interpret is not
    // overwritten.
    EXPECT_EQ(info->writeGuidToPasteBoard(guidOf(0x42)), kGuidListUnreadable);
    EXPECT_EQ(guidList(rig), Bytes(40, 1));
}

TEST(PlatformGuid, AChangedDeviceIsReportedOnceAndTheNewIdentityKept) {
    PlatformRig rig;
    // Creates the configuration that the next block alters.
    rig.start();
    {
        auto config = readConfig(rig);
        config.insert_or_assign("DEVID", platform::PlistValue(guidOf(0x33)));
        ASSERT_TRUE(platform::writePlist(rig.folder() / kConfigFileName, platform::PlistValue(config)).ok());
    }
    // The start that reports the change also stores the current identity, which is why the
    // following start reports 0.
    EXPECT_EQ(rig.start()->cDevChgFlag(), kDeviceChanged);
    EXPECT_EQ(*configData(readConfig(rig), "DEVID"), kVendorGuid);
    EXPECT_EQ(rig.start()->cDevChgFlag(), 0);

    // Without a vendor identifier the identity is the digest of the empty text: a change too.
    rig.info.vendorId.clear();
    auto info = rig.start();
    EXPECT_EQ(info->cDevChgFlag(), kDeviceChanged);
    EXPECT_EQ(info->guid(), kVendorGuid);  // the stored GUID stays
    // The kept GUID came from a vendor identifier that is no longer there, so it does not match
    // the current device.
    EXPECT_EQ(info->cIsDiff(), 1);
    EXPECT_EQ(*configData(readConfig(rig), "DEVID"), kNoVendorDevId);
}

TEST(PlatformGuid, TheFirstEcdhKeysOfTheProcessStay) {
    PlatformRig rig;
    auto info = rig.start();
    EXPECT_EQ(info->dwEcdhSvrEnable(), 0u);
    info->setECDHShareKey(guidOf(1), Bytes(25, 2));
    // Ignored without an error, because keys are already set: both values below are still those of
    // the first call.
    info->setECDHShareKey(guidOf(3), Bytes(25, 4));
    EXPECT_EQ(info->ecdhShareKey(), guidOf(1));
    EXPECT_EQ(info->ecdhCliPubKey(), Bytes(25, 2));
    EXPECT_EQ(info->dwEcdhSvrEnable(), 1u);
    // Turns the flag off again although keys were set.
    info->disableECDH();
    EXPECT_EQ(info->dwEcdhSvrEnable(), 0u);
}

}  // namespace
}  // namespace login
