// Audio configuration documents come from the servers, packed on command 392.
#include <cstddef>
#include <cstdint>
#include <span>

#include "room/AudioConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    room::AudioConfig config;
    (void)config.parseFromXml(std::span(data, size));
    for (const auto& params : config.defaultConfigs()) {
        (void)room::engineFormatOf(&params);
    }
    (void)config.getDefaultAllConfig();
    return 0;
}
