// Replies of the statistics service and stored configuration texts: decode, compare and apply
// whatever parses, with every key of the library's own configuration.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzRig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static statsfuzz::Rig rig("stats-fuzz");
    stats::StatsContext context(rig.services());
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
