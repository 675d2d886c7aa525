// Replies of the statistics service as they arrive: deciphered (with and without the encoding
// header), decoded as JSON and applied as online configuration.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DataRoot.h"
#include "platform/Device.h"
#include "platform/ManualLoop.h"
#include "platform/Pasteboard.h"
#include "platform/Random.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "stats/DVAWire.h"
#include "stats/StatsContext.h"

namespace {

struct Rig {
    Rig()
        : folder(std::filesystem::temp_directory_path() / "stats-reply-fuzz"),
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
    const std::vector<std::uint8_t> body(data, data + size);
    const std::string key = context.config().get(&stats::DVASettings::rc4Key);
    for (const auto& encoding : {std::optional<std::string>("RC4"), std::optional<std::string>()}) {
        const auto plain = stats::readReplyBody(body, encoding, key);
        if (!plain) {
            continue;
        }
        const auto decoded = nlohmann::json::parse(plain->begin(), plain->end(), nullptr, false);
        if (decoded.is_object()) {
            context.holder().updateOnlineConfig(&decoded);
        }
    }
    rig.loop.runUntilIdle();
    return 0;
}
