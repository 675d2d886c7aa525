// Compressed bodies come from servers; the ceiling keeps a small stream from growing without end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/Zlib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kCeiling = 1 << 20;
    const auto out = platform::inflateAny(std::span(data, size), kCeiling);
    if (out && out->size() > kCeiling) {
        std::abort();
    }
    return 0;
}
