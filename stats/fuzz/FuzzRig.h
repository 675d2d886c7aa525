#pragma once

// The services a fuzz target's statistics context runs on: a fixed device, a manual clock and
// loop, files in one folder under the temporary folder.
#include <filesystem>
#include <string>

#include "platform/Clock.h"
#include "platform/DataRoot.h"
#include "platform/Device.h"
#include "platform/ManualLoop.h"
#include "platform/Pasteboard.h"
#include "platform/Random.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "stats/StatsContext.h"

namespace statsfuzz {

struct Rig {
    // The name alone picks the folder, so two rigs given the same name share their defaults and
    // pasteboard paths.
    explicit Rig(const std::string& name)
        : folder(std::filesystem::temp_directory_path() / name),
          device(platform::DeviceInfo{"x86_64", "Model", "Linux", "6.1", "host", "", "", std::nullopt, "UTC",
                                      "en", std::nullopt}),
          root(platform::DataRoot::at(folder)),
          defaults(folder / "defaults.plist"),
          pasteboards(folder / "pasteboards") {}

    // The same loop fills all four loop slots, so work posted to any of them runs only when that
    // one loop is driven.
    [[nodiscard]] stats::StatsServices services() {
        return {clock,
                reachability,
                device,
                defaults,
                pasteboards,
                root,
                random,
                loop,
                loop,
                loop,
                loop,
                stats::ApplicationInfo{"1.0", "1", "com.example.app"},
                [](std::string_view) {}};
    }

    // Must stay declared before root, defaults and pasteboards: members initialize in declaration
    // order, and those three build their paths from it.
    std::filesystem::path folder;
    platform::ManualWallClock clock{std::chrono::seconds(1773104400)};
    platform::FakeReachability reachability{platform::NetworkStatus::NotReachable};
    platform::FixedDeviceIdentity device;
    platform::DataRoot root;
    platform::UserDefaults defaults;
    platform::Pasteboards pasteboards;
    // A fixed seed repeats the same sequence for each new rig, which keeps a failing input
    // reproducible.
    platform::SeededRandom random{1};
    platform::ManualLoop loop;
};

}  // namespace statsfuzz
