#pragma once
// The login library's platform data over a private temporary folder, for fuzz targets that need
// it; made once per run.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "login/PfloginPlatformData.h"
#include "platform/Clock.h"
#include "platform/DataRoot.h"
#include "platform/Device.h"
#include "platform/Keychain.h"
#include "platform/Pasteboard.h"
#include "platform/Reachability.h"

namespace loginfuzz {

// Under $TMPDIR when set (a memory file system makes the targets that write files faster).
inline std::filesystem::path makeFuzzFolder(const std::string& tag) {
    const char* base = std::getenv("TMPDIR");
    std::string name =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + tag + "-fuzz-XXXXXX";
    return std::filesystem::path(::mkdtemp(name.data()));
}

struct FuzzPlatformData {
    explicit FuzzPlatformData(const std::string& tag) : folder(makeFuzzFolder(tag)) {}

    std::filesystem::path folder;
    platform::DataRoot root = platform::DataRoot::at(folder);
    platform::FixedDeviceIdentity device{platform::DeviceInfo{}, {}};
    platform::FakeReachability reachability{platform::NetworkStatus::WiFi};
    platform::Keychain keychain{root.keychain()};
    platform::Pasteboards pasteboards{root.runtime() / "pasteboards"};
    platform::ManualWallClock clock{std::chrono::seconds(1'400'000'000)};
    // The services of a platform data over this folder; a target that reads the library's files
    // again makes a new one from it.
    [[nodiscard]] login::PfloginEnvironment environment() {
        login::PfloginEnvironment env;
        env.root = root;
        env.device = &device;
        env.reachability = &reachability;
        env.keychain = &keychain;
        env.pasteboards = &pasteboards;
        env.random = &login::secureRandomSource();
        env.clock = &clock;
        return env;
    }
    [[nodiscard]] std::unique_ptr<login::PfloginPlatformData> makeData() {
        return std::make_unique<login::PfloginPlatformData>(environment());
    }

    std::unique_ptr<login::PfloginPlatformData> data = makeData();
};

}  // namespace loginfuzz
