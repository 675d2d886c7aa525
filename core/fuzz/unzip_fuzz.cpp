// Room-topology and audio-configuration payloads arrive compressed from the servers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/Utilities.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span input(data, size);
    // The first byte, when there is one, plays the length a reply announces.
    const std::size_t announced = size > 0 ? static_cast<std::size_t>(data[0]) * 64 : 0;
    const auto bounded = core::ZipUtil::unzip(input, announced);
    if (bounded && size > 0 && bounded->size() > announced) {
        std::abort();
    }
    const auto unbounded = core::ZipUtil::unzip(input);
    if (unbounded && unbounded->size() > core::ZipUtil::kDefaultCeiling) {
        std::abort();
    }
    return 0;
}
