// Room-topology and audio-configuration payloads arrive compressed from the servers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/Utilities.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte plays the length a reply announces, the rest is the stream: were the stream's
    // own header byte the announced length, a zlib stream (0x78) could only ever be tried with one.
    const std::size_t announced = static_cast<std::size_t>(data[0]) * 64;
    const std::span input(data + 1, size - 1);
    const auto bounded = core::ZipUtil::unzip(input, announced);
    if (bounded && bounded->size() > announced) {
        std::abort();
    }
    const auto unbounded = core::ZipUtil::unzip(input);
    if (unbounded && unbounded->size() > core::ZipUtil::kDefaultCeiling) {
        std::abort();
    }
    return 0;
}
