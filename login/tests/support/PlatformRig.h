#pragma once
// A device for the platform information: a temporary data root, a fixed device identity, a fake
// reachability, the keychain and pasteboard stand-ins in the root, a counting random source and a
// manual wall clock. Each start() makes a new platform information over the same files, as a new
// process would.

#include <chrono>
#include <memory>

#include "login/PfloginPlatformData.h"
#include "logintest/FixedRandom.h"
#include "platform/Clock.h"
#include "platform/DataRoot.h"
#include "platform/Device.h"
#include "platform/Keychain.h"
#include "platform/Pasteboard.h"
#include "platform/Reachability.h"
#include "testsupport/TempDir.h"

namespace login::testing {

inline constexpr const char* kTestVendorId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

struct PlatformRig {
    testsupport::TempDir dir;
    platform::DataRoot root = platform::DataRoot::at(dir.path());
    platform::DeviceInfo info = [] {
        platform::DeviceInfo d;
        d.machine = "x86_64";
        d.model = "x86_64";
        d.systemName = "Linux";
        d.systemVersion = "6.1.0";
        d.deviceName = "desk";
        d.vendorId = kTestVendorId;
        return d;
    }();
    std::vector<platform::NetInterface> interfaces = {
        {"lo", "127.0.0.1", 0x0100007F, ""},
        {"eth0", "10.1.2.3", 0x0302010A, "aa:bb:cc:dd:ee:ff"},
    };
    platform::FakeReachability reachability{platform::NetworkStatus::WiFi};
    platform::Keychain keychain{root.keychain()};
    platform::Pasteboards pasteboards{root.runtime() / "pasteboards"};
    CountingRandom random{0xA0};
    platform::ManualWallClock clock{std::chrono::seconds(1'400'000'000)};
    HostApplication host{"com.example.voicerooms", "2.1", "2.1.0.7", "Rooms"};
    // Every start's device stays alive with the objects made over it.
    std::vector<std::unique_ptr<platform::FixedDeviceIdentity>> devices;

    std::filesystem::path folder() const { return root.library() / "PfloginConf"; }

    std::unique_ptr<PfloginPlatformData> start() {
        devices.push_back(std::make_unique<platform::FixedDeviceIdentity>(info, interfaces));
        PfloginEnvironment env;
        env.root = root;
        env.device = devices.back().get();
        env.reachability = &reachability;
        env.keychain = &keychain;
        env.pasteboards = &pasteboards;
        env.random = &random;
        env.clock = &clock;
        env.host = host;
        return std::make_unique<PfloginPlatformData>(std::move(env));
    }
};

}  // namespace login::testing
