// Replies of the statistics service and stored configuration texts: decode, compare and apply
// whatever parses, with every key of the library's own configuration.
#include <cstddef>
#include <cstdint>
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

namespace {

struct Rig {
    Rig()
        : folder(std::filesystem::temp_directory_path() / "stats-fuzz"),
          device(platform::DeviceInfo{"x86_64", "Model", "Linux", "6.1", "host", "", "", std::nullopt, "UTC",
                                      "en", std::nullopt}),
          root(platform::DataRoot::at(folder)),
          defaults(folder / "defaults.plist"),
          pasteboards(folder / "pasteboards") {}

    std::filesystem::path folder;
    platform::ManualWallClock clock{std::chrono::seconds(1773104400)};
    platform::FakeReachability reachability{platform::NetworkStatus::NotReachable};
    platform::FixedDeviceIdentity device;
    platform::DataRoot root;
    platform::UserDefaults defaults;
    platform::Pasteboards pasteboards;
    platform::SeededRandom random{1};
    platform::ManualLoop loop;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    stats::StatsContext context(
        stats::StatsServices{rig.clock, rig.reachability, rig.device, rig.defaults, rig.pasteboards, rig.root,
                             rig.random, rig.loop, rig.loop, rig.loop, rig.loop,
                             stats::ApplicationInfo{"1.0", "1", "com.example.app"}, [](std::string_view) {}});
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto reply = nlohmann::json::parse(text, nullptr, false);
    if (!reply.is_discarded()) {
        context.holder().updateOnlineConfig(&reply);
    }
    context.holder().setConfig({1, text, "", 1});
    context.holder().setConfig({2, text, "", 1});
    nlohmann::json event;
    context.holder().encode(event);
    (void)context.helper().getJson(event);
    rig.loop.runUntilIdle();
    return 0;
}
