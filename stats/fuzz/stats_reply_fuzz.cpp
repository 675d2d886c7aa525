// Replies of the statistics service as they arrive: deciphered (with and without the encoding
// header), decoded as JSON and applied as online configuration.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzRig.h"
#include "stats/DVAWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static statsfuzz::Rig rig("stats-reply-fuzz");
    stats::StatsContext context(rig.services());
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
