// Device and host values of the platform information, account and phone rules, domains and the
// shared instance.

#include <gtest/gtest.h>

#include "support/PlatformRig.h"

namespace login {
namespace {

using testing::PlatformRig;

// Covers values the library derives from the device and the host application, and the rules for
// accounts and phone numbers. A test changes the rig's device, interfaces or host before
// rig.start() and then reads the object's answers; the network state alone is changed while the
// object lives. The account and phone rules are static functions and need no rig. The final test
// leaves rig.start() aside and goes through the process-wide functions for the shared instance.
TEST(PlatformInfo, DeviceValuesComeFromTheDeviceIdentity) {
    PlatformRig rig;
    rig.info.model = "iPhone3,3";
    auto info = rig.start();
    EXPECT_EQ(info->osName(), "Linux");
    EXPECT_EQ(info->iosVer(), "6.1.0");
    EXPECT_EQ(info->devName(), "desk");
    EXPECT_EQ(info->devType(), "iPhone 4");
    EXPECT_EQ(info->crtCarrierName(), "Unknown");
    EXPECT_EQ(info->ipStr(), "10.1.2.3");
    EXPECT_EQ(info->clientIp(), 0x0302010Au);
    EXPECT_TRUE(info->macAddr().empty());
    EXPECT_EQ(info->pfloginIosSdkVer(), "5.3.0.665");
    EXPECT_EQ(info->pfloginBigVer(), 5u);
    EXPECT_TRUE(info->fileLogEnabled());

    // No connection is reported as 1, the same as mobile data, so a caller cannot tell the two
    // apart by this value.
    const std::pair<platform::NetworkStatus, std::int32_t> states[] = {
        {platform::NetworkStatus::WiFi, 2},
        {platform::NetworkStatus::MobileData, 1},
        {platform::NetworkStatus::NotReachable, 1},
    };
    for (const auto& [status, expected] : states) {
        rig.reachability.set(status);
        // The same object follows each change, so the state is not fixed at start.
        EXPECT_EQ(info->netState(), expected);
    }
}

// Known models get a readable name and others pass through unchanged, as "iPhone6,1" does. Being
// old is a separate matter from having a name: "iPhone 4S" is in the table but not old.
TEST(PlatformInfo, ModelNamesAndOldDevices) {
    const struct {
        const char* model;
        const char* name;
        bool old;
    } cases[] = {
        {"x86_64", "iPhone Simulator", false},  // what the table makes of a machine identifier
        {"ThinkPad X1 Carbon", "ThinkPad X1 Carbon", false},
        {"iPhone6,1", "iPhone6,1", false},
        {"iPod1,1", "iPod Touch 1G", true},
        {"iPhone2,1", "iPhone 3GS", true},
        {"iPhone4,1", "iPhone 4S", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        PlatformRig rig;
        rig.info.model = c.model;
        // An empty carrier name must give the same "Unknown" as in the rig's default device.
        rig.info.carrierName = "";
        auto info = rig.start();
        EXPECT_EQ(info->devType(), c.name);
        EXPECT_EQ(info->fileLogEnabled(), !c.old);
        // On an old device this bit is set without any failed read, so a nonzero flag does not by
        // itself mean a damaged file.
        EXPECT_EQ(info->cReadFailFlag(), c.old ? kReadFailOldDevice : 0);
        EXPECT_EQ(info->crtCarrierName(), "Unknown");
    }
}

TEST(PlatformInfo, FewerThanTwoInterfacesGiveNoAddress) {
    PlatformRig rig;
    // Both entries are loopback addresses, and neither is reported, neither as a number nor as
    // text.
    rig.interfaces = {{"lo", "127.0.0.1", 0x0100007F, ""}, {"lo:1", "127.0.0.2", 0x0200007F, ""}};
    auto info = rig.start();
    EXPECT_EQ(info->clientIp(), 0u);
    EXPECT_TRUE(info->ipStr().empty());
}

TEST(PlatformInfo, HostTextsKeepTheirLast32CharactersAndTheVersionFallsBack) {
    const std::string forty = "com.example.a.very.long.bundle.name.0123";
    ASSERT_EQ(forty.size(), 40u);
    std::string voice32;
    // Each character takes 3 bytes in UTF-8, so the limit has to count characters. Cutting the 99
    // bytes of the 33-character row to the last 32 bytes would begin inside a character.
    for (int i = 0; i < 32; ++i) {
        voice32 += "音";
    }
    const struct {
        const char* name;
        HostApplication host;
        std::optional<std::string> identifier, shortVersion, displayName;
    } cases[] = {
        {"short values", {"com.example", "1.2", "1.2.3", "Rooms"}, "com.example", "1.2", "Rooms"},
        {"40-character identifier",
         {forty, "1.2", std::nullopt, std::nullopt},
         forty.substr(8),
         "1.2",
         std::nullopt},
        {"no short version",
         {std::nullopt, std::nullopt, "1.2.3", std::nullopt},
         std::nullopt,
         "1.2.3",
         std::nullopt},
        {"no version at all", {}, std::nullopt, "255.255.255.255", std::nullopt},
        {"33 Chinese characters",
         {std::nullopt, std::nullopt, std::nullopt, "语" + voice32},
         std::nullopt,
         "255.255.255.255",
         voice32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformRig rig;
        rig.host = c.host;
        auto info = rig.start();
        EXPECT_EQ(info->appMainBundleIndentify(), c.identifier);
        // The short version goes first, then the full version, then the fixed 255.255.255.255. The
        // other two texts have no fallback and stay unset.
        EXPECT_EQ(info->appBundleShortVersionString(), c.shortVersion);
        EXPECT_EQ(info->appDisplayName(), c.displayName);
    }
}

TEST(PlatformInfo, NamesAndUins) {
    // True means a name. A uin has at least 5 digits and lies below 4000000000 in these rows;
    // blanks around it are dropped, including the wide space U+3000, but one inside makes it a
    // name. That literal is split so the hex escape does not swallow the digits.
    const std::pair<const char*, bool> cases[] = {
        {"12345", false},
        {"  12345\t", false},
        {"123456789", false},
        {"3999999999", false},
        {"4000000000", true},
        {"1234", true},
        {"123456789012", true},
        {"12345678901", true},
        {"1234a", true},
        {"alice", true},
        {"", true},
        {"\xe3\x80\x80"
         "12345",
         false},
        {"12 345", true},
    };
    for (const auto& [account, name] : cases) {
        EXPECT_EQ(PfloginPlatformData::isPlatNameAccount(account), name) << "\"" << account << "\"";
    }
}

TEST(PlatformInfo, PhoneNumbersToDialledForm) {
    // The code 86 is dropped, while another country code is put behind "00" without its hyphen:
    // "852-91234567" becomes "0085291234567". A number may be missing after the hyphen, as "1-"
    // shows. 49 characters pass and 50 give no value.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"86-13800138000", "13800138000"},
        {"852-91234567", "0085291234567"},
        {"13800138000", "13800138000"},
        {"1-", "001"},
        {std::string(49, '1'), std::string(49, '1')},
        {std::string(50, '1'), std::nullopt},
    };
    for (const auto& [phone, expected] : cases) {
        EXPECT_EQ(PfloginPlatformData::PhoneNoConvert(phone), expected) << phone;
    }
}

TEST(PlatformInfo, DomainsAreKeptOnceEach) {
    PlatformRig rig;
    auto info = rig.start();
    info->addDomain("a.example");
    info->addDomain("b.example");
    info->addDomain("a.example");
    // The repeated domain keeps its first place and does not move to the end.
    EXPECT_EQ(info->domainList(), (std::vector<std::string>{"a.example", "b.example"}));
    info->RemoveDomainList();
    EXPECT_TRUE(info->domainList().empty());
}

TEST(PlatformInfo, TheWordingFollowsTheLanguageSetHere) {
    PlatformRig rig;
    auto info = rig.start();
    EXPECT_EQ(info->wording().wording("kWordingOK"), "确定");
    // Takes effect on the existing object at once; before the call the wording is Chinese.
    info->setLang(1033);
    EXPECT_EQ(info->wording().wording("kWordingOK"), "OK");
}

// Calls init twice with a release in between and counts how often the environment is built.
TEST(PlatformInfo, EveryLibraryObjectSharesOneInstance) {
    PlatformRig rig;
    int made = 0;
    auto make = [&] {
        ++made;
        // The environment holds a bare pointer to the device, so the rig keeps ownership and the
        // object outlives this function.
        rig.devices.push_back(std::make_unique<platform::FixedDeviceIdentity>(rig.info, rig.interfaces));
        PfloginEnvironment env;
        env.root = rig.root;
        env.device = rig.devices.back().get();
        env.reachability = &rig.reachability;
        env.keychain = &rig.keychain;
        env.pasteboards = &rig.pasteboards;
        env.random = &rig.random;
        env.clock = &rig.clock;
        return env;
    };
    // Holds only as long as nothing earlier in the process has created the shared instance.
    EXPECT_EQ(pflogin_platform_info_shared(), nullptr);
    auto& first = pflogin_platform_info_init(make);
    pflogin_platform_info_release();
    // The release did not discard the instance, so this call returns the existing one and does not
    // run make again.
    auto& second = pflogin_platform_info_init(make);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(pflogin_platform_info_shared(), &first);
    EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace login
